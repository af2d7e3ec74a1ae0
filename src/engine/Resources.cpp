/*
 * Turns a plain resource name into a decoded asset and remembers it by file path. Load checks the
 * name, builds the path and looks in the cache before it reads the bytes and passes them to
 * Bundle::DecodeAsset. The decoder gets a callback into Load, so names inside a template take the
 * same route and share the same cache.
 */
#include "engine/Resources.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "engine/Bundle.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"

namespace cs {

namespace {

// Loaded resources by file path; entries of destroyed assets (or of a finished engine) read null.
std::map<std::string, ObjectRef>& Loaded() {
    static std::map<std::string, ObjectRef> loaded;
    return loaded;
}

// Expects the extension with its dot and ignores case, so ".PNG" becomes ".png" and gives Picture.
// Anything not listed falls through to Text.
Bundle::AssetKind KindOfExtension(std::string extension) {
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".png" || extension == ".jpg" || extension == ".jpeg") return Bundle::AssetKind::Picture;
    if (extension == ".wav" || extension == ".ogg") return Bundle::AssetKind::Sound;
    return Bundle::AssetKind::Text;
}

}  // namespace

Object* Resources::Load(std::string_view name) {
    static std::set<std::string> loading;  // guards templates that refer to themselves
    if (!Bundle::IsPlainName(name)) {
        Log::Warning(fmt::format("refused resource name {:?}", name));
        return nullptr;
    }
    const std::string key(name);
    const std::string extension = std::filesystem::path(key).extension().string();
    // "tip" has no extension and reads tip.json, while "a.png" is used as it stands.
    const std::string file = extension.empty() ? key + ".json" : key;
    const std::filesystem::path path = SceneManager::GetPackageDir() / "resources" / file;
    if (auto it = Loaded().find(path.string()); it != Loaded().end() && it->second.Get())
        return it->second.Get();
    const std::string source = "resources/" + file;
    // A path is in the set only while its own decode runs, so finding it here means the callback
    // came back to the same file. The cache cannot catch this, because the asset is stored only
    // after decoding.
    if (loading.count(path.string())) {
        Log::Warning(fmt::format("{}: refers to itself", source));
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        Log::Warning(fmt::format("no resource {:?}: {} cannot be read", key, path.string()));
        return nullptr;
    }
    loading.insert(path.string());
    Object* asset = Bundle::DecodeAsset(
        extension.empty() ? Bundle::AssetKind::Template : KindOfExtension(extension), key, bytes,
        [](const std::string& n) { return Load(n); }, source);
    loading.erase(path.string());
    // Replaces an entry whose object is gone. A failed decode stores nothing, so the next call
    // reads the file again.
    if (asset) Loaded()[path.string()] = asset->Ref();
    return asset;
}

CS_REFLECT(Resources, "Resources", "The package's built-in resources by name") {
    t.StaticMethod("Load", [](std::string name) { return Resources::Load(name); }).Args({"name"});
}

}  // namespace cs
