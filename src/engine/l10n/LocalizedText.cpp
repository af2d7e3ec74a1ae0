/*
 * Pushes the key's localised text to a sibling component on each refresh; an empty key leaves the
 * sibling's text unchanged.
 */
#include "engine/l10n/LocalizedText.h"

#include "engine/Reflect.h"
#include "engine/l10n/LocalizationService.h"

namespace cs {

void LocalizedText::Refresh() {
    if (!GetKey().empty()) SetOnSibling("text", Value(LocalizationService::GetText(GetKey())));
}

CS_REFLECT(LocalizedText, "LocalizedText", "Shows the key's text in the current language") {
    t.Base<LocalizedComponent>();
}

}  // namespace cs
