#pragma once

#include <memory>
#include <string>

#include "engine/Object.h"
#include "engine/Value.h"

namespace cs {

// One push notification as the SDK's JSON text gives it.
class PushObject : public Object {
    CS_OBJECT(PushObject)

    // Texts longer than this are refused by Parser.
    static constexpr size_t kMaxJsonBytes = 64 * 1024;

    // "title" and "content" of a JSON object (a missing or non-text one reads
    // empty); nullptr for a text that is not a JSON object or is too long.
    static std::shared_ptr<PushObject> Parser(const std::string& json);
    void SetData(std::string title, std::string content, MapPtr extras);

    std::string title;
    std::string content;
    MapPtr extras;
};

}  // namespace cs
