#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/AudioTestScene.h"
#include "core/GameEvents.h"
#include "core/GodGame.h"
#include "core/MM.h"
#include "engine/Device.h"
#include "engine/ObjectTreeReader.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Text.h"
#include "ui/PopPanelBase.h"
#include "ui/PopWinManager.h"

namespace cs::test {

// The package's popup layer: the "PopWinPanelScripts" tree of the logo scene with its pictures
// (package resources), read on its own into a fresh engine beside an audio manager with the
// sample's three effects (tip, click, confirm) and the timer manager. Its console reference
// points elsewhere in the logo scene and stays unresolved; that is the only warning the tree
// may give (a picture that is missing gives one too).
class PopupLayerTest : public AudioScene {
protected:
    // Frames of 1/64 s: frame times add up exactly, so the timing rules are met to the frame.
    static constexpr double kFrame = 1.0 / 64;

    void SetUp() override {
        MM::ResetForTests();
        AudioScene::SetUp();
        Device::SetScreenSize(1280, 720);
        tip = &Sound("tip", 0.1);
        click = &Sound("click", 0.1);
        confirm = &Sound("confirm", 0.1);
        MakeManager({{"SEMusicClipList", Clips({tip, click, confirm})}});
        LoadLayer();
    }
    void TearDown() override {
        AudioScene::TearDown();
        MM::ResetForTests();
    }

    static std::string LayerDocument() {
        std::ifstream in(std::filesystem::path(CARDSALON_PACKAGE_DIR) / "scenes/Logo.json");
        std::stringstream text;
        text << in.rdbuf();
        const nlohmann::json logo = nlohmann::json::parse(text.str());
        nlohmann::json layer = {
            {"format", "cardsalon-tree"}, {"version", 1}, {"objects", nlohmann::json::array()}};
        for (const auto& root : logo["objects"])
            if (root["name"] == PopWinManager::ObjectName) layer["objects"].push_back(root);
        return layer.dump();
    }

    void LoadLayer() {
        ObjectTreeReader::Options options;
        options.source = "Logo.json";
        options.resolveAsset = [](const std::string& name) { return Resources::Load(name); };
        ObjectTreeReader::Result read = ObjectTreeReader::Read(LayerDocument(), options);
        ASSERT_TRUE(read.Ok()) << read.error;
        ASSERT_EQ(read.roots.size(), 1u);
        for (const std::string& warning : read.warnings)
            EXPECT_NE(warning.find("GodGame/Console/ConsolePanel"), std::string::npos) << warning;
        engine->AddRoot(*engine->GetActiveScene(), std::move(read.roots[0]));
        engine->Tick(kFrame);
        ASSERT_NE(PopWinManager::Ins(), nullptr);
    }

    void Run(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += kFrame) engine->Tick(kFrame);
    }

    static void Send(const std::string& instruction, const Value& value = {}) {
        GodGame::SendMessage(GameEvents::PopWin_Area, instruction, value, 0, "", 10);
    }

    static SceneObject& Layer(const std::string& path) {
        SceneObject* root = Engine::Current().KeepAliveScene().Find(PopWinManager::ObjectName);
        SceneObject* found = root ? (path.empty() ? root : root->Find(path)) : nullptr;
        if (!found) throw std::runtime_error("no " + path + " in the popup layer");
        return *found;
    }
    static PopPanelBase& Slot(int index) { return *PopWinManager::Ins()->GetPanel(index); }
    static float GroupAlpha(const SceneObject& object) {
        const auto* group = object.GetComponent<CanvasGroup>();
        return group ? group->GetAlpha() : 1.0f;
    }
    static std::string Label(const std::string& path) { return Layer(path).GetComponent<Text>()->GetText(); }
    static void Press(const std::string& path) { Layer(path).GetComponent<Button>()->Press(); }

    // A dialog or tip function that records its answers, and whether its panel was still
    // shown at the moment it was called.
    struct Answers {
        std::vector<int> values;
        std::vector<bool> panelShown;
    };
    static Value Recorder(Answers& answers, const SceneObject* panel = nullptr) {
        return Value::FromFunction([&answers, panel](std::span<const Value> args) {
            answers.values.push_back(static_cast<int>(args.empty() ? -99 : args[0].ToInt().value_or(-98)));
            answers.panelShown.push_back(panel && panel->IsActiveSelf());
            return Value();
        });
    }
    static Value List(std::initializer_list<Value> items) { return Value::MakeList(items); }

    // The effects played since the last call, by clip name.
    std::vector<std::string> EffectsPlayed() {
        std::vector<std::string> names;
        for (const auto& copy : EffectCopies())
            if (copy && copy->GetClip() && _heard.insert(copy->GetInstanceID()).second) {
                names.push_back(copy->GetClip()->GetName());
            }
        return names;
    }

    SoundAsset* tip = nullptr;
    SoundAsset* click = nullptr;
    SoundAsset* confirm = nullptr;

private:
    std::set<int64_t> _heard;
};

}  // namespace cs::test
