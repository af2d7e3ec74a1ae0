#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace cs {

// An orthographic camera looking along +z from its object's world position
// (rotation and scale are not used). It shows `2 * orthographicSize` world
// units of height and `aspect` times that of width on the screen. Screen
// points are in pixels from the lower-left corner, y up; viewport points
// run 0..1 over the screen; z is the distance in front of the camera.
class Camera final : public Component {
    CS_OBJECT(Camera)

    // The first camera enabled (of those still enabled), or null.
    static Camera* Main();

    float GetOrthographicSize() const { return _orthographicSize; }
    // Half the visible height in world units; sizes not above 0 are ignored.
    void SetOrthographicSize(float size);
    // Screen width / height.
    float Aspect() const;

    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 ViewportToScreenPoint(Vector3 viewport) const;

    // The colour the screen is cleared to before the UI draws (the main camera's).
    Color GetBackgroundColor() const { return _backgroundColor; }
    void SetBackgroundColor(Color c) { _backgroundColor = c; }

    void OnEnable() override;
    void OnDisable() override;

private:
    float _orthographicSize = 5;
    Color _backgroundColor{0, 0, 0, 1};
};

}  // namespace cs
