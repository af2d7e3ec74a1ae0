#include <gtest/gtest.h>

#include <thread>

#include "engine/Log.h"
#include "support/EngineFixture.h"

namespace cs::test {

using LogTest = EngineTest;

TEST_F(LogTest, OnlyMainThreadLinesReachTheEvent) {
    std::vector<std::pair<std::string, LogType>> seen;
    int id = Log::AddListener([&](const std::string& m, const std::string&, LogType t) { seen.emplace_back(m, t); });
    Log::Warning("main");
    std::thread worker([] { Log::Error("from worker"); });
    worker.join();
    Log::Exception("after", "stack text");
    Log::RemoveListener(id);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("main"), LogType::Warning));
    EXPECT_EQ(seen[1], std::make_pair(std::string("after"), LogType::Exception));
}

TEST_F(LogTest, ALineWrittenByAListenerIsDeliveredAfterTheCurrentOne) {
    std::vector<std::string> seen;
    int id = Log::AddListener([&](const std::string& m, const std::string&, LogType) {
        seen.push_back(m);
        if (m == "first") Log::Info("nested");
    });
    Log::Info("first");
    Log::RemoveListener(id);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "nested"}));
}

}  // namespace cs::test
