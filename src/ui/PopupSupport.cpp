/*
 * Shields popups from exceptions thrown by a sound or an answer function: TopTipsItem::Close marks
 * the tip answered before it plays its sound, so a throw there would leave the tip open.
 */
#include "ui/PopupSupport.h"

#include <fmt/format.h>

#include <exception>

#include "audio/AudioMgr.h"
#include "engine/Log.h"

namespace cs::popup {

void PlaySoundEffect(int index, std::string_view who) {
    AudioMgr* audio = AudioMgr::ins();
    if (!audio) return;
    try {
        audio->SEPlay(index);
    } catch (const std::exception& e) {
        Log::Warning(fmt::format("{}: sound effect {} not played: {}", who, index, e.what()));
    }
}

void CallResult(const Value& fn, int result, std::string_view who) {
    if (!fn.IsCallable()) return;
    try {
        // Call takes a span, so the one answer is passed as an array of length 1.
        const Value argument(result);
        fn.Call(std::span<const Value>(&argument, 1));
    } catch (const std::exception& e) {
        Log::Error(fmt::format("{}: the answer function failed: {}", who, e.what()));
    }
}

}  // namespace cs::popup
