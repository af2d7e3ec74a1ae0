/*
 * Drives pointer input through the UI fixture and records which callbacks run, and in what order.
 * Callbacks can be single slots on an EventTriggerListener, where assignment replaces, or entries
 * added by EventTriggerEx, which pile up; the last test sets both from Lua. One further test
 * covers ButtonEx, which hands its click to a drop-down lying beneath it. Panels are placed by
 * position and size, so the click coordinates decide which of them is hit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiFixture.h"
#include "scripthost/ScriptDomain.h"
#include "ui/EventTriggerListener.h"

namespace cs::test {
namespace {

using ::testing::ElementsAre;

class PointerListenerTest : public UiTest {};

TEST_F(PointerListenerTest, GetAddsOneListenerAndOnlyTheSetCallbacksRun) {
    SceneObject& target = Panel("Target", 100, 100, 200, 100);
    EventTriggerListener* listener = EventTriggerListener::Get(&target);
    ASSERT_NE(listener, nullptr);
    // A second Get must find the existing listener, because callbacks set through one call have to
    // be there for the next.
    EXPECT_EQ(EventTriggerListener::Get(&target), listener);
    EXPECT_EQ(target.Components().size(), 3u) << "transform, image and one listener";
    EXPECT_EQ(EventTriggerListener::Get(nullptr), nullptr);

    std::vector<std::string> calls;
    listener->onDown = [&](SceneObject* go) { calls.push_back("down " + go->GetName()); };
    input().Press(150, 150);
    Step();
    EXPECT_THAT(calls, ElementsAre("down Target"));
    // Releasing over the object that was pressed completes a click, so this is where a missing
    // onClick must be tolerated. onUp is not set yet either.
    input().Release(150, 150);
    Step();
    EXPECT_THAT(calls, ElementsAre("down Target")) << "no click callback set: the click does nothing";

    // A later assignment replaces the earlier one.
    EventTriggerListener::Get(&target)->onClick = [&](SceneObject*) { calls.push_back("first"); };
    // Both assignments go through a fresh Get, which works only because it returns the same
    // listener.
    EventTriggerListener::Get(&target)->onClick = [&](SceneObject*) { calls.push_back("click"); };
    listener->onUp = [&](SceneObject*) { calls.push_back("up"); };
    Click(150, 150);
    // The first entry is left from the press above. Click adds the other three: onDown is still
    // set, and up comes before click.
    EXPECT_THAT(calls, ElementsAre("down Target", "down Target", "up", "click"));
}

TEST_F(PointerListenerTest, EveryEntryOfAnEventTypeRuns) {
    SceneObject& target = Panel("Target", 100, 100, 200, 100);
    EventTriggerListener* listener = EventTriggerListener::Get(&target);
    std::vector<std::string> calls;
    const int click = static_cast<int>(EventTriggerType::PointerClick);
    EXPECT_TRUE(EventTriggerEx::AddListenerEx(listener, click, [&](const PointerEventData&) { calls.push_back("a"); }));
    EXPECT_TRUE(EventTriggerEx::AddListenerEx(listener, click, [&](const PointerEventData& d) {
        calls.push_back("b at " + std::to_string(static_cast<int>(d.position.x)));
    }));
    // An unknown event type is accepted and stored, so the list below counts three entries, but
    // the click does not run it.
    EXPECT_TRUE(EventTriggerEx::AddListenerEx(listener, 99, [&](const PointerEventData&) { calls.push_back("?"); }));
    EXPECT_FALSE(EventTriggerEx::AddListenerEx(nullptr, click, {}));
    EXPECT_EQ(listener->Triggers().size(), 3u);
    Click(160, 150);
    // Entries of the same type run in the order they were added. The second sees the pointer
    // position, x = 160.
    EXPECT_THAT(calls, ElementsAre("a", "b at 160"));
}

// A pass-through button over a drop-down opens the list; over anything else
// it passes nothing on, and what lies beneath that is no drop-down gets nothing.
TEST_F(PointerListenerTest, APassThroughButtonReachesTheDropDownBeneath) {
    SceneObject& dropObject = Panel("TagDropdown", 100, 100, 300, 60);
    Dropdown& dropdown = dropObject.AddComponent<Dropdown>();
    SceneObject& list = Box("List", 0, -200, 300, 200, &dropObject);
    list.SetActive(false);
    dropdown.SetTemplate(&list);
    int otherClicks = 0;
    SceneObject& other = Panel("Other", 500, 100, 300, 60);
    other.AddComponent<Button>().OnClick().AddListener([&otherClicks] { ++otherClicks; });
    // Cover spans x 100 to 800 and so lies over both the drop-down (100 to 400) and Other (500 to
    // 800). The click at x = 200 is meant for the first and the one at 600 for the second.
    Panel("Cover", 100, 100, 700, 60).AddComponent<ButtonEx>();

    Click(200, 130);
    // If submit and click each toggled the list, it would open and close again within one press,
    // so an open list shows that only one took effect.
    EXPECT_TRUE(dropdown.IsExpanded()) << "submit and click reach it as one press";
    EXPECT_TRUE(list.IsActiveSelf());
    Click(200, 130);
    EXPECT_FALSE(dropdown.IsExpanded()) << "the next click closes it";
    Click(600, 130);
    // Other has a working button of its own, so a count of zero proves that the cover kept the
    // click.
    EXPECT_EQ(otherClicks, 0);
    EXPECT_FALSE(dropdown.IsExpanded());
    EXPECT_EQ(ButtonEx::DropdownUnder({600, 130}), nullptr);
}

TEST_F(PointerListenerTest, ScriptsUseTheListenersByName) {
    ScriptDomain domain(ScriptDomain::Options{});
    SceneObject& target = Panel("Target", 100, 100, 200, 100);
    // LoadChunk returns an error text, which is empty on success. Each turn of the Lua loop has
    // its own i, so the two closures remember 1 and 2.
    ASSERT_EQ(domain.LoadChunk("Test/Listen.lua", R"(
        local E = class('ListenTest.Eval')
        Seen = {}
        function E.Run(go)
            local listener = EventTriggerListener.Get(go)
            listener.onClick = function(g) Seen[#Seen + 1] = "click " .. g.name end
            for i = 1, 2 do
                EventTriggerEx.AddListenerEx(listener, EventTriggerType.PointerClick,
                    function(data) Seen[#Seen + 1] = "entry" .. i .. " " .. data.clickCount end)
            end
            return EventTriggerListener.Get(go) == listener
        end
        function E.Seen() return table.concat(Seen, ", ") end)"),
              "");
    const Value args[] = {Value(static_cast<const Object*>(&target))};
    EXPECT_EQ(domain.Invoke("ListenTest.Eval", "Run", Value(), args), Value(true));
    Click(150, 150);
    // The added entries run before the onClick slot, although the script set onClick first.
    EXPECT_EQ(domain.Invoke("ListenTest.Eval", "Seen", Value(), {}), Value("entry1 1, entry2 1, click Target"));
}

}  // namespace
}  // namespace cs::test
