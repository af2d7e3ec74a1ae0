/*
 * Small value types for vectors, colours and rectangles with per-component arithmetic, plus a
 * colour-to-byte conversion and linear interpolation.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cs {

struct Vector2 {
    float x = 0, y = 0;
    friend Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vector2 operator*(Vector2 a, float s) { return {a.x * s, a.y * s}; }
    // Multiplies per component, not as a dot product: (2, 3) * (4, 5) is (8, 15).
    friend Vector2 operator*(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    friend bool operator==(Vector2, Vector2) = default;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    friend Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend bool operator==(Vector3, Vector3) = default;
};

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(Color, Color) = default;
};

// A colour channel (0..1, clamped; NaN counts as 0) as a byte, rounded.
inline uint8_t ChannelByte(float channel) {
    // The negated test also catches NaN, whose comparisons are all false and whose cast to an
    // integer would be undefined.
    if (!(channel > 0)) return 0;
    // Adding 0.5 before truncation rounds: 0.5 gives 128, and 1 gives 255.
    return static_cast<uint8_t>(std::min(channel, 1.0f) * 255.0f + 0.5f);
}

// An axis-aligned rectangle: position is the lower-left corner.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    // All four edges count as inside, so rectangles that touch both contain their shared edge.
    bool Contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height; }
    friend bool operator==(Rect, Rect) = default;
};

// t is not clamped: Lerp(10, 20, 1.5) gives 25.
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }
inline Vector2 Lerp(Vector2 a, Vector2 b, Vector2 t) { return {Lerp(a.x, b.x, t.x), Lerp(a.y, b.y, t.y)}; }

}  // namespace cs
