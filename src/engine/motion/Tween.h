#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Reflect.h"
#include "engine/Transform.h"
#include "engine/motion/Ease.h"

namespace cs {

// A timed change of a transform's local scale or local position, from its
// value when the tween is made (or a given start) to a target. The current
// engine's TweenRunner advances it by the frame's deltaTime at the start of
// every frame after the one that made it; on the frame the duration elapses
// the value is set to exactly the target and the on-complete callback runs.
// A tween whose object is destroyed ends silently (no callback).
//
// Scripts reach the static functions as "Tween"; a tween there is its id:
//   Tween.ScaleTo(transform, {x=1,y=1,z=1}, 0.3, "OutBack", onComplete) -> id
//   Tween.MoveTo(...), Tween.IsActive(id), Tween.Kill(id, complete), Tween.KillAll(transform, complete)
class Tween {
    CS_STATIC_CLASS(Tween)

    enum class Channel { LocalScale, LocalPosition };

    static std::shared_ptr<Tween> ScaleTo(Transform& target, Vector3 to, float duration,
                                          Ease ease = Ease::Linear);
    static std::shared_ptr<Tween> ScaleFromTo(Transform& target, Vector3 from, Vector3 to, float duration,
                                              Ease ease = Ease::Linear);
    static std::shared_ptr<Tween> MoveTo(Transform& target, Vector3 to, float duration,
                                         Ease ease = Ease::Linear);
    static std::shared_ptr<Tween> MoveFromTo(Transform& target, Vector3 from, Vector3 to, float duration,
                                             Ease ease = Ease::Linear);
    // Kills every running tween of `target`; returns how many there were.
    static int KillAll(const Transform& target, bool complete = false);

    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    int64_t Id() const { return _id; }
    Channel GetChannel() const { return _channel; }
    Transform* Target() const { return _target.Get(); }
    float Duration() const { return _duration; }
    // Running: neither completed nor killed, and its object still exists.
    bool IsActive() const;
    // Stops the tween; with `complete` it first jumps to the target and runs the callback.
    void Kill(bool complete = false);
    // Runs once when the tween completes (not when it is killed without completing).
    Tween& OnComplete(std::function<void()> callback);

private:
    friend class TweenRunner;
    enum class State { Running, Completed, Killed };

    Tween(Transform& target, Channel channel, std::optional<Vector3> from, Vector3 to, float duration,
          Ease ease);
    static std::shared_ptr<Tween> Start(Transform& target, Channel channel, std::optional<Vector3> from,
                                        Vector3 to, float duration, Ease ease);

    // One frame of `dt` seconds; false once the tween has ended.
    bool Advance(double dt);
    void Complete(Transform& target);
    Vector3 Read(const Transform& target) const;
    void Write(Transform& target, Vector3 value) const;

    int64_t _id;
    Handle<Transform> _target;
    Channel _channel;
    Vector3 _from;
    Vector3 _to;
    float _duration;
    Ease _ease;
    double _elapsed = 0;
    State _state = State::Running;
    std::function<void()> _onComplete;
};

}  // namespace cs
