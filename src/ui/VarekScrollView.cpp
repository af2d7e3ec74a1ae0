/*
 * Fills a scroll view with copies of an item template, laid out as a grid that grows along the
 * scrolling axis. The creation calls append to _itemList and run a named method on each new item
 * or slot through reflection, at once or spread over time by a routine. Positions and content size
 * follow from the list, the template's size, the spacing and the row and column counts, so those
 * should be set before items are made. The scroll bar and axis setters do not lay existing items
 * out again. GridVarek only stores grid settings.
 */
#include "ui/VarekScrollView.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/GodGame.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"

namespace cs {

namespace {

// The log texts are Chinese: this one says that the item template is empty and must be set first,
// the next complains that count is 0 or less, and the third is the spacing code's wording of the
// first.
constexpr const char* kNoTemplate = "_itemTemplete为空，请先设置Item模版";
constexpr const char* kNoCount = "count <= 0，亲在逗我么";
constexpr const char* kNoTemplateForSpacing = "_itemTemplete没有设置，请先设置_itemTemplete";

// The value for item i: the list's entry, or nil past its end and for anything that is not a list.
Value ParamAt(const Value& params, int i) {
    // A list of 3 gives its entries for 0 to 2 and nil from 3 on, so a call may ask for more items
    // than it has values.
    if (!params.IsList() || i < 0) return {};
    const List& list = params.AsList();
    return static_cast<size_t>(i) < list.size() ? list[static_cast<size_t>(i)] : Value();
}

Vector2 TemplateSize(const Transform& t) {
    const Rect r = t.GetRect();
    return {r.width, r.height};
}

// Gives null for a missing bar and for an object without a Scrollbar component.
Scrollbar* BarOf(const Transform* bar) {
    return bar ? bar->GetSceneObject().GetComponent<Scrollbar>() : nullptr;
}

// Changes the width alone and writes the height back as it was, because the right bar's setter
// owns the viewport's width and the bottom bar's setter its height.
void SetWidthDelta(Transform* t, float width) {
    if (!t) return;
    Vector2 size = t->GetSizeDelta();
    size.x = width;
    t->SetSizeDelta(size);
}

void SetHeightDelta(Transform* t, float height) {
    if (!t) return;
    Vector2 size = t->GetSizeDelta();
    size.y = height;
    t->SetSizeDelta(size);
}

}  // namespace

void VarekScrollView::Awake() {
    // A root assigned through the field is kept; only an empty one falls back to the view's own
    // transform.
    if (!_root) _root = Handle<Transform>(&GetTransform());
}

void VarekScrollView::Start() {
    // The template serves only as a pattern and is hidden; CopyItem switches each copy on again.
    if (Transform* templete = _itemTemplete.Get()) templete->GetSceneObject().SetActive(false);
}

// Repeats the fallback of Awake, so it also works before Awake has run or after the assigned root
// was destroyed.
Transform& VarekScrollView::RootRect() {
    Transform* root = _root.Get();
    return root ? *root : GetTransform();
}

// Returns false only when the type is unknown or the item has no such component. A missing method
// or a failing call is logged here and still returns true, so a caller that warns on false does
// not report the same item twice.
bool VarekScrollView::InitItem(SceneObject& item, const std::string& initScriptType,
                               const std::string& initMethod, const Value& param) {
    const TypeInfo* type = TypeRegistry::Instance().Find(initScriptType);
    Component* component = type ? item.GetComponent(*type) : nullptr;
    if (!component) return false;
    // The method is looked up on the component's actual type, so one declared by a class derived
    // from initScriptType is found as well.
    const TypeInfo& actual = component->GetType();
    if (!actual.FindMethod(initMethod, 1)) {
        Log::Warning(fmt::format("{} has no method {} taking one value", actual.Name(), initMethod));
        return true;
    }
    // Invoke takes an array of arguments; this one has a single entry, matching the parameter
    // count of 1 checked above.
    const Value args[] = {param};
    try {
        const Outcome outcome = actual.Invoke(component, initMethod, args);
        if (!outcome.Ok()) Log::Warning(fmt::format("{}.{}: {}", actual.Name(), initMethod, outcome.error));
    } catch (const std::exception& e) {
        // A script callback inside the method may raise; the next item still gets made.
        Log::Exception(fmt::format("{}.{}: {}", actual.Name(), initMethod, e.what()));
    }
    return true;
}

// Checks what the creation calls need and cuts count down in place: the caller's own variable is
// changed, so its loop afterwards runs to at most kMaxCreateCount.
bool VarekScrollView::CanCreate(int& count) const {
    if (!_itemTemplete) {
        Log::Warning(kNoTemplate);
        return false;
    }
    if (count <= 0) {
        Log::Warning(kNoCount);
        return false;
    }
    if (count > kMaxCreateCount) {
        Log::Warning(fmt::format("VarekScrollView: {} items asked, {} made", count, kMaxCreateCount));
        count = kMaxCreateCount;
    }
    return true;
}

Transform* VarekScrollView::CopyItem() {
    // The downcast relies on CloneGO returning the copy's component of the same kind as the one
    // passed in, here a Transform.
    auto* copy = static_cast<Transform*>(GodGame::CloneGO(static_cast<Component*>(_itemTemplete.Get())));
    if (!copy) return nullptr;
    copy->GetSceneObject().SetActive(true);
    // The copy joins the list before it is placed, because PlaceItem finds it by its index there.
    _itemList.emplace_back(copy);
    if (_placeNewItems) PlaceItem(_itemList.size() - 1);
    return copy;
}

void VarekScrollView::CreateItem(int count, const std::string& initScriptType, const std::string& initMethod,
                                 const Value& initParams, float addWidth, float addHeight) {
    // Items from earlier calls stay and the new ones are appended. The values start again at entry
    // 0 on each call, while the grid position goes on from the list's length: after 4 items, a
    // call for 2 places them at indices 4 and 5 with values 0 and 1.
    if (!CanCreate(count)) return;
    for (int i = 0; i < count; ++i) {
        Transform* item = CopyItem();
        if (!item) break;
        if (!InitItem(item->GetSceneObject(), initScriptType, initMethod, ParamAt(initParams, i)))
            Log::Warning("没有取到脚本实例: " + initScriptType);
    }
    // Done once after the loop, since the size depends only on the final number of items.
    ResizeContent(addWidth, addHeight, 0, 0);
}

void VarekScrollView::CreateItemIEnum(int count, const std::string& initScriptType,
                                      const std::string& initMethod, const Value& initParams, const Value& act,
                                      float /*addItemWidth*/, float /*addItemHeight*/,
                                      float /*addContentWidth*/, float /*addContentHeight*/, float peroid) {
    // Stops every routine of this component, so a CreateItemRowIEum run under way ends too. The
    // act of a stopped run is not called.
    StopAllRoutines();
    // The four size parameters are not used; the content keeps its size until ResizeContent runs
    // through another call.
    StartRoutine(CreateItemRoutine(count, initScriptType, initMethod, initParams, act, peroid));
}

Routine VarekScrollView::CreateItemRoutine(int count, std::string type, std::string method, Value params,
                                           Value act, float peroid) {
    // CanCreate is not used here because the two failures end differently: without a template the
    // routine returns and act is not called, while a bad count only skips the loop and act still
    // runs.
    if (!_itemTemplete) {
        Log::Warning(kNoTemplate);
        co_return;
    }
    bool make = true;
    if (count <= 0) {
        Log::Warning(kNoCount);
        make = false;
    } else if (count > kMaxCreateCount) {
        Log::Warning(fmt::format("VarekScrollView: {} items asked, {} made", count, kMaxCreateCount));
        count = kMaxCreateCount;
    }
    // Unlike CreateItem, which fills in nil, this path makes no items when the values are not a
    // list.
    if (!params.IsList()) make = false;
    for (int i = 0; make && i < count; ++i) {
        if (!_itemTemplete) break;  // the template went while the items were being made
        Transform* item = CopyItem();
        if (!item) break;
        InitItem(item->GetSceneObject(), type, method, ParamAt(params, i));
        // The wait follows each item, the last one included: 3 items with a peroid of 0.1 appear
        // at about 0, 0.1 and 0.2 s, and act is called at about 0.3 s.
        co_await Seconds(peroid);
    }
    if (act.IsCallable()) {
        try {
            act.Call();
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("VarekScrollView.CreateItemIEnum: {}", e.what()));
        }
    }
}

// Copies a line under the prefab's own parent and adds it to _itemList as one entry. From then on
// GetItem, PlaceItem and ResizeContent count lines, not the slots within them.
Transform* VarekScrollView::MakeLine(Transform* linePrefab) {
    if (!linePrefab) return nullptr;
    SceneObject* parent = linePrefab->GetSceneObject().GetParent();
    SceneObject& line = Engine::Current().Instantiate(linePrefab->GetSceneObject(), parent);
    Transform& t = line.GetTransform();
    t.SetLocalPosition({0, 0, 0});
    t.SetLocalScale({1, 1, 1});
    line.SetActive(true);
    _itemList.emplace_back(&t);
    // Placing comes after the reset to position 0 above, so the grid position is the one that
    // stays.
    if (_placeNewItems) PlaceItem(_itemList.size() - 1);
    return &t;
}

// A slot is a child of the line, addressed by its index. Returns false only when the line has no
// such child; the result of InitItem is not passed on.
bool VarekScrollView::FillSlot(Transform& line, int slot, const std::string& type, const std::string& method,
                               const Value& param) {
    SceneObject& lineObject = line.GetSceneObject();
    if (slot < 0 || slot >= static_cast<int>(lineObject.GetChildCount())) return false;
    SceneObject* child = lineObject.GetChild(static_cast<size_t>(slot));
    if (!child) return false;
    // A slot may be hidden or faded out in the line prefab, so it is switched on and its group
    // made opaque and clickable. Slots that get no item stay as the prefab has them.
    child->SetActive(true);
    if (auto* group = child->GetComponent<CanvasGroup>()) {
        group->SetAlpha(1);
        group->SetInteractable(true);
        group->SetBlocksRaycasts(true);
    }
    InitItem(*child, type, method, param);
    return true;
}

void VarekScrollView::CreateItemRow(int count, const std::string& initScriptType, const std::string& initMethod,
                                    const Value& initParams, int lineColCount, Transform* linePrefab,
                                    float addWidth, float addHeight) {
    // The item template is required even though the lines are copied from linePrefab, because
    // ResizeContent takes the cell size from it.
    if (!CanCreate(count)) return;
    // A column count of 0 or less becomes 1, which also keeps the remainder below from dividing by
    // zero.
    const int perLine = lineColCount > 0 ? lineColCount : 1;
    Transform* line = MakeLine(linePrefab);
    if (!line) {
        Log::Warning("VarekScrollView.CreateItemRow: no line template");
        return;
    }
    int inLine = 0;
    for (int j = 0; j < count && line; ++j) {
        if (!FillSlot(*line, j % perLine, initScriptType, initMethod, ParamAt(initParams, j)))
            Log::Warning(fmt::format("VarekScrollView: the line has no slot {}", j % perLine));
        ++inLine;
        // A new line is made only when a further item needs it. With 7 items and 3 slots, lines
        // follow after j = 2 and j = 5, 3 in all; with 6 items the second line fills at j = 5, the
        // last item, and no third one is made.
        if (j != count - 1 && inLine == perLine) {
            line = MakeLine(linePrefab);
            inLine = 0;
        }
    }
    ResizeContent(addWidth, addHeight, 0, 0);
}

void VarekScrollView::CreateItemRowIEum(int count, const std::string& initScriptType,
                                        const std::string& initMethod, const Value& initParams, int lineColCount,
                                        Transform* linePrefab, float addWidth, float addHeight) {
    if (!CanCreate(count)) return;
    if (!linePrefab) {
        Log::Warning("VarekScrollView.CreateItemRowIEum: no line template");
        return;
    }
    // The prefab is passed on as a handle because the routine runs over many frames, in which the
    // object could be destroyed. Routines already running are left to go on.
    StartRoutine(CreateItemRowRoutine(count, initScriptType, initMethod, initParams, lineColCount,
                                      Handle<Transform>(linePrefab), addWidth, addHeight));
}

Routine VarekScrollView::CreateItemRowRoutine(int count, std::string type, std::string method, Value params,
                                              int lineColCount, Handle<Transform> linePrefab, float addWidth,
                                              float addHeight) {
    const int perLine = lineColCount > 0 ? lineColCount : 1;
    Handle<Transform> line(MakeLine(linePrefab.Get()));
    int inLine = 0;
    // The line is tested again after each frame's wait, so the loop ends once it has been
    // destroyed, for example by ClearAllItem.
    for (int j = 0; j < count && line; ++j) {
        FillSlot(*line, j % perLine, type, method, ParamAt(params, j));
        if (++inLine == perLine) {
            line = Handle<Transform>(MakeLine(linePrefab.Get()));
            inLine = 0;
        }
        co_await NextFrame();
    }
    // Reached also when the loop ended early, so the content fits the lines then in the list.
    ResizeContent(addWidth, addHeight, 0, 0);
}

std::vector<Transform*> VarekScrollView::GetAllItem() const {
    std::vector<Transform*> items;
    items.reserve(_itemList.size());
    // Destroyed items stay in the result as null, so a position here is the same index that
    // GetItem and RemoveItem take.
    for (const auto& item : _itemList) items.push_back(item.Get());
    return items;
}

Transform* VarekScrollView::GetItem(int index) const {
    if (index < 0 || index >= static_cast<int>(_itemList.size())) return nullptr;
    return _itemList[static_cast<size_t>(index)].Get();
}

void VarekScrollView::ClearAllItem() {
    for (const auto& item : _itemList)
        if (Transform* t = item.Get()) Engine::Current().Destroy(&t->GetSceneObject());
    // Emptied before the resize, which then counts 0 items and gives the content a size delta of 0
    // on both axes.
    _itemList.clear();
    PlaceItems();
    ResizeContent(0, 0, 0, 0);
}

void VarekScrollView::RemoveItem(int index) {
    if (index < 0 || index >= static_cast<int>(_itemList.size())) return;
    if (Transform* t = _itemList[static_cast<size_t>(index)].Get()) Engine::Current().Destroy(&t->GetSceneObject());
    // Later items move down by one index: after removing 1 from 4 items, the former item 2 is item
    // 1. PlaceItems then closes the gap in the grid.
    _itemList.erase(_itemList.begin() + index);
    PlaceItems();
    // The zeros mean no extra sizes; those passed to an earlier CreateItem are not remembered.
    ResizeContent(0, 0, 0, 0);
}

// Sets the content's size from the number of entries. aW and aH are added per column or row, acW
// and acH once to the whole. Without a scroll rect, or with both axes off, nothing changes.
void VarekScrollView::ResizeContent(float aW, float aH, float acW, float acH) {
    ScrollRect* sr = _sr.Get();
    if (!sr || (!sr->IsHorizontal() && !sr->IsVertical())) return;
    const int n = static_cast<int>(_itemList.size());
    // Horizontal wins when both axes are on, the same order as in PlaceItem, so size and positions
    // agree.
    if (sr->IsHorizontal()) {
        _colFinalCount = (n + RowsPerColumn() - 1) / RowsPerColumn();
        _rowFinalCount = 0;
    } else {
        // Division rounded up: 7 items with 3 per row give (7 + 2) / 3 = 3 rows, and 0 items give
        // 0.
        _rowFinalCount = (n + ColumnsPerRow() - 1) / ColumnsPerRow();
        _colFinalCount = 0;
    }
    Transform* templete = _itemTemplete.Get();
    Transform* content = _content.Get();
    // The row and column counts are already updated at this point, even when the size cannot be
    // set.
    if (!templete || !content) return;
    const Vector2 size = TemplateSize(*templete);
    const auto cols = static_cast<float>(_colFinalCount);
    const auto rows = static_cast<float>(_rowFinalCount);
    // With a cell 100 wide, spacing 24, 3 columns, aW 2 and acW 10 the width is 124 * 3 + 6 + 10 =
    // 388. The axis that does not scroll has a count of 0, so only acW or acH remains on it.
    content->SetSizeDelta({(size.x + static_cast<float>(_colSpacing)) * cols + cols * aW + acW,
                           (size.y + static_cast<float>(_rowSpacing)) * rows + rows * aH + acH});
}

void VarekScrollView::PlaceItems() {
    for (size_t k = 0; k < _itemList.size(); ++k) PlaceItem(k);
}

// Puts one entry at its grid cell, counted from the template's anchored position. Columns go to
// the right and rows downwards, hence the minus on y. Entries whose object is gone are skipped but
// keep their cell.
void VarekScrollView::PlaceItem(size_t index) {
    Transform* item = index < _itemList.size() ? _itemList[index].Get() : nullptr;
    if (!item) return;
    Transform* templete = _itemTemplete.Get();
    ScrollRect* sr = _sr.Get();
    const Vector2 origin = templete ? templete->GetAnchoredPosition() : Vector2{};
    const Vector2 size = templete ? TemplateSize(*templete) : Vector2{};
    const float stepX = size.x + static_cast<float>(_colSpacing);
    const float stepY = size.y + static_cast<float>(_rowSpacing);
    const int i = static_cast<int>(index);
    Vector2 position;
    // Sideways scrolling fills column by column: with 3 rows, index 7 goes to column 2, row 1.
    if (sr && sr->IsHorizontal()) {
        position = {origin.x + stepX * static_cast<float>(i / RowsPerColumn()),
                    origin.y - stepY * static_cast<float>(i % RowsPerColumn())};
    } else if (sr && sr->IsVertical()) {
        // Scrolling up and down fills row by row: with 3 columns, index 7 goes to column 1, row 2.
        position = {origin.x + stepX * static_cast<float>(i % ColumnsPerRow()),
                    origin.y - stepY * static_cast<float>(i / ColumnsPerRow())};
    }
    item->SetAnchoredPosition(position);
}

void VarekScrollView::SetRowAndColumns(int row, int col) {
    // This derives the spacing from the template and overwrites one set by hand, so
    // SetRowColSpacing with own values has to be called after this method.
    SetRowColSpacing();
    if (!_initSpacing) return;
    // Items already made do not move here; the new counts take effect at the next placing or
    // resizing.
    _rowCount = row;
    _colCount = col;
}

void VarekScrollView::SetRowAndColumns() {
    SetRowColSpacing();
    Transform* templete = _itemTemplete.Get();
    if (!_initSpacing || !templete) return;
    const Vector2 size = TemplateSize(*templete);
    const Rect widget = RootRect().GetRect();
    // Counts the whole steps that fit, with the spacing after the last cell included, as in
    // ResizeContent: 400 / 124 gives 3, but 370 / 124 only 2. A step of 0 or less, a result below
    // 1 and one that is not finite all give 1, and the cap of 1e6 keeps the cast to int in range.
    auto fit = [](float length, float step) {
        const float n = step > 0 ? std::floor(length / step) : 0;
        return n >= 1 && std::isfinite(n) ? static_cast<int>(std::min(n, 1e6f)) : 1;
    };
    _colCount = fit(widget.width, size.x + static_cast<float>(_colSpacing));
    _rowCount = fit(widget.height, size.y + static_cast<float>(_rowSpacing));
}

void VarekScrollView::SetRowColSpacing(int rowSpacing, int colSpacing) {
    _rowSpacing = rowSpacing;
    _colSpacing = colSpacing;
    // Marks the spacing as set, which SetRowAndColumns requires before it stores its counts.
    _initSpacing = true;
}

void VarekScrollView::SetRowColSpacing() {
    // Without a template the old spacing and _initSpacing stay untouched, so a spacing set by hand
    // earlier still counts.
    Transform* templete = _itemTemplete.Get();
    if (!templete) {
        Log::Warning(kNoTemplateForSpacing);
        return;
    }
    const Vector2 size = TemplateSize(*templete);
    // Takes 24 % of the template's size, rounded down: a template 110 wide and 60 high gets a
    // column spacing of 26 and a row spacing of 14.
    _rowSpacing = static_cast<int>(std::floor(size.y * 0.24f));
    _colSpacing = static_cast<int>(std::floor(size.x * 0.24f));
    _initSpacing = true;
}

void VarekScrollView::SetSize(int width, int height) {
    const Vector2 size{static_cast<float>(width), static_cast<float>(height)};
    RootRect().SetSizeDelta(size);
    // The content gets the size of the view only for the time being; the next ResizeContent
    // replaces it with the size of the grid.
    if (Transform* content = _content.Get()) content->SetSizeDelta(size);
}

bool VarekScrollView::GetRightScrollBarVisible() const {
    const Transform* bar = _rightScrollBar.Get();
    // Reads the bar's own active flag, the one its setter writes, so a bar under an inactive
    // parent still counts as visible.
    return bar && bar->GetSceneObject().IsActiveSelf();
}

bool VarekScrollView::GetBottomScrollBarVisible() const {
    const Transform* bar = _bottomScrollBar.Get();
    return bar && bar->GetSceneObject().IsActiveSelf();
}

void VarekScrollView::SetRightScrollBarVisible(bool visible) {
    Transform* right = _rightScrollBar.Get();
    // Without a right bar nothing is touched, neither the scroll rect nor the viewport.
    if (!right) return;
    ScrollRect* sr = _sr.Get();
    Transform* bottom = _bottomScrollBar.Get();
    if (visible) {
        if (sr) sr->SetVerticalScrollbar(BarOf(right));
        const Rect r = right->GetRect();
        SetWidthDelta(_viewPort.Get(), r.width);
        SetWidthDelta(bottom, r.height);
    } else {
        // The bar is detached as well as hidden, so the scroll rect keeps no link to a bar that is
        // off screen.
        if (sr) sr->SetVerticalScrollbar(nullptr);
        SetWidthDelta(_viewPort.Get(), 0);
        SetWidthDelta(bottom, 0);
    }
    right->GetSceneObject().SetActive(visible);
}

void VarekScrollView::SetBottomScrollBarVisible(bool visible) {
    Transform* bottom = _bottomScrollBar.Get();
    // As for the right bar, a missing bottom bar makes the whole call do nothing.
    if (!bottom) return;
    ScrollRect* sr = _sr.Get();
    Transform* right = _rightScrollBar.Get();
    if (visible) {
        if (sr) sr->SetHorizontalScrollbar(BarOf(bottom));
        const Rect r = bottom->GetRect();
        SetHeightDelta(_viewPort.Get(), r.height);
        SetHeightDelta(right, r.width);
    } else {
        if (sr) sr->SetHorizontalScrollbar(nullptr);
        SetHeightDelta(_viewPort.Get(), 0);
        SetHeightDelta(right, 0);
    }
    bottom->GetSceneObject().SetActive(visible);
}

// Despite the name, true shows the bars and false hides them. Either bar may be missing; the other
// is still handled.
void VarekScrollView::SetHideAllScrollBar(bool show) {
    ScrollRect* sr = _sr.Get();
    Transform* right = _rightScrollBar.Get();
    Transform* bottom = _bottomScrollBar.Get();
    if (show) {
        if (sr && right) sr->SetVerticalScrollbar(BarOf(right));
        if (sr && bottom) sr->SetHorizontalScrollbar(BarOf(bottom));
    } else {
        if (sr) {
            sr->SetVerticalScrollbar(nullptr);
            sr->SetHorizontalScrollbar(nullptr);
        }
        // Both deltas that the single-bar setters may have given the viewport are taken back
        // together.
        if (Transform* viewPort = _viewPort.Get()) viewPort->SetSizeDelta({0, 0});
    }
    if (right) right->GetSceneObject().SetActive(show);
    if (bottom) bottom->GetSceneObject().SetActive(show);
}

bool VarekScrollView::GetHorizontalOnOff() const {
    const ScrollRect* sr = _sr.Get();
    return sr && sr->IsHorizontal();
}

bool VarekScrollView::GetVerticalOnOff() const {
    const ScrollRect* sr = _sr.Get();
    return sr && sr->IsVertical();
}

void VarekScrollView::SetHorizontalOnOff(bool on) {
    if (ScrollRect* sr = _sr.Get()) {
        // The axes are switched in opposition, so one of them is on after each call: turning
        // sideways scrolling off turns up-and-down scrolling on. Items keep their places until
        // they are next placed.
        sr->SetHorizontal(on);
        sr->SetVertical(!on);
    }
}

void VarekScrollView::SetVerticalOnOff(bool on) {
    if (ScrollRect* sr = _sr.Get()) {
        sr->SetVertical(on);
        sr->SetHorizontal(!on);
    }
}

CS_REFLECT(VarekScrollView, "VarekScrollView", "A scroll view that fills its content with copies of an item template in a growing grid") {
    t.Base<Component>();
    t.Field("_root", &VarekScrollView::_root).Doc("The view's own rectangle");
    t.Field("_sr", &VarekScrollView::_sr).Doc("The scroll rect that moves the content");
    t.Field("_rightScrollBar", &VarekScrollView::_rightScrollBar).Doc("The vertical scroll bar");
    t.Field("_bottomScrollBar", &VarekScrollView::_bottomScrollBar).Doc("The horizontal scroll bar");
    t.Field("_viewPort", &VarekScrollView::_viewPort).Doc("The visible area");
    t.Field("_content", &VarekScrollView::_content).Doc("The rectangle that holds the items");
    t.Field("_bgImg", &VarekScrollView::_bgImg).Doc("The background image");
    t.Field("_maskImg", &VarekScrollView::_maskImg).Doc("The mask of the visible area");
    t.Field("_horizontalBGImg", &VarekScrollView::_horizontalBGImg).Doc("The horizontal bar's background");
    t.Field("_horizontalHandle", &VarekScrollView::_horizontalHandle).Doc("The horizontal bar's handle");
    t.Field("_verticalBGImg", &VarekScrollView::_verticalBGImg).Doc("The vertical bar's background");
    t.Field("_verticalHandle", &VarekScrollView::_verticalHandle).Doc("The vertical bar's handle");
    t.Field("_itemTemplete", &VarekScrollView::_itemTemplete).Doc("The item template that is copied");
    t.Field("_rowCount", &VarekScrollView::_rowCount).Doc("Items per column when scrolling sideways (0 or less counts as 1)");
    t.Field("_colCount", &VarekScrollView::_colCount).Doc("Items per row when scrolling up and down (0 or less counts as 1)");
    t.Field("_rowSpacing", &VarekScrollView::_rowSpacing).Doc("Space between rows");
    t.Field("_colSpacing", &VarekScrollView::_colSpacing).Doc("Space between columns");
    t.Field("_initSpacing", &VarekScrollView::_initSpacing).Doc("Whether the spacing has been set");
    t.Field("_colFinalCount", &VarekScrollView::_colFinalCount).Doc("Columns of items after the last size update (sideways scrolling)");
    t.Field("_rowFinalCount", &VarekScrollView::_rowFinalCount).Doc("Rows of items after the last size update (up-and-down scrolling)");
    t.Field("_placeNewItems", &VarekScrollView::_placeNewItems).Doc("Places each new item at its grid position as it is made");
    // Registered with a getter only, so scripts can read the list but change it only through the
    // methods.
    t.Property("_itemList", &VarekScrollView::GetAllItem).Doc("The created items (or lines) in creation order; destroyed ones read as nil");

    t.Method("CreateItem", &VarekScrollView::CreateItem).Doc("Makes count items, calls initMethod of component initScriptType on each with its entry of initParams, then resizes the content", {"count", "initScriptType", "initMethod", "initParams", "addWidth", "addHeight"});
    t.Method("CreateItemIEnum", &VarekScrollView::CreateItemIEnum).Doc("Makes the items one every peroid seconds (stopping any creation under way), then calls act; leaves the size as it is", {"count", "initScriptType", "initMethod", "initParams", "act", "addItemWidth", "addItemHeight", "addContentWidth", "addContentHeight", "peroid"});
    t.Method("CreateItemRow", &VarekScrollView::CreateItemRow).Doc("Makes count items in lines of lineColCount slots (copies of linePrefab), initialising each slot, then resizes the content", {"count", "initScriptType", "initMethod", "initParams", "lineColCount", "linePrefab", "addWidth", "addHeight"});
    t.Method("CreateItemRowIEum", &VarekScrollView::CreateItemRowIEum).Doc("As CreateItemRow, one item per frame", {"count", "initScriptType", "initMethod", "initParams", "lineColCount", "linePrefab", "addWidth", "addHeight"});
    t.Method("GetAllItem", &VarekScrollView::GetAllItem).Doc("The created items (or lines) in creation order; destroyed ones read as nil");
    t.Method("GetItemList", &VarekScrollView::GetItemList).Doc("The same as GetAllItem");
    t.Method("GetItem", &VarekScrollView::GetItem).Doc("The item at a 0-based index; nil when out of range", {"index"});
    t.Property("ItemTemplete", &VarekScrollView::GetItemTemplete, &VarekScrollView::SetItemTemplete).Doc("The item template that is copied");
    t.Method("ClearAllItem", &VarekScrollView::ClearAllItem).Doc("Destroys every item and resizes the content");
    t.Method("RemoveItem", &VarekScrollView::RemoveItem).Doc("Destroys the item at a 0-based index and places the rest again; an index out of range is ignored", {"index"});
    // Two overloads share this name; the cast picks the one meant, as the bare address would be
    // ambiguous.
    t.Method("SetRowAndColumns", static_cast<void (VarekScrollView::*)(int, int)>(&VarekScrollView::SetRowAndColumns)).Doc("Sets items per column and per row (only once the spacing is set)", {"row", "col"});
    t.Method("SetRowAndColumns", static_cast<void (VarekScrollView::*)()>(&VarekScrollView::SetRowAndColumns)).Doc("Fits as many items per row and column as the view holds");
    t.Method("SetRowColSpacing", static_cast<void (VarekScrollView::*)(int, int)>(&VarekScrollView::SetRowColSpacing)).Doc("Sets the space between rows and between columns", {"rowSpacing", "colSpacing"});
    t.Method("SetRowColSpacing", static_cast<void (VarekScrollView::*)()>(&VarekScrollView::SetRowColSpacing)).Doc("Sets the spacing to a quarter of the template's size");
    t.Method("SetSize", &VarekScrollView::SetSize).Doc("Sets the size of the view and of its content", {"width", "height"});
    // Registered as a property in spite of its name: scripts read it or assign true or false to
    // it.
    t.Property("SetRightScrollBarVisible", &VarekScrollView::GetRightScrollBarVisible,
               &VarekScrollView::SetRightScrollBarVisible).Doc("Whether the vertical scroll bar is shown");
    t.Property("SetBottomScrollBarVisible", &VarekScrollView::GetBottomScrollBarVisible,
               &VarekScrollView::SetBottomScrollBarVisible).Doc("Whether the horizontal scroll bar is shown");
    t.Method("SetHideAllScrollBar", &VarekScrollView::SetHideAllScrollBar).Doc("Shows both scroll bars (true) or hides and detaches them (false)", {"show"});
    t.Property("SetHorizontalOnOff", &VarekScrollView::GetHorizontalOnOff, &VarekScrollView::SetHorizontalOnOff).Doc("Scrolls sideways (true) or up and down (false)");
    t.Property("SetVerticalOnOff", &VarekScrollView::GetVerticalOnOff, &VarekScrollView::SetVerticalOnOff).Doc("Scrolls up and down (true) or sideways (false)");
    t.Method("UpdateContentSize", &VarekScrollView::UpdateContentSize).Doc("Resizes the content for the items, adding these sizes per item and to the whole", {"addItemWidth", "addItemHeight", "addContentWidth", "addContentHeight"});
    t.Method("GetRowCount", &VarekScrollView::GetRowCount).Doc("Rows of items after the last size update");
    t.Method("GetColCount", &VarekScrollView::GetColCount).Doc("Columns of items after the last size update");
}

// Writes the defaults when the component wakes, replacing what the fields held before, so values
// of one's own have to be set after Awake. prefab is left as it is.
void GridVarek::Awake() {
    row = 25;
    col = 25;
    size = 1;
    heightOffset = 0.02f;
}

CS_REFLECT(GridVarek, "GridVarek", "A holder of grid settings for scripts") {
    t.Base<Component>();
    t.Field("row", &GridVarek::row).Doc("Rows of the grid (25 by default)");
    t.Field("col", &GridVarek::col).Doc("Columns of the grid (25 by default)");
    t.Field("size", &GridVarek::size).Doc("Size of a cell (1 by default)");
    t.Field("heightOffset", &GridVarek::heightOffset).Doc("Height above the grid (0.02 by default)");
    t.Field("prefab", &GridVarek::prefab).Doc("The object placed in the cells");
}

}  // namespace cs
