#pragma once

#include <cstdint>
#include <random>

namespace cs {

// How long to wait before the next attempt at a request that keeps failing
// against a server: a base delay doubled with every failure up to a cap, and
// spread by a random jitter so that a fleet of clients does not retry in
// step. It counts the failures since the last Reset; the caller waits the
// delay on the frame clock. Used for the hot update's manifest and file
// downloads.
class RetryDelay {
public:
    struct Policy {
        double baseSeconds = 2.0;  // the wait after the first failure
        double capSeconds = 60.0;  // the longest wait before jitter
        double jitter = 0.2;       // each wait is spread over ±jitter of itself
    };

    // Out-of-range settings are brought into range: a base below 0.1 s (or
    // not a number) becomes 0.1 s, a cap below the base becomes the base,
    // the jitter is kept within 0..0.9.
    RetryDelay();
    explicit RetryDelay(Policy policy);
    RetryDelay(Policy policy, uint64_t seed);

    // Counts one more failure and gives the wait before the next attempt:
    // min(cap, base * 2^(failures - 1)) * (1 + jitter * u), u uniform in -1..1.
    double Next();
    // Failures counted since the last Reset.
    int Failures() const { return _failures; }
    void Reset() { _failures = 0; }

    const Policy& GetPolicy() const { return _policy; }

private:
    Policy _policy;
    int _failures = 0;
    std::mt19937_64 _random;
};

}  // namespace cs
