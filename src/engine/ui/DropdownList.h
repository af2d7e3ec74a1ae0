#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/ObjectRef.h"
#include "engine/SceneObject.h"
#include "engine/ui/Dropdown.h"

namespace cs {

// The option list of a drop-down, on the drop-down's template object: each time the list is
// shown it makes one copy of its item template per option (stacked down from the top,
// `_itemHeight` apart; the first text of the copy shows the option), and a click on a copy's
// button chooses that option. Copies of an earlier showing are destroyed first.
class DropdownList final : public Component {
    CS_OBJECT(DropdownList)

    Handle<Dropdown> _dropdown;
    Handle<SceneObject> _item;
    float _itemHeight = 36;

    void OnEnable() override;

private:
    std::vector<Handle<SceneObject>> _made;
};

}  // namespace cs
