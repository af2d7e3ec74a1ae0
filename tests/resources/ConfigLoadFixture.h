#pragma once

#include <chrono>
#include <thread>

#include "hotfix/CacheDir.h"
#include "resources/ConfMgr.h"
#include "support/EngineFixture.h"

namespace cs::test {

// A fresh engine, an empty content cache and configuration tables as at process start.
class ConfigLoadTest : public EngineTest {
protected:
    ConfigLoadTest() { ConfMgr::Reset(); }
    ~ConfigLoadTest() override { ConfMgr::Reset(); }

    // Steps frames (the file read completes on the HTTP client) until done holds; false after ~5 s.
    template <class F>
    bool StepUntil(F done) {
        for (int frame = 0; frame < 5000 && !done(); ++frame) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    CacheDir cache;
};

}  // namespace cs::test
