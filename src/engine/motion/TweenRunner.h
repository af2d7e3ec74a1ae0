#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace cs {

class Transform;
class Tween;

// The running tweens of one engine. Made on first use and kept by a frame
// hook of the current engine, so it (and every tween in it) goes with that
// engine; the hook advances the tweens by deltaTime at the start of each frame.
class TweenRunner {
public:
    static TweenRunner& Current();

    TweenRunner(const TweenRunner&) = delete;
    TweenRunner& operator=(const TweenRunner&) = delete;

    void Add(std::shared_ptr<Tween> tween);
    // A tween that has not ended by the last frame, or nullptr.
    std::shared_ptr<Tween> Find(int64_t id) const;
    int KillAll(const Transform& target, bool complete);
    size_t Count() const { return _tweens.size(); }

private:
    TweenRunner() = default;
    void Advance(double dt);

    std::vector<std::shared_ptr<Tween>> _tweens;
};

}  // namespace cs
