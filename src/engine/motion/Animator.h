#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/motion/AnimationClip.h"

namespace cs {

// Plays one animation clip at a time on its object, advanced by deltaTime
// in Update. While a clip plays, its curves set float members of the
// object's components, and each event fires once, on the frame whose clip
// time crosses it (time t in (previous time, current time]; t = 0 on the
// clip's first frame), calling its method on every other component of the
// object that has it.
//
// Each time the animator is enabled, bool parameters start again from
// `_parameters` and triggers are cleared; a trigger then stays set until a
// clip with that trigger starts (in the next Update) or it is reset. When enabled, the animator plays
// `_showClip`; when the bool `_closeFlag` turns true, it plays `_closeClip`.
// A finished clip that does not loop holds its last frame.
class Animator final : public Component {
    CS_OBJECT(Animator)

    // Starts the named clip from its beginning (also when it is playing).
    // False, with a warning, when there is no such clip or the animator is not active and enabled.
    bool Play(const std::string& clip);
    void Stop();
    bool IsPlaying() const { return _playing; }
    // The clip playing, or the finished one holding its last frame; empty when none.
    const std::string& CurrentClip() const { return _currentName; }
    double ClipTime() const { return _time; }

    void SetBool(const std::string& name, bool value);
    bool GetBool(const std::string& name) const;
    void SetTrigger(const std::string& name) { _triggers.insert(name); }
    void ResetTrigger(const std::string& name) { _triggers.erase(name); }

    // Adds `event` to the first clip named `clip`, after the events of its
    // time or before; false when there is no such clip.
    bool AddEvent(const std::string& clip, AnimationEvent event);

    const std::string& GetShowClip() const { return _showClip; }
    void SetShowClip(std::string clip) { _showClip = std::move(clip); }
    const std::string& GetCloseClip() const { return _closeClip; }
    void SetCloseClip(std::string clip) { _closeClip = std::move(clip); }
    const std::string& GetCloseFlag() const { return _closeFlag; }
    void SetCloseFlag(std::string flag) { _closeFlag = std::move(flag); }

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    const AnimationClip* FindClip(const std::string& name) const;
    void StartTriggeredClips();
    void Advance(const AnimationClip& clip, double dt);
    void ApplyCurves(const AnimationClip& clip);
    // Calls the event's method on every other component of the object that has it.
    void Fire(const AnimationEvent& event);

    std::vector<AnimationClip> _clips;
    std::map<std::string, bool> _parameters;
    std::string _showClip;
    std::string _closeClip;
    std::string _closeFlag;

    std::map<std::string, bool> _bools;
    std::set<std::string> _triggers;
    std::string _currentName;
    bool _playing = false;
    bool _firstFrame = false;
    double _time = 0;
    uint64_t _playSerial = 0;        // changes whenever a play starts or stops
    std::vector<bool> _curveWarned;  // per curve of the current clip
};

}  // namespace cs
