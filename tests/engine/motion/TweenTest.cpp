/*
 * Checks the easing curves and the tweens that move or scale a transform over time. Step advances
 * the engine by frames of a tenth of a second, so a tween of 1.0 ends on the tenth one and the
 * tests can name exact frames. A tween writes to its transform frame by frame and then fires its
 * OnComplete callback, unless a plain kill or the loss of its object ends it first. Scripts start
 * the same tweens through the type registry and hold an id instead of a pointer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/motion/Tween.h"
#include "support/EngineFixture.h"

namespace cs::test {

using TweenTest = EngineTest;

// Input outside 0..1 is clamped, as the Linear rows at 1.5 and -0.5 show. OutBack is 1 +
// 2.70158u^3 + 1.70158u^2 with u = t - 1, so t = 0.5 gives 1 - 0.3377 + 0.4254 = 1.0877, above its
// end value.
TEST(EaseTest, SpotValues) {
    struct Case {
        Ease ease;
        float t;
        float expected;
    };
    const Case cases[] = {
        {Ease::Linear, 0.25f, 0.25f},   {Ease::Linear, 1.5f, 1.0f},     {Ease::Linear, -0.5f, 0.0f},
        {Ease::InSine, 0.0f, 0.0f},     {Ease::InSine, 0.5f, 0.29289f}, {Ease::InSine, 1.0f, 1.0f},
        {Ease::OutBack, 0.0f, 0.0f},    {Ease::OutBack, 0.5f, 1.0877f}, {Ease::OutBack, 1.0f, 1.0f},
        {Ease::OutBack, 0.2f, 0.7058f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Evaluate(c.ease, c.t), c.expected, 1e-4) << static_cast<int>(c.ease) << " at " << c.t;
}

TEST_F(TweenTest, OutBackScaleOvershootsThenLandsExactlyOnTheLastFrame) {
    Transform& t = engine->CreateObject("card").GetTransform();
    const Vector3 target{1.3f, 0.7f, 2.0f};
    int completions = 0;
    auto tween = Tween::ScaleFromTo(t, {0, 0, 0}, target, 1.0f, Ease::OutBack);
    tween->OnComplete([&] { ++completions; });
    EXPECT_EQ(t.GetLocalScale(), (Vector3{0, 0, 0})) << "a given start applies at once";

    float peak = 0;
    // Nine frames stop one short of the end. The curve is near its top at t = 0.6 with about
    // 1.099, so x reaches about 1.43 and clears the 1.365 asked for below.
    for (int frame = 1; frame <= 9; ++frame) {
        Step();
        peak = std::max(peak, t.GetLocalScale().x);
        ASSERT_TRUE(tween->IsActive()) << "frame " << frame;
    }
    EXPECT_GT(peak, target.x * 1.05f) << "OutBack overshoots the target";
    EXPECT_NE(t.GetLocalScale(), target);
    EXPECT_EQ(completions, 0);

    Step();
    EXPECT_EQ(t.GetLocalScale(), target) << "exactly the target on the frame the duration elapses";
    EXPECT_FALSE(tween->IsActive());
    EXPECT_EQ(completions, 1);
    Step(3);
    EXPECT_EQ(t.GetLocalScale(), target);
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, MoveStartsFromTheCurrentValueAndFollowsItsEase) {
    Transform& t = engine->CreateObject("card").GetTransform();
    t.SetLocalPosition({10, 20, 0});
    auto tween = Tween::MoveTo(t, {110, 20, 0}, 0.4f, Ease::InSine);
    Step(2);
    // Half of the duration gives InSine 0.29289, so x is about 39.29, where a linear move would be
    // at 60.
    EXPECT_NEAR(t.GetLocalPosition().x, 10 + 100 * Evaluate(Ease::InSine, 0.5f), 1e-3);
    Step(2);
    EXPECT_EQ(t.GetLocalPosition(), (Vector3{110, 20, 0}));
}

TEST_F(TweenTest, KillStopsWhereItIsAndKillCompleteJumpsToTheEnd) {
    Transform& a = engine->CreateObject("a").GetTransform();
    Transform& b = engine->CreateObject("b").GetTransform();
    int completions = 0;
    auto stopped = Tween::ScaleTo(a, {3, 3, 3}, 1.0f);
    stopped->OnComplete([&] { ++completions; });
    Step(2);
    stopped->Kill();
    const Vector3 atKill = a.GetLocalScale();
    Step(10);
    EXPECT_EQ(a.GetLocalScale(), atKill);
    EXPECT_FALSE(stopped->IsActive());
    EXPECT_EQ(completions, 0) << "a plain kill does not complete";

    auto finished = Tween::MoveTo(a, {5, 0, 0}, 1.0f);
    finished->OnComplete([&] { ++completions; });
    auto other = Tween::MoveTo(b, {7, 0, 0}, 1.0f);
    Step();
    // The scale tween on a was killed above, so the move is the one left to count.
    EXPECT_EQ(Tween::KillAll(a, true), 1);
    EXPECT_EQ(a.GetLocalPosition(), (Vector3{5, 0, 0}));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(other->IsActive()) << "only the given transform's tweens are killed";
    EXPECT_EQ(Tween::KillAll(a), 0);
}

TEST_F(TweenTest, ATweenOnADestroyedObjectEndsSilently) {
    SceneObject& card = engine->CreateObject("card");
    SceneObject& gone = engine->CreateObject("gone");
    int completions = 0;
    auto deferred = Tween::ScaleTo(card.GetTransform(), {2, 2, 2}, 0.3f);
    auto immediate = Tween::MoveTo(gone.GetTransform(), {2, 2, 2}, 0.3f);
    deferred->OnComplete([&] { ++completions; });
    immediate->OnComplete([&] { ++completions; });
    Step();
    engine->Destroy(&card);
    engine->DestroyImmediate(&gone);
    EXPECT_FALSE(immediate->IsActive());
    // Five more frames run well past the 0.3 s, so a callback that still fired would be counted.
    Step(5);
    EXPECT_FALSE(deferred->IsActive());
    EXPECT_EQ(deferred->Target(), nullptr);
    EXPECT_EQ(completions, 0);
}

TEST_F(TweenTest, OnCompleteCanStartTheNextTween) {
    Transform& t = engine->CreateObject("card").GetTransform();
    std::shared_ptr<Tween> second;
    // The returned pointer is dropped at once, so the tween has to run on without a holder in the
    // test.
    Tween::ScaleTo(t, {2, 2, 2}, 0.2f)->OnComplete([&] { second = Tween::ScaleTo(t, {1, 1, 1}, 0.2f); });
    Step(2);
    ASSERT_TRUE(second && second->IsActive());
    EXPECT_EQ(t.GetLocalScale(), (Vector3{2, 2, 2})) << "the chained tween starts on the next frame";
    Step(2);
    EXPECT_EQ(t.GetLocalScale(), (Vector3{1, 1, 1}));
}

TEST_F(TweenTest, ScriptsUseTweenIds) {
    const TypeInfo* type = TypeRegistry::Instance().Find("Tween");
    ASSERT_NE(type, nullptr);
    SceneObject& card = engine->CreateObject("card");
    int calls = 0;
    Value done = Value::FromFunction([&](std::span<const Value>) {
        ++calls;
        return Value();
    });
    // z is left out and counts as 0, so the scale ends at (2, 2, 0).
    Value target = Value::MakeMap({{"x", Value(2.0)}, {"y", Value(2.0)}});
    // The object itself stands for its transform.
    Value args[] = {Value(&card), target, Value(0.2), Value("OutBack"), done};
    Outcome started = type->Invoke(nullptr, "ScaleTo", args);
    ASSERT_TRUE(started.Ok()) << started.error;
    Value id[] = {started.value};
    EXPECT_EQ(type->Invoke(nullptr, "IsActive", id).value, Value(true));
    Step(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(card.GetTransform().GetLocalScale(), (Vector3{2, 2, 0}));
    EXPECT_EQ(type->Invoke(nullptr, "IsActive", id).value, Value(false));

    // An unknown ease name and a number in place of the object must both give a failed Outcome.
    Value badEase[] = {Value(&card), target, Value(0.2), Value("Bounce")};
    EXPECT_FALSE(type->Invoke(nullptr, "MoveTo", badEase).Ok());
    Value notATransform[] = {Value(1), target, Value(0.2)};
    EXPECT_FALSE(type->Invoke(nullptr, "MoveTo", notATransform).Ok());
}

}  // namespace cs::test
