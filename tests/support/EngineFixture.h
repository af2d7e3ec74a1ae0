#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/Engine.h"
#include "engine/Log.h"

namespace cs::test {

// A fresh engine for each test, stepped by hand.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        Log::SetEcho(false);
        engine = std::make_unique<Engine>();
    }
    ~EngineTest() override {
        engine.reset();
        Log::SetEcho(true);
    }

    void Step(int frames = 1, double dt = 0.1) {
        for (int i = 0; i < frames; ++i) engine->Tick(dt);
    }

    std::unique_ptr<Engine> engine;
};

}  // namespace cs::test
