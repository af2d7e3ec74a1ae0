/*
 * Keeps a member of a sibling component in step with the current language. Enabling subscribes to
 * the language service, and each enable, language change or key set while active runs the
 * subclass's Refresh, which hands its value to SetOnSibling. The target is found through
 * reflection, so a subclass need not know the sibling's type.
 */
#include "engine/l10n/LocalizedComponent.h"

#include <fmt/format.h>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/l10n/LocalizationService.h"

namespace cs {

void LocalizedComponent::SetKey(std::string key) {
    _key = std::move(key);
    // While inactive the key is just stored; OnEnable refreshes with it later.
    if (IsActiveAndEnabled()) Refresh();
}

void LocalizedComponent::OnEnable() {
    _listener = LocalizationService::AddLanguageListener([this](const std::string&) { Refresh(); });
    Refresh();
}

void LocalizedComponent::OnDisable() {
    // The listener captures this, so it must not outlive the enabled period.
    LocalizationService::RemoveLanguageListener(_listener);
    _listener = 0;
}

bool LocalizedComponent::SetOnSibling(std::string_view member, const Value& value) {
    for (const auto& c : GetSceneObject().Components()) {
        if (c.get() == this) continue;
        const TypeInfo& type = c->GetType();
        if (!type.FindField(member) && !type.FindProperty(member)) continue;
        const Outcome set = type.Set(c.get(), member, value);
        if (!set.Ok())
            Log::Warning(
                fmt::format("{} of {}: {}", GetType().Name(), GetSceneObject().GetName(), set.error));
        // The first sibling with the member settles the result: if the value does not fit there,
        // later siblings are not tried.
        return set.Ok();
    }
    if (!_warnedNoTarget) {
        _warnedNoTarget = true;
        Log::Warning(fmt::format("{} of {}: no component with a {} member", GetType().Name(),
                                 GetSceneObject().GetName(), member));
    }
    return false;
}

CS_REFLECT(LocalizedComponent, "LocalizedComponent",
           "Base of the components that show a localised value of their key") {
    t.Base<Component>();
    t.Field("_key", &LocalizedComponent::_key);
    t.Property("key", &LocalizedComponent::GetKey, &LocalizedComponent::SetKey);
    t.Method("Refresh", &LocalizedComponent::Refresh);
}

}  // namespace cs
