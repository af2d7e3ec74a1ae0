#pragma once

#include <string>

#include "engine/l10n/LocalizedComponent.h"

namespace cs {

// Shows the picture named by the key's text in the current language: the
// name goes through LocalizationService::ResolvePicture, and the picture
// into the `_targetProperty` member ("picture" unless set, as on Image) of the image
// component on its object.
class LocalizedImage final : public LocalizedComponent {
    CS_OBJECT(LocalizedImage)

    const std::string& GetTargetProperty() const { return _targetProperty; }
    void SetTargetProperty(std::string name) { _targetProperty = std::move(name); }

    void Refresh() override;

private:
    std::string _targetProperty = "picture";
};

}  // namespace cs
