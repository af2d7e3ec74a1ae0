/*
 * Queues mouse, touch, text and key input and turns it into UI events once per engine frame. The
 * feeding calls go through Queue, which ties the instance to the running engine with Attach; the
 * hook added there calls ProcessFrame, and Apply handles each record in order. Pointer input
 * passes through MoveTo, which updates hover and drags, before PressDown or Lift. Text, submit and
 * editing keys go to the selected object, the remaining keys to listeners. Pointer state lives in
 * _pointers by finger id or kMouse, while _touches holds what callers can poll.
 */
#include "engine/ui/PointerInput.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/ui/EventRouter.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiRaycaster.h"

namespace cs {

namespace {
constexpr double kMultiClickSeconds = 0.3;

SceneObject* TopHit(Vector2 screen) {
    const std::vector<Graphic*> hits = UiRaycaster::Raycast(screen);
    return hits.empty() ? nullptr : &hits.front()->GetSceneObject();
}

bool Contains(const std::vector<Handle<SceneObject>>& list, const SceneObject* o) {
    return std::any_of(list.begin(), list.end(), [o](const auto& h) { return h.Get() == o; });
}
}  // namespace

PointerInput& PointerInput::Instance() {
    static PointerInput instance;
    return instance;
}

// Takes effect once per engine and returns at the first check after that. Listeners and the drag
// threshold are not reset, so they carry over to the next engine. Without a current engine it
// returns false, and Queue then drops the input.
bool PointerInput::Attach() {
    if (IsAttached()) return true;
    Engine* engine = Engine::TryCurrent();
    if (!engine) return false;
    // A new engine: nothing of the old one's input carries over.
    _queue.clear();
    _pointers.clear();
    _touches.clear();
    _mousePosition = {};
    _mousePressed = false;
    _backPressed = false;
    _selected = {};
    // The hook owns the token, so the token dies with the engine's hooks.
    auto token = std::make_shared<int>(0);
    _engineToken = token;
    // Exceptions are logged here so that they do not leave the hook. ProcessFrame has by then
    // moved the queue into a local, so records behind a failing one are dropped, not run again on
    // the next frame.
    engine->AddFrameHook([token] {
        try {
            Instance().ProcessFrame();
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("{} in the pointer input", e.what()));
        }
    });
    return true;
}

void PointerInput::Queue(Input input) {
    if (Attach()) _queue.push_back(std::move(input));
}

void PointerInput::Move(float x, float y) {
    Queue({InputKind::Move, PointerEventData::kMouse, {}, {x, y}, {}});
}
void PointerInput::Press(float x, float y) {
    Queue({InputKind::Press, PointerEventData::kMouse, {}, {x, y}, {}});
}
void PointerInput::Release(float x, float y) {
    Queue({InputKind::Release, PointerEventData::kMouse, {}, {x, y}, {}});
}
void PointerInput::FeedTouch(int fingerId, TouchPhase phase, float x, float y) {
    // A resting finger needs no record, as AdvanceTouches sets that phase itself. ApplyTouch
    // treats a phase other than Began and Moved as an end, so a queued Stationary would lift the
    // finger.
    if (phase != TouchPhase::Stationary) Queue({InputKind::Touch, fingerId, phase, {x, y}, {}});
}
void PointerInput::TypeText(std::string utf8) {
    if (!utf8.empty()) Queue({InputKind::Text, PointerEventData::kMouse, {}, {}, std::move(utf8)});
}
void PointerInput::PressKey(EditKey key, bool shift) {
    if (key == EditKey::None) return;
    Input input{InputKind::Key, PointerEventData::kMouse, {}, {}, {}};
    input.key = key;
    input.shift = shift;
    Queue(std::move(input));
}
void PointerInput::Submit() {
    Queue({InputKind::Submit, PointerEventData::kMouse, {}, {}, {}});
}
void PointerInput::Back() {
    Queue({InputKind::Back, PointerEventData::kMouse, {}, {}, {}});
}

void PointerInput::FunctionKey(int number) {
    if (number < 1 || number > 12) return;
    Input input{InputKind::FunctionKey, PointerEventData::kMouse, {}, {}, {}};
    input.functionKey = number;
    Queue(std::move(input));
}

int PointerInput::AddFunctionKeyListener(std::function<void(int)> listener) {
    _functionKeyListeners.emplace(++_nextFunctionKeyListener, std::move(listener));
    return _nextFunctionKeyListener;
}
void PointerInput::RemoveFunctionKeyListener(int id) {
    _functionKeyListeners.erase(id);
}

void PointerInput::RunFunctionKeyListeners(int number) {
    // A copy: a listener may remove itself or others.
    const auto listeners = _functionKeyListeners;
    for (const auto& [id, listener] : listeners) {
        // The live map is checked as well, so a listener that an earlier one has just removed is
        // skipped. One added during this run is first called at the next key press.
        if (!_functionKeyListeners.count(id)) continue;
        try {
            listener(number);
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("{} in a function key listener", e.what()));
        }
    }
}

int PointerInput::AddBackListener(std::function<void()> listener) {
    _backListeners.emplace(++_nextBackListener, std::move(listener));
    return _nextBackListener;
}
void PointerInput::RemoveBackListener(int id) {
    _backListeners.erase(id);
}

void PointerInput::RunBackListeners() {
    // A copy: a listener may remove itself or others.
    const auto listeners = _backListeners;
    for (const auto& [id, listener] : listeners) {
        if (!_backListeners.count(id)) continue;
        try {
            listener();
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("{} in a back key listener", e.what()));
        }
    }
}

void PointerInput::PressShortcut(ShortcutKey key) {
    Input input{InputKind::Shortcut, PointerEventData::kMouse, {}, {}, {}};
    input.shortcut = key;
    Queue(std::move(input));
}

int PointerInput::AddShortcutListener(ShortcutKey key, std::function<void()> listener) {
    _shortcutListeners.emplace(++_nextShortcutListener, std::make_pair(key, std::move(listener)));
    return _nextShortcutListener;
}
void PointerInput::RemoveShortcutListener(int id) {
    _shortcutListeners.erase(id);
}

void PointerInput::RunShortcutListeners(ShortcutKey key) {
    // A copy: a listener may remove itself or others.
    const auto listeners = _shortcutListeners;
    for (const auto& [id, entry] : listeners) {
        if (entry.first != key || !_shortcutListeners.count(id)) continue;
        try {
            entry.second();
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("{} in a shortcut key listener", e.what()));
        }
    }
}

int PointerInput::TouchCount() const {
    return IsAttached() ? static_cast<int>(_touches.size()) : 0;
}

std::optional<Touch> PointerInput::GetTouch(int index) const {
    if (index < 0 || index >= TouchCount()) return std::nullopt;
    return _touches[static_cast<size_t>(index)];
}

// The mouse counts only once it has a known position. A touch that ended in this frame still
// counts, because it stays in _touches until the next AdvanceTouches.
bool PointerInput::IsPointerOverUIObject() const {
    if (!IsAttached()) return false;
    auto mouse = _pointers.find(PointerEventData::kMouse);
    if (mouse != _pointers.end() && mouse->second.known && TopHit(mouse->second.data.position)) return true;
    return std::any_of(_touches.begin(), _touches.end(), [](const Touch& t) { return TopHit(t.position); });
}

bool PointerInput::IsPointerOverUIObject(int fingerId) const {
    if (!IsAttached()) return false;
    return std::any_of(_touches.begin(), _touches.end(),
                       [fingerId](const Touch& t) { return t.fingerId == fingerId && TopHit(t.position); });
}

void PointerInput::SetSelected(SceneObject* object) {
    if (_selecting) {
        Log::Error("the selection cannot change while a select or deselect handler runs");
        return;
    }
    if (!Attach() || object == GetSelected()) return;
    _selecting = true;
    const Handle<SceneObject> old = _selected;
    // Set before either event goes out, so a deselect handler that asks already sees the new
    // selection. Both objects are held by handle and looked up right before their event, since the
    // first handler may destroy the second object.
    _selected = Handle<SceneObject>(object);
    const PointerEventData data;
    EventRouter::Execute(old.Get(), PointerEventType::Deselect, data);
    EventRouter::Execute(_selected.Get(), PointerEventType::Select, data);
    _selecting = false;
}

// Touches are advanced before the queue is applied, so phases and deltas from this frame's input,
// ended touches included, stay readable until the next call. The back flag is cleared at the same
// point and so lasts one frame.
void PointerInput::ProcessFrame() {
    AdvanceTouches();
    _backPressed = false;
    std::vector<Input> queue;
    // Input queued by a handler lands in the emptied _queue and waits for the next frame, so the
    // list being walked cannot change.
    queue.swap(_queue);
    for (const Input& input : queue) Apply(input);
    // The UI may have moved under a pointer that did not.
    std::vector<int> ids;
    for (const auto& [id, p] : _pointers) ids.push_back(id);
    for (int id : ids) {
        auto it = _pointers.find(id);
        if (it != _pointers.end() && it->second.known) Hover(it->second, TopHit(it->second.data.position));
    }
    SendToSelected(PointerEventType::UpdateSelected);
}

void PointerInput::AdvanceTouches() {
    std::erase_if(_touches, [](const Touch& t) {
        return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    });
    for (Touch& t : _touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
}

void PointerInput::Apply(const Input& input) {
    switch (input.kind) {
        case InputKind::Move: {
            _mousePosition = input.position;
            MoveTo(_pointers[PointerEventData::kMouse], input.position);
            break;
        }
        case InputKind::Press: {
            _mousePosition = input.position;
            Pointer& p = _pointers[PointerEventData::kMouse];
            // The move comes first, so that PressDown finds the object now under the pointer. A
            // second press without a release between them is only a move, as is a release without
            // a press.
            MoveTo(p, input.position);
            if (!p.pressed) {
                _mousePressed = true;
                PressDown(p);
            }
            break;
        }
        case InputKind::Release: {
            _mousePosition = input.position;
            Pointer& p = _pointers[PointerEventData::kMouse];
            MoveTo(p, input.position);
            if (p.pressed) {
                _mousePressed = false;
                Lift(p, true);
            }
            break;
        }
        case InputKind::Touch:
            ApplyTouch(input);
            break;
        case InputKind::Text:
            SendToSelected(PointerEventType::TextInput, input.text);
            break;
        case InputKind::Key:
            SendToSelected(PointerEventType::Key, {}, input.key, input.shift);
            break;
        case InputKind::Submit:
            SendToSelected(PointerEventType::Submit);
            break;
        case InputKind::Back:
            _backPressed = true;
            RunBackListeners();
            break;
        case InputKind::Shortcut:
            RunShortcutListeners(input.shortcut);
            break;
        case InputKind::FunctionKey:
            RunFunctionKeyListeners(input.functionKey);
            break;
    }
}

void PointerInput::ApplyTouch(const Input& input) {
    const int id = input.pointerId;
    auto touch =
        std::find_if(_touches.begin(), _touches.end(), [id](const Touch& t) { return t.fingerId == id; });
    auto pointer = _pointers.find(id);
    if (input.phase == TouchPhase::Began) {
        // A finger that begins again without having ended: end the old touch first.
        if (pointer != _pointers.end()) {
            Lift(pointer->second, false);
            Hover(pointer->second, nullptr);
            _pointers.erase(pointer);
        }
        if (touch != _touches.end()) _touches.erase(touch);
        _touches.push_back({id, TouchPhase::Began, input.position, {}});
        Pointer& p = _pointers[id];
        p.data.pointerId = id;
        MoveTo(p, input.position);
        PressDown(p);
        return;
    }
    if (touch == _touches.end()) return;
    // Several moves in one frame add up: x going from 10 to 14 and then to 20 gives 4 + 6 = 10.
    touch->deltaPosition = touch->deltaPosition + (input.position - touch->position);
    touch->position = input.position;
    if (input.phase == TouchPhase::Moved) {
        // A finger that lands and moves in the same frame still reads Began, so callers that poll
        // do not miss its start.
        if (touch->phase != TouchPhase::Began) touch->phase = TouchPhase::Moved;
        if (pointer != _pointers.end()) MoveTo(pointer->second, input.position);
        return;
    }
    touch->phase = input.phase;
    // A finger that has already ended in this frame is still listed as a touch, but its pointer is
    // gone and its events are sent.
    if (pointer == _pointers.end()) return;
    MoveTo(pointer->second, input.position);
    // This must run before the hover is cleared: Lift finds the click handler through
    // pointerEnter, which Hover with null empties. A cancelled touch gets its up but no click.
    Lift(pointer->second, input.phase == TouchPhase::Ended);
    Hover(pointer->second, nullptr);
    _pointers.erase(id);
}

// Hover is updated before Drag, so drag handlers see the object now under the pointer in
// pointerEnter. The first known position gives a delta of zero, as there is nothing to measure
// from.
void PointerInput::MoveTo(Pointer& p, Vector2 position) {
    p.data.delta = p.known ? position - p.data.position : Vector2{};
    p.data.position = position;
    p.known = true;
    Hover(p, TopHit(position));
    if (p.pressed && (p.data.delta.x != 0 || p.data.delta.y != 0)) Drag(p);
}

// The hovered list runs from the hit object up through its parents. Moving from button A to button
// B in the same panel gives A an exit and B an enter, while the panel hears nothing. Exits go out
// before enters, each from the innermost object outwards.
void PointerInput::Hover(Pointer& p, SceneObject* hit) {
    // Unchanged; a hovered object destroyed since still leaves its ancestors to exit.
    if (p.hovered.empty() ? !hit : hit && p.hovered.front().Get() == hit) return;
    std::vector<Handle<SceneObject>> entered;
    for (SceneObject* o = hit; o; o = o->GetParent()) entered.emplace_back(o);
    const std::vector<Handle<SceneObject>> left = std::exchange(p.hovered, entered);
    p.data.pointerEnter = Handle<SceneObject>(hit);
    // Objects hovered before and still hovered (common ancestors) hear nothing.
    for (const auto& o : left)
        if (o && !Contains(entered, o.Get())) EventRouter::Execute(o.Get(), PointerEventType::Exit, p.data);
    for (const auto& o : entered)
        if (o && !Contains(left, o.Get())) EventRouter::Execute(o.Get(), PointerEventType::Enter, p.data);
}

void PointerInput::PressDown(Pointer& p) {
    PointerEventData& d = p.data;
    p.pressed = true;
    d.pressPosition = d.position;
    d.delta = {};
    d.eligibleForClick = true;
    d.dragging = false;
    d.rawPointerPress = d.pointerEnter;
    // Pressing outside the selected object (or what handles its selection) deselects it.
    if (EventRouter::FindHandler(d.rawPointerPress.Get(), PointerEventType::Select) != GetSelected())
        SetSelected(nullptr);
    // The object that took the down event owns the press. If there is none, the click handler
    // found from the hit object owns it, so a component that handles only clicks still gets them.
    Handle<SceneObject> pressed =
        EventRouter::ExecuteHierarchy(d.rawPointerPress.Get(), PointerEventType::Down, d);
    if (!pressed)
        pressed =
            Handle<SceneObject>(EventRouter::FindHandler(d.rawPointerPress.Get(), PointerEventType::Click));
    const double now = Engine::Current().GetTime().time;
    // The count grows while presses on the same object are less than 0.3 seconds apart: presses at
    // 10.0, 10.2 and 10.6 count 1, 2, 1. The old clickTime is read here, so it may be replaced
    // only afterwards.
    d.clickCount =
        pressed && pressed == p.lastPress && now - d.clickTime < kMultiClickSeconds ? d.clickCount + 1 : 1;
    d.clickTime = now;
    d.pointerPress = pressed;
    d.pointerDrag =
        Handle<SceneObject>(EventRouter::FindHandler(d.rawPointerPress.Get(), PointerEventType::Drag));
}

void PointerInput::Drag(Pointer& p) {
    PointerEventData& d = p.data;
    if (!d.pointerDrag) return;
    if (!d.dragging) {
        const Vector2 moved = d.position - d.pressPosition;
        // Squares are compared, so no root is needed: with a threshold of 10 pixels, a move of 6
        // and 8 gives 36 + 64 = 100 and starts the drag. After that the test is skipped, so moving
        // back towards the start does not stop it.
        if (moved.x * moved.x + moved.y * moved.y < _dragThreshold * _dragThreshold) return;
        d.dragging = true;
        EventRouter::Execute(d.pointerDrag.Get(), PointerEventType::BeginDrag, d);
        // The drag takes the press over: the pressed object gets its up now, and no click.
        if (d.pointerPress.Get() != d.pointerDrag.Get()) {
            EventRouter::Execute(d.pointerPress.Get(), PointerEventType::Up, d);
            d.eligibleForClick = false;
            // Clearing this is what prevents the click, because Lift compares it with the click
            // handler under the pointer. When one object takes both press and drag it stays set,
            // and a click can still follow.
            d.pointerPress = {};
            d.rawPointerPress = {};
        }
    }
    EventRouter::Execute(d.pointerDrag.Get(), PointerEventType::Drag, d);
}

// Sends up, click and end of drag in that order, and clears the press fields only afterwards, so
// handlers can still read them.
void PointerInput::Lift(Pointer& p, bool allowClick) {
    PointerEventData& d = p.data;
    EventRouter::Execute(d.pointerPress.Get(), PointerEventType::Up, d);
    // Searched from where the pointer is now, so a press released over another object gives an up
    // but no click. The separate test of pointerPress is needed because two nulls would compare
    // equal.
    SceneObject* clickHandler = EventRouter::FindHandler(d.pointerEnter.Get(), PointerEventType::Click);
    if (allowClick && d.pointerPress && d.pointerPress.Get() == clickHandler)
        EventRouter::Execute(clickHandler, PointerEventType::Click, d);
    if (d.dragging) EventRouter::Execute(d.pointerDrag.Get(), PointerEventType::EndDrag, d);
    // Kept for the click count of the next press. It is empty after a drag has taken the press
    // over, so counting starts again at 1.
    p.lastPress = d.pointerPress;
    p.pressed = false;
    d.pointerPress = {};
    d.rawPointerPress = {};
    d.pointerDrag = {};
    d.dragging = false;
    d.eligibleForClick = false;
}

// With nothing selected the event is dropped. The position sent is that of the mouse, even when
// the last input was a touch.
void PointerInput::SendToSelected(PointerEventType type, std::string text, EditKey key, bool shift) {
    SceneObject* target = GetSelected();
    if (!target) return;
    PointerEventData data;
    data.position = _mousePosition;
    data.text = std::move(text);
    data.key = key;
    data.shift = shift;
    EventRouter::Execute(target, type, data);
}

CS_REFLECT(PointerInput, "PointerInput",
           "The pointer and text input of the process, turned into UI events each frame") {
    t.StaticProperty("mousePosition", [] { return Instance().MousePosition(); });
    t.StaticProperty("mousePressed", [] { return Instance().IsMousePressed(); });
    t.StaticProperty("backPressed", [] { return Instance().BackPressed(); });
    t.StaticProperty("touchCount", [] { return Instance().TouchCount(); });
    t.StaticProperty(
        "selected", [] { return Instance().GetSelected(); },
        [](SceneObject* o) { Instance().SetSelected(o); });
    t.StaticProperty(
        "dragThreshold", [] { return Instance().GetDragThreshold(); },
        [](float pixels) { Instance().SetDragThreshold(pixels); });
    t.StaticMethod("IsPointerOverUIObject", [] { return Instance().IsPointerOverUIObject(); });
    t.StaticMethod("GetTouch", [](int index) -> Value {
         const std::optional<Touch> touch = Instance().GetTouch(index);
         // An index out of range gives an empty Value instead of a map, so callers must test for
         // it before reading fields.
         if (!touch) return Value();
         return Value::MakeMap({{"fingerId", Value(touch->fingerId)},
                                {"phase", Value(static_cast<int>(touch->phase))},
                                {"position", ValueConv<Vector2>::To(touch->position)},
                                {"deltaPosition", ValueConv<Vector2>::To(touch->deltaPosition)}});
     }).Args({"index"});
}

}  // namespace cs
