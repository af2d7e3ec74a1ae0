/*
 * Turns top tip messages from the bus into tips on screen. Awake claims the single live slot and
 * registers the listener, OnPopWin checks the message and unpacks its list, and CreatePanel waits
 * for the end of the frame, then copies the template and gives the copy its text, type and
 * function. After that the TopTipsItem runs and closes by itself.
 */
#include "ui/TopTipsPanel.h"

#include <limits>
#include <optional>
#include <utility>

#include "core/GameEvents.h"
#include "core/MM.h"
#include "core/MMMsgObj.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Singleton.h"
#include "engine/motion/Animator.h"
#include "ui/PopupSupport.h"
#include "ui/TopTipsItem.h"

namespace cs {

namespace {
SingletonSlot<TopTipsPanel> gIns;
// The type a list without a usable one gets: neither 0 nor 1, so no button is wired.
constexpr int kNoType = -1;
}  // namespace

TopTipsPanel* TopTipsPanel::Ins() {
    return gIns.Get();
}

void TopTipsPanel::Awake() {
    // A second panel fails to claim the slot and registers nothing, so messages keep going to the
    // first.
    if (!gIns.Claim(this)) return;
    const Handle<TopTipsPanel> self(this);
    MM::RegEvent(
        ClazzName, GameEvents::PopWin_Area,
        [self](std::shared_ptr<MMMsgObj> msg, int) {
            if (TopTipsPanel* panel = self.Get()) panel->OnPopWin(msg);
        },
        0);
}

void TopTipsPanel::Start() {
    if (SceneObject* item = _itemPrefab.Get()) item->SetActive(false);
}

void TopTipsPanel::OnDestroy() {
    // A panel that never got the slot must not remove the registration, since both would use the
    // same ClazzName.
    if (gIns.Get() != this) return;
    MM::RemoveEvent(ClazzName);
    gIns.Release(this);
}

void TopTipsPanel::OnPopWin(const std::shared_ptr<MMMsgObj>& msg) {
    // "PopWinPopWinTopTipsClear" is recognised and does nothing: tips on screen run their course.
    if (!msg || msg->nInstructions != GameEvents::PopWin_TopTips_Show) return;
    const Value& data = msg->nValue;
    if (!data.IsList()) {
        Log::Warning("TopTipsPanel: a top tip needs the list (text, type, function); ignored");
        return;
    }
    const std::string text = data.At(0).ToString();
    const std::optional<int64_t> type = data.At(1).IsInt() ? data.At(1).ToInt() : std::nullopt;
    // The range is checked before narrowing to int: 4294967296 would otherwise typically turn into
    // 0 and show a confirm button, whereas here it becomes kNoType.
    const bool known =
        type && *type >= std::numeric_limits<int>::min() && *type <= std::numeric_limits<int>::max();
    Log::Info("PopWin_TopTips_Show---data[0] = " + text);
    StartRoutine(CreatePanel(text, known ? static_cast<int>(*type) : kNoType, data.At(2)));
}

// The parameters are taken by value because the routine resumes after OnPopWin has returned and
// its locals are gone.
Routine TopTipsPanel::CreatePanel(std::string msg, int type, Value callBack) {
    Log::Info("CreatePanel---msg = " + msg);
    co_await EndOfFrame();
    // Looked up after the wait, as the template may have been destroyed in the meantime.
    SceneObject* templateObject = _itemPrefab.Get();
    if (!templateObject) {
        Log::Warning("TopTipsPanel: no item template; the top tip is not shown");
        co_return;
    }
    popup::PlaySoundEffect(0, ClazzName);
    SceneObject& copy = Engine::Current().Instantiate(*templateObject, templateObject->GetParent());
    // Start switched the template off, so the copy has to be switched on.
    copy.SetActive(true);
    if (auto* item = copy.GetComponent<TopTipsItem>()) {
        item->Init(msg, type, std::move(callBack));
    } else {
        Log::Warning("TopTipsPanel: the item template has no TopTipsItem");
    }
    // Enabled last, with text and buttons already in place; TopTipsItem::Close plays the close
    // animation only on an enabled animator.
    if (auto* animator = copy.GetComponent<Animator>()) animator->SetEnabled(true);
}

CS_REFLECT(TopTipsPanel, "TopTipsPanel", "Makes one top tip from its template for each \"PopWinPopWinTopTipsShow\" message") {
    t.Base<Component>();
    t.Field("_itemPrefab", &TopTipsPanel::_itemPrefab).Doc("The template of a top tip");
    t.StaticProperty("Ins", [] { return TopTipsPanel::Ins(); }).Doc("The live top tips panel (nil when none)");
    t.StaticProperty("ClazzName", [] { return TopTipsPanel::ClazzName; }).Doc("The name the panel registers under on the message bus");
}

}  // namespace cs
