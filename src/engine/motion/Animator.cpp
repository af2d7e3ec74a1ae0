/*
 * Plays clips by moving one clock over them. Update first starts a triggered clip, then looks up
 * the current clip by name and passes it to Advance, which moves the clock, applies the curves at
 * the new time and last fires the events the frame crossed. Play and Stop change _playSerial, and
 * Advance drops the frame's remaining events when a handler has changed it. Finishing a clip that
 * does not loop changes neither the serial nor the current name, so its last events still fire and
 * it stays the current clip.
 */
#include "engine/motion/Animator.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"

namespace cs {

namespace {

// Float sums of frame times fall a hair short of round times (five 0.1 s
// frames may make 0.49999999999999994 s); this much short still counts as there.
constexpr double kTimeEpsilon = 1e-6;
// A looping clip far shorter than a frame fires at most this many cycles of events per frame.
constexpr int kMaxWrapsPerFrame = 64;

// The clip time one frame covers: (from, to], or [from, to] when a cycle begins.
struct Window {
    double from;
    double to;
    bool inclusive;
    // Both ends use the same tolerance, so neighbouring frames do not fire an event twice. A frame
    // ending at 0.49999999999999994 fires an event at 0.5; the next frame starts there and
    // excludes it, as 0.5 is not past from + 1e-6.
    bool Contains(double t) const {
        const bool afterStart = inclusive ? t >= from : t > from + kTimeEpsilon;
        return afterStart && t <= to + kTimeEpsilon;
    }
};

}  // namespace

// The first of several clips with one name wins. The pointer goes into _clips, so it holds only
// until that vector changes.
const AnimationClip* Animator::FindClip(const std::string& name) const {
    auto it =
        std::find_if(_clips.begin(), _clips.end(), [&](const AnimationClip& c) { return c.name == name; });
    return it == _clips.end() ? nullptr : &*it;
}

bool Animator::Play(const std::string& name) {
    const std::string& object = GetSceneObject().GetName();
    if (!IsActiveAndEnabled()) {
        Log::Warning(
            fmt::format("animator of {} cannot play {}: it is not active and enabled", object, name));
        return false;
    }
    const AnimationClip* clip = FindClip(name);
    if (!clip) {
        Log::Warning(fmt::format("animator of {} has no clip {}", object, name));
        return false;
    }
    _currentName = name;
    _playing = true;
    _firstFrame = true;
    _time = 0;
    ++_playSerial;
    _curveWarned.assign(clip->curves.size(), false);
    return true;
}

bool Animator::AddEvent(const std::string& clip, AnimationEvent event) {
    auto it =
        std::find_if(_clips.begin(), _clips.end(), [&](const AnimationClip& c) { return c.name == clip; });
    if (it == _clips.end()) return false;
    // Clips keep their events sorted by time.
    auto at = std::upper_bound(it->events.begin(), it->events.end(), event.time,
                               [](float time, const AnimationEvent& e) { return time < e.time; });
    it->events.insert(at, std::move(event));
    return true;
}

// Clears the name too, so unlike a finished clip nothing stays current. Members the curves have
// set keep their values.
void Animator::Stop() {
    _playing = false;
    _currentName.clear();
    _time = 0;
    ++_playSerial;
}

void Animator::SetBool(const std::string& name, bool value) {
    const bool was = GetBool(name);
    _bools[name] = value;
    // Only a change from false to true plays the close clip; setting true again does not restart
    // it.
    if (value && !was && !_closeFlag.empty() && name == _closeFlag && !_closeClip.empty() &&
        IsActiveAndEnabled())
        Play(_closeClip);
}

bool Animator::GetBool(const std::string& name) const {
    // A value in _bools wins; _parameters answers for names not in it, as before the first enable.
    // An unknown name is false.
    if (auto it = _bools.find(name); it != _bools.end()) return it->second;
    auto it = _parameters.find(name);
    return it != _parameters.end() && it->second;
}

void Animator::OnEnable() {
    // Copied directly, not through SetBool, so a close flag that starts true plays nothing, and
    // setting it to true again is no change.
    _bools = _parameters;
    _triggers.clear();
    if (!_showClip.empty()) Play(_showClip);
}

void Animator::OnDisable() {
    Stop();
}

void Animator::Update() {
    // Comes before the _playing test so that a trigger can start a clip on an idle animator; that
    // clip already advances in this frame.
    StartTriggeredClips();
    if (!_playing) return;
    // Scene files and scripts may replace the clips at any time: look the clip up by name.
    const AnimationClip* clip = FindClip(_currentName);
    if (!clip) {
        Stop();
        return;
    }
    Advance(*clip, Engine::Current().GetTime().deltaTime);
}

void Animator::StartTriggeredClips() {
    for (const AnimationClip& clip : _clips) {
        if (clip.trigger.empty() || !_triggers.count(clip.trigger)) continue;
        // One clip starts per Update, the first in list order; other triggers stay set for later
        // Updates.
        _triggers.erase(clip.trigger);
        const std::string name = clip.name;
        Play(name);
        return;
    }
}

void Animator::Advance(const AnimationClip& clip, double dt) {
    // One window for each finished cycle, plus one for the remainder.
    Window windows[kMaxWrapsPerFrame + 1];
    size_t count = 0;
    double from = _time;
    double to = _time + std::max(dt, 0.0);
    bool inclusive = std::exchange(_firstFrame, false);
    if (clip.loop && clip.length > 0) {
        // With length 1, _time 0.9 and dt 0.3, to is 1.2, which gives the windows (0.9, 1] and [0,
        // 0.2]. The start of a new cycle is inclusive so that events at 0 fire on each loop.
        while (to + kTimeEpsilon >= clip.length && count < kMaxWrapsPerFrame) {
            windows[count++] = {from, clip.length, inclusive};
            from = 0;
            to -= clip.length;
            inclusive = true;
        }
        // At the wrap limit the remaining whole cycles are dropped with their events, and just the
        // position within the cycle is kept.
        if (to + kTimeEpsilon >= clip.length) to = std::fmod(to, clip.length);
        // The tolerance can end a cycle a hair early, which leaves to slightly below 0.
        to = std::max(to, 0.0);
    } else if (to + kTimeEpsilon >= clip.length) {
        // A looping clip of length 0 also comes here, so it plays once.
        to = clip.length;
        _playing = false;  // holds the last frame
    }
    windows[count++] = {from, to, inclusive};
    _time = to;

    // Collect first: a handler may play another clip or change the clips.
    std::vector<AnimationEvent> due;
    for (size_t w = 0; w < count; ++w)
        for (const AnimationEvent& e : clip.events)
            if (windows[w].Contains(e.time)) due.push_back(e);
    // Curves go before events so that handlers see the members as of the new time.
    ApplyCurves(clip);
    const uint64_t serial = _playSerial;
    for (const AnimationEvent& e : due) {
        if (_playSerial != serial || !IsActiveAndEnabled() || IsDestroying()) break;
        Fire(e);
    }
}

void Animator::ApplyCurves(const AnimationClip& clip) {
    // The clip may have been replaced under the same name by one with more curves since Play.
    _curveWarned.resize(clip.curves.size(), false);
    for (size_t i = 0; i < clip.curves.size(); ++i) {
        const AnimationCurve& curve = clip.curves[i];
        // Evaluate would return 0 for such a curve and overwrite the member.
        if (curve.keys.empty()) continue;
        std::string error;
        const TypeInfo* type = TypeRegistry::Instance().Find(curve.component);
        Component* target = type ? GetSceneObject().GetComponent(*type) : nullptr;
        if (!target) {
            error = fmt::format("no {} component", curve.component);
        } else {
            try {
                const Value value(curve.Evaluate(static_cast<float>(_time)));
                error = target->GetType().Set(target, curve.property, value).error;
            } catch (const std::exception& e) {
                // The exception becomes this curve's warning, and the remaining curves are still
                // applied.
                error = e.what();
            }
        }
        if (!error.empty() && !_curveWarned[i]) {
            _curveWarned[i] = true;
            Log::Warning(fmt::format("animation {} of {}: curve {}.{}: {}", clip.name,
                                     GetSceneObject().GetName(), curve.component, curve.property, error));
        }
    }
}

void Animator::Fire(const AnimationEvent& event) {
    // Handles: a handler may destroy components of the object.
    std::vector<Handle<Component>> targets;
    for (const auto& c : GetSceneObject().Components())
        if (c.get() != this) targets.emplace_back(c.get());
    // Views the event's own parameter, with length 0 for nil; the FindMethod call below then looks
    // for a method by name and that argument count.
    const std::span<const Value> args(&event.parameter, event.parameter.IsNil() ? 0 : 1);
    for (const Handle<Component>& handle : targets) {
        Component* c = handle.Get();
        if (!c || c->IsDestroying() || !c->GetType().FindMethod(event.function, args.size())) continue;
        std::string error;
        try {
            error = c->GetType().Invoke(c, event.function, args).error;
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!error.empty())
            Log::Warning(fmt::format("animation event {} on {} of {}: {}", event.function,
                                     c->GetType().Name(), GetSceneObject().GetName(), error));
    }
}

CS_REFLECT(Animator, "Animator", "Plays one animation clip at a time on its object") {
    t.Base<Component>();
    t.Field("_clips", &Animator::_clips);
    t.Field("_parameters", &Animator::_parameters);
    t.Field("_showClip", &Animator::_showClip);
    t.Field("_closeClip", &Animator::_closeClip);
    t.Field("_closeFlag", &Animator::_closeFlag);
    t.Property("isPlaying", &Animator::IsPlaying);
    t.Property("currentClip", &Animator::CurrentClip)
        .Doc("The clip playing, or the finished one holding its last frame; empty when none");
    t.Property("clipTime", &Animator::ClipTime);
    t.Property("showClip", &Animator::GetShowClip, &Animator::SetShowClip);
    t.Property("closeClip", &Animator::GetCloseClip, &Animator::SetCloseClip);
    t.Property("closeFlag", &Animator::GetCloseFlag, &Animator::SetCloseFlag);
    t.Method("Play", &Animator::Play)
        .Doc(
            "Starts the named clip from its beginning (also when it is playing). False, with a warning, when "
            "there is no such clip or the animator is not active and enabled.");
    t.Method("Stop", &Animator::Stop);
    t.Method("SetBool", &Animator::SetBool).Args({"name", "value"});
    t.Method("GetBool", &Animator::GetBool).Args({"name"});
    t.Method("SetTrigger", &Animator::SetTrigger).Args({"name"});
    t.Method("ResetTrigger", &Animator::ResetTrigger).Args({"name"});
}

}  // namespace cs
