/*
 * Rebuilds one item copy per option whenever the list object is enabled, which Dropdown brings
 * about by activating its template. A click on a copy leads to Dropdown::Choose, which sets the
 * value and deactivates the template again. Options changed while the list is shown appear at the
 * next enabling.
 */
#include "engine/ui/DropdownList.h"

#include "engine/Engine.h"
#include "engine/Reflect.h"
#include "engine/Transform.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

namespace cs {

void DropdownList::OnEnable() {
    for (const Handle<SceneObject>& made : _made)
        if (SceneObject* object = made.Get()) Engine::Current().Destroy(object);
    _made.clear();
    const Dropdown* dropdown = _dropdown.Get();
    const SceneObject* item = _item.Get();
    if (!dropdown || !item) return;
    const std::vector<std::string>& options = dropdown->GetOptions();
    for (size_t i = 0; i < options.size(); ++i) {
        SceneObject& copy = Engine::Current().Instantiate(*item, &GetSceneObject());
        Transform& t = copy.GetTransform();
        // With a height of 36, the copy at index 2 sits at -72; the item's own x is kept.
        t.SetAnchoredPosition({t.GetAnchoredPosition().x, -static_cast<float>(i) * _itemHeight});
        if (Text* label = copy.GetComponentInChildren<Text>(true)) label->SetText(options[i]);
        if (Button* button = copy.GetComponent<Button>())
            button->OnClick().AddListener(
                [dropdownRef = Handle<Dropdown>(_dropdown), index = static_cast<int>(i)] {
                    if (Dropdown* d = dropdownRef.Get()) d->Choose(index);
                });
        copy.SetActive(true);
        _made.emplace_back(&copy);
    }
    Transform& own = GetTransform();
    // Three options of height 36 make the list 108 high.
    own.SetSizeDelta({own.GetSizeDelta().x, static_cast<float>(options.size()) * _itemHeight});
}

CS_REFLECT(DropdownList, "DropdownList") {
    t.Base<Component>();
    t.Field("_dropdown", &DropdownList::_dropdown);
    t.Field("_item", &DropdownList::_item);
    t.Field("_itemHeight", &DropdownList::_itemHeight);
}

}  // namespace cs
