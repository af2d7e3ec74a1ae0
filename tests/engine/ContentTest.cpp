/*
 * Checks how object trees are read from and written to JSON documents, and how single fields are
 * overridden by text assignments. Most tree tests pass a document to the reader, look at the
 * detached objects it returns, and attach the root to the active scene when they need Awake to
 * run. A probe component records what it saw in Awake, which shows whether fields and references
 * were set in time. Faults in a document end either in an error without objects or in warnings
 * with the good parts kept.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Assets.h"
#include "engine/Component.h"
#include "engine/FieldOverrides.h"
#include "engine/ObjectTreeReader.h"
#include "engine/ObjectTreeWriter.h"
#include "engine/Reflect.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "support/BundleFiles.h"
#include "support/EngineFixture.h"

namespace cs::test {
namespace {

// A field of each kind a tree file carries, and what the component saw when it woke.
class TreeProbe : public Component {
    CS_OBJECT(TreeProbe)
    SceneObject* target = nullptr;
    Handle<Component> buddy;
    Handle<PictureAsset> pic;
    std::vector<SceneObject*> many;
    Vector2 point;
    Color tint;
    std::string label;
    Bytes blob;
    float speed = 0;

    // None of the members from here on is registered below, so neither reader nor writer touches
    // them; Awake alone fills them in.
    int awakes = 0;
    std::string labelAtAwake;
    SceneObject* targetAtAwake = nullptr;
    PictureAsset* picAtAwake = nullptr;
    void Awake() override {
        ++awakes;
        labelAtAwake = label;
        targetAtAwake = target;
        picAtAwake = pic.Get();
    }
};
CS_REFLECT(TreeProbe, "Test.TreeProbe") {
    t.Base<Component>();
    t.Field("target", &TreeProbe::target);
    t.Field("buddy", &TreeProbe::buddy);
    t.Field("pic", &TreeProbe::pic);
    t.Field("many", &TreeProbe::many);
    t.Field("point", &TreeProbe::point);
    t.Field("tint", &TreeProbe::tint);
    t.Field("label", &TreeProbe::label);
    t.Field("blob", &TreeProbe::blob);
    t.Field("speed", &TreeProbe::speed);
}

// Canvas refers to Panel, to Panel's second probe, to an asset and to the inactive Hidden;
// Panel refers back to Canvas.
const std::string kTree = TreeDocument(R"([
  {"name": "Canvas", "components": [
    {"type": "Transform", "fields": {"sizeDelta": {"x": 1280, "y": 720}}},
    {"type": "Test.TreeProbe", "fields": {
      "target": {"$ref": "Canvas/Panel"},
      "buddy": {"$ref": "Canvas/Panel", "component": "Test.TreeProbe", "index": 1},
      "pic": {"$asset": "logo.png"},
      "many": [{"$ref": "Canvas"}, {"$ref": "Canvas/Panel/Hidden"}],
      "point": [3, 4], "tint": {"r": 1, "g": 0.5, "b": 0}, "label": "hello",
      "blob": {"$bytes": "AP8="}, "speed": 2.5}}],
   "children": [
    {"name": "Panel", "components": [
      {"type": "Test.TreeProbe", "enabled": false, "fields": {"target": {"$ref": "Canvas"}, "label": "panel"}},
      {"type": "Test.TreeProbe", "fields": {"label": "second"}}],
     "children": [
      {"name": "Hidden", "active": false, "components": [{"type": "Test.TreeProbe", "fields": {"label": "hidden"}}]}]}]}])");

class ContentTest : public EngineTest {
protected:
    // The base class is built first, so engine exists when logo is created. The asset's name is
    // for its own use; Read finds it by comparing the requested name itself.
    ContentTest() : logo(engine->CreateAsset<PictureAsset>()) { logo.SetName("logo.png"); }

    // The lambda is the reader's way to resolve "$asset" names. It knows logo.png alone and
    // returns null for other names, which the reader reports as unresolved.
    ObjectTreeReader::Result Read(const std::string& json) {
        return ObjectTreeReader::Read(json, {"doc.json", [this](const std::string& name) -> Object* {
                                                 return name == "logo.png" ? &logo : nullptr;
                                             }});
    }

    // Hands ownership of the tree to the active scene. This is the point where the objects wake,
    // so fields can be checked unwoken before it.
    SceneObject& Attach(std::unique_ptr<SceneObject> root) {
        return engine->AddRoot(*engine->GetActiveScene(), std::move(root));
    }

    // Passes borrowed pointers; the result still owns its roots and has to outlive the call.
    static std::string Write(const ObjectTreeReader::Result& result) {
        std::vector<const SceneObject*> roots;
        for (auto& root : result.roots) roots.push_back(root.get());
        return ObjectTreeWriter::Write(roots);
    }

    // Finds the index-th TreeProbe, counting from 0 and passing over components of other types, so
    // it matches the "index" of a "$ref" with a component. Gives null when there are too few.
    static TreeProbe* Probe(const SceneObject* object, size_t index = 0) {
        std::vector<TreeProbe*> probes;
        for (auto& c : object->Components())
            if (auto* p = dynamic_cast<TreeProbe*>(c.get())) probes.push_back(p);
        return index < probes.size() ? probes[index] : nullptr;
    }

    PictureAsset& logo;
};

TEST_F(ContentTest, FieldsAndReferencesAreSetBeforeTheTreeWakes) {
    ObjectTreeReader::Result result = Read(kTree);
    ASSERT_TRUE(result.Ok()) << result.error;
    EXPECT_THAT(result.warnings, ::testing::IsEmpty());
    ASSERT_EQ(result.roots.size(), 1u);
    // Plain pointers into the tree stay valid after the root is moved into the scene below,
    // because moving the unique_ptr does not move the object.
    SceneObject* canvas = result.roots[0].get();
    SceneObject* panel = canvas->Find("Panel");
    SceneObject* hidden = canvas->Find("Panel/Hidden");
    ASSERT_TRUE(panel && hidden);
    EXPECT_EQ(canvas->GetScene(), nullptr) << "the reader builds the tree detached";
    EXPECT_EQ(Probe(canvas)->awakes, 0);

    Attach(std::move(result.roots[0]));
    TreeProbe* top = Probe(canvas);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->awakes, 1);
    EXPECT_EQ(top->labelAtAwake, "hello");
    EXPECT_EQ(top->targetAtAwake, panel) << "references are set before Awake";
    EXPECT_EQ(top->picAtAwake, &logo);
    EXPECT_EQ(top->buddy.Get(), Probe(panel, 1)) << "index 1 names the second probe";
    EXPECT_EQ(top->many, (std::vector<SceneObject*>{canvas, hidden}));
    EXPECT_EQ(top->point, (Vector2{3, 4}));
    // The document gives no alpha, so the default of 1 remains.
    EXPECT_EQ(top->tint, (Color{1, 0.5f, 0, 1}));
    // "AP8=" is base64 for the two bytes 00 ff, a value that text handling would be likely to
    // damage.
    EXPECT_EQ(top->blob, (Bytes{0x00, 0xff}));
    EXPECT_FLOAT_EQ(top->speed, 2.5f);
    EXPECT_EQ(canvas->GetTransform().GetSizeDelta(), (Vector2{1280, 720}));

    EXPECT_EQ(Probe(panel)->target, canvas);
    EXPECT_FALSE(Probe(panel)->IsEnabled());
    EXPECT_EQ(Probe(panel)->awakes, 1) << "a disabled component on an active object still wakes";
    EXPECT_FALSE(hidden->IsActiveSelf());
    EXPECT_EQ(Probe(hidden)->awakes, 0) << "nothing under an inactive object wakes";
    EXPECT_EQ(Probe(hidden)->label, "hidden");
}

TEST_F(ContentTest, WrittenTreesReadBackTheSame) {
    // The first tree stays alive through the test, so a reference that wrongly led into it would
    // differ from the pointers found in the second tree.
    ObjectTreeReader::Result first = Read(kTree);
    const std::string written = Write(first);
    ObjectTreeReader::Result second = Read(written);
    ASSERT_TRUE(second.Ok()) << second.error;
    EXPECT_THAT(second.warnings, ::testing::IsEmpty());
    // Compares two written texts and not the output with kTree, whose spelling, such as a point
    // given as [3, 4], need not be the writer's.
    EXPECT_EQ(Write(second), written) << "a written tree reads back to what was written";

    SceneObject& canvas = Attach(std::move(second.roots[0]));
    SceneObject* panel = canvas.Find("Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(Probe(&canvas)->target, panel) << "references point into the new tree";
    EXPECT_EQ(Probe(&canvas)->buddy.Get(), Probe(panel, 1));
    EXPECT_EQ(Probe(&canvas)->pic.Get(), &logo);
    EXPECT_EQ(Probe(&canvas)->blob, (Bytes{0x00, 0xff}));
    EXPECT_FALSE(Probe(panel)->IsEnabled());
    EXPECT_FALSE(canvas.Find("Panel/Hidden")->IsActiveSelf());
}

TEST_F(ContentTest, WriterNullsWhatItCannotWrite) {
    SceneObject& outside = engine->CreateObject("Outside");
    SceneObject& root = engine->CreateObject("Root");
    TreeProbe& probe = root.AddComponent<TreeProbe>();
    probe.target = &outside;
    probe.speed = std::numeric_limits<float>::infinity();
    // Set up before the write, so it catches the warnings of both writing and reading back.
    LogRecorder warnings(LogType::Warning);

    ObjectTreeReader::Result back = Read(ObjectTreeWriter::Write(root));
    ASSERT_TRUE(back.Ok()) << back.error;
    EXPECT_EQ(warnings.Count("Root: Test.TreeProbe.target"), 1) << "outside the written tree";
    // JSON has no infinity, so the writer warns and puts null, and the reader warns again because
    // null is no float. A null target is a valid empty reference, which is why that field is
    // warned about once.
    EXPECT_EQ(warnings.Count("Root: Test.TreeProbe.speed"), 2) << "written as null, then refused as a float";
    EXPECT_EQ(Probe(back.roots[0].get())->target, nullptr);
}

TEST_F(ContentTest, MalformedDocumentsGiveAnErrorAndNoObjects) {
    // A valid list, so that in the documents using it the format or the version is the only fault.
    const std::string objects = R"("objects": [{"name": "A"}])";
    // In order: JSON that breaks off, a top level that is a list, an unknown format, an unknown
    // version, and "objects" given as a map.
    for (const std::string& doc :
         {std::string("{\"format\": \"cardsalon-tree\""), std::string("[]"),
          R"({"format": "other", "version": 1, )" + objects + "}",
          R"({"format": "cardsalon-tree", "version": 2, )" + objects + "}",
          std::string(R"({"format": "cardsalon-tree", "version": 1, "objects": {}})")}) {
        ObjectTreeReader::Result result = Read(doc);
        EXPECT_FALSE(result.Ok()) << doc;
        EXPECT_THAT(result.error, ::testing::StartsWith("doc.json: ")) << doc;
        EXPECT_THAT(result.roots, ::testing::IsEmpty()) << doc;
    }
}

TEST_F(ContentTest, UnknownTypesFieldsAndReferencesAreWarnedWithTheirPathAndSkipped) {
    LogRecorder logged(LogType::Warning);
    ObjectTreeReader::Result result = Read(TreeDocument(R"([
      {"name": "Canvas", "components": [
        {"type": "Test.Nope"},
        {"type": "Scene"},
        {"type": "Test.TreeProbe", "fields": {"nope": 1, "label": 5, "target": {"$ref": "Canvas/Missing"},
                                              "pic": {"$asset": "missing.png"}, "speed": 3}}],
       "children": [{"name": "Child", "active": "yes"}, 7]}])"));
    ASSERT_TRUE(result.Ok()) << result.error;
    ASSERT_EQ(result.roots.size(), 1u);
    TreeProbe* probe = Probe(result.roots[0].get());
    ASSERT_NE(probe, nullptr);
    EXPECT_FLOAT_EQ(probe->speed, 3) << "the good fields are still set";
    EXPECT_EQ(probe->target, nullptr);
    // The bad "active" value costs the child only that setting; the object is still built. The 7
    // beside it makes no object and is reported under the parent's path.
    EXPECT_NE(result.roots[0]->Find("Child"), nullptr);

    for (const char* expected :
         {"doc.json: Canvas: unknown component type \"Test.Nope\"",
          "doc.json: Canvas: Scene is not a component type",
          "doc.json: Canvas: Test.TreeProbe.nope: no such field",
          "doc.json: Canvas: Test.TreeProbe.label: expected string",
          "doc.json: Canvas: Test.TreeProbe.target: unresolved reference \"Canvas/Missing\"",
          "doc.json: Canvas: Test.TreeProbe.pic: unresolved asset \"missing.png\"",
          "doc.json: Canvas/Child: \"active\" must be true or false",
          "doc.json: Canvas: an object entry must be a JSON object"}) {
        EXPECT_EQ(logged.Count(expected), 1) << expected;
    }
    // The result carries the same warnings as the log, with the same text and in the same order.
    EXPECT_EQ(result.warnings, logged.lines);
}

// Nesting is bounded. Past 512 JSON levels the document is refused before anything recurses over
// it (100000 levels overflowed the stack while the parser copied an object's members); within
// that, objects and values past 128 levels are warned about and skipped, and a "$asset" that is
// no name is warned about by its kind rather than dumped.
TEST_F(ContentTest, DeepNestingIsRefusedOrWarnedAboutWithoutRecursingThroughIt) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto document = [](const std::string& fields, const std::string& children) {
        return TreeDocument(R"([{"name": "Canvas", "components": [{"type": "Test.TreeProbe", "fields": )" +
                            fields + R"(}], "children": [)" + children + "]}]");
    };
    // 513 levels in the value alone already exceed the limit, whatever the document adds around
    // it; 100000 shows that the refusal does not recurse.
    for (int depth : {513, 100000}) {
        const ObjectTreeReader::Result result =
            Read(document(R"({"pic": {"$asset": )" + nested(depth) + R"(}, "label": "x"})", ""));
        EXPECT_EQ(result.error, "doc.json: JSON nested deeper than 512 levels") << depth;
        EXPECT_TRUE(result.roots.empty()) << depth;
    }

    std::string children = R"({"name": "Top"})";
    // Wraps from the inside out. Each object adds two JSON levels, itself and its "children" list,
    // so 200 objects take about 400 levels: under the 512 that refuse the document, yet past the
    // 128 allowed for objects.
    for (int i = 0; i < 200; ++i) children = R"({"name": "N", "children": [)" + children + "]}";
    LogRecorder logged(LogType::Warning);
    ObjectTreeReader::Result result = Read(document(
        R"({"pic": {"$asset": )" + nested(300) + R"(}, "many": )" + nested(200) + R"(, "label": "kept"})",
        children));
    ASSERT_TRUE(result.Ok()) << result.error;
    ASSERT_EQ(result.roots.size(), 1u);
    TreeProbe* probe = Probe(result.roots[0].get());
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->label, "kept");
    EXPECT_EQ(logged.Count("doc.json: Canvas: Test.TreeProbe.pic: unresolved asset (array)"), 1);
    EXPECT_EQ(logged.Count("doc.json: Canvas: Test.TreeProbe.many: value nested deeper than 128 levels"), 1);
    // One warning covers the whole rest of the chain, since nothing below the first skipped object
    // is visited.
    EXPECT_EQ(logged.Count("objects nested deeper than 128 levels are skipped"), 1);
    for (const std::string& line : logged.lines) EXPECT_LT(line.size(), 1000u) << line.substr(0, 200);
}

TEST(FieldOverridesTest, AssignmentsSplitIntoTargetAndJsonValue) {
    struct Case {
        const char* assignment;
        const char* object;
        const char* component;
        const char* field;
        const char* json;
    };
    // The first "=" ends the target, so "a=b" survives as a value. In the target the last "/" ends
    // the object path and the last "." starts the field, which lets a component name such as
    // Test.Gadget hold a dot. A value that parses as JSON is kept as it is; other text, including
    // none, becomes a JSON string.
    const Case cases[] = {
        {"Canvas/Test.Gadget._speed=4", "Canvas", "Test.Gadget", "_speed", "4"},
        {"Canvas/Panel/Button._interactable=false", "Canvas/Panel", "Button", "_interactable", "false"},
        {"A/B.pos={\"x\":1,\"y\":2}", "A", "B", "pos", "{\"x\":1,\"y\":2}"},
        {"A/B.title=Hello world", "A", "B", "title", "\"Hello world\""},
        {"A/B.title=a=b", "A", "B", "title", "\"a=b\""},
        {"A/B.title=", "A", "B", "title", "\"\""},
    };
    FieldOverrides overrides;
    for (const Case& c : cases) {
        // Empties the list so that each case finds its own entry at index 0.
        overrides.Clear();
        ASSERT_TRUE(overrides.Add(c.assignment)) << c.assignment;
        ASSERT_EQ(overrides.Entries().size(), 1u) << c.assignment;
        const FieldOverrides::Entry& e = overrides.Entries()[0];
        EXPECT_EQ(e.objectPath, c.object) << c.assignment;
        EXPECT_EQ(e.component, c.component) << c.assignment;
        EXPECT_EQ(e.field, c.field) << c.assignment;
        EXPECT_EQ(e.valueJson, c.json) << c.assignment;
    }
    overrides.Clear();
    // Each one lacks a part: no object path, an empty object path, an empty component, an empty
    // field, and no "=".
    for (const char* refused : {"Canvas.field=1", "/B.field=1", "A/.field=1", "A/B.=1", "A/B.field"}) {
        std::string error;
        EXPECT_FALSE(overrides.Add(refused, &error)) << refused;
        EXPECT_FALSE(error.empty()) << refused;
    }
    EXPECT_THAT(overrides.Entries(), ::testing::IsEmpty());
}

TEST(FieldOverridesTest, CommandLineAndJsonSources) {
    FieldOverrides overrides;
    const char* args[] = {"app", "--set", "A/B.c=1", "--set=A/B.d=2", "--other", "--set", "A/B.c=3", "--set"};
    // The returned list holds the problems found, here one for the trailing --set. The unrelated
    // --other is passed over without a complaint.
    EXPECT_THAT(overrides.AddFromCommandLine(args), ::testing::SizeIs(1)) << "the last --set has no value";
    ASSERT_EQ(overrides.Entries().size(), 2u);
    // The second value for A/B.c removes the earlier entry and goes to the end, so d moves up to
    // index 0 and c=3 follows it.
    EXPECT_EQ(overrides.Entries()[0].field, "d");
    EXPECT_EQ(overrides.Entries()[1].valueJson, "3") << "a later value for the same target wins";

    EXPECT_TRUE(overrides.AddFromJson(R"({"A/B.e": {"x": 1}, "A/B.f": "text"})"));
    EXPECT_EQ(overrides.Entries().size(), 4u);
    EXPECT_FALSE(overrides.AddFromJson(R"({"A/B.g": 1, "bad": 2})"));
    // All or nothing: the valid A/B.g that stands before the bad target is not kept either.
    EXPECT_EQ(overrides.Entries().size(), 4u) << "a file with a bad target adds nothing";
    EXPECT_FALSE(overrides.AddFromJson("[1]"));
}

}  // namespace
}  // namespace cs::test
