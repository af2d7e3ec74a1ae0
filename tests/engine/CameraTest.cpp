/*
 * Checks an orthographic camera's conversions between world, viewport and screen points, and which
 * camera counts as the main one. The fixture fixes the screen size, from which the cameras take
 * their aspect, and the tests move, resize, disable and destroy cameras and read the results at
 * once, without stepping a frame.
 */
#include <gtest/gtest.h>

#include "engine/Camera.h"
#include "engine/Device.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "support/EngineFixture.h"

namespace cs::test {

class CameraTest : public EngineTest {
protected:
    CameraTest() { Device::SetScreenSize(1000, 500); }
    // The screen size is static state that outlives the fixture, so it is set back for the tests
    // that follow.
    ~CameraTest() override { Device::SetScreenSize(1280, 720); }

    Camera& MakeCamera(const char* name, Vector3 position, float size) {
        SceneObject& o = engine->CreateObject(name);
        o.GetTransform().SetPosition(position);
        Camera& camera = o.AddComponent<Camera>();
        camera.SetOrthographicSize(size);
        return camera;
    }
};

namespace {
void ExpectNear(Vector3 actual, Vector3 expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-3) << what;
}
}  // namespace

TEST_F(CameraTest, ConvertsBetweenWorldViewportAndScreen) {
    // 2:1 screen, half height 5: the camera sees 20 x 10 world units around (10, 20).
    Camera& camera = MakeCamera("cam", {10, 20, -10}, 5);
    EXPECT_FLOAT_EQ(camera.Aspect(), 2.0f);
    struct Case {
        const char* what;
        Vector3 world;
        Vector3 screen;
    };
    // The view spans x 0 to 20 and y 15 to 25. For the last case x is -10 / 20 * 1000 = -500 and y
    // is (30 - 15) / 10 * 500 = 750: points outside are not clamped. Screen z is the distance from
    // the camera's z of -10.
    const Case cases[] = {
        {"centre", {10, 20, 0}, {500, 250, 10}},
        {"lower-left corner", {0, 15, 0}, {0, 0, 10}},
        {"upper-right corner", {20, 25, 5}, {1000, 500, 15}},
        {"off screen", {-10, 30, -10}, {-500, 750, 0}},
    };
    for (const Case& c : cases) {
        ExpectNear(camera.WorldToScreenPoint(c.world), c.screen, c.what);
        ExpectNear(camera.ScreenToWorldPoint(c.screen), c.world, c.what);
    }
    ExpectNear(camera.ViewportToScreenPoint({0.5f, 0.5f, 3}), {500, 250, 3}, "viewport centre");
    ExpectNear(camera.ViewportToScreenPoint({1, 0, 0}), {1000, 0, 0}, "viewport lower-right");

    camera.SetOrthographicSize(0);
    EXPECT_FLOAT_EQ(camera.GetOrthographicSize(), 5.0f) << "a size of 0 is ignored";
    Device::SetScreenSize(500, 500);
    // On a square screen the view narrows to 10 x 10 units, x 5 to 15, so (15, 25) is now its
    // upper-right corner.
    ExpectNear(camera.WorldToScreenPoint({15, 25, 0}), {500, 500, 10}, "the aspect follows the screen");
}

TEST_F(CameraTest, MainIsTheFirstEnabledCamera) {
    EXPECT_EQ(Camera::Main(), nullptr);
    Camera& first = MakeCamera("first", {}, 5);
    Camera& second = MakeCamera("second", {}, 5);
    EXPECT_EQ(Camera::Main(), &first);
    first.SetEnabled(false);
    EXPECT_EQ(Camera::Main(), &second);
    first.SetEnabled(true);
    // Enabling again puts a camera behind those already enabled, so first does not regain its
    // place.
    EXPECT_EQ(Camera::Main(), &second) << "first enabled of those enabled now";
    engine->DestroyImmediate(&second.GetSceneObject());
    EXPECT_EQ(Camera::Main(), &first);
    EXPECT_EQ(Camera::StaticType().Get(nullptr, "main").value, Value(&first));
}

}  // namespace cs::test
