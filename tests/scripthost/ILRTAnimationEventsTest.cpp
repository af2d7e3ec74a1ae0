/*
 * Plays a one-second clip frame by frame and checks which callbacks its events reach, with which
 * value and on which frame. A test builds an object with MakeAnimated, adds events through
 * ILRTAnimationEvents::AddEvent or places them in the clip as content, then steps the engine with
 * PlayAttack. Recorder notes the calls, while the fixture gathers log lines that are not plain
 * ones in problems. Both lists are compared whole, so an extra call or warning fails a test just
 * as a lacking one does.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/motion/Animator.h"
#include "scripthost/AnimatorEvent.h"
#include "scripthost/ILRTAnimEventData.h"
#include "scripthost/ILRTAnimationEvents.h"
#include "support/EngineFixture.h"

namespace cs::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Compared as the whole message, so the text has to match the logged warning character for
// character.
constexpr const char* kIndexWarning = "ILRTAnimationEvents -> AddEvent >> animIndex: 该参数取值范围是0~19";

// parameterKey selects the field that carries the value, such as "intParameter" or
// "stringParameter"; the method named by function reads the value of its own kind.
Value Event(double time, const char* function, const char* parameterKey, Value parameter) {
    return Value::MakeMap({{"time", Value(time)}, {"function", Value(function)}, {parameterKey, parameter}});
}

// The length of 1.0 s is what PlayAttack counts on when it steps past the end of the clip.
Value Clip(const char* name, List events = {}) {
    return Value::MakeMap(
        {{"name", Value(name)}, {"length", Value(1.0)}, {"events", Value::MakeList(events)}});
}

// A callback that records what it receives as "<kind> <value>@<frame>".
struct Recorder {
    std::vector<std::string> calls;
    // The returned function holds a pointer to this recorder, so the recorder has to stay in place
    // for as long as events can fire.
    CallablePtr Callback() {
        return Value::FromFunction([this](std::span<const Value> args) {
                   // An int parameter 7 that fires on the second frame is recorded as "int 7@2".
                   calls.push_back(fmt::format("{} {}@{}", args[0].KindName(), args[0].ToString(),
                                               Engine::Current().GetTime().frameCount));
                   return Value();
               })
            .AsCallable();
    }
};

class ILRTAnimationEventsTest : public EngineTest {
protected:
    // Warnings, errors and exceptions all land in problems; only plain log lines are left out.
    ILRTAnimationEventsTest() {
        _listener = Log::AddListener([this](const std::string& message, const std::string&, LogType type) {
            if (type != LogType::Log) problems.push_back(message);
        });
    }
    // The listener writes into problems through this, so it is removed before that vector is
    // destroyed and before the base class takes the engine down.
    ~ILRTAnimationEventsTest() override { Log::RemoveListener(_listener); }

    // An active object whose animator has the clips "idle" and "attack"
    // (1 s each), with `attackEvents` placed in "attack" by the content.
    Animator& MakeAnimated(List attackEvents = {}) {
        SceneObject& o = engine->CreateObject("card");
        // The object stays inactive until _clips is set, so the animator is activated with its
        // clips already in place.
        o.SetActive(false);
        Animator& animator = o.AddComponent<Animator>();
        // The clips go in by field name through reflection, as content would supply them; a
        // refused value shows up in set.error.
        const Outcome set = Animator::StaticType().Set(
            &animator, "_clips", Value::MakeList({Clip("idle"), Clip("attack", std::move(attackEvents))}));
        EXPECT_TRUE(set.Ok()) << set.error;
        o.SetActive(true);
        return animator;
    }
    // Plays "attack" through to its end on frames of 0.1 s.
    void PlayAttack(Animator& animator) {
        ASSERT_TRUE(animator.Play("attack"));
        // Eleven frames of 0.1 s make 1.1 s, one frame more than the clip lasts, so an event near
        // its end is passed as well.
        Step(11);
    }
    static size_t EventCount(Animator& animator) {
        // The sum runs over both clips, so an event that landed in the wrong one would be counted
        // too.
        const Value clips = Animator::StaticType().Get(&animator, "_clips").value;
        size_t count = 0;
        for (const Value& clip : clips.AsList()) count += clip.Get("events").AsList().size();
        return count;
    }
    static void AddEvent(Animator& animator, float time, Value param, CallablePtr act, int index,
                         const char* clip = "attack") {
        ILRTAnimationEvents::AddEvent(&animator.GetSceneObject(), &animator, clip, time, param,
                                      std::move(act), index);
    }

    std::vector<std::string> problems;

private:
    int _listener;
};

TEST_F(ILRTAnimationEventsTest, AnIndexOutsideZeroToNineteenOnlyWarns) {
    // These are the nearest values outside the range, one on each side.
    for (const int index : {20, -1}) {
        SCOPED_TRACE(index);
        problems.clear();
        Animator& animator = MakeAnimated();
        Recorder recorder;
        AddEvent(animator, 0.2f, Value(1), recorder.Callback(), index);
        EXPECT_THAT(problems, ElementsAre(kIndexWarning));
        // The index is checked before anything is stored: not even the component that holds the
        // callbacks has been added.
        EXPECT_EQ(animator.GetSceneObject().GetComponent<ILRTAnimEventData>(), nullptr);
        EXPECT_EQ(EventCount(animator), 0u);
        PlayAttack(animator);
        EXPECT_THAT(recorder.calls, IsEmpty());
    }
}

// The slots share their index: the int event added by a script and a string
// event of the content for slot 3 reach the same callback, each as its kind.
TEST_F(ILRTAnimationEventsTest, EventsOfEveryKindReachTheCallbackOfTheirIndexWithTheirValue) {
    // 0.45 s lies between frame 4 (0.4 s) and frame 5 (0.5 s), so this event fires on frame 5.
    Animator& animator =
        MakeAnimated({Event(0.45, "AnimEventPointString3", "stringParameter", Value("hit"))});
    Recorder three;
    Recorder four;
    AddEvent(animator, 0.2f, Value(7), three.Callback(), 3);
    AddEvent(animator, 0.3f, Value(0.5), four.Callback(), 4);
    // Only "attack" is played, so this event stays silent although it shares its recorder with
    // index 4.
    AddEvent(animator, 0.1f, Value("idle only"), four.Callback(), 5, "idle");
    PlayAttack(animator);
    // Frame n plays the clip up to n x 0.1 s.
    EXPECT_THAT(three.calls, ElementsAre("int 7@2", "string hit@5"));
    EXPECT_THAT(four.calls, ElementsAre("float 0.5@3"));
    EXPECT_THAT(problems, IsEmpty());
}

// Such events would call nothing, and the engine can neither copy nor save
// a clip holding an event without a method name or with a time below 0.
TEST_F(ILRTAnimationEventsTest, AParamOfAnotherKindOrABadTimeAddsNoEventAndStoresNoCallback) {
    struct Case {
        const char* what;
        Value param;
        float time;
        const char* warning;
    };
    const Case cases[] = {
        {"bool param", Value(true), 0.2f,
         "param of kind bool is not an int, float or string; no event added"},
        {"no param", Value(), 0.2f, "param of kind nil is not an int"},
        {"list param", Value::MakeList(), 0.2f, "param of kind list is not an int"},
        {"negative time", Value(2), -0.5f, "time -0.5 is not a clip time; no event added"},
        {"time not a number", Value(2), std::numeric_limits<float>::quiet_NaN(), "is not a clip time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        problems.clear();
        Animator& animator = MakeAnimated();
        Recorder recorder;
        // A valid event goes in first. It creates the ILRTAnimEventData that is dereferenced below
        // and makes 1 the count that the rejected event must not change.
        AddEvent(animator, 0.2f, Value(1), recorder.Callback(), 1);
        AddEvent(animator, c.time, c.param, recorder.Callback(), 2);
        EXPECT_THAT(problems, ElementsAre(HasSubstr(c.warning)));
        EXPECT_EQ(EventCount(animator), 1u);
        // Index 2 stays free, so a rejected call does not block a later valid one for the same
        // index.
        EXPECT_EQ(animator.GetSceneObject().GetComponent<ILRTAnimEventData>()->actionList.count(2), 0u);
        // Copying the object exercises the clips after the rejection; problems still holds one
        // entry afterwards, so the copy logged nothing.
        SceneObject& copy = engine->Instantiate(animator.GetSceneObject(), nullptr);
        EXPECT_EQ(EventCount(*copy.GetComponent<Animator>()), 1u) << "the copy keeps the clips";
        EXPECT_EQ(problems.size(), 1u);
    }
}

TEST_F(ILRTAnimationEventsTest, AnUnknownClipAddsNoEventButKeepsTheCallback) {
    Animator& animator = MakeAnimated();
    Recorder recorder;
    // The clip is looked up after the callback has been stored, which is why index 3 counts as
    // taken from here on.
    AddEvent(animator, 0.2f, Value(1), recorder.Callback(), 3, "missing");
    EXPECT_THAT(problems, ElementsAre(HasSubstr("has no clip missing")));
    EXPECT_EQ(EventCount(animator), 0u);
    // The kept callback holds index 3.
    EXPECT_THROW(AddEvent(animator, 0.2f, Value(1), recorder.Callback(), 3), std::invalid_argument);
    EXPECT_EQ(EventCount(animator), 0u);
}

TEST_F(ILRTAnimationEventsTest, ASecondAddEventForAnIndexThrowsToTheCallerAndAddsNoEvent) {
    Animator& animator = MakeAnimated();
    Recorder first;
    Recorder second;
    AddEvent(animator, 0.2f, Value(1), first.Callback(), 3);
    // As a script calls it, through the registry: the error reaches the caller.
    const TypeInfo& type = *TypeRegistry::Instance().Find("ILRTAnimationEvents");
    // The values stand in the parameter order of AddEvent: object, animator, clip, time, param,
    // callback, index.
    const Value args[] = {
        Value(&animator.GetSceneObject()), Value(&animator), Value("attack"), Value(0.6), Value("again"),
        Value(second.Callback()),          Value(3)};
    EXPECT_THAT(
        [&] { type.Invoke(nullptr, "AddEvent", args); },
        ::testing::ThrowsMessage<std::invalid_argument>(HasSubstr("animIndex 3 already has a callback")));
    // The one event left is the first, at 0.2 s; nothing was placed at 0.6 s before the exception.
    EXPECT_EQ(EventCount(animator), 1u);
    PlayAttack(animator);
    EXPECT_THAT(first.calls, ElementsAre("int 1@2"));
    EXPECT_THAT(second.calls, IsEmpty());
}

// A failing slot is logged by the animator and the frame's other events still fire.
TEST_F(ILRTAnimationEventsTest, ASlotWithoutACallbackFailsAloneAndTheFrameGoesOn) {
    // This event shares its time of 0.2 s with the one added below, so both are due on frame 2,
    // and no callback is stored under index 9.
    Animator& animator = MakeAnimated({Event(0.2, "AnimEventPointInt9", "intParameter", Value(5))});
    Recorder recorder;
    AddEvent(animator, 0.2f, Value(1), recorder.Callback(), 3);
    PlayAttack(animator);
    EXPECT_THAT(problems, ElementsAre(HasSubstr("no callback under animIndex 9")));
    EXPECT_THAT(recorder.calls, ElementsAre("int 1@2"));
}

TEST_F(ILRTAnimationEventsTest, AnimatorEventCallsTheLatestCallbackOfAKeyWithTheKey) {
    Animator& animator = MakeAnimated({Event(0.2, "DoAction", "stringParameter", Value("open"))});
    auto& events = animator.GetSceneObject().AddComponent<AnimatorEvent>();
    Recorder f;
    Recorder g;
    events.RegAction("open", f.Callback());
    PlayAttack(animator);  // the content's clip event calls DoAction("open") by name
    // A key without a callback is passed over silently, as the empty problems at the end confirms.
    events.DoAction("unknown");
    // Registering a key again replaces its callback. The direct call that follows comes after the
    // eleven frames of PlayAttack, hence "@11".
    events.RegAction("open", g.Callback());
    events.DoAction("open");
    // A null callback is accepted for a key; the next DoAction then calls nothing, so g keeps its
    // single entry.
    events.RegAction("open", nullptr);
    events.DoAction("open");
    EXPECT_THAT(f.calls, ElementsAre("string open@2"));
    EXPECT_THAT(g.calls, ElementsAre("string open@11"));
    EXPECT_THAT(problems, IsEmpty());
}

}  // namespace
}  // namespace cs::test
