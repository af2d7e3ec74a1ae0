#pragma once

#include <string_view>

#include "engine/Value.h"

namespace cs::popup {

// Plays sound effect `index` of the audio manager. A screen without an audio manager stays
// silent, and a failing sound never stops a popup (it is logged as a warning naming `who`).
void PlaySoundEffect(int index, std::string_view who);

// Calls a dialog or tip function with its answer when `fn` is callable; a failing function
// (a script error) is logged as an error naming `who`, never passed on.
void CallResult(const Value& fn, int result, std::string_view who);

}  // namespace cs::popup
