#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "diagnostics/Logger.h"
#include "engine/Application.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Text.h"
#include "support/EngineFixture.h"

namespace cs::test {

// A logger on a "Console" object with the console parts it updates, in a
// fresh persistent data folder. Remote reports are off unless a test turns
// them on.
class LoggerTest : public EngineTest {
protected:
    LoggerTest() {
        _previousDataDir = Application::PersistentDataPath();
        std::string pattern = (std::filesystem::temp_directory_path() / "cs-logger-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        dataDir = pattern;
        Application::SetPersistentDataPath(dataDir);
    }
    ~LoggerTest() override {
        engine.reset();
        Application::SetPersistentDataPath(_previousDataDir);
        std::filesystem::remove_all(dataDir);
    }

    // `withMainLabel` false leaves out the page label (and so its text
    // measuring), for tests that log thousands of messages.
    Logger& MakeLogger(bool withMainLabel = true) {
        SceneObject& root = engine->CreateObject("Console");
        root.SetActive(false);
        SceneObject& contentObj = engine->CreateObject("Content", &root);
        content = &contentObj.GetTransform();
        content->SetSizeDelta({900, 600});
        if (withMainLabel) {
            debugText = &engine->CreateObject("DebugText", &contentObj).AddComponent<Text>();
            debugText->GetTransform().SetSizeDelta({900, 100});
        }
        pageText = &engine->CreateObject("PageText", &root).AddComponent<Text>();
        tagDD = &engine->CreateObject("TagDD", &root).AddComponent<Dropdown>();
        tagDD->SetOptions({"All", "Log", "Warning", "Error", "Exception"});
        fileView = &engine->CreateObject("ErrorMsgArea", &root).AddComponent<Text>();

        Logger& made = root.AddComponent<Logger>();
        made._useBugHttpServer = false;
        made._debugText = Handle<Text>(debugText);
        made._content = Handle<Transform>(content);
        made._pageText = Handle<Text>(pageText);
        made._tagDD = Handle<Dropdown>(tagDD);
        made._errorMsgArea = Handle<Text>(fileView);
        root.SetActive(true);
        return made;
    }

    std::string dataDir;
    Transform* content = nullptr;
    Text* debugText = nullptr;
    Text* pageText = nullptr;
    Dropdown* tagDD = nullptr;
    Text* fileView = nullptr;

private:
    std::string _previousDataDir;
};

}  // namespace cs::test
