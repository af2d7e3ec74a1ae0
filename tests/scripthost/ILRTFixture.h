#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/MM.h"
#include "engine/Application.h"
#include "engine/SceneObject.h"
#include "schedule/DoOnMainThread.h"
#include "scripthost/ILRTSetup.h"
#include "scripthost/LoadChildObj.h"
#include "scripthost/LuaAssembly.h"
#include "session/DataCenter.h"
#include "support/EngineFixture.h"

namespace cs::test {

// A script host in a fresh engine, a fresh shared domain, and package and
// data folders of its own; code files are written there as code assemblies.
class ILRTTest : public EngineTest {
protected:
    ILRTTest() {
        LoadChildObj::ResetDomainForTests();
        MM::ResetForTests();
        // The code file's folder follows this switch; an earlier test (the logo scene) may have set it.
        DataCenter::GetIns()->UseHotfixFromIDE = false;
        std::string pattern = (std::filesystem::temp_directory_path() / "cs-ilrt-XXXXXX").string();
        if (mkdtemp(pattern.data())) _dir = pattern;
        std::filesystem::create_directories(_dir + "/package");
        std::filesystem::create_directories(_dir + "/data");
        _previousPackage = Application::PackagePath();
        _previousData = Application::PersistentDataPath();
        Application::SetPackagePath(_dir + "/package");
        Application::SetPersistentDataPath(_dir + "/data");
        _listener = Log::AddListener([this](const std::string& message, const std::string&, LogType type) {
            logs.push_back({type, message});
        });
        host = &engine->CreateObject("ILRTSetup");
        host->AddComponent<DoOnMainThread>();
        setup = &host->AddComponent<ILRTSetup>();
    }
    ~ILRTTest() override {
        Log::RemoveListener(_listener);
        DataCenter::GetIns()->UseHotfixFromIDE = false;
        engine.reset();
        LoadChildObj::ResetDomainForTests();
        MM::ResetForTests();
        Application::SetPackagePath(_previousPackage);
        Application::SetPersistentDataPath(_previousData);
        std::filesystem::remove_all(_dir);
    }

    // Writes a code file of one Lua source under a folder ("package" or "data").
    void WriteCode(const std::string& folder, const std::string& name, const std::string& chunkName,
                   const std::string& source) {
        std::vector<uint8_t> bytes = LuaAssembly::Write({{chunkName, source}});
        std::ofstream(_dir + "/" + folder + "/" + name + ".dll", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Loads a code file and steps frames until its callback ran; returns the kid it reported.
    int Load(int kid, const std::string& name, int frames = 10) {
        int reported = -1000;
        setup->LoadDll(kid, name, [&](int k) { reported = k; });
        for (int i = 0; i < frames && reported == -1000; ++i) Step();
        return reported;
    }

    bool Logged(LogType type, const std::string& text) const {
        for (const auto& [t, m] : logs)
            if (t == type && m == text) return true;
        return false;
    }

    struct Line {
        LogType type;
        std::string message;
    };
    std::vector<Line> logs;
    SceneObject* host = nullptr;
    ILRTSetup* setup = nullptr;
    std::string _dir;

private:
    std::string _previousPackage;
    std::string _previousData;
    int _listener = 0;
};

}  // namespace cs::test
