/*
 * Turns a notification's JSON text into an object with a title and a content, and registers the
 * type and its members for reflection.
 */
#include "platform/PushObject.h"

#include <nlohmann/json.hpp>

#include "engine/Reflect.h"

namespace cs {

std::shared_ptr<PushObject> PushObject::Parser(const std::string& json) {
    if (json.size() > kMaxJsonBytes) return nullptr;
    // With exceptions switched off, broken JSON comes back as a discarded value. That is not an
    // object either, so the test below refuses it together with arrays, numbers and plain strings.
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    if (!parsed.is_object()) return nullptr;
    auto text = [&](const char* key) {
        auto it = parsed.find(key);
        // The type is tested before the read because get would throw on a number: {"title": 5}
        // gives an empty title.
        return it != parsed.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto push = std::make_shared<PushObject>();
    push->title = text("title");
    push->content = text("content");
    // The extras of the JSON are not read; only SetData or a direct write fills them.
    return push;
}

void PushObject::SetData(std::string title_, std::string content_, MapPtr extras_) {
    title = std::move(title_);
    content = std::move(content_);
    extras = std::move(extras_);
}

CS_REFLECT(PushObject, "PushObject", "One push notification") {
    t.Base<Object>();
    t.StaticMethod("Parser", [](std::string json) { return PushObject::Parser(json); }).Doc("A notification from its JSON text; nil for text that is no JSON object or is too long", {"json"});
    t.Method("SetData", &PushObject::SetData).Doc("Sets the title, content and extras", {"title", "content", "extras"});
    t.Field("title", &PushObject::title).Doc("The notification's title");
    t.Field("content", &PushObject::content).Doc("The notification's text");
    t.Field("extras", &PushObject::extras).Doc("The notification's extra values");
}

}  // namespace cs
