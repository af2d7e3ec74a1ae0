/*
 * Keeps the group volumes and the listeners in one function-local static that the static methods
 * share. SetVolume and Reset store the change first and then call the listeners; these get no
 * arguments and read the new values back through GetVolume. An enabled AudioSource is such a
 * listener, which is how a group change reaches a sound already playing.
 */
#include "engine/audio/AudioMixerGroup.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "engine/Log.h"

namespace cs {

namespace {

struct Mixer {
    std::map<std::string, float, std::less<>> volumes;
    std::map<int, std::function<void()>> listeners;
    int nextListener = 0;
};

Mixer& State() {
    static Mixer mixer;
    return mixer;
}

float Clamp01(float v) {
    return v > 0 ? std::min(v, 1.0f) : 0.0f;
}  // NaN reads as 0

void Notify() {
    // A listener may remove itself or others: call only those still there.
    std::vector<int> ids;
    // The ids are collected before the first call, so a listener added during the round is first
    // called on the next change.
    for (const auto& [id, listener] : State().listeners) ids.push_back(id);
    for (int id : ids) {
        auto it = State().listeners.find(id);
        if (it == State().listeners.end()) continue;
        try {
            // The copy keeps the function alive while it runs, even if it erases its own map
            // entry.
            std::function<void()> listener = it->second;
            listener();
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("{} in a mixer group listener", e.what()));
        }
    }
}

}  // namespace

void AudioMixerGroup::SetVolume(const std::string& group, float volume) {
    if (group.empty()) return;
    // Volumes are stored clamped: 1.7 becomes 1 and -0.2 becomes 0.
    State().volumes[group] = Clamp01(volume);
    Notify();
}

float AudioMixerGroup::GetVolume(const std::string& group) {
    auto it = State().volumes.find(group);
    return it == State().volumes.end() ? 1.0f : it->second;
}

std::vector<std::string> AudioMixerGroup::Names() {
    std::vector<std::string> names;
    for (const auto& [name, volume] : State().volumes) names.push_back(name);
    return names;
}

void AudioMixerGroup::Reset() {
    State().volumes.clear();
    Notify();
}

int AudioMixerGroup::AddListener(std::function<void()> listener) {
    // Ids count up from 1 and are not reused after a removal, so AudioSource can keep 0 for "not
    // registered".
    const int id = ++State().nextListener;
    State().listeners.emplace(id, std::move(listener));
    return id;
}

void AudioMixerGroup::RemoveListener(int id) {
    State().listeners.erase(id);
}

CS_REFLECT(AudioMixerGroup, "AudioMixerGroup", "The named volume groups audio sources are routed to") {
    t.StaticMethod("SetVolume", &AudioMixerGroup::SetVolume).Args({"group", "volume"});
    t.StaticMethod("GetVolume", &AudioMixerGroup::GetVolume).Args({"group"});
    t.StaticProperty("names", &AudioMixerGroup::Names);
}

}  // namespace cs
