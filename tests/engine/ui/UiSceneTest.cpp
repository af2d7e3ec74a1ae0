/*
 * Loads a scene from JSON text through ObjectTreeReader, spot-checks loaded values and one object
 * reference, then writes the tree with ObjectTreeWriter and reads that output back. The round trip
 * holds when writing the second tree gives the same text as writing the first. Nothing here
 * destroys the first tree before the second is read, so the last check also shows that references
 * resolve inside the tree being read and not in the earlier one with the same paths.
 */
#include <gtest/gtest.h>

#include "engine/ObjectTreeReader.h"
#include "engine/ObjectTreeWriter.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "support/EngineFixture.h"

namespace cs::test {

// One scene file holding every UI component kind, read, written and read again.
constexpr const char* kUiScene = R"({"format": "cardsalon-tree", "version": 1, "objects": [
 {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "CanvasGroup"}], "children": [
  {"name": "Title", "components": [{"type": "Text", "fields": {"_text": "大厅", "_fontSize": 28}}]},
  {"name": "Logo", "components": [{"type": "Image"}, {"type": "Button"}]},
  {"name": "Sound", "components": [{"type": "Image"}, {"type": "Toggle"}, {"type": "ToggleGroup"}]},
  {"name": "Name", "components": [{"type": "Image"}, {"type": "InputField"}]},
  {"name": "Mode", "components": [{"type": "Image"}, {"type": "Dropdown",
     "fields": {"_options": ["经典", "癞子"], "_value": 1}}]},
  {"name": "Volume", "components": [{"type": "Slider", "fields": {"_value": 0.25,
     "_fillRect": {"$ref": "Canvas/Volume/Fill", "component": "Transform"}}}],
   "children": [{"name": "Fill", "components": [{"type": "Image"}]}]},
  {"name": "List", "components": [{"type": "RectMask"}, {"type": "ScrollRect",
     "fields": {"_horizontal": false, "_content": {"$ref": "Canvas/List/Content", "component": "Transform"},
                "_verticalScrollbar": {"$ref": "Canvas/List/Bar", "component": "Scrollbar"}}}],
   "children": [{"name": "Content", "components": [{"type": "HorizontalLayoutGroup"}]},
                {"name": "Bar", "components": [{"type": "Image"}, {"type": "Scrollbar"}]}]}]}]})";

using UiSceneTest = EngineTest;

TEST_F(UiSceneTest, EveryComponentKindLoadsAndRoundTrips) {
    ObjectTreeReader::Options options;
    options.source = "ui";
    ObjectTreeReader::Result first = ObjectTreeReader::Read(kUiScene, options);
    ASSERT_TRUE(first.Ok()) << first.error;
    // Each warning becomes its own non-fatal failure, so one run lists them all instead of
    // stopping at the first.
    for (const auto& w : first.warnings) ADD_FAILURE() << w;
    // Fatal, because the next line dereferences roots[0].
    ASSERT_EQ(first.roots.size(), 1u);
    SceneObject& canvas = *first.roots[0];

    EXPECT_EQ(canvas.Find("Title")->GetComponent<Text>()->GetText(), "大厅");
    // The value is a zero-based index into _options, so 1 is the second entry.
    EXPECT_EQ(canvas.Find("Mode")->GetComponent<Dropdown>()->GetValue(), 1);
    EXPECT_FLOAT_EQ(canvas.Find("Volume")->GetComponent<Slider>()->GetValue(), 0.25f);
    auto* list = canvas.Find("List")->GetComponent<ScrollRect>();
    // References in the text start at the root's name ("Canvas/List/Content"), while Find takes a
    // path below the object it is called on ("List/Content"). Both must lead to the very same
    // Transform, hence the pointer comparison.
    EXPECT_EQ(list->GetContent(), &canvas.Find("List/Content")->GetTransform());

    const std::string written = ObjectTreeWriter::Write(canvas);
    ObjectTreeReader::Result second = ObjectTreeReader::Read(written, options);
    ASSERT_TRUE(second.Ok()) << second.error;
    EXPECT_TRUE(second.warnings.empty());
    // Compared with the writer's first output and not with kUiScene, so the spacing and layout of
    // the hand-written text don't matter.
    EXPECT_EQ(ObjectTreeWriter::Write(*second.roots[0]), written) << "fields round-trip through the file";
    SceneObject& again = *second.roots[0];
    EXPECT_EQ(again.Find("List")->GetComponent<ScrollRect>()->GetContent(), &again.Find("List/Content")->GetTransform())
        << "references point into the new tree";
}

}  // namespace cs::test
