/*
 * Turns a JSON list of timed input events into calls on PointerInput. Load reads a size-limited
 * file and passes its bytes to Parse, which checks each entry with ReadEvent and sorts the events
 * by frame. Feed then walks that list with a cursor, so it expects frame numbers that do not go
 * backwards. ScreenPoint works out positions only at that moment, because an event may name an
 * object that has to be looked up in the running engine.
 */
#include "engine/ui/InputScript.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/PointerInput.h"

namespace cs {

namespace {
using Json = nlohmann::json;

struct KindName {
    const char* name;
    InputScript::Kind kind;
};
constexpr KindName kKinds[] = {
    {"move", InputScript::Kind::Move},   {"down", InputScript::Kind::Down}, {"up", InputScript::Kind::Up},
    {"click", InputScript::Kind::Click}, {"text", InputScript::Kind::Text}, {"key", InputScript::Kind::Key},
};
struct KeyName {
    const char* name;
    InputScript::Key key;
};
constexpr KeyName kKeys[] = {
    {"backspace", InputScript::Key::Backspace},
    {"return", InputScript::Key::Return},
    {"escape", InputScript::Key::Escape},
    {"backquote", InputScript::Key::BackQuote},
};

// Far beyond any screen, and well inside a float.
constexpr double kMaxCoordinate = 1e6;

bool IsPointerKind(InputScript::Kind kind) {
    return kind != InputScript::Kind::Text && kind != InputScript::Kind::Key;
}

// One event of the list; an empty string when it is sound, else what is wrong with it.
std::string ReadEvent(const Json& j, InputScript::Event& e) {
    if (!j.is_object()) return "not an object";
    if (!j.contains("frame") || !j["frame"].is_number_integer()) return "\"frame\" must be an integer";
    const Json& frame = j["frame"];
    // The JSON library holds negative and non-negative integers in different types, so the range
    // is tested in the number's own type before the conversion to int64_t below. A frame of 0 or
    // -3 fails the lower bound, and one too big for int64_t fails the upper.
    const bool inRange = frame.is_number_unsigned()
                             ? frame.get<uint64_t>() >= 1 &&
                                   frame.get<uint64_t>() <= static_cast<uint64_t>(InputScript::kMaxFrame)
                             : frame.get<int64_t>() >= 1 && frame.get<int64_t>() <= InputScript::kMaxFrame;
    if (!inRange) return fmt::format("\"frame\" must be 1 to {}", InputScript::kMaxFrame);
    e.frame = frame.get<int64_t>();
    if (!j.contains("type") || !j["type"].is_string()) return "\"type\" must be a string";
    const std::string type = j["type"].get<std::string>();
    const auto kind =
        std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindName& k) { return type == k.name; });
    if (kind == std::end(kKinds))
        return fmt::format("unknown \"type\" \"{}\" (move, down, up, click, text, key)", type);
    e.kind = kind->kind;

    std::set<std::string> allowed{"frame", "type"};
    if (IsPointerKind(e.kind)) {
        // Equal flags mean that both forms or neither were given, and either case is refused. An x
        // without a y passes as a point here and is refused by the axis loop below.
        const bool hasPath = j.contains("path"), hasPoint = j.contains("x") || j.contains("y");
        if (hasPath == hasPoint) return "needs either \"x\" and \"y\" or \"path\"";
        if (hasPath) {
            if (!j["path"].is_string() || j["path"].get<std::string>().empty())
                return "\"path\" must be a non-empty string";
            e.path = j["path"].get<std::string>();
            allowed.insert("path");
        } else {
            // The limit is tested in double, before the narrowing to float, and as a negated <= so
            // that a NaN would be refused too.
            for (const char* axis : {"x", "y"})
                if (!j.contains(axis) || !j[axis].is_number() ||
                    !(std::abs(j[axis].get<double>()) <= kMaxCoordinate))
                    return fmt::format("\"{}\" must be a number from -{} to {}", axis, kMaxCoordinate,
                                       kMaxCoordinate);
            e.point = {j["x"].get<float>(), j["y"].get<float>()};
            allowed.insert({"x", "y"});
        }
    } else if (e.kind == InputScript::Kind::Text) {
        if (!j.contains("text") || !j["text"].is_string() || j["text"].get<std::string>().empty())
            return "\"text\" must be a non-empty string";
        e.text = j["text"].get<std::string>();
        allowed.insert("text");
    } else {
        const std::string key = j.contains("key") && j["key"].is_string() ? j["key"].get<std::string>() : "";
        const auto found =
            std::find_if(std::begin(kKeys), std::end(kKeys), [&](const KeyName& k) { return key == k.name; });
        if (found == std::end(kKeys))
            return "\"key\" must be \"backspace\", \"return\", \"escape\" or \"backquote\"";
        e.key = found->key;
        allowed.insert("key");
    }
    // The set holds just the fields that belong to this kind of event, so a misspelt name or a
    // "text" on a click is reported instead of silently ignored.
    for (const auto& [field, value] : j.items())
        if (!allowed.count(field)) return fmt::format("unexpected field \"{}\" for type \"{}\"", field, type);
    return {};
}
}  // namespace

std::optional<InputScript> InputScript::Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open it for reading";
        return std::nullopt;
    }
    std::string bytes;
    // One byte more than the limit is asked for: if it arrives, the file is too large, and the
    // rest need not be read. A shorter file ends the read early, so gcount gives the real length.
    bytes.resize(kMaxFileBytes + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMaxFileBytes) {
        if (error) *error = fmt::format("larger than {} bytes", kMaxFileBytes);
        return std::nullopt;
    }
    return Parse(bytes, error);
}

std::optional<InputScript> InputScript::Parse(std::string_view text, std::string* error) {
    const auto fail = [error](std::string message) -> std::optional<InputScript> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    Json list;
    try {
        list = Json::parse(text);
    } catch (const Json::exception& e) {
        return fail(fmt::format("not valid JSON: {}", e.what()));
    }
    if (!list.is_array()) return fail("expected a JSON list of events");
    if (list.size() > kMaxEvents) return fail(fmt::format("more than {} events", kMaxEvents));
    InputScript script;
    for (size_t i = 0; i < list.size(); ++i) {
        Event e;
        e.index = i;
        if (std::string wrong = ReadEvent(list[i], e); !wrong.empty())
            return fail(fmt::format("event {}: {}", i, wrong));
        script._events.push_back(std::move(e));
    }
    // Feed stops at the first event that is not yet due, so frames must ascend. Stability keeps a
    // press ahead of the release written after it: frames 5, 2, 5 at places 0, 1, 2 become places
    // 1, 0, 2.
    std::stable_sort(script._events.begin(), script._events.end(),
                     [](const Event& a, const Event& b) { return a.frame < b.frame; });
    return script;
}

std::optional<Vector2> InputScript::ScreenPoint(const Event& e) const {
    // Script points count y downwards and the pointer input counts it upwards: on a screen 600
    // pixels high, y = 20 becomes 580.
    if (e.path.empty()) return Vector2{e.point.x, static_cast<float>(Device::ScreenHeight()) - e.point.y};
    const SceneObject* object = Engine::Current().Find(e.path);
    if (!object) return std::nullopt;
    const Transform& t = object->GetTransform();
    const Rect r = t.GetRect();
    const Vector3 centre = t.TransformPoint({r.x + r.width / 2, r.y + r.height / 2, 0});
    return Vector2{centre.x, centre.y};
}

// Events of skipped frames are caught up on the next call, since everything at or before the given
// frame is taken. Paths are looked up here while the input calls only queue, so an event cannot
// find an object that an earlier event of the same call has yet to bring up.
void InputScript::Feed(int64_t frame) {
    PointerInput& input = PointerInput::Instance();
    for (; _next < _events.size() && _events[_next].frame <= frame; ++_next) {
        const Event& e = _events[_next];
        if (!IsPointerKind(e.kind)) {
            // Backspace travels as the text "\b", in order with typed characters; the other keys
            // have calls of their own, with Escape as the last branch.
            if (e.kind == Kind::Text)
                input.TypeText(e.text);
            else if (e.key == Key::Backspace)
                input.TypeText("\b");
            else if (e.key == Key::Return)
                input.Submit();
            else if (e.key == Key::BackQuote)
                input.PressShortcut(ShortcutKey::BackQuote);
            else
                input.Back();
            continue;
        }
        const std::optional<Vector2> p = ScreenPoint(e);
        if (!p) {
            Log::Error(
                fmt::format("input event {} (frame {}): no active object {}", e.index, e.frame, e.path));
            ++_failures;
            // The loop still advances _next, so the event is dropped and not tried again.
            continue;
        }
        switch (e.kind) {
            case Kind::Move:
                input.Move(p->x, p->y);
                break;
            case Kind::Down:
                input.Press(p->x, p->y);
                break;
            case Kind::Up:
                input.Release(p->x, p->y);
                break;
            default:
                input.Press(p->x, p->y);
                input.Release(p->x, p->y);
                break;
        }
    }
}

}  // namespace cs
