/*
 * Answers HTTP requests for the files of one folder and lets control routes swap the folder, set
 * faults and read statistics while it runs. A content request is recorded, takes its fault plan,
 * waits out a delay, reads the file whole, gets its ETag, picks its bytes and ends in Send, which
 * streams them. Requests run on several threads, so the folder, the ETag generations and the stop
 * flag each have a mutex of their own. Stop cuts short both the delay before an answer and the
 * hold after a cut.
 */
#include "devserver/ContentServer.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "devserver/HttpHelpers.h"

namespace cs::devserver {

namespace {

constexpr const char* kOctets = "application/octet-stream";

// Flips every bit; an empty file becomes one byte so that it still differs.
void Corrupt(std::string& bytes) {
    if (bytes.empty()) bytes.push_back('\0');
    // A 0x41 becomes 0xBE, and an empty file ends up as the single byte 0xFF. The length of any
    // other file stays, so a size check alone does not notice.
    for (char& c : bytes) c = static_cast<char>(~static_cast<unsigned char>(c));
}

// The largest piece the answer writes at once.
constexpr std::size_t kSendChunk = std::size_t{1} << 20;

// One range of the file: "bytes=A-" or "bytes=A-B" (a single range, as a download continues);
// nullopt for anything else, which is then answered with the whole file.
struct Range {
    std::size_t first = 0;
    std::optional<std::size_t> last;
};
// "bytes=5-9" gives 5 and 9, "bytes=5-" gives 5 and no end. The suffix form "bytes=-5", a list and
// a reversed "bytes=9-5" give nullopt.
std::optional<Range> ParseRange(const std::string& header) {
    constexpr std::string_view kUnit = "bytes=";
    std::string_view text(header);
    if (!text.starts_with(kUnit)) return std::nullopt;
    text.remove_prefix(kUnit.size());
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos || dash == 0 || text.find(',') != std::string_view::npos)
        return std::nullopt;
    Range range;
    const auto number = [](std::string_view digits, std::size_t& out) {
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
    };
    if (!number(text.substr(0, dash), range.first)) return std::nullopt;
    if (dash + 1 < text.size()) {
        std::size_t last = 0;
        if (!number(text.substr(dash + 1), last) || last < range.first) return std::nullopt;
        range.last = last;
    }
    return range;
}

}  // namespace

// Bytes [offset, offset + length) of `data` as the body: written a piece at a time and each
// piece counted as sent. With `cutAfter`, only that many are sent; the connection is then held
// for `hold` and closed (a provider that answers false ends it), while the declared length
// stays the whole body's.
void ContentServer::Send(httplib::Response& res, std::shared_ptr<const std::string> data, std::size_t offset,
                         std::size_t length, std::optional<std::size_t> cutAfter,
                         std::chrono::milliseconds hold, std::size_t request) {
    // With no bytes to stream there is nothing to cut either, so cutAfter and hold have no effect
    // here.
    if (length == 0) {
        res.set_content(std::string(), kOctets);
        return;
    }
    // Bounded by length so that the provider stays inside the range: of 1000 bytes, a cut after
    // 300 keeps 300 and one after 5000 keeps all 1000.
    const std::size_t keep = cutAfter ? std::min(*cutAfter, length) : length;
    // The provider runs after Serve has returned, so it shares ownership of the data and copies
    // the numbers; this object has to outlive the answer.
    res.set_content_provider(
        length, kOctets,
        [this, data, offset, keep, hold, request](std::size_t at, std::size_t, httplib::DataSink& sink) {
            if (at >= keep) {
                if (hold.count() > 0) Wait(hold);
                return false;
            }
            const std::size_t piece = std::min(kSendChunk, keep - at);
            if (!sink.write(data->data() + offset + at, piece)) return false;
            _stats.Sent(request, static_cast<int64_t>(piece));
            return true;
        });
}


ContentServer::ContentServer(std::optional<std::filesystem::path> folder, std::string basePath)
    : _folder(std::move(folder)), _basePath(std::move(basePath)) {
    if (!IsBasePath(_basePath)) throw std::invalid_argument("ContentServer: bad base path " + _basePath);
}

void ContentServer::MountControl(httplib::Server& server) {
    server.Get("/_stats", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
                   AnswerJson(res, _stats.ToJson());
               }));
    server.Get("/_requests", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
                   AnswerJson(res, _stats.RequestsJson());
               }));
    server.Delete("/_stats", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
                      _stats.Reset();
                      AnswerJson(res, _stats.ToJson());
                  }));
    server.Get(
        "/_content", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
            const auto folder = Folder();
            AnswerJson(res, {{"folder", folder ? nlohmann::json(folder->string()) : nlohmann::json()}});
        }));
    server.Post(
        "/_content", ControlRoute([this](const httplib::Request& req, httplib::Response& res) {
            const std::optional<nlohmann::json> request = ParseJsonBody(req.body, nullptr);
            // Points into request, so it is valid only as long as that is. Null stands for a body
            // that is no JSON object or lacks the key.
            const nlohmann::json* folder =
                request && request->is_object() && request->contains("folder") ? &(*request)["folder"] : nullptr;
            std::error_code ec;
            if (!folder || !folder->is_string() ||
                !std::filesystem::is_directory(folder->get<std::string>(), ec)) {
                AnswerJson(res, {{"error", "the body must be {\"folder\": an existing folder}"}}, 400);
                return;
            }
            SetFolder(std::filesystem::path(folder->get<std::string>()));
            AnswerJson(res, {{"folder", folder->get<std::string>()}});
        }));
    server.Get("/_faults", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
                   AnswerJson(res, _faults.ToJson());
               }));
    server.Post("/_faults", ControlRoute([this](const httplib::Request& req, httplib::Response& res) {
                    std::string parseError;
                    const std::optional<nlohmann::json> request = ParseJsonBody(req.body, &parseError);
                    if (!request) {
                        AnswerJson(res, {{"error", parseError}}, 400);
                    } else if (auto error = _faults.Apply(*request)) {
                        AnswerJson(res, {{"error", *error}}, 400);
                    } else {
                        AnswerJson(res, _faults.ToJson());
                    }
                }));
    server.Delete("/_faults", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
                      _faults.Clear();
                      AnswerJson(res, _faults.ToJson());
                  }));
}

void ContentServer::MountContent(httplib::Server& server) {
    server.Get(PrefixPattern(_basePath),
               [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
}

void ContentServer::Stop() {
    {
        // Set under the mutex so that a wait about to sleep cannot miss the notification. Nothing
        // resets the flag, so later waits end at once too.
        std::lock_guard lock(_stopMutex);
        _stopping = true;
    }
    _stopChanged.notify_all();
}

bool ContentServer::Wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(_stopMutex);
    // wait_for returns the flag, hence the negation: true after the full delay, false once
    // stopping. The predicate also absorbs spurious wakeups.
    return !_stopChanged.wait_for(lock, delay, [this] { return _stopping; });
}

void ContentServer::SetFolder(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(_folderMutex);
    _folder = std::move(folder);
}

std::optional<std::filesystem::path> ContentServer::Folder() const {
    // Returns a copy so that no file is read with the lock held, and a read keeps one folder even
    // if SetFolder runs meanwhile.
    std::lock_guard lock(_folderMutex);
    return _folder;
}

// Joins name to the folder as it is, so callers must have checked it with IsPlainFileName, as
// Serve does.
std::optional<ContentServer::File> ContentServer::Read(const std::string& name) const {
    const std::optional<std::filesystem::path> folder = Folder();
    if (!folder) return std::nullopt;
    const std::filesystem::path path = *folder / name;
    std::error_code ec;
    // Only a regular file of the folder itself: a symbolic link could lead out of it.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    File file;
    // Read whole at once (large content files are read for every request).
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    file.bytes.resize(static_cast<std::size_t>(size));
    in.read(file.bytes.data(), static_cast<std::streamsize>(size));
    // A file that shrank since its size was taken counts as absent rather than being served in
    // part.
    if (in.gcount() != static_cast<std::streamsize>(size)) return std::nullopt;
    file.modified = std::filesystem::last_write_time(path, ec).time_since_epoch().count();
    return file;
}

// A file of 4096 bytes with its last write at tick 255 gives "1000-ff-0", and "1000-ff-1" after
// one renewal.
std::string ContentServer::Etag(const std::string& name, const File& file, bool renew) {
    int generation = 0;
    {
        std::lock_guard lock(_etagMutex);
        // Stays raised after the switch is used up, so the ETag does not fall back to the old one.
        if (renew) ++_etagGenerations[name];
        const auto found = _etagGenerations.find(name);
        if (found != _etagGenerations.end()) generation = found->second;
    }
    return fmt::format("\"{:x}-{:x}-{}\"", file.bytes.size(), static_cast<unsigned long long>(file.modified),
                       generation);
}

void ContentServer::Serve(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    // Refused names return before Record and Take, so they are not counted and use up no fault.
    if (!IsPlainFileName(name)) {
        res.status = 404;
        return;
    }
    const std::size_t request = _stats.Record(name, req.get_header_value("Range"), req.get_header_value("If-Range"));
    const FaultPlan plan = _faults.Take(name);
    // This server answers ranges itself (the library would cut every answer to the range asked).
    const_cast<httplib::Request&>(req).ranges.clear();
    const auto answer = [&](int status) {
        res.status = status;
        _stats.Answered(request, status);
    };
    // Waiting before the read means the answer shows the file as it is after the delay.
    if (plan.delay.count() > 0 && !Wait(plan.delay)) {
        answer(503);
        return;
    }
    if (plan.fail) {
        answer(500);
        res.set_content("injected failure\n", "text/plain");
        return;
    }
    std::optional<File> file = Read(name);
    if (!file) {
        answer(404);
        return;
    }
    // Taken before the bytes are corrupted, so a damaged answer carries the ETag of the intact
    // file.
    const std::string etag = Etag(name, *file, plan.newEtag);
    res.set_header("ETag", etag);
    res.set_header("Accept-Ranges", "bytes");
    if (plan.corrupt) Corrupt(file->bytes);
    const std::size_t size = file->bytes.size();
    std::size_t offset = 0, length = size;
    int status = 200;
    const std::string ifRange = req.get_header_value("If-Range");
    const std::optional<Range> range =
        plan.ignoreRange || !req.has_header("Range") ? std::nullopt : ParseRange(req.get_header_value("Range"));
    // A range of another version of the file (If-Range does not match) gets the whole file.
    if (range && (ifRange.empty() || ifRange == etag)) {
        if (range->first >= size) {
            res.set_header("Content-Range", fmt::format("bytes */{}", size));
            answer(416);
            return;
        }
        // Of 1000 bytes, "bytes=900-2000" and "bytes=900-" both give last 999, length 100 and
        // "bytes 900-999/1000".
        const std::size_t last = std::min(range->last.value_or(size - 1), size - 1);
        offset = range->first;
        length = last - range->first + 1;
        status = 206;
        res.set_header("Content-Range", fmt::format("bytes {}-{}/{}", offset, last, size));
    }
    answer(status);
    // The offsets and the ETag are already computed, so the bytes can be moved out. A cut counts
    // from the start of the range: from offset 900, a cutAfter of 50 sends bytes 900 to 949.
    Send(res, std::make_shared<const std::string>(std::move(file->bytes)), offset, length, plan.cutAfter,
         plan.cutHold, request);
}

}  // namespace cs::devserver
