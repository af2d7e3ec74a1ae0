#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"

namespace cs {

// Timed input for reproducible runs: pointer, key and text events read from a JSON list (format in
// docs/rendering.md), fed by frame to the pointer input as a mouse would feed it. Main thread only.
class InputScript {
public:
    enum class Kind { Move, Down, Up, Click, Text, Key };
    enum class Key { Backspace, Return, Escape, BackQuote };
    struct Event {
        int64_t frame = 1;  // fed just before this frame runs (1: the first)
        Kind kind = Kind::Move;
        Vector2 point;          // screen pixels from the top-left corner, y down
        std::string path;       // when set: the centre of this active object's rectangle instead
        std::string text;       // Text
        Key key = Key::Return;  // Key
        size_t index = 0;       // place in the file, for messages
    };

    static constexpr size_t kMaxFileBytes = size_t{1} << 20;
    static constexpr size_t kMaxEvents = 10000;
    static constexpr int64_t kMaxFrame = int64_t{1} << 40;

    // nullopt with an error text naming the event and field at fault.
    static std::optional<InputScript> Load(const std::string& path, std::string* error);
    static std::optional<InputScript> Parse(std::string_view json, std::string* error);

    // Feeds, in file order, every event due by `frame` that has not been fed. An event whose
    // object is not found (or not active) is not fed: logged as an error and counted.
    void Feed(int64_t frame);
    const std::vector<Event>& Events() const { return _events; }
    size_t Unfed() const { return _events.size() - _next; }
    size_t Failures() const { return _failures; }

private:
    // The event's point in the pointer input's coordinates (lower-left origin), if it has one.
    std::optional<Vector2> ScreenPoint(const Event& e) const;

    std::vector<Event> _events;  // by frame, then file order
    size_t _next = 0;
    size_t _failures = 0;
};

}  // namespace cs
