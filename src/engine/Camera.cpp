/*
 * Maps points between world units, screen pixels and viewport fractions for an orthographic view,
 * and picks the main camera from the list of enabled ones. OnEnable appends to that shared list
 * and OnDisable removes from it, so Main only has to read the front. The conversions read the eye
 * position and the screen size on every call, so a moved object or a resized window takes effect
 * at once.
 */
#include "engine/Camera.h"

#include <algorithm>
#include <vector>

#include "engine/Device.h"
#include "engine/Reflect.h"
#include "engine/Transform.h"

namespace cs {

namespace {
// Enabled cameras in the order they were enabled; each leaves in OnDisable,
// which runs before any component is destroyed.
std::vector<Camera*> gEnabled;
// A size of 0 from a scene file would divide by zero.
constexpr float kMinSize = 1e-6f;
}  // namespace

// Disabling the front camera hands the role to the next in the list; enabling it again puts it at
// the back.
Camera* Camera::Main() {
    return gEnabled.empty() ? nullptr : gEnabled.front();
}

void Camera::SetOrthographicSize(float size) {
    // NaN also fails this test and leaves the old size.
    if (size > 0) _orthographicSize = size;
}

// Device refuses sizes below 1, so the divisor is never 0.
float Camera::Aspect() const {
    return static_cast<float>(Device::ScreenWidth()) / static_cast<float>(Device::ScreenHeight());
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    const Vector3 eye = GetTransform().GetPosition();
    const float halfHeight = std::max(_orthographicSize, kMinSize);
    const float halfWidth = halfHeight * Aspect();
    // With size 5 on 1280x720, halfWidth is about 8.89: a point at the eye lands on (640, 360),
    // one 8.89 to its right on x = 1280.
    return {((world.x - eye.x) / (2 * halfWidth) + 0.5f) * static_cast<float>(Device::ScreenWidth()),
            ((world.y - eye.y) / (2 * halfHeight) + 0.5f) * static_cast<float>(Device::ScreenHeight()),
            world.z - eye.z};
}

// Exact inverse of WorldToScreenPoint, so both must change together: x = 1280 gives (1 - 0.5) * 2
// * 8.89, or 8.89 right of the eye.
Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    const Vector3 eye = GetTransform().GetPosition();
    const float halfHeight = std::max(_orthographicSize, kMinSize);
    const float halfWidth = halfHeight * Aspect();
    return {eye.x + (screen.x / static_cast<float>(Device::ScreenWidth()) - 0.5f) * 2 * halfWidth,
            eye.y + (screen.y / static_cast<float>(Device::ScreenHeight()) - 0.5f) * 2 * halfHeight,
            eye.z + screen.z};
}

Vector3 Camera::ViewportToScreenPoint(Vector3 viewport) const {
    return {viewport.x * static_cast<float>(Device::ScreenWidth()),
            viewport.y * static_cast<float>(Device::ScreenHeight()), viewport.z};
}

void Camera::OnEnable() {
    gEnabled.push_back(this);
}

void Camera::OnDisable() {
    std::erase(gEnabled, this);
}

CS_REFLECT(Camera, "Camera", "An orthographic camera; converts between world, screen and viewport points") {
    t.Base<Component>();
    t.Field("_orthographicSize", &Camera::_orthographicSize);
    t.Field("_backgroundColor", &Camera::_backgroundColor)
        .Doc("The colour the screen is cleared to before the UI draws (the main camera's)");
    t.Property("backgroundColor", &Camera::GetBackgroundColor, &Camera::SetBackgroundColor)
        .Doc("The colour the screen is cleared to before the UI draws (the main camera's)");
    t.StaticProperty("main", [] { return Main(); });
    t.Property("orthographicSize", &Camera::GetOrthographicSize, &Camera::SetOrthographicSize);
    t.Property("aspect", &Camera::Aspect).Doc("Screen width / height");
    t.Method("WorldToScreenPoint", &Camera::WorldToScreenPoint).Args({"world"});
    t.Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint).Args({"screen"});
    t.Method("ViewportToScreenPoint", &Camera::ViewportToScreenPoint).Args({"viewport"});
}

}  // namespace cs
