#pragma once

#include <memory>
#include <string>

#include "core/GameEventsOwnerNames.h"
#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Value.h"

namespace cs {

class MMMsgObj;
class SceneObject;

// The top tips: on "PopWinPopWinTopTipsShow" it makes one TopTipsItem from its template, under
// the template's parent, at the end of the frame. Any number may be on screen; the panel keeps
// no list of them. One live instance, beside the popup manager. Main thread only.
class TopTipsPanel final : public Component {
    CS_OBJECT(TopTipsPanel)

    static inline const std::string& ClazzName = bus_names::TopTipsPanel::ClazzName;

    static TopTipsPanel* Ins();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    void OnPopWin(const std::shared_ptr<MMMsgObj>& msg);
    Routine CreatePanel(std::string msg, int type, Value callBack);

    Handle<SceneObject> _itemPrefab;
};

}  // namespace cs
