/*
 * Checks a display that shows a number as a row of picture cells, one copied from a template cell
 * for each character that has a picture. MakeDisplay builds the display while it is inactive, sets
 * its fields by name and then activates it; the first Step starts it and shows the initial value.
 * Later calls replace the cells and fit the width to them. Shown reads the picture names back in
 * order, and a log listener records the messages for comparison.
 */
#include "util/NumberTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Assets.h"
#include "engine/Log.h"
#include "engine/Picture.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/Image.h"
#include "support/EngineFixture.h"

namespace cs::test {

namespace {

class NumberToolsTest : public EngineTest {
protected:
    NumberToolsTest() {
        // Stored with the type's name in front, so a check covers both the kind of message and its
        // text.
        _logId = Log::AddListener([this](const std::string& message, const std::string&, LogType type) {
            _log.push_back(std::string(Log::TypeName(type)) + ": " + message);
        });
    }
    // The listener holds a pointer to this fixture, so it has to go before the fixture does.
    ~NumberToolsTest() override { Log::RemoveListener(_logId); }

    // A display with its template cell, whose picture is 20 pixels wide, and
    // `pictureCount` digit pictures named "0"-"9", "." and "-".
    NumberTools& MakeDisplay(size_t pictureCount, const char* value = "0", bool addSuffix = false) {
        SceneObject& root = engine->CreateObject("display");
        root.SetActive(false);  // filled in before it starts, as a scene file would
        root.AddComponent<HorizontalLayoutGroup>();
        _template = &engine->CreateObject("cell", &root);
        PictureAsset& look = Picture("template");
        // Four bytes per pixel. The width of 20 is the unit behind the expected display widths.
        look.picture = cs::Picture::Create(20, 30, std::vector<uint8_t>(20 * 30 * 4));
        _template->AddComponent<Image>().SetPicture(&look);
        // An unusual position, so that a copied cell can be recognised by it.
        _template->GetTransform().SetAnchoredPosition({5, 6});

        // A picture's place in this list decides its character: 0 to 9 are the digits, 10 the
        // point and 11 the minus. A count of 10 therefore leaves out both signs, and 11 leaves out
        // the minus.
        const char* names[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "-"};
        List digits;
        for (size_t i = 0; i < pictureCount; ++i) digits.emplace_back(&Picture(names[i]));
        List suffix = {Value(&Picture("s1")), Value(&Picture("s2"))};

        NumberTools& tools = root.AddComponent<NumberTools>();
        Set(tools, "_numbResource", Value::MakeList(digits));
        Set(tools, "_suffixResource", Value::MakeList(suffix));
        Set(tools, "_template", Value(static_cast<const Object*>(_template)));
        Set(tools, "_value", Value(value));
        Set(tools, "_addSuffix", Value(addSuffix));
        // Must come after the fields are set, because the component uses them when it starts.
        root.SetActive(true);
        return tools;
    }

    PictureAsset& Picture(const char* name) {
        PictureAsset& picture = engine->CreateAsset<PictureAsset>();
        picture.SetName(name);
        return picture;
    }

    // A failed assertion here returns from this helper alone; the building of the display goes on.
    static void Set(NumberTools& tools, const char* field, const Value& value) {
        Outcome set = tools.GetType().Set(&tools, field, value);
        ASSERT_TRUE(set.Ok()) << field << ": " << set.error;
    }

    // The picture names of the shown cells, in order; checks each cell on the way.
    std::vector<std::string> Shown(NumberTools& tools) {
        std::vector<std::string> names;
        const Value cells = tools.GetType().Get(&tools, "_numbGOArr").value;
        for (const Value& v : cells.AsList()) {
            // A null result means the list still names a destroyed object; it is reported and
            // skipped so that the other cells are still checked.
            auto* cell = dynamic_cast<SceneObject*>(v.AsObject());
            if (!cell) {
                ADD_FAILURE() << "a cell is gone";
                continue;
            }
            EXPECT_TRUE(cell->IsActiveInHierarchy());
            EXPECT_EQ(cell->GetParent(), _template->GetParent());
            PictureAsset* picture = cell->GetComponent<Image>()->GetPicture();
            names.push_back(picture ? picture->GetName() : "(none)");
        }
        return names;
    }

    // Children of the display other than the template, after pending destruction.
    size_t CellObjects() {
        // Destroyed cells stay among the children until the frame is processed, so counting
        // without this step would include them.
        Step();
        return _template->GetParent()->GetChildCount() - 1;
    }

    using Names = std::vector<std::string>;
    SceneObject* _template = nullptr;
    std::vector<std::string> _log;
    int _logId = 0;
};

TEST_F(NumberToolsTest, StartHidesTheTemplateAndShowsTheInitialValue) {
    NumberTools& tools = MakeDisplay(11, "1.5", true);
    Step();
    EXPECT_FALSE(_template->IsActiveSelf());
    EXPECT_EQ(Shown(tools), (Names{"1", ".", "5", "s1", "s2"}));
    // Five cells of 20 each, the two suffix pictures included.
    EXPECT_EQ(tools.GetTransform().GetSizeDelta().x, 100);
    EXPECT_NE(std::find(_log.begin(), _log.end(), "Log: SetNumberValueFloat: 1.5"), _log.end());
}

TEST_F(NumberToolsTest, AValueThatIsNoNumberWarnsAndShowsZero) {
    NumberTools& tools = MakeDisplay(11, "abc", true);
    Step();
    EXPECT_NE(std::find(_log.begin(), _log.end(), "Warning: NumberTools-> 输入的数字有误"), _log.end());
    // The suffix was asked for, yet the fallback to zero shows a single cell.
    EXPECT_EQ(Shown(tools), (Names{"0"})) << "without the suffix";
    EXPECT_EQ(tools.GetTransform().GetSizeDelta().x, 20);
}

TEST_F(NumberToolsTest, SetNumberValueReplacesTheCells) {
    NumberTools& tools = MakeDisplay(10);
    Step();
    // Kept to show that a new value changes the width and leaves the height alone.
    const float height = tools.GetTransform().GetSizeDelta().y;

    tools.SetNumberValue(305, true);
    EXPECT_EQ(Shown(tools), (Names{"3", "0", "5", "s1", "s2"}));
    // The cell list is reached through reflection, and its first entry is cast back to a scene
    // object.
    const auto* first =
        dynamic_cast<SceneObject*>(tools.GetType().Get(&tools, "_numbGOArr").value.At(0).AsObject());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetTransform().GetAnchoredPosition(), (Vector2{5, 6}))
        << "placed as the template, until the layout runs";
    EXPECT_EQ(tools.GetTransform().GetSizeDelta(), (Vector2{100, height}));
    EXPECT_EQ(_log.back(), "Log: SetNumberValue: 305");

    tools.SetNumberValue(7, false);
    EXPECT_EQ(Shown(tools), (Names{"7"}));
    EXPECT_EQ(CellObjects(), 1u) << "the old cells are destroyed";

    tools.ClearNumbs();
    EXPECT_EQ(Shown(tools), Names{});
    EXPECT_EQ(CellObjects(), 0u);
}

struct PictureCase {
    size_t pictures;
    double value;
    bool isFloat;
    std::vector<std::string> shown;
};

TEST_F(NumberToolsTest, CharactersWithoutAPictureGetNoCell) {
    // With ten pictures 2.25 loses its point and becomes three cells, 60 wide: a missing picture
    // leaves no gap. In -0.5 the zero before the point keeps its cell.
    const PictureCase cases[] = {
        {11, 2.25, true, {"2", ".", "2", "5"}}, {10, 2.25, true, {"2", "2", "5"}},
        {12, -42, false, {"-", "4", "2"}},      {11, -42, false, {"4", "2"}},
        {12, -0.5, true, {"-", "0", ".", "5"}},
    };
    for (const PictureCase& c : cases) {
        // Each case builds a new display, and _template then points to the newest one, which is
        // the parent Shown compares against.
        NumberTools& tools = MakeDisplay(c.pictures);
        Step();
        if (c.isFloat) {
            tools.SetNumberValueFloat(static_cast<float>(c.value), false);
        } else {
            tools.SetNumberValue(static_cast<int64_t>(c.value), false);
        }
        EXPECT_EQ(Shown(tools), c.shown) << c.value << " with " << c.pictures << " pictures";
        EXPECT_EQ(tools.GetTransform().GetSizeDelta().x, 20.0f * static_cast<float>(c.shown.size()));
    }
}

TEST_F(NumberToolsTest, ScriptsSetValuesAndSpacingByName) {
    NumberTools& tools = MakeDisplay(10);
    Step();
    // The whole number is passed as a 64-bit value, like the parameter of SetNumberValue.
    Value args[] = {Value(int64_t{46}), Value(false)};
    ASSERT_TRUE(tools.GetType().Invoke(&tools, "SetNumberValue", args).Ok());
    EXPECT_EQ(Shown(tools), (Names{"4", "6"}));

    Value spacing(8);
    ASSERT_TRUE(tools.GetType().Invoke(&tools, "SetCharSpacing", {&spacing, 1}).Ok());
    // The spacing ends up on the layout group beside the component, which places the cells.
    EXPECT_EQ(tools.GetSceneObject().GetComponent<HorizontalLayoutGroup>()->GetSpacing(), 8);
}

}  // namespace
}  // namespace cs::test
