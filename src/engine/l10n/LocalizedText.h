#pragma once

#include "engine/l10n/LocalizedComponent.h"

namespace cs {

// Puts the key's text in the current language into the "text" member of
// the text component on its object (whichever component has one).
class LocalizedText final : public LocalizedComponent {
    CS_OBJECT(LocalizedText)

    void Refresh() override;
};

}  // namespace cs
