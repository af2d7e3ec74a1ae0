/*
 * Gives the platform tests a clean start: singletons and settings are reset, a DesktopPlatform is
 * installed and a dispatcher is added to the engine. Tests write input under the scratch folder,
 * advance time with Run() and read published messages from bus. TearDown uninstalls the platform
 * before the member that owns it is destroyed.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/MM.h"
#include "platform/AndroidJavaTools.h"
#include "platform/PlatformConfig.h"
#include "platform/desktop/DesktopPlatform.h"
#include "schedule/DoOnMainThread.h"
#include "schedule/LogCapture.h"
#include "support/EngineFixture.h"

namespace cs::test {

// A fresh engine with the main-thread dispatcher, a fresh desktop platform
// installed with the default settings (answers after 0.5 s), a scratch
// folder, and a recorder of the bus messages of "GameInvokeArea".
class PlatformTest : public EngineTest {
protected:
    void SetUp() override {
        MM::ResetForTests();
        AndroidJavaTools::ResetForTests();
        PlatformConfig::Current() = PlatformConfig{};
        platform = std::make_unique<DesktopPlatform>();
        NativePlatform::Install(platform.get());
        engine->CreateObject("Dispatchers").AddComponent<DoOnMainThread>();
        // The process id separates parallel test runs and the counter separates the tests within
        // one run.
        static std::atomic<int> serial{0};
        scratch = std::filesystem::temp_directory_path() /
                  ("cardsalon-platform-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
        MM::RegEvent(
            "PlatformTest", "GameInvokeArea",
            [this](std::shared_ptr<MMMsgObj> m, int) {
                // A string value is stored as it is; other kinds are stored as their ToString()
                // text.
                bus.emplace_back(m->nInstructions,
                                 m->nValue.IsString() ? m->nValue.AsString() : m->nValue.ToString());
            },
            0);
    }
    void TearDown() override {
        // Install holds a plain pointer, so it is cleared while platform is still alive.
        NativePlatform::Install(nullptr);
        PlatformConfig::Current() = PlatformConfig{};
        AndroidJavaTools::ResetForTests();
        MM::ResetForTests();
        std::filesystem::remove_all(scratch);
    }

    // Frames of 0.1 s for `seconds`.
    void Run(double seconds) { Step(static_cast<int>(seconds * 10 + 0.5)); }

    // A power-supply entry with the given files ("type", "capacity", "status", ...).
    void WriteSupply(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        const std::filesystem::path dir = scratch / "power_supply" / name;
        std::filesystem::create_directories(dir);
        // Each named file is overwritten and the entry's other files stay, so a test can change
        // one value of a battery.
        for (const auto& [file, text] : files) std::ofstream(dir / file) << text << "\n";
    }
    std::string SupplyRoot() {
        // Creates the folder even when no supply has been written, so a test can have an existing
        // but empty root.
        std::filesystem::create_directories(scratch / "power_supply");
        return (scratch / "power_supply").string();
    }

    std::unique_ptr<DesktopPlatform> platform;
    std::filesystem::path scratch;
    std::vector<std::pair<std::string, std::string>> bus;
};

}  // namespace cs::test
