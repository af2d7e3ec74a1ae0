/*
 * Follows log lines from Log's static calls to its listeners. A line logged on the main thread
 * reaches them within the call, while one from another thread waits in a bounded queue until an
 * engine frame, or the engine's destruction, delivers it with a "[worker] " prefix. Listeners
 * belong to Log and not to an engine, so the tests take theirs off by id. Worker threads are
 * joined before results are read.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "support/EngineFixture.h"

namespace cs::test {

using LogTest = EngineTest;

// Listeners run on the main thread only: a worker's lines wait for the next
// frame and then come, marked, in the order they were written.
TEST_F(LogTest, WorkerLinesReachTheEventMarkedOnTheMainThreadAtTheNextFrame) {
    struct Seen {
        std::string message;
        std::string stack;
        LogType type;
        std::thread::id thread;
    };
    std::vector<Seen> seen;
    int id = Log::AddListener([&](const std::string& m, const std::string& s, LogType t) {
        seen.push_back({m, s, t, std::this_thread::get_id()});
    });
    Log::Warning("main");
    std::thread worker([] {
        Log::Error("from worker");
        Log::Exception("worker exception", "worker stack");
    });
    // Both worker lines are queued by now, so "after" arriving second shows that main-thread lines
    // do not wait behind the queue.
    worker.join();
    Log::Info("after");
    ASSERT_EQ(seen.size(), 2u) << "nothing from the worker before the frame";
    EXPECT_EQ(seen[1].message, "after");

    Step();
    // The second frame would repeat the lines if the first had not emptied the queue.
    Step();
    Log::RemoveListener(id);
    ASSERT_EQ(seen.size(), 4u) << "delivered once";
    EXPECT_EQ(seen[2].message, "[worker] from worker");
    EXPECT_EQ(seen[2].type, LogType::Error);
    EXPECT_EQ(seen[3].message, "[worker] worker exception");
    EXPECT_EQ(seen[3].stack, "worker stack");
    EXPECT_EQ(seen[3].type, LogType::Exception);
    for (const Seen& s : seen) EXPECT_EQ(s.thread, std::this_thread::get_id());
}

TEST_F(LogTest, AFullWorkerQueueCountsTheLinesItDrops) {
    std::vector<std::string> seen;
    int id = Log::AddListener([&](const std::string& m, const std::string&, LogType) { seen.push_back(m); });
    // The newest lines are the ones lost: the first kMaxWorkerLines arrive, the last 25 are
    // dropped, and one summary line makes the total kMaxWorkerLines + 1.
    const size_t extra = 25;
    std::thread worker([&] {
        for (size_t i = 0; i < Log::kMaxWorkerLines + extra; ++i) Log::Warning(std::to_string(i));
    });
    worker.join();
    Step();
    ASSERT_EQ(seen.size(), Log::kMaxWorkerLines + 1);
    EXPECT_EQ(seen.front(), "[worker] 0");
    EXPECT_EQ(seen[Log::kMaxWorkerLines - 1], fmt::format("[worker] {}", Log::kMaxWorkerLines - 1));
    EXPECT_EQ(seen.back(),
              fmt::format("log: {} lines from worker threads were dropped (more than {} were waiting)", extra,
                          Log::kMaxWorkerLines));

    // The count starts again after it was reported.
    seen.clear();
    std::thread([] { Log::Info("one more"); }).join();
    Step();
    Log::RemoveListener(id);
    EXPECT_EQ(seen, std::vector<std::string>{"[worker] one more"});
}

// Lines written while no engine runs have no main thread to go to: standard
// error only, and a later engine does not receive them.
TEST(LogWithoutEngineTest, WorkerLinesOutsideAnEngineReachNoListener) {
    Log::SetEcho(false);
    std::vector<std::string> seen;
    int id = Log::AddListener([&](const std::string& m, const std::string&, LogType) { seen.push_back(m); });
    { Engine first; }
    std::thread([] { Log::Warning("between engines"); }).join();
    {
        Engine second;
        // This frame would bring out "between engines" had it been kept. The next line is written
        // after the only frame, so just the engine's destruction can deliver it, and the listener
        // must stay until then.
        second.Tick(0.1);
        std::thread([] { Log::Warning("in the second"); }).join();
    }
    Log::RemoveListener(id);
    Log::SetEcho(true);
    EXPECT_EQ(seen, std::vector<std::string>{"[worker] in the second"}) << "flushed as the engine went";
}

TEST_F(LogTest, ALineWrittenByAListenerIsDeliveredAfterTheCurrentOne) {
    std::vector<std::string> seen;
    int id = Log::AddListener([&](const std::string& m, const std::string&, LogType) {
        seen.push_back(m);
        // The nested line comes back to this same listener, so without the check each delivery
        // would log another.
        if (m == "first") Log::Info("nested");
    });
    Log::Info("first");
    Log::RemoveListener(id);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "nested"}));
}

}  // namespace cs::test
