// Resumable downloads against the dev server's content server on loopback:
// a cut download continues with a range, and every answer that does not
// continue the kept bytes starts the file again from 0 and ends right.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/DataFolderNames.h"
#include "engine/HttpClient.h"
#include "engine/HttpRequest.h"
#include "engine/PartialDownload.h"
#include "hotfix/VarekFile.h"
#include "support/ClientRun.h"
#include "support/LargeFiles.h"
#include "support/ListenThread.h"

namespace cs::test {
namespace {

// The file the 90 % cut is shown on.
constexpr size_t kBigFile = 100'000'000;
// The later tests cut this one: at 1'800'000 bytes in the table of cases, at 1'500'000 in the
// tests after it.
constexpr size_t kSmallFile = 3'000'000;

// The span takes the string's own size, so zero bytes inside random content are hashed like the
// rest. Tests compare the result as text with the MD5 a request reports.
std::string Md5Of(const std::string& bytes) {
    return VarekFile::MD5Text(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Asks DataFolderNames which names count as leftovers, so the tests follow the engine's own naming
// rules. It looks at the folder itself, not at subfolders, and an empty result means a finished or
// rejected download left nothing behind.
std::vector<std::string> PartialFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (DataFolderNames::IsPartialName(entry.path().filename().string()) ||
            DataFolderNames::IsTemporaryName(entry.path().filename().string()))
            names.push_back(entry.path().filename().string());
    return names;
}

// Each test gets its own content and data folders under one temporary directory. Two requests for
// the same name share the data folder, and that is how the second one finds what the first one
// kept.
class ResumeDownloadTest : public EngineTest {
public:
    ResumeDownloadTest() {
        fs::create_directories(Content());
        fs::create_directories(Data());
    }

    fs::path Content() const { return _dir.Path() / "content"; }
    fs::path Data() const { return _dir.Path() / "data"; }

    // Serves `bytes` as `name`; the manifest line for them.
    DownloadLine Serve(const std::string& name, const std::string& bytes) {
        // Writing under a name already served replaces the content. The old line then no longer
        // describes it: when both contents have the same length, the two lines differ in the MD5
        // alone.
        WriteTextFile(Content() / name, bytes);
        return DownloadLine{name, Md5Of(bytes), 3, static_cast<int64_t>(bytes.size())};
    }
    // The base must end in a slash, because the name is appended as it is. Calling this again with
    // the same arguments is the "next attempt": the request looks for a partial file in Data() by
    // itself, and its starting offset can be read before any polling.
    std::shared_ptr<HttpRequest> Download(const std::string& base, const DownloadLine& line) {
        return HttpRequest::Download(base + line.name, Data().string(), line.name, line.md5, 0, line);
    }
    // Nothing completes without Poll, so this loop stands in for the engine's frames. At 5 ms a
    // round it gives up after about 100 seconds. True means done, not succeeded: a cut download
    // also returns true, so callers check Error() as well.
    static bool Finish(const std::shared_ptr<HttpRequest>& request) {
        for (int frame = 0; frame < 20000 && !request->IsDone(); ++frame) {
            HttpClient::Instance().WaitUntilTransfersEnd(std::chrono::milliseconds(5));
            HttpClient::Instance().Poll();
        }
        return request->IsDone();
    }
    // Empty when no record can be read back, which lets a test assert that the cut really left
    // something to resume.
    std::optional<PartialRecord> Record(const std::string& name) const {
        return PartialDownload::Read((Data() / (name + ".partial-info")).string());
    }
    devserver::ContentServer& Server() { return _server.Content(); }
    std::string Base() const { return _server.ContentUrl(); }

private:
    TempDir _dir;
    // Must stay below _dir: members are built in the order of declaration, and this path is taken
    // from it. On the way out the server goes first, while the folder still exists.
    LoopbackContent _server{_dir.Path() / "content"};
};

TEST_F(ResumeDownloadTest, ACutAtNinetyPercentResumesWithARangeAndTransfersOnlyTheRest) {
    const std::string bytes = RandomBytes(kBigFile, 1);
    const DownloadLine line = Serve("big_xor_varek", bytes);
    // 100'000'000 / 10 * 9 is 90'000'000, so 10'000'000 bytes are left for the second attempt.
    const size_t cut = kBigFile / 10 * 9;
    // Set before the request starts, and good for one request only: the second attempt below is
    // served to its end.
    Server().Faults().CutNext(line.name, cut);

    const auto first = Download(Base(), line);
    ASSERT_TRUE(Finish(first));
    EXPECT_FALSE(first->Error().empty());
    // The final name appears only once the file is complete and verified; until then the bytes
    // stay under the .partial name.
    EXPECT_FALSE(fs::exists(Data() / line.name));
    const std::optional<PartialRecord> record = Record(line.name);
    ASSERT_TRUE(record) << "the cut download keeps its bytes with a record";
    EXPECT_EQ(record->length, static_cast<int64_t>(cut));
    EXPECT_EQ(record->durable, static_cast<int64_t>(cut)) << "what a cut download keeps is fsynced";
    EXPECT_EQ(record->line, line);
    EXPECT_EQ(record->url, Base() + line.name);
    // A range is only asked for together with a validator, and If-Range needs a strong one: a weak
    // ETag cannot promise that the bytes are identical.
    EXPECT_TRUE(PartialDownload::IsStrongEtag(record->etag)) << record->etag;
    EXPECT_EQ(fs::file_size(Data() / (line.name + ".partial")), cut);

    const auto second = Download(Base(), line);
    // Read before the first poll: the offset comes from the record on disk, not from the server.
    // The same check after Finish shows that the 206 answer confirmed it.
    EXPECT_EQ(second->ResumedFrom(), static_cast<int64_t>(cut));
    ASSERT_TRUE(Finish(second));
    ASSERT_EQ(second->Error(), "");
    EXPECT_EQ(second->Md5(), line.md5) << "the MD5 is over the whole file, the kept bytes included";
    EXPECT_EQ(second->ResumedFrom(), static_cast<int64_t>(cut));
    // Counts what this request transferred, 10'000'000 bytes, and not the size of the finished
    // file.
    EXPECT_EQ(second->BytesReceived(), static_cast<int64_t>(kBigFile - cut));
    // EXPECT_TRUE around the comparison, since EXPECT_EQ would print both 100 MB strings on a
    // mismatch.
    EXPECT_TRUE(ReadFast(Data() / line.name) == bytes);
    EXPECT_TRUE(PartialFiles(Data()).empty());

    const std::vector<devserver::RequestStats::Request> requests = Server().Stats().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "");
    EXPECT_EQ(requests[0].sent, static_cast<int64_t>(cut));
    // An open range, "bytes=90000000-": everything from the first missing byte to the end.
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(cut) + "-");
    EXPECT_EQ(requests[1].ifRange, record->etag);
    EXPECT_EQ(requests[1].status, 206);
    EXPECT_EQ(requests[1].sent, static_cast<int64_t>(kBigFile - cut)) << "about a tenth of the file";
}

// Each case: a download cut at 60 %, something changed, the next attempt. It
// starts from 0 and ends with the right file.
TEST_F(ResumeDownloadTest, AnAnswerThatDoesNotContinueTheKeptBytesStartsFromZeroAndEndsRight) {
    // Same length, different seeds: the size cannot tell the two apart, only the MD5 in the
    // manifest line can.
    const std::string original = RandomBytes(kSmallFile, 2), replaced = RandomBytes(kSmallFile, 3);
    struct Case {
        const char* name;
        // Between the attempts; gives the bytes the second attempt must end with.
        std::function<std::string(ResumeDownloadTest&, const std::string& file, DownloadLine& line)> change;
        // True where the kept bytes look usable from the client's side and only the server's
        // answer rules them out; false where the manifest line, the record or the partial file
        // already does so before the request is sent.
        bool asksRange;  // the second attempt still asks for the rest
    } cases[] = {
        {"the validator changed (published again)",
         [&](ResumeDownloadTest& t, const std::string& file, DownloadLine&) {
             // The If-Range value from the record no longer matches, so the server answers 200
             // with the whole file instead of 206.
             t.Server().Faults().NewEtagNext(file, 1);
             return original;
         },
         true},
        {"the server ignores ranges",
         [&](ResumeDownloadTest& t, const std::string& file, DownloadLine&) {
             t.Server().Faults().IgnoreRangeNext(file, 1);
             return original;
         },
         true},
        {"the content was replaced (a new manifest line)",
         [&](ResumeDownloadTest& t, const std::string& file, DownloadLine& line) {
             // Assigned through the reference, so the second Download below uses the new line
             // while the record on disk still holds the old one.
             line = t.Serve(file, replaced);
             return replaced;
         },
         false},
        {"the record is corrupt",
         [&](ResumeDownloadTest& t, const std::string& file, DownloadLine&) {
             const fs::path record = t.Data() / (file + ".partial-info");
             std::string text = ReadAll(record);
             // XOR with 1 turns a decimal digit into its neighbour, '0' into '1' or '8' into '9'.
             // The line can still read as a number, which leaves it to the record's check to
             // notice.
             text[text.find("length=") + 7] ^= 1;
             WriteTextFile(record, text);
             return original;
         },
         false},
        {"the record is cut short",
         [&](ResumeDownloadTest& t, const std::string& file, DownloadLine&) {
             const fs::path record = t.Data() / (file + ".partial-info");
             const std::string text = ReadAll(record);
             WriteTextFile(record, text.substr(0, text.size() / 2));
             return original;
         },
         false},
        {"the partial file is shorter than its record",
         [&](ResumeDownloadTest& t, const std::string& file, DownloadLine&) {
             // Leaves 750'000 bytes where the record speaks of 1'800'000. Continuing at the
             // recorded offset would leave a gap in the file.
             fs::resize_file(t.Data() / (file + ".partial"), kSmallFile / 4);
             return original;
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of its own for each case, case1_xor_varek to case6_xor_varek, so no case can pick
        // up files or faults of an earlier one.
        const std::string file = "case" + std::to_string(++n) + "_xor_varek";
        DownloadLine line = Serve(file, original);
        Server().Faults().CutNext(file, kSmallFile / 10 * 6);
        const auto first = Download(Base(), line);
        ASSERT_TRUE(Finish(first));
        // Without a record the second attempt would start from 0 anyway and the case would pass
        // without testing its change.
        ASSERT_TRUE(Record(file));
        // Has to run between the two attempts, and may change line as well as the files.
        const std::string expected = c.change(*this, file, line);
        // The counts below then cover the second attempt alone.
        Server().Stats().Reset();

        const auto second = Download(Base(), line);
        ASSERT_TRUE(Finish(second));
        EXPECT_EQ(second->Error(), "");
        // Also 0 in the cases that asked for a range: the 200 answer sets the offset back and its
        // body is written from the start.
        EXPECT_EQ(second->ResumedFrom(), 0);
        EXPECT_TRUE(ReadFast(Data() / file) == expected);
        EXPECT_TRUE(PartialFiles(Data()).empty());
        const auto requests = Server().Stats().Requests();
        // One request even where the range was not honoured, because a 200 already carries the
        // whole file.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(!requests[0].range.empty(), c.asksRange) << requests[0].range;
        EXPECT_EQ(requests[0].status, 200);
        EXPECT_EQ(requests[0].sent, static_cast<int64_t>(kSmallFile)) << "the whole file, from 0";
    }
}

// A server that refuses the range (416) or answers another one: the kept bytes go and the file is
// asked for again without a range, once, in the same download.
TEST_F(ResumeDownloadTest, ARefusedOrForeignRangeIsAskedForAgainWithoutOne) {
    const std::string bytes = RandomBytes(kSmallFile, 4);
    const DownloadLine line = Serve("odd_xor_varek", bytes);
    Server().Faults().CutNext(line.name, kSmallFile / 2);
    // True although the download was cut: Finish reports the end, not success. The 1'500'000 kept
    // bytes are checked through the record.
    ASSERT_TRUE(Finish(Download(Base(), line)));
    const std::optional<PartialRecord> kept = Record(line.name);
    ASSERT_TRUE(kept);
    // Held in memory because each round below uses up the partial file and has to lay it down
    // again.
    const std::string partial = ReadAll(Data() / (line.name + ".partial"));

    for (const char* answer : {"416", "another range", "a range past the size"}) {
        SCOPED_TRACE(answer);
        std::vector<std::string> ranges;
        httplib::Server odd;
        // One request per connection, so the repeated request arrives on a new one.
        odd.set_keep_alive_max_count(1);
        odd.Get("/(.*)", [&](const httplib::Request& req, httplib::Response& res) {
            // get_header_value gives an empty string for a missing header, so a request without a
            // range is noted as "".
            ranges.push_back(req.get_header_value("Range"));
            // httplib cuts the body to the parsed ranges by itself after the handler returns. With
            // the list emptied, the status, header and body set here go out unchanged.
            const_cast<httplib::Request&>(req).ranges.clear();
            // The same ETag as in the record, so the validator still fits and only the range is at
            // odds.
            res.set_header("ETag", kept->etag);
            if (!req.has_header("Range")) {
                res.set_content(bytes, "application/octet-stream");
            } else if (std::string(answer) == "416") {
                res.status = 416;
            } else {
                // "another range" starts at 1000 instead of 1'500'000. The last case starts at the
                // right offset, but its header reads "bytes 1500000-3000000/3000001", one byte
                // more than the manifest line allows. The extra "x" makes the body as long as the
                // header says, so the length of the transfer gives nothing away.
                const size_t from = std::string(answer) == "another range" ? 1000 : kept->length;
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                    std::to_string(bytes.size()) + "/" +
                                                    std::to_string(bytes.size() + 1));
                res.set_content(bytes.substr(from) + "x", "application/octet-stream");
            }
        });
        const int port = odd.bind_to_any_port("127.0.0.1");
        std::thread listener = ListenInBackground(odd);
        // The kept bytes as the cut left them, under this server's address.
        WriteTextFile(Data() / (line.name + ".partial"), partial);
        PartialRecord record = *kept;
        // The port is chosen anew each round and the record holds the full address, so it is
        // rewritten to match the request below.
        record.url = "http://127.0.0.1:" + std::to_string(port) + "/" + line.name;
        // Write returns the error text; empty means the record was written.
        ASSERT_EQ(PartialDownload::Write((Data() / (line.name + ".partial-info")).string(), record), "");

        const auto request = Download("http://127.0.0.1:" + std::to_string(port) + "/", line);
        EXPECT_EQ(request->ResumedFrom(), kept->length);
        ASSERT_TRUE(Finish(request));
        // The handler fills ranges on the server's threads. Stopping and joining first means
        // nothing writes to it when it is compared below.
        odd.stop();
        listener.join();
        EXPECT_EQ(request->Error(), "");
        EXPECT_EQ(request->ResumedFrom(), 0);
        EXPECT_TRUE(ReadFast(Data() / line.name) == bytes);
        // Exactly two requests, in this order: "bytes=1500000-", then one without a range. A third
        // would mean that the retry repeats.
        EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=" + std::to_string(kept->length) + "-", ""}));
        EXPECT_TRUE(PartialFiles(Data()).empty());
        // The finished file is taken away so that the next round has to download it again.
        fs::remove(Data() / line.name);
    }
}

// A resumed file that does not verify is removed whole: the next attempt starts from 0.
TEST_F(ResumeDownloadTest, AResumedFileThatDoesNotVerifyIsNeverContinuedAgain) {
    const std::string bytes = RandomBytes(kSmallFile, 5);
    const DownloadLine line = Serve("bad_xor_varek", bytes);
    Server().Faults().CutNext(line.name, kSmallFile / 2);
    ASSERT_TRUE(Finish(Download(Base(), line)));
    // The kept bytes go bad on the disk.
    {
        // Opened with in and out together, because out alone would empty the file. The block
        // closes the stream, so the changed byte is written before the next request reads the
        // file.
        std::fstream partial(Data() / (line.name + ".partial"), std::ios::in | std::ios::out | std::ios::binary);
        // Byte 100 lies inside the 1'500'000 kept bytes. Length and record still agree, so the
        // damage shows only in the MD5 over the whole file.
        partial.seekp(100);
        partial.put('\x7f');
    }
    const auto resumed = Download(Base(), line);
    // The damage is not noticed at the start: the request continues as usual and fails only at the
    // end.
    EXPECT_GT(resumed->ResumedFrom(), 0);
    ASSERT_TRUE(Finish(resumed));
    EXPECT_NE(resumed->Error(), "");
    EXPECT_NE(resumed->Md5(), line.md5);
    EXPECT_FALSE(fs::exists(Data() / line.name));
    EXPECT_TRUE(PartialFiles(Data()).empty()) << "nothing is left to continue from";

    Server().Stats().Reset();
    const auto again = Download(Base(), line);
    EXPECT_EQ(again->ResumedFrom(), 0);
    ASSERT_TRUE(Finish(again));
    EXPECT_EQ(again->Error(), "");
    EXPECT_TRUE(ReadFast(Data() / line.name) == bytes);
    EXPECT_EQ(Server().Stats().Requests().at(0).range, "");
}

TEST(PartialRecordTest, ARecordReadsBackOnlyWhole) {
    // The last two numbers are length 999 and durable 500. They differ so that the Kept checks
    // below can tell which one was used.
    const PartialRecord record{"http://h/c/a_xor_varek?version=3", {"a", "1f2e", 3, 12345}, "\"5-6-0\"",
                               "Fri, 25 Dec 2026 10:00:00 GMT", "b00t", 999, 500};
    const std::string text = PartialDownload::Format(record);
    EXPECT_EQ(PartialDownload::Parse(text), record);
    // In order: the last character missing, half the text, a character too many, a changed digit
    // in the line before durable=, an empty text and one that is no record at all.
    for (const std::string& bad :
         std::vector<std::string>{text.substr(0, text.size() - 1), text.substr(0, text.size() / 2), text + "x",
                                  std::string(text).replace(text.find("\ndurable=") - 1, 1, "8"),
                                  std::string(), "garbage"})
        EXPECT_FALSE(PartialDownload::Parse(bad)) << bad;
    PartialRecord broken = record;
    // A line break inside a value would split the record's lines, so such a record is refused
    // before it is written.
    broken.etag = "\"a\r\nb\"";
    EXPECT_FALSE(PartialDownload::CanWrite(broken));
    EXPECT_EQ(PartialDownload::Validator(record), "\"5-6-0\"");
    // All it held when the system has not restarted since; else only what was fsynced.
    EXPECT_EQ(PartialDownload::Kept(record), 500);
    PartialRecord thisBoot = record;
    thisBoot.boot = PartialDownload::BootId();
    // BootId may come back empty. An empty id never counts as the same boot, so the fsynced 500
    // applies then and not 999.
    EXPECT_EQ(PartialDownload::Kept(thisBoot), thisBoot.boot.empty() ? 500 : 999);
    broken.etag = "W/\"weak\"";
    EXPECT_EQ(PartialDownload::Validator(broken), record.lastModified) << "a weak ETag never matches";
}

// Every record of one download has one size, so each overwrites the last in place; a record
// whose check is in the short MD5 text form (no leading zero per byte) still reads.
TEST(PartialRecordTest, RecordsOfADownloadKeepOneSizeAndTheShortCheckReads) {
    PartialRecord record{
        "http://h/c/a_xor_varek?version=3", {"a", "1f2e", 3, 1 << 30}, "\"5-6-0\"", "", "b00t", 0, 0};
    const size_t size = PartialDownload::Format(record).size();
    bool sawShortCheck = false;
    // Steps of 1'052'669 bytes give 1021 lengths from 0 to just under 1 GiB, so the numbers grow
    // from one digit to ten while the text must keep its size.
    for (int64_t length = 0; length < (int64_t{1} << 30); length += (int64_t{1} << 20) + 4093) {
        record.length = length;
        record.durable = length / 2;
        std::string text = PartialDownload::Format(record);
        ASSERT_EQ(text.size(), size) << length;
        const size_t at = text.find("check=") + 6;
        std::string shortCheck;
        // Rebuilds the short form pair by pair: "0a" becomes "a", "00" becomes "0", "a0" stays.
        // The last character of the text is not part of the check and is kept by the replace
        // below.
        for (size_t i = at; i + 1 < text.size(); i += 2)
            shortCheck += text[i] == '0' ? text.substr(i + 1, 1) : text.substr(i, 2);
        // No byte of this MD5 was below 16, so both forms are the same and there is nothing to
        // test. That happens for about a third of all digests.
        if (shortCheck.size() == 32) continue;
        sawShortCheck = true;
        text.replace(at, text.size() - 1 - at, shortCheck);
        EXPECT_EQ(PartialDownload::Parse(text), record) << text;
    }
    // Fails if each round took the continue above, which would leave the short form untested.
    EXPECT_TRUE(sawShortCheck);
}

}  // namespace
}  // namespace cs::test
