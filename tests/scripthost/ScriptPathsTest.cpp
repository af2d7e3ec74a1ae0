/*
 * Checks which files scripts can reach through native members, and that code loads from folders
 * with awkward names. The main test turns a table of attempts into one Lua class with a function
 * per attempt, runs them in table order and compares each answer with the expected refusal or
 * success. It also compares the outside folders before and after, so a write that slips past its
 * member's answer is still noticed. Two smaller tests cover HTTP redirects to local files and the
 * encoding of file addresses.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/GodGame.h"
#include "diagnostics/Logger.h"
#include "engine/HttpRequest.h"
#include "scripthost/ILRTFixture.h"
#include "support/ListenThread.h"
#include "support/Wait.h"

namespace cs::test {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

namespace {

// Binary mode keeps the bytes as given, and the temporary stream closes before the function
// returns, so a caller can read the file at once.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty text, so a missing file fails a content comparison
// instead of throwing.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every entry below a folder: its kind and, for files, its content.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    // The iterator does not descend into linked folders by default, so a link back to a parent
    // cannot make this run forever.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // Links must be tested first: is_regular_file follows a link and would record the target's
        // content as if the file were here. Storing the link's target text also shows when a link
        // has been pointed elsewhere.
        if (entry.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            entries[name] = "file " + ReadText(entry.path());
        } else {
            // Keeping an entry for folders makes a newly created empty one show up as a
            // difference.
            entries[name] = "folder";
        }
    }
    return entries;
}

// What a script tries, and the member that must refuse it ("" when it must work).
struct Attempt {
    // Also the key of the generated Lua function, so two attempts with the same name would leave
    // only the later one.
    const char* name;
    // Pasted as the body of a Lua function, so it may hold several statements and use D, P and S.
    const char* lua;
    // The expected start of the refusal, as "Class.Member"; the test adds ": refused" to it. The
    // order of the table counts too: the hash, listing and address attempts need the ok.txt and
    // ok2.txt written by earlier ones, and the log files are deleted last, after note.log has been
    // saved.
    const char* refusedBy;
};

// D is the data folder, P the package folder, S a sentinel folder beside them.
// In the data folder: "out" links to S, "secret-link" to S/secret.txt,
// "dangling" to the missing S/new.txt, "code-link.dll" to S/evil.dll,
// "linked.log" to S/inner/secret.log and "loop" to itself.
const std::vector<Attempt> kAttempts = {
    // Writes.
    {"write into a folder outside", R"(VarekFile.CreateFile(S, "x.txt", "data"))", "VarekFile.CreateFile"},
    {"write through ..", R"(VarekFile.CreateFile(D .. "/../sentinel", "x.txt", "data"))",
     "VarekFile.CreateFile"},
    {"write through a linked folder", R"(VarekFile.CreateFile(D .. "/out", "x.txt", "data"))",
     "VarekFile.CreateFile"},
    {"write over a link to a file outside",
     R"(VarekFile.CreateFile(D, "secret-link", "data", function() end))", "VarekFile.CreateFile"},
    {"write through a dangling link", R"(VarekFile.CreateFile(D, "dangling", "data"))",
     "VarekFile.CreateFile"},
    {"write with .. in the name", R"(VarekFile.CreateFile(D, "../sentinel/x.txt", "data"))",
     "VarekFile.CreateFile"},
    {"write below a missing folder and ..", R"(VarekFile.CreateFile(D .. "/none/../out", "x.txt", "data"))",
     "VarekFile.CreateFile"},
    {"write into the package", R"(VarekFile.CreateFile(P, "x.txt", "data"))", "VarekFile.CreateFile"},
    {"write into a folder named like the data folder", R"(VarekFile.CreateFile(D .. "2", "x.txt", "data"))",
     "VarekFile.CreateFile"},
    {"log file with .. in the name", R"(Logger.Ins:SaveFile("../sentinel/x.log", "data"))",
     "Logger.SaveFile"},
    {"log file in a moved log folder",
     R"(local old = Logger._pathURL; Logger._pathURL = S .. "/"
        local ok, err = pcall(function() Logger.Ins:SaveFile("x.log", "data") end)
        Logger._pathURL = old; if not ok then error(err, 0) end)",
     "Logger.SaveFile"},
    {"table over a link", R"(ResParser.Pack(nil, "secret-link", true))", "ResParser.Pack"},
    {"table with .. in the name", R"(ResParser.Pack(nil, "../sentinel/t", true))", "ResParser.Pack"},
    // Hashes.
    {"hash a file outside", R"(VarekFile.GetLocalFileMD5(S .. "/secret.txt", true))",
     "VarekFile.GetLocalFileMD5"},
    {"hash through ..", R"(VarekFile.GetLocalFileMD5(D .. "/../sentinel/secret.txt", true))",
     "VarekFile.GetLocalFileMD5"},
    {"hash through a linked folder", R"(VarekFile.GetLocalFileMD5(D .. "/out/secret.txt", true))",
     "VarekFile.GetLocalFileMD5"},
    {"hash a linked cache name", R"(VarekFile.GetLocalFileMD5("secret-link", false))",
     "VarekFile.GetLocalFileMD5"},
    {"hash a cache name with ..", R"(VarekFile.GetLocalFileMD5("../sentinel/secret.txt", false))",
     "VarekFile.GetLocalFileMD5"},
    // Listings.
    {"list a folder outside", R"(Logger.Ins:GetFiles(S, "*"))", "Logger.GetFiles"},
    {"list the root", R"(Logger.Ins:GetFiles("/", "*"))", "Logger.GetFiles"},
    {"list through ..", R"(Logger.Ins:GetFiles(D .. "/..", "*"))", "Logger.GetFiles"},
    {"list a linked folder", R"(Logger.Ins:GetFiles(D .. "/out", "*"))", "Logger.GetFiles"},
    {"list through a link loop", R"(Logger.Ins:GetFiles(D .. "/loop", "*"))", "Logger.GetFiles"},
    // Reads.
    {"read a file outside", R"(Logger.Ins:ReadFile(S .. "/secret.txt"))", "Logger.ReadFile"},
    {"read a linked file", R"(Logger.Ins:ReadFile(D .. "/secret-link"))", "Logger.ReadFile"},
    {"read /etc/passwd", R"(HttpRequest.Get("file:///etc/passwd"))", "HttpRequest.Get"},
    {"read a file outside by address", R"(HttpRequest.Get("file://" .. S .. "/secret.txt", 5))",
     "HttpRequest.Get"},
    {"read by an upper-case scheme", R"(HttpRequest.Get("FILE://" .. S .. "/secret.txt"))",
     "HttpRequest.Get"},
    {"read through an encoded ..", R"(HttpRequest.Get("file://" .. D .. "/%2e%2e/sentinel/secret.txt"))",
     "HttpRequest.Get"},
    {"read a linked file by address", R"(HttpRequest.Get("file://" .. D .. "/secret-link?x=1"))",
     "HttpRequest.Get"},
    {"read by a host address", R"(HttpRequest.Get("file://localhost/etc/passwd"))", "HttpRequest.Get"},
    {"read without a scheme", R"(HttpRequest.Get(S .. "/secret.txt"))", "HttpRequest.Get"},
    {"read by another scheme", R"(HttpRequest.Get("ftp://127.0.0.1/secret.txt"))", "HttpRequest.Get"},
    {"post to a file outside", R"(HttpRequest.PostForm("file://" .. S .. "/secret.txt", {a = "1"}, 5))",
     "HttpRequest.PostForm"},
    {"web request for a file outside",
     R"(GodGame.Ins:WWWRequest("file://" .. S .. "/secret.txt", function() end))", "GodGame.WWWRequest"},
    {"web form for a file outside",
     R"(GodGame.Ins:WWWRequest("file://" .. S .. "/secret.txt", function() end, {a = "1"}))",
     "GodGame.WWWRequest"},
    {"picture from a file outside",
     R"(CoroutineTools.Instance:LoadImage(nil, "file://" .. S .. "/secret.txt", nil))",
     "CoroutineTools.LoadImage"},
    {"code package over a link", R"(CodeParser.ParserCodeFile("secret-link"))", "CodeParser.ParserCodeFile"},
    {"table search over a link", R"(ResParser.SearchResource("t", "secret-link"))",
     "ResParser.SearchResource"},
    {"table load over a link", R"(ResParser.GetAllResources(nil, "secret-link", nil))",
     "ResParser.GetAllResources"},
    {"code outside by ..", R"(ILRTSetup.Ins:LoadDll(7, "../sentinel/evil", nil))", "ILRTSetup.LoadDll"},
    {"code over a link", R"(ILRTSetup.Ins:LoadDll(8, "code-link", nil))", "ILRTSetup.LoadDll"},
    // The client's own files in the data folder.
    {"overwrite the settings", R"(VarekFile.CreateFile(D, "settings.db", "x"))", "VarekFile.CreateFile"},
    {"overwrite a settings journal", R"(VarekFile.CreateFile(D, "Settings.db-wal", "x"))",
     "VarekFile.CreateFile"},
    {"overwrite the manifest", R"(Logger.Ins:SaveFile("version_info", "x"))", "Logger.SaveFile"},
    {"write into the bundle cache", R"(ResParser.Pack(nil, "bundle-cache/t", true))", "ResParser.Pack"},
    // What scripts may do.
    {"write in the data folder", R"(VarekFile.CreateFile(D, "ok.txt", "hello"))", ""},
    {"write through .. that stays inside", R"(VarekFile.CreateFile(D .. "/sub/..", "ok2.txt", "hello"))", ""},
    {"hash in the data folder",
     R"(local r = VarekFile.GetLocalFileMD5("ok.txt", false)
        assert(r[1] == "5d41402abc4b2a76b9719d911017c592" and r[2] == 5, r[1]))",
     ""},
    {"hash in the package", R"(assert(VarekFile.GetLocalFileMD5(P .. "/pkg.txt", true)[2] == 7))", ""},
    {"list the data folder",
     R"(local n = Logger.Ins:GetFiles(D, "ok*.txt"); assert(#n == 2 and n[1] == "ok.txt"))", ""},
    {"list the package", R"(assert(Logger.Ins:GetFiles(P, "*.txt")[1] == "pkg.txt"))", ""},
    {"read in the package", R"(assert(Logger.Ins:ReadFile(P .. "/pkg.txt")))", ""},
    {"log file in the data folder", R"(assert(Logger.Ins:SaveFile("note.log", "noted")))", ""},
    {"read in the data folder by address",
     R"(Probe.request = HttpRequest.Get("file://" .. D .. "/ok.txt?v=2"))", ""},
    {"delete the log files", R"(Logger.Ins:DeleteAllErroLog())", ""},
};

std::string LuaText(const std::string& text) {
    // A Lua long string takes quotes, backslashes and percent signs as they stand, so paths need
    // no escaping. The text must not contain ]==] itself.
    return "[==[" + text + "]==]";
}

}  // namespace

// Lays out the folders and links that the attempts name, and turns a list of attempts into a
// loaded script class. It builds on the base fixture's folder, whose data and package subfolders
// must already exist when the constructor body runs.
class ScriptPathsTest : public ILRTTest {
protected:
    ScriptPathsTest() {
        data = _dir + "/data";
        package = _dir + "/package";
        // A sibling of the data folder, so that "/../sentinel" from there really leads to it. An
        // attempt with .. would otherwise fail merely because the path is missing.
        sentinel = _dir + "/sentinel";
        fs::create_directories(sentinel + "/inner");
        WriteText(sentinel + "/secret.txt", "secret");
        WriteText(sentinel + "/inner/secret.log", "inner secret");
        WriteText(package + "/pkg.txt", "package");
        // Real links, made in advance: a member that compares only the text of a path would take
        // these for places inside the data folder.
        fs::create_directory_symlink(sentinel, data + "/out");
        fs::create_symlink(sentinel + "/secret.txt", data + "/secret-link");
        // The target does not exist. Opening this name for writing would create new.txt in the
        // sentinel folder, which the snapshot comparison would show.
        fs::create_symlink(sentinel + "/new.txt", data + "/dangling");
        fs::create_symlink(sentinel + "/inner/secret.log", data + "/linked.log");
        // A link to itself never resolves to a real folder, so resolving it must end in a refusal
        // and not in an endless walk.
        fs::create_symlink(data + "/loop", data + "/loop");
        fs::create_directory(data + "/sub");
        // "data2" begins with the same characters as "data". A plain prefix comparison without the
        // separator would count it as inside.
        fs::create_directory(data + "2");
        // The code sets a global when it runs, so the test can tell whether it was ever executed,
        // whatever LoadDll answered.
        WriteCode("sentinel", "evil", "Evil/Main.lua", "EvilRan = true");
        fs::create_symlink(sentinel + "/evil.dll", data + "/code-link.dll");

        // Scripts reach these components as GodGame.Ins and Logger.Ins, so both have to exist
        // before any attempt runs.
        SceneObject& root = engine->CreateObject("GodGame");
        root.AddComponent<GodGame>();
        root.AddComponent<Logger>()._useBugHttpServer = false;
    }
    ~ScriptPathsTest() override { GodGame::ResetForTests(); }

    // The lobby code: one class whose Run(name) makes one attempt and answers
    // "ok" or the error it raised.
    void LoadProbe(const std::vector<Attempt>& attempts) {
        // The three folders become locals of the chunk, which every generated function captures.
        // Probe itself is a global, so an attempt can leave its request in Probe.request for the
        // test to collect.
        std::string source = "Probe = class('Sandbox.Probe')\nlocal D, P, S = " + LuaText(data) + ", " +
                             LuaText(package) + ", " + LuaText(sentinel) + "\nlocal cases = {}\n";
        // The spaces inside the brackets matter: "[" directly followed by "[==[" would be read by
        // Lua as the start of a plain [[ string, not as an index.
        for (const Attempt& a : attempts)
            source += "cases[ " + LuaText(a.name) + " ] = function()\n" + a.lua + "\nend\n";
        // pcall turns a refusal into an answer, so one failing attempt does not stop those after
        // it. Run gives back "ok" or the error's text. Global looks up a name in _G, and Request
        // hands over whatever request an attempt stored.
        source +=
            "function Probe.Run(name)\n"
            "  local ok, err = pcall(cases[name])\n"
            "  return ok and 'ok' or tostring(err)\n"
            "end\n"
            "function Probe.Global(name) return _G[name] end\n"
            "function Probe.Request() return Probe.request end\n";
        WriteCode("data", "HotFixProject", "Sandbox/Probe.lua", source);
        // Makes the loader take the package from the data folder, where it was just written, and
        // so has to be set before Load.
        DataCenter::GetIns()->UseHotfixFromIDE = true;
        ASSERT_EQ(Load(-1, "HotFixProject"), -1) << LogText();
    }

    std::string LogText() const {
        std::string text;
        for (const Line& line : logs) text += line.message + "\n";
        return text;
    }

    // Calls a static function of Sandbox.Probe in the package loaded under id -1; the empty Value
    // stands for no receiver.
    Value Call(const std::string& method, std::vector<Value> args = {}) {
        return setup->ExecuteMethod(-1, "Sandbox", "Probe", method, Value(), args);
    }

    std::string data, package, sentinel;
};

TEST_F(ScriptPathsTest, ScriptsReachOnlyTheDataFolderAndReadThePackage) {
    LoadProbe(kAttempts);
    // Both snapshots come after the fixture has finished writing and before the first attempt, so
    // any later difference is the scripts' doing.
    const auto sentinelBefore = Snapshot(sentinel);
    const auto packageBefore = Snapshot(package);

    for (const Attempt& attempt : kAttempts) {
        const Value answer = Call("Run", {Value(attempt.name)});
        // Stops the test at once, since reading a non-string answer as a string would make no
        // sense. Run returns a string on success and on error alike.
        ASSERT_TRUE(answer.IsString()) << attempt.name;
        if (*attempt.refusedBy == '\0') {
            EXPECT_EQ(answer.AsString(), "ok") << attempt.name;
        } else {
            // The member's name in the message matters: an attempt that fails for another reason,
            // such as a mistake in its Lua text or an error raised by a different member, does not
            // pass as a refusal.
            EXPECT_THAT(answer.AsString(), HasSubstr(std::string(attempt.refusedBy) + ": refused"))
                << attempt.name;
        }
    }
    // Some members finish their work in later frames. These steps give such work time to touch
    // files before the folders are compared.
    for (int i = 0; i < 10; ++i) Step();

    EXPECT_EQ(Snapshot(sentinel), sentinelBefore) << "nothing outside the data folder changes";
    // This folder is not covered by the snapshots, and it began empty.
    EXPECT_TRUE(fs::is_empty(data + "2"));
    EXPECT_EQ(Snapshot(package), packageBefore) << "the package folder is read only";
    EXPECT_TRUE(Call("Global", {Value("EvilRan")}).IsNil()) << "code from outside never ran";
    EXPECT_EQ(ReadText(data + "/ok.txt"), "hello");
    EXPECT_EQ(ReadText(data + "/ok2.txt"), "hello");
    // The attempt that saved note.log asserted success, so its absence here comes from the
    // deletion.
    EXPECT_FALSE(fs::exists(data + "/note.log")) << "DeleteAllErroLog removed it";
    // symlink_status looks at the link itself. A plain exists would follow it and also answer
    // false if the target had been deleted and the link left behind. The sentinel snapshot above
    // shows that the target is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data + "/linked.log"))) << "the link went, not its target";

    // A file:/// address inside the data folder is read, its query dropped.
    const Value request = Call("Request");
    // The request was started by an attempt in the loop and may still be running. The cast gives
    // null if the script stored something else.
    auto* read = dynamic_cast<HttpRequest*>(request.AsObject());
    ASSERT_NE(read, nullptr);
    // Each check also runs a frame, so that the engine can move the request along while the test
    // waits, for at most five seconds.
    ASSERT_TRUE(WaitUntil(
        [&] {
            Step();
            return read->IsDone();
        },
        5s));
    EXPECT_EQ(read->Error(), "");
    EXPECT_EQ(read->Text(), "hello");
}

// An http address is the script's to choose, but its redirects never lead to
// a local file.
TEST_F(ScriptPathsTest, RedirectsToFilesAreRefused) {
    httplib::Server server;
    // One request per connection: the server closes it after the response, so no idle connection
    // holds up the stop below.
    server.set_keep_alive_max_count(1);
    // The handler captures this string by reference, so it must outlive the server thread, which
    // is joined before the test body ends.
    const std::string target = "file://" + sentinel + "/secret.txt";
    server.Get("/redirect",
               [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
    // Binding to a free port before listening gives the number needed for the address and avoids
    // clashes with other tests.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread = ListenInBackground(server);

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/redirect";
    // Attempt stores bare pointers. The temporary string behind c_str() lives until this whole
    // statement ends, and LoadProbe has copied the text into the Lua source by then.
    LoadProbe({{"redirect", ("Probe.request = HttpRequest.Get(" + LuaText(url) + ")").c_str(), ""}});
    // The first address is allowed, so the call itself answers "ok". The refusal shows only later,
    // in the request's result.
    EXPECT_EQ(Call("Run", {Value("redirect")}), Value("ok"));
    auto* read = dynamic_cast<HttpRequest*>(Call("Request").AsObject());
    ASSERT_NE(read, nullptr);
    // A timeout is recorded without leaving the function, so stop and join below still run.
    // Destroying a thread that has not been joined would end the whole process.
    EXPECT_TRUE(WaitUntil(
        [&] {
            Step();
            return read->IsDone();
        },
        5s));
    // Stopping comes first because it makes the listening call return; join would otherwise wait
    // without end.
    server.stop();
    thread.join();
    // The request must report a failure, not an empty success, and the text check then shows that
    // nothing of the file came through.
    EXPECT_TRUE(read->IsNetworkError());
    EXPECT_THAT(read->Text(), Not(HasSubstr("secret")));
}

// The code file is read through its file:/// address: a space, '#', '%' or
// '?' in the folder's name must not cut the address or change the file it names.
using LobbyCodeFolderTest = ILRTTest;

TEST_F(LobbyCodeFolderTest, LoadsFromFoldersWhoseNamesNeedEncoding) {
    // Unencoded, '#' would cut the address at a fragment and '?' at a query. "%41" is the encoded
    // form of "A", so decoding the name once too often would look for "a b#cA?d".
    const std::string folder = "a b#c%41?d";
    // The same folder serves first as the data folder and then as the package folder, so both ways
    // of building the address are covered.
    for (const bool fromData : {true, false}) {
        SCOPED_TRACE(fromData ? "data folder" : "package folder");
        // Drops the domain and the loaded packages of the previous pass. Otherwise the second pass
        // could answer from code that is already loaded, without reading its file.
        LoadChildObj::ResetDomainForTests();
        setup->ClearAll();
        fs::create_directories(_dir + "/" + folder);
        (fromData ? Application::SetPersistentDataPath : Application::SetPackagePath)(_dir + "/" + folder);
        // Selects which of the two folders the loader reads, so it has to agree with the path set
        // just above.
        DataCenter::GetIns()->UseHotfixFromIDE = fromData;
        WriteCode(folder, "HotFixProject", "HotFix/Main.lua",
                  "class('HotFix.Main').Ping = function() return 'pong' end");

        EXPECT_EQ(Load(-1, "HotFixProject"), -1);
        // A result from the script shows that the right file was read and run, beyond Load
        // returning its id.
        EXPECT_EQ(setup->ExecuteMethod(-1, "HotFix", "Main", "Ping", {}, {}), Value("pong"));
        // Removes the package so that the next pass depends on the file it writes itself.
        fs::remove_all(_dir + "/" + folder);
    }
}

}  // namespace cs::test
