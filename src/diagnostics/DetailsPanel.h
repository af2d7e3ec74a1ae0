#pragma once

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Transform.h"
#include "engine/Value.h"

namespace cs {

class Text;

// Shows one report of the remote error log in full: its text, and for a
// counted report who sent it last and how many times it came. A click on
// the panel hides it.
class DetailsPanel final : public Component {
    CS_OBJECT(DetailsPanel)

    // `ht`: the entry's keys and values (a map).
    void Init(const Value& ht);
    void Hide();

    Handle<Transform> _svContent;
    Handle<Text> _logTxt;

    void Awake() override;

private:
    Routine FitContent();
};

}  // namespace cs
