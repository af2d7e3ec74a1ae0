#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Application.h"
#include "session/SettingKeys.h"
#include "support/Commands.h"

namespace cs::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A package whose only scene holds the timer manager and an audio manager with its sources.
void WriteAudioPackage(const fs::path& package) {
    fs::create_directories(package / "scenes");
    std::ofstream(package / "package.json") << R"({"name": "AudioProbe", "scenes": ["AudioProbe"]})";
    std::ofstream(package / "scenes/AudioProbe.json") << R"({"format": "cardsalon-tree", "version": 1,
 "objects": [
  {"name": "GodGame", "components": [{"type": "TimeInvokeMgr"}]},
  {"name": "AudioMgr", "components": [{"type": "AudioMgr"}],
   "children": [
     {"name": "BGMusic", "components": [{"type": "AudioSource", "fields": {"_loop": true, "_playOnAwake": false}}]},
     {"name": "SEMusic", "components": [{"type": "AudioSource", "fields": {"_playOnAwake": false}},
                                        {"type": "SEMusicScript"}]}]}]})";
}

// The volumes live in the settings file of the data folder: a client process stores the missing
// ones, and the next process reads what is stored there.
TEST(AudioVolumesProcessTest, TheNextClientProcessReadsTheStoredVolumes) {
    const fs::path root = fs::temp_directory_path() / ("cardsalon-audio-process-" + std::to_string(getpid()));
    fs::remove_all(root);
    WriteAudioPackage(root / "package");
    const std::string run = std::string(CARDSALON_CLIENT_BIN) + " --headless --frames 3 --package-dir " +
                            (root / "package").string() + " --data-dir " + (root / "data").string() + " 2>&1";

    auto [code, out] = RunCommand(run);
    ASSERT_EQ(code, 0) << out;
    EXPECT_THAT(out, HasSubstr("AudioMgr: music volume 1 (new), effects volume 1 (new)"));

    // What a settings panel stored (AudioMgr.SaveVolumes), written into the same settings file.
    const std::string previous = Application::PersistentDataPath();
    Application::SetPersistentDataPath((root / "data").string());
    EXPECT_EQ(SettingKeys::BGMVolume.Get(), 1.0f) << "the first process stored the missing volume";
    ASSERT_TRUE(SettingKeys::BGMVolume.Set(0.25f));
    ASSERT_TRUE(SettingKeys::SEVolume.Set(0.5f));
    Application::SetPersistentDataPath(previous);

    std::tie(code, out) = RunCommand(run);
    ASSERT_EQ(code, 0) << out;
    EXPECT_THAT(out, HasSubstr("AudioMgr: music volume 0.25, effects volume 0.5\n"));
    fs::remove_all(root);
}

}  // namespace
}  // namespace cs::test
