#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/Reflect.h"

namespace cs {

// The process-wide mixer groups: a name and a volume each (0..1). An audio
// source routed to a group plays at its own volume times the group's; a
// group never set, and the empty name (no group), count as volume 1.
// Listeners hear every volume change. Main thread only.
class AudioMixerGroup {
    CS_STATIC_CLASS(AudioMixerGroup)

    static void SetVolume(const std::string& group, float volume);
    static float GetVolume(const std::string& group);
    static std::vector<std::string> Names();
    // Forgets every group (listeners stay).
    static void Reset();

    static int AddListener(std::function<void()> listener);
    static void RemoveListener(int id);
};

}  // namespace cs
