/*
 * Moves a transform's local scale or position to a target value over time, and offers this to
 * scripts through functions that refer to tweens by id. Start creates a tween and registers it
 * with the TweenRunner; Advance then adds each time step and writes the eased value until the
 * duration is reached. Complete writes the end value and runs the callback, both for Advance and
 * for Kill with complete set. A tween leaves the Running state once, to Completed or Killed, and
 * ignores Advance and Kill after that.
 */
#include "engine/motion/Tween.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/motion/TweenRunner.h"

namespace cs {

namespace {

// Float sums of frame times fall a hair short of round durations (ten 0.1 s
// frames make 0.9999999999999999 s); this much short still counts as done.
constexpr double kTimeEpsilon = 1e-6;

// Incremented before use, so the first id is 1.
int64_t gNextId = 0;

// Script arguments: a transform given as itself, as a component of its object or as the object.
Transform& TransformArg(const Value& v, size_t index) {
    Object* o = v.AsObject();
    if (auto* t = dynamic_cast<Transform*>(o)) return *t;
    if (auto* c = dynamic_cast<Component*>(o)) return c->GetTransform();
    if (auto* so = dynamic_cast<SceneObject*>(o)) return so->GetTransform();
    throw ArgumentError(fmt::format("argument {}: expected a transform, got {}", index + 1, v.KindName()));
}

template <class T>
T Arg(std::span<const Value> args, size_t index) {
    // index counts from 0, while the position in the message counts from 1.
    T out{};
    std::string error;
    if (!ValueConv<T>::From(args[index], out, error))
        throw ArgumentError(fmt::format("argument {}: {}", index + 1, error));
    return out;
}

Ease EaseArg(const Value& v, size_t index) {
    if (v.IsNil()) return Ease::Linear;
    // A string must be a known name, and an unknown one falls through to the error. A number is
    // the enum's own value, so 1 is OutBack; the upper bound relies on InSine staying the last
    // enumerator.
    if (v.IsString()) {
        if (auto ease = EaseFromName(v.AsString())) return *ease;
    } else if (auto i = v.ToInt(); i && *i >= 0 && *i <= static_cast<int64_t>(Ease::InSine)) {
        return static_cast<Ease>(*i);
    }
    throw ArgumentError(fmt::format("argument {}: unknown ease {}", index + 1, v.ToString()));
}

// (transform, target, duration [, ease [, onComplete]]) -> id
Value StartFromScript(std::span<const Value> args, Tween::Channel channel) {
    if (args.size() < 3 || args.size() > 5) throw ArgumentError("takes 3 to 5 arguments");
    // The arguments are converted before the tween is created, so a bad one throws with nothing
    // started.
    Transform& target = TransformArg(args[0], 0);
    const auto to = Arg<Vector3>(args, 1);
    const auto duration = Arg<float>(args, 2);
    const Ease ease = args.size() > 3 ? EaseArg(args[3], 3) : Ease::Linear;
    const auto onComplete = args.size() > 4 ? Arg<CallablePtr>(args, 4) : nullptr;
    std::shared_ptr<Tween> tween = channel == Tween::Channel::LocalScale
                                       ? Tween::ScaleTo(target, to, duration, ease)
                                       : Tween::MoveTo(target, to, duration, ease);
    if (onComplete) tween->OnComplete([onComplete] { onComplete->Invoke({}); });
    return Value(tween->Id());
}

bool CompleteArg(std::span<const Value> args, size_t index) {
    // A left-out flag counts as false.
    return args.size() > index && Arg<bool>(args, index);
}

}  // namespace

// Read depends on _channel, so _channel must be initialised before _from, which is decided by the
// member order in the class. Without a given start value, the target's value at this moment
// becomes the start. A negative duration becomes 0.
Tween::Tween(Transform& target, Channel channel, std::optional<Vector3> from, Vector3 to, float duration,
             Ease ease)
    : _id(++gNextId),
      _target(&target),
      _channel(channel),
      _from(from.value_or(Read(target))),
      _to(to),
      _duration(std::max(duration, 0.0f)),
      _ease(ease) {}

std::shared_ptr<Tween> Tween::Start(Transform& target, Channel channel, std::optional<Vector3> from,
                                    Vector3 to, float duration, Ease ease) {
    std::shared_ptr<Tween> tween(new Tween(target, channel, from, to, duration, ease));
    // Shows the start value at once, not just from the first Advance; without a given start the
    // target already has it.
    if (from) tween->Write(target, *from);
    TweenRunner::Current().Add(tween);
    return tween;
}

std::shared_ptr<Tween> Tween::ScaleTo(Transform& target, Vector3 to, float duration, Ease ease) {
    return Start(target, Channel::LocalScale, std::nullopt, to, duration, ease);
}

std::shared_ptr<Tween> Tween::ScaleFromTo(Transform& target, Vector3 from, Vector3 to, float duration,
                                          Ease ease) {
    return Start(target, Channel::LocalScale, from, to, duration, ease);
}

std::shared_ptr<Tween> Tween::MoveTo(Transform& target, Vector3 to, float duration, Ease ease) {
    return Start(target, Channel::LocalPosition, std::nullopt, to, duration, ease);
}

std::shared_ptr<Tween> Tween::MoveFromTo(Transform& target, Vector3 from, Vector3 to, float duration,
                                         Ease ease) {
    return Start(target, Channel::LocalPosition, from, to, duration, ease);
}

int Tween::KillAll(const Transform& target, bool complete) {
    return TweenRunner::Current().KillAll(target, complete);
}

bool Tween::IsActive() const {
    return _state == State::Running && _target;
}

// A tween whose target is gone ends as Killed even when complete is set, so its callback does not
// run.
void Tween::Kill(bool complete) {
    if (_state != State::Running) return;
    Transform* target = _target.Get();
    if (complete && target) {
        Complete(*target);
    } else {
        _state = State::Killed;
    }
}

// Replaces an earlier callback; one set after the tween has ended does not run.
Tween& Tween::OnComplete(std::function<void()> callback) {
    _onComplete = std::move(callback);
    return *this;
}

bool Tween::Advance(double dt) {
    if (_state != State::Running) return false;
    Transform* target = _target.Get();
    if (!target) {
        _state = State::Killed;
        return false;
    }
    _elapsed += dt;
    // A duration of 0 is done here, before the division below.
    if (_elapsed + kTimeEpsilon >= _duration) {
        Complete(*target);
        return false;
    }
    const float eased = Evaluate(_ease, static_cast<float>(_elapsed / _duration));
    // From 10 to 20 over 2 s with a linear ease, 0.5 s elapsed gives 10 + 10 * 0.25 = 12.5.
    Write(*target, _from + (_to - _from) * eased);
    return true;
}

void Tween::Complete(Transform& target) {
    // Set first, so a Kill of this same tween from the callback finds it ended and returns.
    _state = State::Completed;
    // Writes the exact end value, free of overshoot or rounding from the eased steps.
    Write(target, _to);
    if (!_onComplete) return;
    // The callback may start or kill tweens; take it out first so it runs once.
    std::function<void()> callback = std::move(_onComplete);
    _onComplete = nullptr;
    try {
        callback();
    } catch (const std::exception& e) {
        // The exception is logged and goes no further, so a failing callback does not interrupt
        // the caller of Advance or Kill.
        Log::Exception(fmt::format("{} in the on-complete callback of a tween on {}", e.what(),
                                   target.GetSceneObject().GetName()));
    }
}

Vector3 Tween::Read(const Transform& target) const {
    return _channel == Channel::LocalScale ? target.GetLocalScale() : target.GetLocalPosition();
}

void Tween::Write(Transform& target, Vector3 value) const {
    if (_channel == Channel::LocalScale) {
        target.SetLocalScale(value);
    } else {
        target.SetLocalPosition(value);
    }
}

CS_REFLECT(Tween, "Tween", "A timed change of a transform's local scale or position") {
    t.StaticVariadicMethod(
        "ScaleTo", [](std::span<const Value> args) { return StartFromScript(args, Channel::LocalScale); });
    t.StaticVariadicMethod(
        "MoveTo", [](std::span<const Value> args) { return StartFromScript(args, Channel::LocalPosition); });
    // Scripts hold ids, not tweens: an id the runner does not find reads as inactive here, and
    // Kill ignores it.
    t.StaticMethod("IsActive", [](int64_t id) {
         std::shared_ptr<Tween> tween = TweenRunner::Current().Find(id);
         return tween && tween->IsActive();
     }).Args({"id"});
    t.StaticVariadicMethod("Kill", [](std::span<const Value> args) {
        if (args.empty() || args.size() > 2) throw ArgumentError("takes 1 or 2 arguments");
        if (std::shared_ptr<Tween> tween = TweenRunner::Current().Find(Arg<int64_t>(args, 0)))
            tween->Kill(CompleteArg(args, 1));
        return Value();
    });
    t.StaticVariadicMethod("KillAll", [](std::span<const Value> args) {
        if (args.empty() || args.size() > 2) throw ArgumentError("takes 1 or 2 arguments");
        return Value(KillAll(TransformArg(args[0], 0), CompleteArg(args, 1)));
    });
}

}  // namespace cs
