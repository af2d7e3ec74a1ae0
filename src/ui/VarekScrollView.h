#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Transform.h"
#include "engine/Value.h"

namespace cs {

class Image;
class ScrollRect;
class SceneObject;

// A scroll view for the scripts' list screens: fills its content with copies
// of an item template in a grid that grows in the scroll direction,
// initialises every copy by calling a named method of a named component type
// (looked up in the reflection registry) with one value per item, and keeps
// the content's size matching the number of items. Items may also be grouped
// in lines (copies of a line template whose children are the item slots).
// Creation is immediate or spread over frames. Main thread only.
class VarekScrollView final : public Component {
    CS_OBJECT(VarekScrollView)

    // Largest number of items one creation call makes: a count from a script
    // beyond it is cut to it, with a warning.
    static constexpr int kMaxCreateCount = 100000;

    void CreateItem(int count, const std::string& initScriptType, const std::string& initMethod,
                    const Value& initParams, float addWidth, float addHeight);
    void CreateItemIEnum(int count, const std::string& initScriptType, const std::string& initMethod,
                         const Value& initParams, const Value& act, float addItemWidth, float addItemHeight,
                         float addContentWidth, float addContentHeight, float peroid);
    void CreateItemRow(int count, const std::string& initScriptType, const std::string& initMethod,
                       const Value& initParams, int lineColCount, Transform* linePrefab, float addWidth,
                       float addHeight);
    void CreateItemRowIEum(int count, const std::string& initScriptType, const std::string& initMethod,
                           const Value& initParams, int lineColCount, Transform* linePrefab, float addWidth,
                           float addHeight);

    // The created items (or lines), in creation order; items destroyed
    // elsewhere read as null.
    std::vector<Transform*> GetAllItem() const;
    std::vector<Transform*> GetItemList() const { return GetAllItem(); }
    // Null when out of range.
    Transform* GetItem(int index) const;
    Transform* GetItemTemplete() const { return _itemTemplete.Get(); }
    void SetItemTemplete(Transform* t) { _itemTemplete = Handle<Transform>(t); }
    void ClearAllItem();
    // An index out of range is ignored.
    void RemoveItem(int index);

    void SetRowAndColumns(int row, int col);
    void SetRowAndColumns();
    void SetRowColSpacing(int rowSpacing, int colSpacing);
    void SetRowColSpacing();
    void SetSize(int width, int height);

    bool GetRightScrollBarVisible() const;
    void SetRightScrollBarVisible(bool visible);
    bool GetBottomScrollBarVisible() const;
    void SetBottomScrollBarVisible(bool visible);
    void SetHideAllScrollBar(bool show);
    bool GetHorizontalOnOff() const;
    void SetHorizontalOnOff(bool on);
    bool GetVerticalOnOff() const;
    void SetVerticalOnOff(bool on);

    // The size computation with these additions (width and height per item,
    // then of the whole content), for callers of the over-frames creation,
    // which leaves the size as it was.
    void UpdateContentSize(float addItemWidth, float addItemHeight, float addContentWidth, float addContentHeight) {
        ResizeContent(addItemWidth, addItemHeight, addContentWidth, addContentHeight);
    }

    int GetRowCount() const { return _rowFinalCount; }
    int GetColCount() const { return _colFinalCount; }
    // The counts in use: a setting of 0 or less counts as 1.
    int RowsPerColumn() const { return _rowCount > 0 ? _rowCount : 1; }
    int ColumnsPerRow() const { return _colCount > 0 ? _colCount : 1; }

    // Calls initMethod of the component named initScriptType on the item with
    // the one argument; false when the item has no such component. A missing
    // method, or an argument the method does not take, is logged.
    static bool InitItem(SceneObject& item, const std::string& initScriptType, const std::string& initMethod,
                         const Value& param);

    void Awake() override;
    void Start() override;

    Handle<Transform> _root;
    Handle<ScrollRect> _sr;
    Handle<Transform> _rightScrollBar;
    Handle<Transform> _bottomScrollBar;
    Handle<Transform> _viewPort;
    Handle<Transform> _content;
    Handle<Image> _bgImg;
    Handle<Image> _maskImg;
    Handle<Image> _horizontalBGImg;
    Handle<Image> _horizontalHandle;
    Handle<Image> _verticalBGImg;
    Handle<Image> _verticalHandle;
    Handle<Transform> _itemTemplete;
    int _rowCount = 1;
    int _colCount = 1;
    int _rowSpacing = 0;
    int _colSpacing = 0;
    bool _initSpacing = false;
    int _colFinalCount = 0;
    int _rowFinalCount = 0;
    // Places every new item (or line) at its grid position as it is made.
    // Off, new items keep the template's placement until a removal places
    // them, for contents that lay their children out themselves.
    bool _placeNewItems = false;

private:
    // Checks shared by the creation calls; false (with the warning) when nothing is to be made.
    bool CanCreate(int& count) const;
    Transform* CopyItem();
    Transform* MakeLine(Transform* linePrefab);
    // Fills slot j of the line; false when the line has no such child.
    bool FillSlot(Transform& line, int slot, const std::string& type, const std::string& method,
                  const Value& param);
    void ResizeContent(float aW, float aH, float acW, float acH);
    void PlaceItems();
    void PlaceItem(size_t index);
    Routine CreateItemRoutine(int count, std::string type, std::string method, Value params, Value act,
                              float peroid);
    Routine CreateItemRowRoutine(int count, std::string type, std::string method, Value params,
                                 int lineColCount, Handle<Transform> linePrefab, float addWidth,
                                 float addHeight);
    Transform& RootRect();

    std::vector<Handle<Transform>> _itemList;
};

// A holder of grid parameters for scripts.
class GridVarek final : public Component {
    CS_OBJECT(GridVarek)

    int row = 0;
    int col = 0;
    float size = 0;
    float heightOffset = 0;
    ObjectRef prefab;

    void Awake() override;
};

}  // namespace cs
