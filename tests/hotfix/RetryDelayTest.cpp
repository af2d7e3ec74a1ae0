#include "hotfix/RetryDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace cs::test {
namespace {

// Without jitter: the base, doubled per failure up to the cap; Reset starts over.
TEST(RetryDelay, DoublesToTheCap) {
    RetryDelay delay({2.0, 60.0, 0.0});
    std::vector<double> waits;
    for (int i = 0; i < 8; ++i) waits.push_back(delay.Next());
    EXPECT_EQ(waits, (std::vector<double>{2, 4, 8, 16, 32, 60, 60, 60}));
    EXPECT_EQ(delay.Failures(), 8);
    delay.Reset();
    EXPECT_EQ(delay.Failures(), 0);
    EXPECT_EQ(delay.Next(), 2);
    // Many failures neither overflow the count nor the wait.
    for (int i = 0; i < 5000; ++i) delay.Next();
    EXPECT_EQ(delay.Next(), 60);
}

// With jitter every wait lies within ±jitter of the plain one, and the waits of clients that
// fail together differ.
TEST(RetryDelay, JitterSpreadsEachWait) {
    std::set<double> firstWaits;
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        RetryDelay delay({2.0, 60.0, 0.2}, seed);
        double plain = 2;
        for (int i = 0; i < 8; ++i, plain = std::min(60.0, plain * 2)) {
            const double wait = delay.Next();
            EXPECT_GE(wait, plain * 0.8) << "seed " << seed << ", failure " << i + 1;
            EXPECT_LE(wait, plain * 1.2) << "seed " << seed << ", failure " << i + 1;
            if (i == 0) firstWaits.insert(wait);
        }
    }
    EXPECT_GT(firstWaits.size(), 10u);
}

// Settings out of range never make a tight loop.
TEST(RetryDelay, SettingsOutOfRangeAreBroughtIntoRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        RetryDelay::Policy policy;
        double first, second;
    } cases[] = {
        {{0.0, 60.0, 0.0}, 0.1, 0.2},  {{-5.0, 60.0, 0.0}, 0.1, 0.2}, {{nan, 60.0, 0.0}, 0.1, 0.2},
        {{2.0, 1.0, 0.0}, 2.0, 2.0},   {{2.0, nan, 0.0}, 2.0, 2.0},   {{2.0, 60.0, nan}, 2.0, 4.0},
        {{2.0, 60.0, -1.0}, 2.0, 4.0},
    };
    for (const Case& c : cases) {
        RetryDelay delay(c.policy);
        EXPECT_DOUBLE_EQ(delay.Next(), c.first);
        EXPECT_DOUBLE_EQ(delay.Next(), c.second);
    }
    RetryDelay wide({2.0, 60.0, 5.0}, 7);
    EXPECT_DOUBLE_EQ(wide.GetPolicy().jitter, 0.9);
    EXPECT_GE(wide.Next(), 0.2);
}

}  // namespace
}  // namespace cs::test
