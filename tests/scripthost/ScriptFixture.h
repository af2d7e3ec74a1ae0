#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "scripthost/ScriptDomain.h"
#include "support/EngineFixture.h"

namespace cs::test {

// A fresh engine and script domain for each test.
class ScriptTest : public EngineTest {
protected:
    explicit ScriptTest(ScriptDomain::Options options = {}) : domain(options) {}

    // Runs a chunk that must succeed.
    void Run(std::string_view source, std::string_view chunkName = "Test/Chunk.lua") {
        ASSERT_EQ(domain.LoadChunk(chunkName, source), "");
    }

    // The value of a function body ("return 1 + 1"), run as a script method.
    Value Eval(std::string_view body) {
        const std::string source =
            "local E = class('LuaTest.Eval')\nfunction E.Run()\n" + std::string(body) + "\nend";
        EXPECT_EQ(domain.LoadChunk("Test/Eval.lua", source), "");
        return domain.Invoke("LuaTest.Eval", "Run", Value(), {});
    }

    // The error text of a function body that must raise.
    std::string ErrorOf(std::string_view body) {
        try {
            Eval(body);
        } catch (const ScriptError& e) {
            return e.what();
        }
        ADD_FAILURE() << "no error from: " << body;
        return {};
    }

    ScriptDomain domain;
};

}  // namespace cs::test
