/*
 * Turns a running failure count into a wait that doubles up to a cap and is then spread at random;
 * the constructors put the settings through InRange, so Next can rely on them.
 */
#include "hotfix/RetryDelay.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cs {

namespace {

constexpr double kShortestBase = 0.1;
constexpr double kLargestJitter = 0.9;

RetryDelay::Policy InRange(RetryDelay::Policy policy) {
    // The negated comparisons also catch NaN. The base is settled first because the cap is
    // measured against it.
    if (!(policy.baseSeconds >= kShortestBase)) policy.baseSeconds = kShortestBase;
    if (!(policy.capSeconds >= policy.baseSeconds)) policy.capSeconds = policy.baseSeconds;
    policy.jitter = std::isnan(policy.jitter) ? 0.0 : std::clamp(policy.jitter, 0.0, kLargestJitter);
    return policy;
}

}  // namespace

RetryDelay::RetryDelay() : RetryDelay(Policy{}) {}

RetryDelay::RetryDelay(Policy policy) : RetryDelay(policy, std::random_device{}()) {}

RetryDelay::RetryDelay(Policy policy, uint64_t seed) : _policy(InRange(policy)), _random(seed) {}

double RetryDelay::Next() {
    if (_failures < std::numeric_limits<int>::max()) ++_failures;
    // Doubling past the cap changes nothing; the exponent stays small so the power never overflows.
    const int doublings = std::min(_failures - 1, 1000);
    // With the defaults: 2, 4, 8, 16, 32, then 60 from the sixth failure on, which jitter can
    // stretch to 72.
    const double plain = std::min(_policy.capSeconds, std::ldexp(_policy.baseSeconds, doublings));
    if (_policy.jitter == 0) return plain;
    const double spread = std::uniform_real_distribution<double>(-1.0, 1.0)(_random);
    return plain * (1.0 + _policy.jitter * spread);
}

}  // namespace cs
