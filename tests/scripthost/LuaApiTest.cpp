/*
 * Checks the Lua definition files and the luacheck globals that LuaApi generates from the type
 * registry. The probe types below register one member of each kind, and the tests compare the
 * generated text with exact lines. Others write the files to a temporary folder, through
 * LuaApi::Write or the client's command line, and run luac or luacheck on them. As the registry is
 * shared by the process, these probe types appear in the output of this test program but not in
 * that of the client.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Reflect.h"
#include "engine/Routine.h"
#include "engine/Value.h"
#include "engine/ui/Button.h"
#include "scripthost/LuaApi.h"
#include "support/Commands.h"

namespace cs::test {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The values are not consecutive, so the written enum has to take them from the constants and
// cannot number them itself.
enum class ProbeMood { Calm = 1, Loud = 7 };

// A type with members of every kind the definitions name.
class ApiProbe : public Object {
    CS_OBJECT(ApiProbe)
    int count = 0;
    float scale = 1;
    std::string label;
    bool on = false;
    std::vector<std::string> tags;
    std::map<std::string, int> scores;
    // A pointer may be null, which the definition expresses as an optional type, "Button?".
    Button* button = nullptr;
    std::function<void(int)> onChange;
    ProbeMood mood = ProbeMood::Calm;
    static int limit;
};
int ApiProbe::limit = 3;
// The part before the dot becomes a namespace table and names the file: "ApiTest.Probe" is written
// to ApiTest.lua under ApiTest = {}. The last argument is the type's description.
CS_REFLECT(ApiProbe, "ApiTest.Probe", "A probe of the definitions writer") {
    t.Base<Object>();
    t.Field("count", &ApiProbe::count).Doc("How many");
    t.Field("scale", &ApiProbe::scale);
    t.Field("label", &ApiProbe::label);
    t.Field("on", &ApiProbe::on);
    t.Field("tags", &ApiProbe::tags);
    t.Field("scores", &ApiProbe::scores);
    t.Field("button", &ApiProbe::button);
    t.Field("onChange", &ApiProbe::onChange);
    t.Field("mood", &ApiProbe::mood);
    t.StaticField("limit", &ApiProbe::limit);
    // There is a getter but no setter, which the definition marks as "(read-only)".
    t.Property("doubled", [](const ApiProbe& p) { return p.count * 2; });
    // Both overloads share one name. The first registered becomes the function itself, with its
    // parameter named by Doc, and the second becomes an @overload line with the names a1 and a2.
    t.Method("Add", [](ApiProbe& p, int a) { return p.count += a; }).Doc("Adds to the count", {"amount"});
    t.Method("Add", [](ApiProbe& p, int a, int b) { return p.count += a * b; });
    t.Method("Reset", [](ApiProbe& p) { p.count = 0; });
    // Args names the parameter separately; the Doc call after it brings only text and leaves that
    // name in place.
    t.Method("Scale", [](ApiProbe& p, float f) { p.scale *= f; }).Args({"factor"}).Doc("Scales it");
    t.StaticMethod("Wait", [](Routine) {});
    // The signature of a variadic method says nothing about its arguments, so Doc supplies them as
    // "name: type", with a question mark after an optional name.
    t.VariadicMethod("Get", [](ApiProbe&, std::span<const Value>) {
         return Value();
     }).Doc("Reads a value", {"url: string", "timeout?: number"});
    // Without a Doc the arguments are written as "... any".
    t.StaticVariadicMethod("Any", [](std::span<const Value>) { return Value(); });
    t.VariadicMethod("Log", [](ApiProbe&, std::span<const Value>) {
         return Value();
     }).Doc("Logs a line", {"format: string", "...: integer"});
}

class ApiMoods {
    CS_STATIC_CLASS(ApiMoods)
};
CS_REFLECT(ApiMoods, "ApiTest.Moods") {
    // The type is written as an @enum table with its values, whereas a field of the enum type,
    // such as mood, is written as a plain integer.
    t.EnumConstants<ProbeMood>({{"Calm", ProbeMood::Calm}, {"Loud", ProbeMood::Loud}});
}

// A type that only a test adds members to, at run time.
class ApiGrowing : public Object {
    // It is separate from ApiProbe so that members added at run time do not alter the text the
    // other tests compare.
    CS_OBJECT(ApiGrowing)
};
CS_REFLECT(ApiGrowing, "ApiTest.Growing") {
    t.Base<Object>();
}

// The process id keeps parallel runs apart. The folder is removed if present and not created, so
// the caller starts with a path that does not exist.
fs::path TempFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    return folder;
}

// A file that cannot be opened reads as an empty string, so a comparison with its expected content
// fails.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string AllDefinitions() {
    std::string all;
    for (const auto& [name, text] : LuaApi::Definitions()) all += text;
    return all;
}

// luac's verdict on every .lua file of a folder and on the luacheck file: exit code and output.
// One file per run: luac 5.4.4 given several files with -p frees twice.
std::pair<int, std::string> ParseAll(const fs::path& folder) {
    // Starting with "true" lets each file be appended in the same way: "true && luac5.4 -p 'A.lua'
    // && luac5.4 -p 'B.lua'". The chain stops at the first file that does not parse, and its exit
    // code is the one returned.
    std::string command = "true";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".lua" || entry.path().filename() == LuaApi::kLuacheckFile) {
            command += " && luac5.4 -p '" + entry.path().string() + "'";
            ++files;
        }
    // An empty folder would otherwise run "true" alone and pass.
    if (files < 2) return {-1, "no definition files in " + folder.string()};
    // The braces group the chain, so the redirection covers the error output of each command in
    // it.
    return RunCommand("{ " + command + "; } 2>&1");
}

}  // namespace

TEST(LuaApiTest, DefinitionsParseAndNameEveryRegisteredType) {
    const fs::path folder = TempFolder("cardsalon-lua-api");
    // An empty string means success; otherwise the result is the error text.
    ASSERT_EQ(LuaApi::Write(folder), "");
    const auto [code, out] = ParseAll(folder);
    EXPECT_EQ(code, 0) << out;

    std::string all;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".lua") all += ReadText(entry.path());
    const std::string globals = ReadText(folder / LuaApi::kLuacheckFile);
    const auto types = TypeRegistry::Instance().All();
    // A lower bound guards against an almost empty registry, with which the loop below would check
    // next to nothing.
    ASSERT_GT(types.size(), 100u);
    for (const TypeInfo* type : types) {
        // A type appears as a class without a base, a class with a base or an enum. The line break
        // or colon after the name matters: without it, a longer name that starts the same way
        // would count as a match.
        const bool declared = all.find("---@class " + type->Name() + "\n") != std::string::npos ||
                              all.find("---@class " + type->Name() + ": ") != std::string::npos ||
                              all.find("---@enum " + type->Name() + "\n") != std::string::npos;
        EXPECT_TRUE(declared) << type->Name() << " has no definition";
        // "ApiTest.Probe" gives "ApiTest". A name without a dot is kept whole, because find then
        // returns npos and substr takes everything.
        const std::string top = type->Name().substr(0, type->Name().find('.'));
        EXPECT_THAT(globals, HasSubstr("[\"" + top + "\"] = {")) << type->Name() << " is no luacheck global";
    }
    fs::remove_all(folder);
}

TEST(LuaApiTest, MembersAreNamedWithTheirScriptTypes) {
    // The map is keyed by file name, and at() throws if the file is not there.
    const std::string probe = LuaApi::Definitions().at("ApiTest.lua");
    // The namespace table comes before the type in it.
    EXPECT_LT(probe.find("ApiTest = {}"), probe.find("ApiTest.Probe = {}"));
    // Each expected text runs to its line break, so an extra or lacking suffix such as "(static)"
    // or "(read-only)" fails. Methods that return nothing have no @return line, as with Reset and
    // Scale.
    for (const char* line : {
             "---A probe of the definitions writer\n---@class ApiTest.Probe: Object\n",
             "---@field count integer How many\n",
             "---@field scale number\n",
             "---@field label string\n",
             "---@field on boolean\n",
             "---@field tags string[]\n",
             "---@field scores table<string, integer>\n",
             "---@field button Button?\n",
             "---@field onChange fun(a1: integer)\n",
             "---@field mood integer\n",
             "---@field limit integer (static)\n",
             "---@field doubled integer (read-only)\n",
             // The first arity is the function, the others its overloads; names come from Doc.
             "---Adds to the count\n---@param amount integer\n---@return integer\n"
             "---@overload fun(self: ApiTest.Probe, a1: integer, a2: integer): integer\n"
             "function ApiTest.Probe:Add(amount) end\n",
             "function ApiTest.Probe:Reset() end\n",
             "---Scales it\n---@param factor number\nfunction ApiTest.Probe:Scale(factor) end\n",
             "---@param a1 thread|RoutineRecord?\nfunction ApiTest.Probe.Wait(a1) end\n",
             "---Reads a value\n---@param url string\n---@param timeout? number\n---@return any\n"
             "function ApiTest.Probe:Get(url, timeout) end\n",
             "---@param ... any\n---@return any\nfunction ApiTest.Probe.Any(...) end\n",
             "---@param format string\n---@param ... integer\n---@return any\nfunction "
             "ApiTest.Probe:Log(format, ...) end\n",
             "---@enum ApiTest.Moods\nApiTest.Moods = {\n    Calm = 1,\n    Loud = 7,\n}\n",
         })
        EXPECT_THAT(probe, HasSubstr(line));
}

TEST(LuaApiTest, ANewlyRegisteredMemberAppearsInBothFiles) {
    // The names must be absent first, or finding them later would not prove that the added members
    // were picked up.
    EXPECT_THAT(AllDefinitions(), Not(HasSubstr("Sprout")));
    EXPECT_THAT(LuaApi::LuacheckGlobals(), Not(HasSubstr("Sprout")));

    // The builder works on the type's existing registry entry, so the members join it after
    // registration has long finished.
    TypeBuilder<ApiGrowing> builder(TypeInfoOf<ApiGrowing>());
    // Doc gives a description but no parameter names, so the parameter is written as a1; the size
    // returned becomes an integer.
    builder.Method("Sprout", [](ApiGrowing&, std::string leaf) { return leaf.size(); }).Doc("Grows a leaf");
    // The setter does nothing, but its presence makes the property writable: read_only is false
    // and the definition has no "(read-only)".
    builder.StaticProperty(
        "sproutCount", [] { return 2; }, [](int) {});

    EXPECT_THAT(AllDefinitions(), HasSubstr("---Grows a leaf\n---@param a1 string\n---@return integer\n"
                                            "function ApiTest.Growing:Sprout(a1) end\n"));
    EXPECT_THAT(AllDefinitions(), HasSubstr("---@field sproutCount integer (static)\n"));
    const std::string globals = LuaApi::LuacheckGlobals();
    EXPECT_THAT(globals, HasSubstr("[\"Sprout\"] = {}"));
    EXPECT_THAT(globals, HasSubstr("[\"sproutCount\"] = {read_only = false, }"));
}

TEST(LuaApiTest, WriteKeepsOtherFilesAndCleansItsOwn) {
    const fs::path folder = TempFolder("cardsalon-lua-api-folder");
    fs::create_directories(folder);
    std::ofstream(folder / "notes.txt") << "mine";
    // A folder with a foreign file is refused before anything is written: the note keeps its text
    // and cardsalon.lua does not appear.
    EXPECT_THAT(LuaApi::Write(folder), HasSubstr("holds other files"));
    EXPECT_EQ(ReadText(folder / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(folder / "cardsalon.lua"));

    // An existing folder is accepted once it is empty.
    fs::remove(folder / "notes.txt");
    ASSERT_EQ(LuaApi::Write(folder), "");
    // The folder now carries the marker of the previous Write, so its Lua files count as
    // generated, and one that no longer belongs to a type is deleted.
    std::ofstream(folder / "Gone.lua") << "---@meta\n";  // a type of an earlier build
    ASSERT_EQ(LuaApi::Write(folder), "");
    EXPECT_FALSE(fs::exists(folder / "Gone.lua"));
    EXPECT_TRUE(fs::exists(folder / "Button.lua"));

    // A plain file stands where the folder should be; Write reports this.
    std::ofstream(folder.string() + ".file") << "x";
    EXPECT_THAT(LuaApi::Write(folder.string() + ".file"), HasSubstr("is not a folder"));
    fs::remove(folder.string() + ".file");
    fs::remove_all(folder);
}

TEST(LuaApiTest, TheClientWritesTheApiFromItsCommandLine) {
    const fs::path folder = TempFolder("cardsalon-lua-api-cli");
    // This runs the client program itself, with its error output merged so that a failure shows
    // its reason.
    const auto [code, out] =
        RunCommand(std::string(CARDSALON_CLIENT_BIN) + " --lua-api '" + folder.string() + "' 2>&1");
    ASSERT_EQ(code, 0) << out;
    EXPECT_THAT(out, HasSubstr("script API written to"));
    const auto [parsed, errors] = ParseAll(folder);
    EXPECT_EQ(parsed, 0) << errors;
    // The client's registry is this process's without the tests' own types.
    for (const char* file : {"Button.lua", "Log.lua", "ScriptBehaviourAdapter.lua", "cardsalon.lua"})
        EXPECT_TRUE(fs::exists(folder / file)) << file;
    // ApiTest exists only in this test program, so its absence shows that the client wrote from
    // its own registry.
    EXPECT_FALSE(fs::exists(folder / "ApiTest.lua"));

    std::ofstream(folder / "notes.txt") << "mine";
    // Without the marker the folder no longer counts as written by LuaApi, and with notes.txt in
    // it the second run has to refuse.
    fs::remove(folder / LuaApi::kMarker);
    const auto [refused, says] =
        RunCommand(std::string(CARDSALON_CLIENT_BIN) + " --lua-api '" + folder.string() + "' 2>&1");
    // The refusal reaches the shell as exit code 1, with a message that names the option.
    EXPECT_EQ(refused, 1);
    EXPECT_THAT(says, HasSubstr("--lua-api: "));
    fs::remove_all(folder);
}

// luacheck over the sample content with its .luacheckrc and the globals
// written from this registry: the content passes, a fixture with an unknown
// global (and the other faults the settings check) fails.
TEST(LuaApiTest, LuacheckPassesTheSampleContentAndFailsAFixture) {
    const fs::path api = TempFolder("cardsalon-luacheck-api");
    ASSERT_EQ(LuaApi::Write(api), "");
    const fs::path root = fs::path(CARDSALON_TEST_DIR).parent_path();
    // The environment variable passes the folder of generated globals to the settings file. The
    // command ends with a space because each run appends its own path.
    const std::string luacheck = "CARDSALON_LUA_API='" + api.string() +
                                 "' luacheck --no-color --codes --config '" +
                                 (root / "content/.luacheckrc").string() + "' ";

    const auto [passed, report] = RunCommand(luacheck + "'" + (root / "content").string() + "' 2>&1");
    EXPECT_EQ(passed, 0) << report;
    // The summary is checked besides the exit code, so that a run without a report does not count
    // as a pass.
    EXPECT_THAT(report, HasSubstr("0 warnings / 0 errors"));

    // The same settings are used on the fixture, which shows that the pass above does not come
    // from checks being switched off.
    const auto [failed, found] =
        RunCommand(luacheck + "'" + (root / "tests/fixtures/lint/Faults.lua").string() + "' 2>&1");
    EXPECT_NE(failed, 0) << found;
    // These are parts of messages without line numbers, so moving a fault within the fixture does
    // not break the test.
    for (const char* warning : {
             "accessing undefined variable 'UnknownPanel'",
             "accessing undefined variable 'io'",
             "accessing undefined field 'Infoo' of global 'Log'",
             "setting read-only field 'Ins' of global 'GodGame'",
             "unused variable 'spare'",
             "shadowing upvalue 'Faults'",
         })
        EXPECT_THAT(found, HasSubstr(warning));
    for (const char* line : {"Faults.lua:2:", "Faults.lua:3:", "Faults.lua:4:"})
        EXPECT_THAT(found, Not(HasSubstr(line))) << "the lines that use the API rightly pass";
    fs::remove_all(api);
}

}  // namespace cs::test
