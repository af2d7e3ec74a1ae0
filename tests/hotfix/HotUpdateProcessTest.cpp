// The built client against the built dev server, both as processes, on the
// sample content: the smoke run's exit codes, and a client killed in the
// middle of its downloads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/DataFolderNames.h"
#include "hotfix/VarekFile.h"
#include "net/SerializerObject.h"
#include "support/ClientRun.h"

namespace cs::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

fs::path SampleContent() {
    return fs::path(CARDSALON_TEST_DIR).parent_path() / "content";
}

// Serves `bytes` (scrambled) as `name` of the content folder, with a manifest
// line that matches them: content the client verifies and then cannot use.
void ReplaceServedFile(const fs::path& folder, const std::string& name, const std::string& bytes) {
    const Bytes plain(bytes.begin(), bytes.end());
    const Bytes served = SerializerObject::Decryption(plain);
    WriteTextFile(folder / (name + "_xor_varek"), std::string(served.begin(), served.end()));
    std::istringstream lines(ReadAll(folder / "version_info"));
    std::string manifest, line;
    while (std::getline(lines, line)) {
        if (line.starts_with(name + ",")) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
            line = name + "," + VarekFile::MD5Text(served) + "," + fields[2] + "," + fields[3] + "," +
                   std::to_string(served.size());
        }
        manifest += line + "\n";
    }
    WriteTextFile(folder / "version_info", manifest);
}

class HotUpdateProcess : public ::testing::Test {
protected:
    HotUpdateProcess() { EXPECT_EQ(Pack(SampleContent(), Content()), ""); }

    fs::path Content() const { return _dir.Path() / "content"; }
    fs::path Dir() const { return _dir.Path(); }

private:
    TempDir _dir;
};

// The manifest of the folder with the line of `name` given the MD5 "0": listed, never fetched.
void NeverFetched(const fs::path& folder, const std::string& name) {
    std::istringstream lines(ReadAll(folder / "version_info"));
    std::string manifest, line;
    while (std::getline(lines, line)) {
        if (line.starts_with(name + ",")) {
            const size_t md5 = line.find(',') + 1;
            line = line.substr(0, md5) + "0" + line.substr(line.find(',', md5));
        }
        manifest += line + "\n";
    }
    WriteTextFile(folder / "version_info", manifest);
}

TEST_F(HotUpdateProcess, SmokeRunExitsOnTheHandOverOrWithTheReportedFailure) {
    enum class Change { None, CorruptCode, NoLobbyCode };
    struct Case {
        const char* name;
        Change change;
        int code;
        const char* out;
        const char* err;
    } cases[] = {
        {"the sample content", Change::None, 0, "handover: SystemAreaLoadScene\n", ""},
        {"a verified code package that is no resource file", Change::CorruptCode, 1, "",
         "hotfix failed: invalid code package lobbycode"},
        {"a hand-over without lobby code", Change::NoLobbyCode, 1, "",
         "hand-over without lobby code: HotFixProject was not loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = Dir() / ("case" + std::to_string(static_cast<int>(c.change)));
        fs::create_directories(dir);
        fs::copy(Content(), dir / "content");
        if (c.change == Change::CorruptCode)
            ReplaceServedFile(dir / "content", "lobbycode", "not a resource file");
        if (c.change == Change::NoLobbyCode) NeverFetched(dir / "content", "lobbycode");
        DevServerProcess server;
        ASSERT_TRUE(server.Start(dir / "content", dir));
        ChildProcess client;
        // A data folder relative to the working folder, as a user types it.
        ASSERT_TRUE(StartClient(client, dir, "data", server));
        EXPECT_EQ(client.Wait(90s), c.code) << client.Err();
        EXPECT_EQ(client.Out(), c.out);
        EXPECT_THAT(client.Err(), HasSubstr(c.err));
        if (c.code == 0) {
            EXPECT_THAT(client.Err(), Not(HasSubstr("hotfix failed")));
        }
        EXPECT_EQ(server.Stop(), 0);
    }
}

TEST_F(HotUpdateProcess, KilledMidDownloadTheNextStartConvergesToTheSameVerifiedCache) {
    const std::vector<std::string> files = MainFiles(Content());
    ASSERT_GE(files.size(), 3u);
    DevServerProcess server;
    ASSERT_TRUE(server.Start(Content(), Dir()));
    // Both runs use the same data folder (the bundle cache names its copies
    // after their addresses); the uninterrupted run's cache is moved aside.
    const fs::path whole = Dir() / "whole", killed = Dir() / "data";
    {
        ChildProcess client;
        ASSERT_TRUE(StartClient(client, Dir(), killed.string(), server));
        ASSERT_EQ(client.Wait(90s), 0) << client.Err();
    }
    fs::rename(killed, whole);

    // The last file answers late: the client stores the others, then waits for it.
    const std::string stalled = files.back() + "_xor_varek";
    ASSERT_TRUE(server.Faults({{"name", stalled}, {"delayMs", 60000}}));
    server.ResetStats();
    {
        ChildProcess client;
        ASSERT_TRUE(StartClient(client, Dir(), killed.string(), server));
        const auto stored = [&] {
            for (size_t i = 0; i + 1 < files.size(); ++i)
                if (!fs::exists(killed / (files[i] + "_xor_varek"))) return false;
            return server.Stats().value(stalled, 0) > 0;
        };
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!stored() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(stored()) << client.Err();
        client.Signal(SIGKILL);
        EXPECT_EQ(client.Wait(10s), -1);
    }
    for (size_t i = 0; i + 1 < files.size(); ++i)
        EXPECT_EQ(ReadAll(killed / (files[i] + "_xor_varek")), ReadAll(Content() / (files[i] + "_xor_varek")))
            << files[i];
    // The stalled file streams to its partial file, never to its own name, and the kill leaves that
    // behind (with nothing received, nothing to resume).
    EXPECT_FALSE(fs::exists(killed / stalled));
    const auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(killed))
            if (DataFolderNames::IsTemporaryName(entry.path().filename().string()) ||
                DataFolderNames::IsPartialName(entry.path().filename().string()))
                names.push_back(entry.path().filename().string());
        return names;
    };
    ASSERT_EQ(leftovers().size(), 1u);
    EXPECT_EQ(leftovers().front(), stalled + ".partial");

    ASSERT_TRUE(server.Faults({{"name", stalled}, {"delayMs", 0}}));
    server.ResetStats();
    ChildProcess client;
    ASSERT_TRUE(StartClient(client, Dir(), killed.string(), server));
    ASSERT_EQ(client.Wait(90s), 0) << client.Err();
    EXPECT_EQ(client.Out(), "handover: SystemAreaLoadScene\n");
    EXPECT_EQ(server.Stats()["order"], (nlohmann::json{"version_info", stalled}))
        << "only the file that never arrived is fetched again";
    EXPECT_TRUE(leftovers().empty()) << "the next start removes the killed run's partial file";
    const auto expected = ContentCache(whole), converged = ContentCache(killed);
    EXPECT_EQ(Names(converged), Names(expected));
    EXPECT_TRUE(converged == expected) << "same names, different bytes";
}

// New content is published (the dev server switches its folder) while the client downloads the
// old one: the client fetches the manifest again after a few downloads that do not match it, and
// ends on the new content, file for file, with its lobby code.
TEST_F(HotUpdateProcess, ContentPublishedMidRunTheClientEndsOnIt) {
    // The new content: the sample with other lobby code.
    const fs::path source = Dir() / "source2", newContent = Dir() / "content2";
    fs::copy(SampleContent(), source, fs::copy_options::recursive);
    const fs::path main = source / "lobby/code/HotFix/Main.lua";
    WriteTextFile(main, ReadAll(main) + "\n-- published during the run\n");
    ASSERT_EQ(Pack(source, newContent), "");
    const std::vector<std::string> files = MainFiles(newContent);
    ASSERT_NE(ReadAll(Content() / "lobbycode_xor_varek"), ReadAll(newContent / "lobbycode_xor_varek"));

    DevServerProcess server;
    ASSERT_TRUE(server.Start(Content(), Dir()));
    // The first file answers late, so the switch comes after the old manifest was fetched.
    const std::vector<std::string> oldFiles = MainFiles(Content());
    const std::string first = oldFiles.front() + "_xor_varek";
    ASSERT_TRUE(server.Faults({{"name", first}, {"delayMs", 1000}}));
    ChildProcess client;
    const fs::path data = Dir() / "data";
    ASSERT_TRUE(StartClient(client, Dir(), data.string(), server,
                            {"--set", "HotfixManager/HotFixVarekILRT._retryDelayBase=0.2", "--set",
                             "HotfixManager/HotFixVarekILRT._retryDelayCap=1"}));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (server.Stats().value(first, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.Stats().value(first, 0), 1) << client.Err();
    ASSERT_TRUE(server.SwitchContent(newContent));
    ASSERT_TRUE(server.Faults({{"name", first}, {"delayMs", 0}}));

    ASSERT_EQ(client.Wait(90s), 0) << client.Err();
    EXPECT_EQ(client.Out(), "handover: SystemAreaLoadScene\n");
    const nlohmann::json stats = server.Stats();
    EXPECT_EQ(stats.value("version_info", 0), 2) << stats.dump();
    EXPECT_LE(stats.value("lobbycode_xor_varek", 0), 5) << stats.dump();
    EXPECT_THAT(client.Err(), HasSubstr("下载的文件MD5码不正确"));
    EXPECT_EQ(ReadAll(data / "version_info"), ReadAll(newContent / "version_info"));
    for (const std::string& name : files)
        EXPECT_EQ(ReadAll(data / (name + "_xor_varek")), ReadAll(newContent / (name + "_xor_varek"))) << name;
    EXPECT_THAT(ReadAll(data / "HotFixProject.dll"), HasSubstr("-- published during the run"));
}

}  // namespace
}  // namespace cs::test
