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

TEST_F(HotUpdateProcess, SmokeRunExitsOnTheHandOverOrWithTheReportedFailure) {
    struct Case {
        const char* name;
        bool corruptCode;
        int code;
        const char* out;
        const char* err;
    } cases[] = {
        {"the sample content", false, 0, "handover: SystemAreaLoadScene\n", ""},
        {"a verified code package that is no resource file", true, 1, "",
         "hotfix failed: invalid code package lobbycode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = Dir() / (c.corruptCode ? "corrupt" : "sample");
        fs::create_directories(dir);
        fs::copy(Content(), dir / "content");
        if (c.corruptCode) ReplaceServedFile(dir / "content", "lobbycode", "not a resource file");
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

    ASSERT_TRUE(server.Faults({{"name", stalled}, {"delayMs", 0}}));
    server.ResetStats();
    ChildProcess client;
    ASSERT_TRUE(StartClient(client, Dir(), killed.string(), server));
    ASSERT_EQ(client.Wait(90s), 0) << client.Err();
    EXPECT_EQ(client.Out(), "handover: SystemAreaLoadScene\n");
    EXPECT_EQ(server.Stats()["order"], (nlohmann::json{"version_info", stalled}))
        << "only the file that never arrived is fetched again";
    const auto expected = ContentCache(whole), converged = ContentCache(killed);
    EXPECT_EQ(Names(converged), Names(expected));
    EXPECT_TRUE(converged == expected) << "same names, different bytes";
}

}  // namespace
}  // namespace cs::test
