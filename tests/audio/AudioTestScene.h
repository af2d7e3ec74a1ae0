#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <numbers>
#include <string>
#include <vector>

#include "audio/AudioMgr.h"
#include "audio/SEMusicScript.h"
#include "engine/Application.h"
#include "engine/Assets.h"
#include "engine/AudioDevice.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/SoundClip.h"
#include "engine/audio/AudioSource.h"
#include "schedule/TimeInvokeMgr.h"
#include "session/DataCenter.h"
#include "support/ToneWav.h"

namespace cs::test {

// An engine with a fresh data folder (so a fresh settings store), the timer manager and an
// audio manager laid out as in a scene: "AudioMgr" with the children "BGMusic" (a looping
// source) and "SEMusic" (the effect template). Clip lists are set before the manager wakes.
// The shared SystemData volumes are put back after each test.
class AudioScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SDL_setenv("SDL_AUDIODRIVER", "dummy", 1); }

    void SetUp() override {
        Log::SetEcho(false);
        ASSERT_TRUE(AudioDevice::Instance().IsOpen()) << AudioDevice::Instance().Error();
        Mix_HaltChannel(-1);
        _previousDir = Application::PersistentDataPath();
        std::string pattern = (std::filesystem::temp_directory_path() / "cs-audio-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        _dir = pattern;
        Application::SetPersistentDataPath(_dir);
        _savedBgm = DataCenter::SystemData()->BGMVolume;
        _savedSe = DataCenter::SystemData()->SEVolume;
        StartEngine();
    }

    void TearDown() override {
        engine.reset();
        DataCenter::SystemData()->BGMVolume = _savedBgm;
        DataCenter::SystemData()->SEVolume = _savedSe;
        Application::SetPersistentDataPath(_previousDir);
        std::filesystem::remove_all(_dir);
        Log::SetEcho(true);
    }

    // A new engine with the timer manager, as a process start makes it.
    void StartEngine() {
        engine.reset();
        engine = std::make_unique<Engine>();
        engine->SetActiveScene(engine->CreateScene("Sound"));
        engine->CreateObject("GodGame").AddComponent<TimeInvokeMgr>();
    }

    // The settings store closed and opened again from the same folder, as the next process
    // start would, and the in-memory volumes back at their initial values.
    void RestartProcess() {
        engine.reset();
        DataCenter::SystemData()->BGMVolume = 1;
        DataCenter::SystemData()->SEVolume = 1;
        Application::SetPersistentDataPath(_dir);
        StartEngine();
    }

    SoundAsset& Sound(const std::string& name, double seconds) {
        SoundAsset& asset = engine->CreateAsset<SoundAsset>();
        asset.SetName(name);
        std::string error;
        asset.clip = SoundClip::Decode(ToneWav(22050, 1, seconds, 2000), name, &error);
        EXPECT_NE(asset.clip, nullptr) << error;
        return asset;
    }

    static Value Clips(std::initializer_list<const SoundAsset*> clips) {
        List items;
        for (const SoundAsset* c : clips) items.emplace_back(c);
        return Value::MakeList(std::move(items));
    }

    static void SetField(Object& object, const char* name, const Value& value) {
        const Outcome set = object.GetType().Set(&object, name, value);
        ASSERT_TRUE(set.Ok()) << name << ": " << set.error;
    }

    // The manager with its lists (field name -> clips), woken.
    AudioMgr& MakeManager(std::initializer_list<std::pair<const char*, Value>> lists,
                          bool withEffectTemplate = true) {
        SceneObject& root = engine->CreateObject("AudioMgr");
        root.SetActive(false);
        SceneObject& music = engine->CreateObject("BGMusic", &root);
        AudioSource& bg = music.AddComponent<AudioSource>();
        bg.SetPlayOnAwake(false);
        bg.SetLoop(true);
        bg.SetOutputAudioMixerGroup("SceneDefault");
        if (withEffectTemplate) {
            SceneObject& effect = engine->CreateObject("SEMusic", &root);
            effect.AddComponent<AudioSource>().SetPlayOnAwake(false);
            effect.AddComponent<SEMusicScript>();
        }
        AudioMgr& mgr = root.AddComponent<AudioMgr>();
        for (const auto& [field, clips] : lists) SetField(mgr, field, clips);
        root.SetActive(true);
        return mgr;
    }

    static AudioSource& Music() {
        SceneObject* music = Engine::Current().Find("AudioMgr/BGMusic");
        EXPECT_NE(music, nullptr);
        return *music->GetComponent<AudioSource>();
    }

    // The live effect copies: roots of the active scene named like the template.
    std::vector<Handle<AudioSource>> EffectCopies() const {
        std::vector<Handle<AudioSource>> copies;
        for (const auto& root : engine->GetActiveScene()->Roots())
            if (root->GetName() == "SEMusic" && !root->IsDestroying())
                copies.emplace_back(root->GetComponent<AudioSource>());
        return copies;
    }

    static bool Invoking(const char* id) {
        for (const auto& [owner, invokes] : TimeInvokeMgr::ins()->GetRoot())
            if (invokes.count(id)) return true;
        return false;
    }

    std::unique_ptr<Engine> engine;
    std::string _dir;

private:
    std::string _previousDir;
    float _savedBgm = 1;
    float _savedSe = 1;
};

}  // namespace cs::test
