/*
 * Checks a scrolling grid that copies an item template, hands each copy a value through a
 * component method found by name, and lays the copies out in rows or columns. The fixture builds a
 * small scene with simple sizes, so expected positions and content sizes can be worked out by
 * hand. Creation fills the item list and sets the content size; removal then recomputes counts and
 * positions, which is why several tests remove an item before reading positions. Further tests
 * cover creation spread over frames, lines of slots, scroll bars, and the same grid driven from
 * Lua.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFixture.h"
#include "schedule/LogCapture.h"
#include "scripthost/ScriptDomain.h"
#include "ui/VarekScrollView.h"

namespace cs {

// An item component that keeps the value its init method was called with.
class GridProbeItem final : public Component {
    CS_OBJECT(GridProbeItem)
    void Init(Value v) { value = std::move(v); }
    // Stays nil until Init stores something, which lets a test tell that an item got no value.
    Value value;
};

// The grid is given the component and its method as the strings "GridProbeItem" and "Init", so
// both must be registered under exactly these names to be found.
CS_REFLECT(GridProbeItem, "GridProbeItem") {
    t.Base<Component>();
    t.Method("Init", &GridProbeItem::Init);
}

namespace test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// A 400 x 300 grid whose item template is 100 x 50, anchored at the top left
// of the content at (10, -5).
class VarekScrollViewTest : public UiTest {
protected:
    // The grid's fields are filled in before the first Step, because the widget starts during that
    // step and hides its template then.
    VarekScrollViewTest() {
        SceneObject& root = Box("Grid", 0, 0, 400, 300);
        sr = &root.AddComponent<ScrollRect>();
        SceneObject& content = Box("Content", 0, 0, 400, 300, &root);
        sr->SetContent(&content.GetTransform());
        SceneObject& item = Box("Item", 10, -5, 100, 50, &content);
        item.AddComponent<GridProbeItem>();
        templete = &item.GetTransform();
        grid = &root.AddComponent<VarekScrollView>();
        grid->_sr = Handle<ScrollRect>(sr);
        grid->_content = Handle<Transform>(&content.GetTransform());
        grid->_itemTemplete = Handle<Transform>(templete);
        Step();
    }

    // Gives 0 to n - 1, so a new item's value equals its index; after a removal the value tells
    // which item has moved into an index.
    static Value Numbers(int n) {
        auto list = std::make_shared<List>();
        for (int i = 0; i < n; ++i) list->push_back(Value(static_cast<int64_t>(i)));
        return Value(list);
    }

    // The index must be in range here and in ValueOf, since GetItem returns null otherwise.
    Vector2 PositionOf(int i) const { return grid->GetItem(i)->GetAnchoredPosition(); }
    Value ValueOf(int i) const {
        return grid->GetItem(i)->GetSceneObject().GetComponent<GridProbeItem>()->value;
    }
    Vector2 ContentSize() const { return grid->_content->GetSizeDelta(); }

    ScrollRect* sr = nullptr;
    Transform* templete = nullptr;
    VarekScrollView* grid = nullptr;
};

TEST_F(VarekScrollViewTest, HorizontalGridFillsColumnsTopToBottom) {
    EXPECT_FALSE(templete->GetSceneObject().IsActiveSelf()) << "the template is hidden once the widget starts";
    grid->SetHorizontalOnOff(true);
    grid->_rowCount = 3;
    grid->SetRowColSpacing(4, 6);
    // Eight items at three per column need three columns, the last one holding two. The content
    // width is 106 per column plus the extra 2 for each, 324 in all. The row count is not worked
    // out in this direction and stays 0.
    grid->CreateItem(8, "GridProbeItem", "Init", Numbers(8), 2, 1);
    EXPECT_EQ(grid->GetColCount(), 3);
    EXPECT_EQ(grid->GetRowCount(), 0);
    EXPECT_EQ(ContentSize().x, (100 + 6) * 3 + 3 * 2);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ValueOf(i), Value(static_cast<int64_t>(i)));
    EXPECT_TRUE(grid->GetItem(0)->GetSceneObject().IsActiveSelf());

    grid->RemoveItem(7);  // seven items are left, and the positions are computed
    ASSERT_EQ(grid->GetAllItem().size(), 7u);
    EXPECT_EQ(grid->GetColCount(), 3);
    // Columns are 100 + 6 = 106 apart and rows 50 + 4 = 54 apart, with y falling as rows go down.
    // Index 3 is the first past a full column of three, so it starts the next one at x = 116.
    const std::vector<Vector2> expected = {{10, -5}, {10, -59}, {10, -113}, {116, -5}, {116, -59},
                                           {116, -113}, {222, -5}};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(PositionOf(i), expected[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(ContentSize().x, (100 + 6) * 3) << "removal recomputes with no additions";
}

TEST_F(VarekScrollViewTest, VerticalGridFillsRowsLeftToRight) {
    grid->SetVerticalOnOff(true);
    EXPECT_FALSE(sr->IsHorizontal());
    grid->_colCount = 2;
    grid->CreateItem(5, "GridProbeItem", "Init", Numbers(5), 0, 0);
    // Five items at two per row take three rows, the last one half full.
    EXPECT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(ContentSize().y, 50 * 3);
    grid->RemoveItem(0);
    // With no spacing the second column starts at 10 + 100 and the second row at -5 - 50.
    EXPECT_EQ(PositionOf(1), (Vector2{110, -5}));
    EXPECT_EQ(PositionOf(2), (Vector2{10, -55}));
    // The items after the removed one move down by one index and keep their values.
    EXPECT_EQ(ValueOf(0), Value(int64_t{1}));

    // Placed as they are made, when asked for.
    grid->ClearAllItem();
    // Without this flag the tests read positions only after a removal, which is what computes
    // them.
    grid->_placeNewItems = true;
    grid->CreateItem(3, "GridProbeItem", "Init", Numbers(3), 0, 0);
    EXPECT_EQ(PositionOf(2), (Vector2{10, -55}));
}

TEST_F(VarekScrollViewTest, CountsOfZeroOrLessCountAsOne) {
    struct Case {
        bool horizontal;
        int setting;
    };
    // A setting of 0 or less acts as one item per line, so the three items left form three lines
    // and the third lies two cells along: 10 + 2 * 100 = 210 across, or 5 + 2 * 50 = 105 down.
    for (const Case c : {Case{true, 0}, Case{true, -3}, Case{false, 0}, Case{false, -1}}) {
        grid->ClearAllItem();
        if (c.horizontal) {
            grid->SetHorizontalOnOff(true);
            grid->_rowCount = c.setting;
        } else {
            grid->SetVerticalOnOff(true);
            grid->_colCount = c.setting;
        }
        grid->CreateItem(4, "GridProbeItem", "Init", Numbers(4), 0, 0);
        // Removing the fourth item triggers the layout that the two checks below read.
        grid->RemoveItem(3);
        EXPECT_EQ(c.horizontal ? grid->GetColCount() : grid->GetRowCount(), 3) << c.setting;
        EXPECT_EQ(c.horizontal ? PositionOf(2).x : -PositionOf(2).y, c.horizontal ? 210 : 105) << c.setting;
    }
}

TEST_F(VarekScrollViewTest, RefusedCallsAndOutOfRangeIndexesChangeNothing) {
    LogCapture capture;
    grid->CreateItem(0, "GridProbeItem", "Init", Numbers(0), 0, 0);
    grid->CreateItem(-2, "GridProbeItem", "Init", Numbers(0), 0, 0);
    EXPECT_TRUE(grid->GetAllItem().empty());
    EXPECT_THAT(capture.Of(LogType::Warning), ElementsAre("count <= 0，亲在逗我么", "count <= 0，亲在逗我么"));

    // An unknown component type brings a warning, but the two items are still made and count
    // towards the three expected below.
    grid->CreateItem(2, "NoSuchType", "Init", Numbers(2), 0, 0);
    EXPECT_THAT(capture.Of(LogType::Warning), Contains("没有取到脚本实例: NoSuchType"));
    // Data that is not a list also leaves the item in place, at index 2, with no value.
    grid->CreateItem(1, "GridProbeItem", "Init", Value("not a list"), 0, 0);
    EXPECT_TRUE(ValueOf(2).IsNil()) << "no value for an item past the list";
    ASSERT_EQ(grid->GetAllItem().size(), 3u);
    // One below the first index, one past the last, and one far outside.
    for (const int index : {-1, 3, 1000}) {
        EXPECT_EQ(grid->GetItem(index), nullptr);
        grid->RemoveItem(index);
        EXPECT_EQ(grid->GetAllItem().size(), 3u) << index;
    }

    // This grid has neither template nor content, so creation and fitting both have to stop with a
    // warning before they use them.
    VarekScrollView& bare = Box("Bare", 0, 0, 10, 10).AddComponent<VarekScrollView>();
    bare.CreateItem(3, "GridProbeItem", "Init", Numbers(3), 0, 0);
    bare.SetRowAndColumns(2, 2);
    EXPECT_EQ(bare._rowCount, 1) << "no spacing without a template, so the counts stay";
    EXPECT_THAT(capture.Of(LogType::Warning), Contains("_itemTemplete为空，请先设置Item模版"));
    EXPECT_THAT(capture.Of(LogType::Warning), Contains("_itemTemplete没有设置，请先设置_itemTemplete"));
}

TEST_F(VarekScrollViewTest, FittingTheCountsNeverGivesZero) {
    // Called without arguments, this sets spacings of 24 and 12, making a cell 124 x 62. The
    // quotients of about 3.2 and 4.8 are cut to 3 and 4.
    grid->SetRowAndColumns();
    EXPECT_EQ(grid->_colSpacing, 24);
    EXPECT_EQ(grid->_rowSpacing, 12);
    EXPECT_EQ(grid->_colCount, 3);  // 400 / 124
    EXPECT_EQ(grid->_rowCount, 4);  // 300 / 62
    // The area is now smaller than one cell, so 90 / 124 and 20 / 62 both cut to 0 and are raised
    // to 1.
    grid->SetSize(90, 20);
    EXPECT_EQ(grid->_content->GetSizeDelta(), (Vector2{90, 20}));
    grid->SetRowAndColumns();
    EXPECT_EQ(grid->_colCount, 1);
    EXPECT_EQ(grid->_rowCount, 1);
}

TEST_F(VarekScrollViewTest, CreationOverFramesEndsWithTheCallback) {
    int done = 0;
    const Value act = Value::FromFunction([&done](std::span<const Value>) {
        ++done;
        return Value();
    });
    // The last argument is the wait between items, in seconds.
    grid->CreateItemIEnum(3, "GridProbeItem", "Init", Numbers(3), act, 0, 0, 0, 0, 0.25f);
    EXPECT_EQ(grid->GetAllItem().size(), 1u) << "the first item at once";
    // These two steps reach 0.2 s, short of the 0.25 s wait; the third step passes it and brings
    // the second item.
    Step(2, 0.1);
    EXPECT_EQ(grid->GetAllItem().size(), 1u);
    Step(1, 0.1);
    EXPECT_EQ(grid->GetAllItem().size(), 2u);
    // Another 0.6 s covers the wait for the last item and the callback after it.
    Step(6, 0.1);
    EXPECT_EQ(grid->GetAllItem().size(), 3u);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(ValueOf(2), Value(int64_t{2}));

    // A new creation stops the one in progress.
    grid->ClearAllItem();
    grid->CreateItemIEnum(5, "GridProbeItem", "Init", Numbers(5), act, 0, 0, 0, 0, 1);
    // The five-item creation has made one item by now. Its second was due after one second, so a
    // single item after the three seconds below shows that it was stopped, and the count of
    // callbacks rises by one, not two.
    grid->CreateItemIEnum(0, "GridProbeItem", "Init", Numbers(0), act, 0, 0, 0, 0, 1);
    Step(30, 0.1);
    EXPECT_EQ(grid->GetAllItem().size(), 1u);
    EXPECT_EQ(done, 2) << "a count of 0 still ends with the callback";
}

// Lines of slots: the one-at-once form makes exactly the lines it fills, the
// over-frames form one more when the count fills its last line.
TEST_F(VarekScrollViewTest, LinesOfSlots) {
    SceneObject& line = Box("Line", 0, 0, 300, 50, grid->_content->GetSceneObject().GetParent());
    line.SetParent(&grid->_content->GetSceneObject());
    // The slots start inactive and transparent, so an active slot with an alpha of 1 later on
    // proves that it was filled.
    for (int k = 0; k < 3; ++k) {
        SceneObject& slot = Box("Slot" + std::to_string(k), 100.0f * k, 0, 100, 50, &line);
        slot.AddComponent<GridProbeItem>();
        slot.AddComponent<CanvasGroup>().SetAlpha(0);
        slot.SetActive(false);
    }
    line.SetActive(false);
    grid->SetVerticalOnOff(true);

    // Six values at three per line fill two lines exactly.
    grid->CreateItemRow(6, "GridProbeItem", "Init", Numbers(6), 3, &line.GetTransform(), 0, 0);
    ASSERT_EQ(grid->GetAllItem().size(), 2u);
    SceneObject* secondSlot = grid->GetItem(1)->GetSceneObject().GetChild(1);
    EXPECT_TRUE(secondSlot->IsActiveSelf());
    EXPECT_EQ(secondSlot->GetComponent<CanvasGroup>()->GetAlpha(), 1);
    EXPECT_EQ(secondSlot->GetComponent<GridProbeItem>()->value, Value(int64_t{4}));

    grid->ClearAllItem();
    // The same six values give 6 / 3 + 1 = 3 lines here, and the row count includes the extra one.
    grid->CreateItemRowIEum(6, "GridProbeItem", "Init", Numbers(6), 3, &line.GetTransform(), 0, 0);
    Step(8);
    EXPECT_EQ(grid->GetAllItem().size(), 3u);
    EXPECT_EQ(grid->GetRowCount(), 3);

    grid->ClearAllItem();
    // With one slot used per line, two values take two lines.
    grid->CreateItemRow(2, "GridProbeItem", "Init", Numbers(2), 0, &line.GetTransform(), 0, 0);
    EXPECT_EQ(grid->GetAllItem().size(), 2u) << "a line count of 0 counts as 1";
}

TEST_F(VarekScrollViewTest, ScrollBarsAttachAndMakeRoom) {
    SceneObject& root = grid->GetSceneObject();
    SceneObject& viewPort = Box("Viewport", 0, 0, 400, 300, &root);
    SceneObject& right = Box("Right", 380, 0, 20, 300, &root);
    Scrollbar& rightBar = right.AddComponent<Scrollbar>();
    SceneObject& bottom = Box("Bottom", 0, 0, 400, 16, &root);
    Scrollbar& bottomBar = bottom.AddComponent<Scrollbar>();
    // The grid is handed plain transforms; the Scrollbar components on the same objects are what
    // the checks below expect to find attached to the ScrollRect.
    grid->_viewPort = Handle<Transform>(&viewPort.GetTransform());
    grid->_rightScrollBar = Handle<Transform>(&right.GetTransform());
    grid->_bottomScrollBar = Handle<Transform>(&bottom.GetTransform());

    // Showing the right bar attaches it as the vertical scroll bar and changes the viewport's
    // width by the bar's own 20.
    grid->SetRightScrollBarVisible(true);
    EXPECT_EQ(sr->GetVerticalScrollbar(), &rightBar);
    EXPECT_EQ(viewPort.GetTransform().GetSizeDelta().x, 20);
    EXPECT_EQ(bottom.GetTransform().GetSizeDelta().x, 300);
    grid->SetBottomScrollBarVisible(false);
    EXPECT_EQ(sr->GetHorizontalScrollbar(), nullptr);
    EXPECT_FALSE(grid->GetBottomScrollBarVisible());
    EXPECT_EQ(right.GetTransform().GetSizeDelta().y, 0);
    // Passing true attaches and shows the bars, and passing false detaches them and sets the
    // viewport's size delta back to zero.
    grid->SetHideAllScrollBar(true);
    EXPECT_EQ(sr->GetHorizontalScrollbar(), &bottomBar);
    EXPECT_TRUE(grid->GetBottomScrollBarVisible());
    grid->SetHideAllScrollBar(false);
    EXPECT_EQ(sr->GetVerticalScrollbar(), nullptr);
    EXPECT_EQ(viewPort.GetTransform().GetSizeDelta(), (Vector2{0, 0}));
    EXPECT_FALSE(grid->GetRightScrollBarVisible());
}

TEST_F(VarekScrollViewTest, ScriptsFillTheGridByTypeAndMethodNames) {
    ScriptDomain domain(ScriptDomain::Options{});
    SceneObject& label = Box("Label", 0, 0, 100, 30, &grid->_content->GetSceneObject());
    label.AddComponent<Text>();
    // The script passes the type Text itself where the C++ tests pass a name, and assigns
    // SetVerticalOnOff as a property. RemoveItem(9) is out of range and must change nothing. The
    // returned text joins the row count, the third item's text, whether index 3 gives nil, and
    // whether GridVarek is visible to scripts.
    const std::string source = R"(
        local E = class('GridTest.Eval')
        function E.Run(grid, template)
            grid.ItemTemplete = template
            grid.SetVerticalOnOff = true
            grid:CreateItem(3, Text, "SetText", {"甲", "乙", "丙"}, 0, 4)
            grid:RemoveItem(9)
            return grid:GetRowCount() .. " " .. grid:GetItem(2).sceneObject:GetComponent("Text").text .. " " ..
                   tostring(grid:GetItem(3) == nil) .. " " .. tostring(GridVarek ~= nil)
        end)";
    ASSERT_EQ(domain.LoadChunk("Test/Grid.lua", source), "");
    const Value args[] = {Value(static_cast<const Object*>(grid)),
                          Value(static_cast<const Object*>(&label.GetTransform()))};
    EXPECT_EQ(domain.Invoke("GridTest.Eval", "Run", Value(), args), Value("3 丙 true true"));
    EXPECT_EQ(grid->GetItem(1)->GetSceneObject().GetComponent<Text>()->GetText(), "乙");
    // The label replaced the first template, so a row is 30 high, plus the extra 4 passed to
    // CreateItem: 102 for three rows.
    EXPECT_EQ(ContentSize().y, 30 * 3 + 3 * 4);

    GridVarek& holder = Box("Holder", 0, 0, 1, 1).AddComponent<GridVarek>();
    EXPECT_EQ(holder.row, 25);
    EXPECT_EQ(holder.col, 25);
    EXPECT_FLOAT_EQ(holder.heightOffset, 0.02f);
}

}  // namespace
}  // namespace test
}  // namespace cs
