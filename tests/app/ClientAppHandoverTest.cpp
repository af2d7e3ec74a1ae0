// The client run in-process (ClientApp from the app library), so that a test component can
// stand in for the hot-update scene that hands over to the lobby.
#include "app/ClientApp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/GameEvents.h"
#include "core/GodGame.h"
#include "core/MM.h"
#include "engine/Application.h"
#include "engine/Device.h"
#include "engine/FieldOverrides.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "scripthost/ILRTSetup.h"
#include "scripthost/LoadChildObj.h"
#include "scripthost/LuaAssembly.h"

namespace cs::test {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// On the first frame, with `_loadLobbyCode`, has the scene's script host load
// the lobby code; on frame `_atFrame`: logs `_error` as an error line, if set,
// and sends `_instruction` on the system area, if set, as the hot-update scene does.
class HandOverSender : public Component {
    CS_OBJECT(HandOverSender)

    void Update() override {
        // The counter is raised before the test, so the first update is frame 1. With the default
        // `_atFrame` of 3, the code load is asked for two frames before the hand-over that depends
        // on it.
        if (++_frame == 1 && _loadLobbyCode) ILRTSetup::Ins()->LoadDll(-1, "HotFixProject", nullptr);
        if (_frame != _atFrame) return;
        // The error goes out before the instruction in the same frame, so a case that sets both
        // checks that a reported failure wins over a hand-over right behind it.
        if (!_error.empty()) Log::Error(_error);
        if (!_instruction.empty())
            GodGame::SendMessage(GameEvents::Sys_Area, _instruction,
                                 Value::MakeList({Value("Login"), Value(0), Value(-1)}), 0, "", 10);
    }

    // The scene file fills these through their reflected names. A key it leaves out keeps the
    // default here, so a case without `_loadLobbyCode` never asks for the lobby code.
    int _atFrame = 3;
    bool _loadLobbyCode = false;
    std::string _instruction;
    std::string _error;

private:
    int _frame = 0;
};
// The type name must equal the `type` string in the scene that RunSmoke writes, and the field
// names must equal the keys in each case's `fields`.
CS_REFLECT(HandOverSender, "Test.HandOverSender") {
    t.Base<Component>();
    t.Field("_atFrame", &HandOverSender::_atFrame);
    t.Field("_loadLobbyCode", &HandOverSender::_loadLobbyCode);
    t.Field("_instruction", &HandOverSender::_instruction);
    t.Field("_error", &HandOverSender::_error);
}

// The two streams are kept apart because the test compares stdout whole but only searches stderr
// for a part.
struct SmokeRun {
    int code;
    std::string out;
    std::string err;
};

// Runs the client in this process on a package whose only scene holds a
// sender with `fields` and a script host on the package's lobby code; the
// process-wide state it sets is put back.
SmokeRun RunSmoke(const nlohmann::json& fields, const char* timeout) {
    // The process id keeps test processes that run side by side out of each other's files. Runs
    // within one process follow one another and can share the name, as each removes the directory
    // at its end.
    const fs::path dir = fs::temp_directory_path() / ("cs-handover-" + std::to_string(getpid()));
    fs::create_directories(dir / "package/scenes");
    // The temporary stream closes at the end of the statement, so the file is written out before
    // the client reads it. The other files below rely on the same thing.
    std::ofstream(dir / "package/package.json") << R"({"name": "Smoke", "scenes": ["Smoke"]})";
    const std::vector<uint8_t> lobbyCode = LuaAssembly::Write({{"HotFix/Main.lua", "local loaded = true\n"}});
    // The base name is the one the sender passes to LoadDll, and binary mode keeps the packed
    // bytes unchanged.
    std::ofstream(dir / "package/HotFixProject.dll", std::ios::binary)
        .write(reinterpret_cast<const char*>(lobbyCode.data()),
               static_cast<std::streamsize>(lobbyCode.size()));
    // The JSON library turns a list of pairs that each begin with a string into an object, and
    // other lists into arrays. The brace depth therefore matters: `components` is an array that
    // holds one object.
    const nlohmann::json scene = {
        {"format", "cardsalon-tree"},
        {"version", 1},
        {"objects",
         {{{"name", "Host"}, {"components", {{{"type", "ILRTSetup"}, {"fields", {{"_useLocalDLL", true}}}}}}},
          {{"name", "Sender"}, {"components", {{{"type", "Test.HandOverSender"}, {"fields", fields}}}}}}}};
    std::ofstream(dir / "package/scenes/Smoke.json") << scene.dump();
    const std::string previousPackage = Application::PackagePath();
    const std::string previousData = Application::PersistentDataPath();

    // `args` keeps bare pointers into these strings, so they need names and must outlive the call
    // to Run.
    const std::string data = (dir / "data").string(), package = (dir / "package").string();
    std::vector<const char*> args = {"cardsalon",     "--data-dir",    data.c_str(),
                                     "--package-dir", package.c_str(), "--exit-after-handover",
                                     "--timeout",     timeout};
    Log::SetEcho(false);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = ClientApp().Run(static_cast<int>(args.size()), const_cast<char**>(args.data()));
    // Both captures have to be ended here: gtest allows one capture per stream at a time, and the
    // next case starts new ones.
    SmokeRun outcome{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    Log::SetEcho(true);

    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    Device::ResetQuit();
    LoadChildObj::ResetDomainForTests();
    FieldOverrides::Instance().Clear();
    MM::ResetForTests();
    Application::SetPackagePath(previousPackage);
    Application::SetPersistentDataPath(previousData);
    fs::remove_all(dir);
    return outcome;
}

TEST(ClientAppHandoverTest, ExitsOnTheHandOverOrAReportedFailureElseTimesOut) {
    struct Case {
        const char* name;
        nlohmann::json fields;
        int code;
        const char* out;
        // Only a part of stderr, while `out` is the whole of stdout. An empty string here matches
        // whatever was written.
        const char* err;
    } cases[] = {
        {"the hand-over",
         {{"_instruction", "SystemAreaLoadScene"}, {"_loadLobbyCode", true}},
         0,
         "handover: SystemAreaLoadScene\n",
         ""},
        {"a hand-over without lobby code",
         {{"_instruction", "SystemAreaLoadScene"}},
         1,
         "",
         "hand-over without lobby code: HotFixProject was not loaded"},
        {"another system message",
         {{"_instruction", "SystemAreaCloseAllPanel"}},
         1,
         "",
         "timed out after 0.5 s waiting for the hand-over"},
        {"a reported failure",
         {{"_error", "hotfix failed: version_info unreachable"}, {"_instruction", "SystemAreaLoadScene"}},
         1,
         "",
         "hotfix failed: version_info unreachable"},
        {"an error that is no hot-update failure",
         {{"_error", "no scene \"Start\""}},
         1,
         "",
         "timed out after 0.5 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The time-out messages expected above quote this value, so the two have to change
        // together.
        const SmokeRun run = RunSmoke(c.fields, "0.5");
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_THAT(run.err, HasSubstr(c.err));
    }
}

}  // namespace
}  // namespace cs::test
