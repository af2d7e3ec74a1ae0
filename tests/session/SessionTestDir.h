#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/Application.h"

namespace cs::test {

// Points the persistent data folder (and so the settings store) at a fresh
// temporary folder for the test, and back afterwards.
class SessionTestDir : public ::testing::Test {
protected:
    void SetUp() override {
        _previous = Application::PersistentDataPath();
        std::string pattern = (std::filesystem::temp_directory_path() / "cs-session-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        _dir = pattern;
        Application::SetPersistentDataPath(_dir);
    }
    void TearDown() override {
        Application::SetPersistentDataPath(_previous);
        std::filesystem::remove_all(_dir);
    }

    // Closes the settings store and opens it again from the same folder, as
    // the next process start would.
    void ReopenSettings() { Application::SetPersistentDataPath(_dir); }

    std::string _dir;
    std::string _previous;
};

}  // namespace cs::test
