#pragma once

#include <string_view>

#include "engine/Reflect.h"

namespace cs {

class Object;

// Built-in resources of the package, from <packageDir>/resources/ (SceneManager::GetPackageDir):
// "tip" is the template tip.json; a name with an extension is that file, a picture (.png,
// .jpg, .jpeg), a sound (.wav, .ogg) or else a text. Loaded once into the engine's asset
// store and cached by name; names must be plain (Bundle::IsPlainName). Main thread only.
class Resources {
    CS_STATIC_CLASS(Resources)

    // nullptr, with a warning, when the name is refused or the file is missing or undecodable.
    static Object* Load(std::string_view name);
    template <class T>
    static T* Load(std::string_view name) {
        return dynamic_cast<T*>(Load(name));
    }
};

}  // namespace cs
