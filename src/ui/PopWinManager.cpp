/*
 * Turns bus messages into popups. ReceiveMessage picks the action by instruction: modal panels go
 * through ShowSlot and CloseSlot, while silence cards and run-light tips are cloned from template
 * objects. Silence cards pile up and push older ones upwards; run-light tips share one strip, so
 * later ones wait in a queue that each finishing element advances by calling
 * PopWinRunLightTipsNext. Scene objects are held by handle and can vanish at any time, so the
 * lists are swept of dead handles before their entries are used.
 */
#include "ui/PopWinManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "core/GameEvents.h"
#include "core/MM.h"
#include "core/MMMsgObj.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Singleton.h"
#include "engine/Transform.h"
#include "engine/ui/Image.h"
#include "ui/NoticeRolling.h"
#include "ui/PopPanelBase.h"
#include "ui/SilentCard.h"

namespace cs {

namespace {
SingletonSlot<PopWinManager> gIns;
}  // namespace

PopWinManager* PopWinManager::Ins() {
    return gIns.Get();
}

void PopWinManager::Awake() {
    // Only the instance that wins the slot registers, so each message is handled once even if a
    // second manager wakes.
    if (!gIns.Claim(this)) return;
    const Handle<PopWinManager> self(this);
    MM::RegEvent(
        ClazzName, GameEvents::PopWin_Area,
        [self](std::shared_ptr<MMMsgObj> msg, int id) {
            if (PopWinManager* manager = self.Get()) manager->ReceiveMessage(msg, id);
        },
        0);
}

void PopWinManager::Start() {
    // A zero-length fade makes the strip transparent at once; it stays so until ShowStrip fades it
    // in for the first tip.
    if (Image* strip = _runLightBGNormal.Get()) strip->CrossFadeAlpha(0, 0, true);
}

void PopWinManager::OnDestroy() {
    // A second instance that destroyed itself must not take the first one's registration along.
    if (gIns.Get() != this) return;
    MM::RemoveEvent(ClazzName);
    gIns.Release(this);
}

// The value's type is checked before ShowSlot is called, because ShowSlot closes the other panels:
// a question without a list must not shut an open tip. The loading panel takes any value, and the
// close instructions ignore theirs.
void PopWinManager::ReceiveMessage(const std::shared_ptr<MMMsgObj>& mmo, int) {
    if (!mmo) return;
    const std::string& instruction = mmo->nInstructions;
    const Value& value = mmo->nValue;
    if (instruction == GameEvents::PopWin_Asked) {
        if (value.IsList()) ShowSlot(Asked, value);
    } else if (instruction == GameEvents::PopWin_Asked_Close) {
        CloseSlot(Asked);
    } else if (instruction == GameEvents::PopWin_Tip) {
        if (value.IsList()) ShowSlot(Tip, value);
    } else if (instruction == GameEvents::PopWin_Tip_Close) {
        CloseSlot(Tip);
    } else if (instruction == GameEvents::PopWin_SingleTips_Show) {
        if (value.IsString()) ShowSlot(SingleTips, value);
    } else if (instruction == GameEvents::PopWin_SingleTips_Close) {
        CloseSlot(SingleTips);
    } else if (instruction == GameEvents::PopWin_Loading_Show) {
        Log::Info("Loading打开........");
        ShowSlot(Loading, value);
    } else if (instruction == GameEvents::PopWin_Loading_Close) {
        Log::Info("Loading关闭........");
        CloseSlot(Loading);
    } else if (instruction == GameEvents::PopWin_Silence) {
        AddSilencePop(value);
    } else if (instruction == GameEvents::PopWin_Run_Light_Tips) {
        AddRunLightTip(value);
    } else if (instruction == GameEvents::PopWin_Run_Light_Tips_Clear) {
        ClearRunLightTips();
    } else if (instruction == GameEvents::PopWin_Open_Console) {
        if (SceneObject* console = _consoleRT.Get()) console->SetActive(true);
    }
    // "PopWinErrorPopWin" and every other instruction: nothing.
}

PopPanelBase* PopWinManager::GetPanel(int index) const {
    // The sign is tested before the cast, which would turn -1 into a huge index. A list of three
    // panels gives null for Loading (3), as does a slot whose panel is gone.
    if (index < 0 || static_cast<size_t>(index) >= PopPanelList.size()) return nullptr;
    return PopPanelList[static_cast<size_t>(index)].Get();
}

// An index that matches no slot, such as -1, closes every panel.
void PopWinManager::CloseOtherPanel(int index) {
    for (size_t i = 0; i < PopPanelList.size(); ++i)
        if (static_cast<int>(i) != index)
            if (PopPanelBase* panel = PopPanelList[i].Get()) panel->ClosePanel();
}

void PopWinManager::ShowSlot(int index, const Value& value) {
    // The panel is looked up before the others are closed, so a request for an empty slot leaves
    // the open panel alone.
    PopPanelBase* panel = GetPanel(index);
    if (!panel) {
        Log::Warning(fmt::format("PopWinManager: no panel in slot {}; the popup is not shown", index));
        return;
    }
    CloseOtherPanel(index);
    panel->ShowPanel(value);
}

void PopWinManager::CloseSlot(int index) {
    if (PopPanelBase* panel = GetPanel(index)) panel->ClosePanel();
}

void PopWinManager::RemovePop(const SceneObject* popGO) {
    // Dead handles are dropped along with the requested card, so the list shrinks even when a card
    // vanished without reporting it.
    std::erase_if(_silencePopList,
                  [popGO](const Handle<SceneObject>& card) { return !card || card.Get() == popGO; });
}

void PopWinManager::AddSilencePop(const Value& value) {
    SceneObject* templateObject = _silencePopWin.Get();
    if (!value.IsString() || !templateObject) return;
    // Checked on the template because the clone's SilentCard is used below without a null test;
    // refusing here also avoids leaving a useless clone in the scene.
    if (!templateObject->GetComponent<SilentCard>()) {
        Log::Warning("PopWinManager: the silence card template has no SilentCard; the card is not shown");
        return;
    }
    Engine& engine = Engine::Current();
    SceneObject& card = engine.Instantiate(*templateObject, templateObject->GetParent());
    card.GetTransform().SetLocalPosition(templateObject->GetTransform().GetLocalPosition());
    card.GetTransform().SetLocalScale(templateObject->GetTransform().GetLocalScale());
    card.SetActive(true);
    card.GetComponent<SilentCard>()->Init(value.AsString(), this);
    // Cards destroyed meanwhile leave the stack first.
    std::erase_if(_silencePopList, [](const Handle<SceneObject>& older) { return !older; });
    // The new card joins the list only after this loop, so it keeps the template's position while
    // the others make room. With A and B on show, C moves each of them up once and the list
    // becomes A, B, C. The sweep above is what allows older to be dereferenced unchecked.
    for (const Handle<SceneObject>& older : _silencePopList)
        if (auto* olderCard = older->GetComponent<SilentCard>()) olderCard->MoveUp();
    _silencePopList.emplace_back(&card);
}

void PopWinManager::AddRunLightTip(const Value& value) {
    SceneObject* templateObject = _runLightTipsNormal.Get();
    if (!templateObject) return;
    const std::optional<int64_t> passes = value.At(1).ToInt();
    if (!value.IsList() || !passes) {
        Log::Warning("PopWinManager: a run-light tip needs the list (text, passes); ignored");
        return;
    }
    if (!templateObject->GetComponent<NoticeRolling>()) {
        Log::Warning("PopWinManager: the run-light template has no NoticeRolling; the tip is not shown");
        return;
    }
    // Clamping keeps the sign and size of counts beyond int: 3000000000 becomes 2147483647, where
    // a bare cast would wrap to a negative number and be taken for a loop request.
    const int count = static_cast<int>(
        std::clamp<int64_t>(*passes, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    SceneObject& element = Engine::Current().Instantiate(*templateObject, templateObject->GetParent());
    element.SetActive(true);
    element.GetComponent<NoticeRolling>()->StartRun(value.At(0).ToString(), count);
    // The run is started in either case. A waiting element is then hidden with its pass at zero
    // elapsed time, and since it moves only while active, it begins from the start when shown. If
    // A, B and C arrive in a row, A shows at once and B and C queue in that order.
    if (!_curRunLightGO) {
        _curRunLightGO = Handle<SceneObject>(&element);
        ShowStrip();
    } else {
        element.SetActive(false);
        _runLightTextList.emplace_back(&element);
    }
}

void PopWinManager::PopWinRunLightTipsNext() {
    // Sweeping first guarantees that the front entry is alive, so next needs no null test below.
    std::erase_if(_runLightTextList, [](const Handle<SceneObject>& waiting) { return !waiting; });
    if (_runLightTextList.empty()) {
        // Emptying the handle marks the strip as free, which lets the next AddRunLightTip show its
        // element at once instead of queueing it.
        _curRunLightGO = Handle<SceneObject>();
        if (Image* strip = _runLightBGNormal.Get()) strip->CrossFadeAlpha(0, kStripFadeSeconds, false);
        return;
    }
    SceneObject* next = _runLightTextList.front().Get();
    _runLightTextList.erase(_runLightTextList.begin());
    _curRunLightGO = Handle<SceneObject>(next);
    // Activation is enough to set the element going, because StartRun already ran when it was
    // queued.
    next->SetActive(true);
    ShowStrip();
}

void PopWinManager::ShowStrip() {
    Image* strip = _runLightBGNormal.Get();
    if (!strip) return;
    // The strip's object may be inactive, so it is activated before the fade is started on it.
    strip->GetSceneObject().SetActive(true);
    strip->CrossFadeAlpha(1, kStripFadeSeconds, false);
}

// Drops only the waiting elements. The one on show finishes its passes, and its call to
// PopWinRunLightTipsNext then finds the queue empty and fades the strip out.
void PopWinManager::ClearRunLightTips() {
    Engine& engine = Engine::Current();
    while (!_runLightTextList.empty()) {
        // The handle is copied and its entry erased before the object is destroyed, so the list
        // never holds an element already given up, and the loop ends even when a handle is dead.
        const Handle<SceneObject> waiting = _runLightTextList.front();
        _runLightTextList.erase(_runLightTextList.begin());
        if (SceneObject* element = waiting.Get()) engine.Destroy(element);
    }
}

CS_REFLECT(PopWinManager, "PopWinManager", "The popup layer: opens the modal panels, silence cards and run-light tips asked for on the \"PopWin\" bus area") {
    t.Base<Component>();
    t.Field("_silencePopWin", &PopWinManager::_silencePopWin).Doc("The template of a silence card");
    t.Field("_runLightTipsNormal", &PopWinManager::_runLightTipsNormal).Doc("The run-light strip");
    t.Field("_errorPopWin", &PopWinManager::_errorPopWin).Doc("The parent of the silence cards");
    t.Field("_consoleRT", &PopWinManager::_consoleRT).Doc("The in-app console panel");
    t.Field("_runLightBGNormal", &PopWinManager::_runLightBGNormal).Doc("The run-light strip's background, faded in and out");
    // Position alone decides a panel's role, so the order must match the Slot values: 0 question,
    // 1 tip, 2 single-line tips, 3 loading. A missing panel needs an empty entry to keep the later
    // ones in place.
    t.Field("PopPanelList", &PopWinManager::PopPanelList).Doc("The modal panels by slot: question, tip, single-line tips, loading");
    t.Field("_curRunLightGO", &PopWinManager::_curRunLightGO).Doc("The run-light element on show (nil when none)");
    t.Field("_silencePopList", &PopWinManager::_silencePopList).Doc("The silence cards on show, oldest first");
    t.Field("_runLightTextList", &PopWinManager::_runLightTextList).Doc("The run-light elements waiting their turn");
    t.StaticProperty("Ins", [] { return PopWinManager::Ins(); }).Doc("The live popup manager (nil when none)");
    t.StaticProperty("ClazzName", [] { return PopWinManager::ClazzName; }).Doc("The name the manager registers under on the message bus");
    t.Method("ReceiveMessage",
             [](PopWinManager& m, std::shared_ptr<MMMsgObj> mmo, int mmid) { m.ReceiveMessage(mmo, mmid); }).Doc("Handles one \"PopWin\" message; unknown instructions are ignored", {"mmo", "mmid"});
    t.Method("CloseOtherPanel", &PopWinManager::CloseOtherPanel).Doc("Closes every modal panel but the one in the given slot", {"index"});
    t.Method("RemovePop", [](PopWinManager& m, SceneObject* popGO) { m.RemovePop(popGO); }).Doc("Takes a silence card out of the stack", {"popGO"});
    t.Method("PopWinRunLightTipsNext", &PopWinManager::PopWinRunLightTipsNext).Doc("Shows the next waiting run-light element, or fades the strip out when none is left");
}

}  // namespace cs
