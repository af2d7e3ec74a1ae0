/*
 * Drives an animator through fixed frames of 0.1 s and checks which clip events fire, on which
 * frame and with what argument. Clips are plain data set through the reflection registry, and an
 * event names a method that the animator calls on the components of its own object. The sink
 * component writes each call with its frame number to a shared list, which the tests empty between
 * steps. Frame numbers count from the start of a test and run on through it. Curves, show and
 * close clips, triggers and validation of clip data are covered as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/motion/Animator.h"
#include "support/EngineFixture.h"

namespace cs::test {

namespace {

// Shared by all sinks, so calls from several components or copies land in one list in the order
// they happen.
std::vector<std::string> gCalls;

// Records animation event calls as "<name>(<argument>)@<frame>".
class EventSink : public Component {
    CS_OBJECT(EventSink)
    void Hit(int n) { Note("Hit(" + std::to_string(n) + ")"); }
    void Weigh(float f) { Note(fmt::format("Weigh({})", f)); }
    void Say(std::string s) { Note("Say(" + s + ")"); }
    void Shown() { Note("Shown()"); }
    void Closed() { Note("Closed()"); }

private:
    // The frame is read at the moment of the call, so the text proves when the event fired and not
    // only that it did.
    void Note(const std::string& call) {
        gCalls.push_back(fmt::format("{}@{}", call, Engine::Current().GetTime().frameCount));
    }
};
// Clip events find methods by these registered names. A method left out here could not be called
// by an event.
CS_REFLECT(EventSink, "Test.AnimEventSink") {
    t.Base<Component>();
    t.Method("Hit", &EventSink::Hit);
    t.Method("Weigh", &EventSink::Weigh);
    t.Method("Say", &EventSink::Say);
    t.Method("Shown", &EventSink::Shown);
    t.Method("Closed", &EventSink::Closed);
}

class Bystander : public Component {
    CS_OBJECT(Bystander)
};
CS_REFLECT(Bystander, "Test.AnimBystander") {
    t.Base<Component>();
}

class Fader : public Component {
    CS_OBJECT(Fader)
    float alpha = 0;
};
CS_REFLECT(Fader, "Test.AnimFader") {
    t.Base<Component>();
    t.Property(
        "alpha", [](const Fader& f) { return f.alpha; }, [](Fader& f, float a) { f.alpha = a; });
}

// Without a parameter key the event carries no argument, as methods such as Shown need. The key
// also names the kind of argument, so tests can pair it with a wrong value on purpose.
Value Event(double time, const char* function, const char* parameterKey = nullptr, Value parameter = {}) {
    Map m{{"time", Value(time)}, {"function", Value(function)}};
    if (parameterKey) m.emplace(parameterKey, parameter);
    return Value::MakeMap(std::move(m));
}

// Has no trigger argument, so a clip started by a trigger is written out as a map.
Value Clip(const char* name, double length, List events, bool loop = false, List curves = {}) {
    return Value::MakeMap({{"name", Value(name)},
                           {"length", Value(length)},
                           {"loop", Value(loop)},
                           {"events", Value::MakeList(std::move(events))},
                           {"curves", Value::MakeList(std::move(curves))}});
}

}  // namespace

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AnimatorTest : public EngineTest {
protected:
    AnimatorTest() {
        gCalls.clear();
        // Everything above a plain log message counts as a problem, so tests can require that a
        // run was free of warnings and errors.
        _logListener = Log::AddListener([this](const std::string& message, const std::string&, LogType type) {
            if (type != LogType::Log) problems.push_back(message);
        });
    }
    ~AnimatorTest() override { Log::RemoveListener(_logListener); }

    // An inactive object with an animator and an event sink; fields are set
    // through the registry, as a scene file does, before it wakes.
    Animator& MakeAnimated(Map fields) {
        // Returned still inactive, so the caller can add more components before activating it. A
        // field the registry refuses is reported with its error text.
        SceneObject& o = engine->CreateObject("panel");
        o.SetActive(false);
        o.AddComponent<EventSink>();
        Animator& animator = o.AddComponent<Animator>();
        for (auto& [name, value] : fields) {
            Outcome set = Animator::StaticType().Set(&animator, name, value);
            EXPECT_TRUE(set.Ok()) << set.error;
        }
        return animator;
    }
    // Empties the list while returning it, so each expectation covers only the frames since the
    // previous call.
    std::vector<std::string> Take() { return std::exchange(gCalls, {}); }

    std::vector<std::string> problems;

private:
    int _logListener;
};

TEST_F(AnimatorTest, EventsFireOnceOnTheFrameThatCrossesTheirTime) {
    // The events are listed out of time order on purpose, and still have to fire by time.
    Animator& animator = MakeAnimated(
        {{"_clips", Value::MakeList({Clip("attack", 1.0,
                                          {Event(0.5, "Hit", "intParameter", Value(7)),
                                           Event(0.0, "Say", "stringParameter", Value("go")),
                                           Event(0.25, "Weigh", "floatParameter", Value(0.75))})})}});
    SceneObject& o = animator.GetSceneObject();
    o.AddComponent<Bystander>();  // has none of the methods: skipped
    o.AddComponent<EventSink>();  // every component with the method is called
    o.SetActive(true);
    ASSERT_TRUE(animator.Play("attack"));

    Step();
    // Two sinks sit on the object, hence each call appears twice.
    EXPECT_THAT(Take(), ElementsAre("Say(go)@1", "Say(go)@1")) << "t = 0 fires on the first frame";
    Step(3);
    // Frame 3 takes the clip from 0.2 s to 0.3 s and so passes 0.25 s. An event fires on the frame
    // that reaches or crosses its time, not on the nearest one.
    EXPECT_THAT(Take(), ElementsAre("Weigh(0.75)@3", "Weigh(0.75)@3"));
    Step();
    EXPECT_THAT(Take(), ElementsAre("Hit(7)@5", "Hit(7)@5")) << "0.5 s is crossed on frame 5 of 0.1 s frames";
    // Runs well past the end at frame 10, to show that the finished clip neither fires again nor
    // moves on.
    Step(10);
    EXPECT_THAT(Take(), IsEmpty()) << "each event fires once";
    EXPECT_FALSE(animator.IsPlaying());
    EXPECT_DOUBLE_EQ(animator.ClipTime(), 1.0) << "a finished clip holds its end";
    EXPECT_THAT(problems, IsEmpty());
}

TEST_F(AnimatorTest, ALoopingClipFiresItsEventsEveryCycle) {
    Animator& animator = MakeAnimated(
        {{"_clips", Value::MakeList({Clip("idle", 0.4, {Event(0.2, "Shown")}, /*loop=*/true)})}});
    animator.GetSceneObject().SetActive(true);
    animator.Play("idle");
    Step(10);
    // With a cycle of 0.4 s the event falls at 0.2, 0.6 and 1.0 s, which are frames 2, 6 and 10.
    // The clip time then is 1.0 - 2 * 0.4 = 0.2.
    EXPECT_THAT(Take(), ElementsAre("Shown()@2", "Shown()@6", "Shown()@10"));
    EXPECT_TRUE(animator.IsPlaying());
    EXPECT_NEAR(animator.ClipTime(), 0.2, 1e-9);
}

TEST_F(AnimatorTest, TheShowClipPlaysWhenEnabledAndAnimatesACurve) {
    // Each key is a pair of time and value, so alpha rises in a straight line from 0 at 0 s to 1
    // at 0.3 s.
    List curves = {Value::MakeMap({{"component", Value("Test.AnimFader")},
                                   {"property", Value("alpha")},
                                   {"keys", Value::MakeList({Value::MakeList({Value(0), Value(0)}),
                                                             Value::MakeList({Value(0.3), Value(1)})})}})};
    Animator& animator =
        MakeAnimated({{"_clips", Value::MakeList({Clip("show", 0.3, {Event(0.3, "Shown")}, false, curves)})},
                      {"_showClip", Value("show")}});
    Fader& fader = animator.GetSceneObject().AddComponent<Fader>();
    animator.GetSceneObject().SetActive(true);
    EXPECT_EQ(animator.CurrentClip(), "show");

    Step(2);
    // Two frames reach 0.2 s, and 0.2 / 0.3 is two thirds of the way.
    EXPECT_NEAR(fader.alpha, 2.0 / 3, 1e-5);
    EXPECT_THAT(Take(), IsEmpty());
    Step();
    EXPECT_THAT(Take(), ElementsAre("Shown()@3")) << "the end event fires when the clip reaches its length";
    // Compared exactly: at the end of the clip the curve must land on its last key, without a
    // rounding remainder.
    EXPECT_EQ(fader.alpha, 1.0f);

    // The clip restarts from time 0 when the object becomes active again, so its end event needs
    // three more frames and fires on frame 6.
    animator.GetSceneObject().SetActive(false);
    animator.GetSceneObject().SetActive(true);
    Step(3);
    EXPECT_THAT(Take(), ElementsAre("Shown()@6")) << "enabling again plays it again";
    EXPECT_THAT(problems, IsEmpty());
}

TEST_F(AnimatorTest, TheCloseFlagAndTriggersStartClips) {
    Animator& animator = MakeAnimated(
        {{"_clips",
          Value::MakeList(
              {Clip("close", 0.2, {Event(0.2, "Closed")}),
               Value::MakeMap({{"name", Value("hit")},
                               {"length", Value(0.1)},
                               {"trigger", Value("struck")},
                               {"events", Value::MakeList({Event(0, "Hit", "intParameter", Value(1))})}})})},
         {"_closeClip", Value("close")},
         {"_closeFlag", Value("closing")}});
    SceneObject& o = animator.GetSceneObject();
    o.SetActive(true);
    EXPECT_FALSE(animator.IsPlaying()) << "no show clip";

    // Goes through the registry to show that SetBool is also reachable by name with untyped
    // values.
    Value args[] = {Value("closing"), Value(true)};
    ASSERT_TRUE(Animator::StaticType().Invoke(&animator, "SetBool", args).Ok());
    EXPECT_EQ(animator.CurrentClip(), "close");
    Step(2);
    EXPECT_THAT(Take(), ElementsAre("Closed()@2"));
    // The flag is already true, so this is no change from false to true and nothing starts.
    animator.SetBool("closing", true);
    Step(3);
    EXPECT_THAT(Take(), IsEmpty()) << "only turning true starts the close clip";

    // Parameters start again from their defaults when the animator is enabled.
    o.SetActive(false);
    o.SetActive(true);
    // Because the flag fell back to false, setting it again counts as turning true. Five frames
    // have passed, so the 0.2 s clip closes on frame 7.
    EXPECT_FALSE(animator.GetBool("closing"));
    animator.SetBool("closing", true);
    Step(2);
    EXPECT_THAT(Take(), ElementsAre("Closed()@7"));

    animator.SetTrigger("struck");
    Step();
    EXPECT_THAT(Take(), ElementsAre("Hit(1)@8")) << "the trigger starts its clip in the next update";
    Step(2);
    EXPECT_THAT(Take(), IsEmpty()) << "and is used up";
}

TEST_F(AnimatorTest, ClipDataIsCheckedAndSurvivesCopies) {
    SceneObject& o = engine->CreateObject("o");
    Animator& animator = o.AddComponent<Animator>();
    // In order: no length, no name, an event without a function, a negative time, two parameters
    // on one event, text where an integer belongs, and a curve key with a time but no value.
    // Setting the clips must fail for each.
    const Value bad[] = {
        Value::MakeMap({{"name", Value("no-length")}}),
        Value::MakeMap({{"length", Value(1)}}),
        Clip("c", 1, {Value::MakeMap({{"time", Value(0.1)}})}),
        Clip("c", 1, {Event(-1, "Hit")}),
        Clip("c", 1,
             {Value::MakeMap({{"time", Value(0.1)},
                              {"function", Value("Hit")},
                              {"intParameter", Value(1)},
                              {"stringParameter", Value("x")}})}),
        Clip("c", 1, {Event(0.1, "Hit", "intParameter", Value("seven"))}),
        Clip("c", 1, {}, false,
             {Value::MakeMap({{"component", Value("Test.AnimFader")},
                              {"property", Value("alpha")},
                              {"keys", Value::MakeList({Value::MakeList({Value(0)})})}})}),
    };
    for (const Value& clip : bad)
        EXPECT_FALSE(Animator::StaticType().Set(&animator, "_clips", Value::MakeList({clip})).Ok())
            << clip.ToString();

    // The events run backwards in time to show the sorting. Weigh gets the integer 2 for its float
    // parameter, which is accepted.
    const Value good = Value::MakeList(
        {Clip("attack", 1.0,
              {Event(0.5, "Hit", "intParameter", Value(7)), Event(0.2, "Weigh", "floatParameter", Value(2)),
               Event(0.1, "Say", "stringParameter", Value("go"))})});
    ASSERT_TRUE(Animator::StaticType().Set(&animator, "_clips", good).Ok());
    o.AddComponent<EventSink>();
    // Only the copy is told to play. The original shares the scene but stays idle, so each event
    // appears once.
    SceneObject& copy = engine->Instantiate(o);
    ASSERT_TRUE(copy.GetComponent<Animator>()->Play("attack"));
    Step(5);
    EXPECT_THAT(Take(), ElementsAre("Say(go)@1", "Weigh(2)@2", "Hit(7)@5"))
        << "events are sorted by time and keep their parameters through a copy";
}

}  // namespace cs::test
