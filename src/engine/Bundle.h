#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/BundleIndex.h"
#include "engine/Object.h"
#include "engine/ObjectTreeReader.h"

struct zip;

namespace cs {

// An opened bundle: one zip file with an index ("bundle.json"), scenes and assets (pictures,
// sounds, templates, texts); the layout is in docs/formats-content.md. Bundles live in the
// engine's asset store, so scripts hold them by handle, and in a registry of open bundles
// where the scene loader finds scenes by name. Main thread only.
class Bundle final : public Object {
    CS_OBJECT(Bundle)

    using AssetKind = BundleIndex::AssetKind;

    ~Bundle() override;

    // Opens a bundle file (a path or a file:/// address). nullptr and an error text when it
    // cannot be read, its index is invalid, or a bundle of the same name is open; `unreadable`
    // tells the first two (the file is no bundle) from the last.
    static Bundle* Open(std::string_view pathOrAddress, uint32_t version, std::string* error = nullptr,
                        bool* unreadable = nullptr);

    uint32_t GetVersion() const { return _version; }
    // False once unloaded.
    bool IsOpen() const { return _zip != nullptr; }

    // Asset names in the index, sorted.
    std::vector<std::string> GetAllAssetNames() const;
    bool Contains(std::string_view name) const { return _assets.count(name) > 0; }
    // The asset, decoded once and then cached: a PictureAsset, SoundAsset, TextAsset or a
    // template (a detached SceneObject tree, copied with Engine::Instantiate). nullptr, with a
    // warning, for a name that is not plain ("../x"), not in the index, or does not decode; a
    // picture that does not decode is a PictureAsset without a picture (and a warning).
    Object* LoadAsset(std::string_view name);

    bool IsSceneBundle() const { return !_scenes.empty(); }
    // "scenes/<Name>.json" for each scene, in index order.
    std::vector<std::string> GetAllScenePaths() const;
    bool HasScene(std::string_view name) const;
    // The scene's tree document; nullopt and an error text when it cannot be read.
    std::optional<std::string> ReadScene(std::string_view name, std::string* error = nullptr);

    // Closes the bundle and removes it from the registry; the bundle object goes at the end
    // of the frame. With `unloadAllLoadedObjects` the assets it loaded are destroyed at once
    // (their handles read null); without, they stay in the asset store.
    void Unload(bool unloadAllLoadedObjects);

    static std::vector<Bundle*> GetAllOpen();
    static Bundle* FindByName(std::string_view name);
    // The first open bundle that holds the scene.
    static Bundle* FindWithScene(std::string_view sceneName);

    // A plain asset or scene name: not empty, ".", nor holding "/", "\", "..", ":" or a NUL.
    // Names from outside must be plain before they may name a file or an entry.
    static bool IsPlainName(std::string_view name);
    // The local path a path or a file:/// address names; nullopt for other addresses.
    static std::optional<std::string> FilePathOf(std::string_view pathOrAddress);
    // Decodes an asset into the engine's asset store, named `name`; nullptr with a warning
    // (prefixed by `source`) when the bytes do not decode. `resolve` serves a template's "$asset"s.
    static Object* DecodeAsset(AssetKind kind, const std::string& name, std::span<const uint8_t> bytes,
                               const ObjectTreeReader::AssetResolver& resolve, const std::string& source);

private:
    Bundle() = default;
    bool ReadIndex(std::string* error);
    bool HasEntry(const std::string& entry) const;
    std::optional<Bytes> ReadEntry(const std::string& entry, std::string* error) const;
    void Close();

    zip* _zip = nullptr;
    uint32_t _version = 0;
    std::map<std::string, AssetKind, std::less<>> _assets;
    std::vector<std::string> _scenes;
    std::map<std::string, ObjectRef, std::less<>> _loaded;
    std::set<std::string, std::less<>> _loading;  // guards templates that refer to themselves
};

}  // namespace cs
