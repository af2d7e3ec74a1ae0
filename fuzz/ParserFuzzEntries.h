#pragma once

// The fuzzed entry points of the content parsers (manifest, .NET resource
// file, bundle index, object tree), shared by the libFuzzer targets and by
// the test that replays their corpora. Each takes the whole input as the
// file's bytes and returns 0 when every invariant held and 1 when one broke;
// a crash, a sanitizer report or an allocation out of proportion to the
// input is a finding too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Assets.h"
#include "engine/Bundle.h"
#include "engine/BundleIndex.h"
#include "engine/Engine.h"
#include "engine/ObjectTreeReader.h"
#include "engine/ObjectTreeWriter.h"
#include "engine/SceneObject.h"
#include "hotfix/VersionManifest.h"
#include "resources/ResourceFile.h"

namespace cs::fuzz {

inline std::string_view TextOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Parse, then Format and Parse again: the names are plain and unique, and
// what was read is written back and read as the same entries.
inline int FuzzVersionManifest(const uint8_t* data, size_t size) {
    const VersionManifest manifest = VersionManifest::Parse(TextOf(data, size));
    std::set<std::string_view> names;
    for (const auto& entry : manifest.Entries())
        if (!Bundle::IsPlainName(entry->fileName) || !names.insert(entry->fileName).second) return 1;
    const VersionManifest again = VersionManifest::Parse(manifest.Format());
    if (!again.Error().empty() || again.Entries().size() != manifest.Entries().size() ||
        again.DontUpdateList() != manifest.DontUpdateList())
        return 1;
    for (size_t i = 0; i < manifest.Entries().size(); ++i) {
        const FileMD5Obj& a = *manifest.Entries()[i];
        const FileMD5Obj& b = *again.Entries()[i];
        if (a.fileName != b.fileName || a.fileMD5 != b.fileMD5 || a.type != b.type ||
            a.version != b.version || a.size != b.size)
            return 1;
    }
    return 0;
}

inline bool SameEntry(const ResourceEntry& a, const ResourceEntry& b) {
    return a.name == b.name && a.kind == b.kind && a.text == b.text && a.bytes == b.bytes && a.i == b.i &&
           a.u == b.u && a.b == b.b &&
           (a.f == b.f || (a.f != a.f && b.f != b.f));  // NaN payloads may differ in sign only
}

// Read; what it returns is sorted by name, no larger than the file, and
// written by ResourceWriter reads back as the same entries.
inline int FuzzResourceFile(const uint8_t* data, size_t size) {
    std::string error;
    const auto entries = ResourceReader::Read(std::span<const uint8_t>(data, size), &error);
    if (!entries) return error.empty() ? 1 : 0;
    size_t held = 0;
    for (size_t i = 0; i < entries->size(); ++i) {
        const ResourceEntry& entry = (*entries)[i];
        if (i > 0 && !((*entries)[i - 1].name < entry.name)) return 1;
        held += entry.name.size() + entry.text.size() + entry.bytes.size();
    }
    // UTF-16 names read as UTF-8 grow by at most half.
    if (held > size + size / 2) return 1;
    ResourceWriter writer;
    for (const ResourceEntry& entry : *entries) writer.AddEntry(entry);
    const auto back = ResourceReader::Read(writer.Generate(), &error);
    return back && back->size() == entries->size() &&
                   std::equal(back->begin(), back->end(), entries->begin(), &SameEntry)
               ? 0
               : 1;
}

// The zip entries the index may name; any other name has no entry.
inline bool FuzzBundleHasEntry(const std::string& entry) {
    static const std::set<std::string, std::less<>> kEntries = {
        "scenes/Start.json", "scenes/Lobby.json", "assets/logo.png", "assets/tip",
        "assets/sfx.wav",    "assets/readme.txt", "bundle.json"};
    return kEntries.count(entry) > 0;
}

// Parse a bundle.json; what it keeps is plain, present in the zip and of a
// known kind, and it fails without a name.
inline int FuzzBundleIndex(const uint8_t* data, size_t size) {
    std::string error;
    const auto index = BundleIndex::Parse(std::span<const uint8_t>(data, size), &FuzzBundleHasEntry, &error);
    if (!index) return error.empty() ? 1 : 0;
    if (index->name.empty()) return 1;
    for (const std::string& scene : index->scenes)
        if (!Bundle::IsPlainName(scene) || !FuzzBundleHasEntry(BundleIndex::SceneEntry(scene))) return 1;
    for (const auto& [name, kind] : index->assets)
        if (!Bundle::IsPlainName(name) || !FuzzBundleHasEntry(BundleIndex::AssetEntry(name))) return 1;
    return 0;
}

// True when no object name holds "/" and no two objects share a path: then
// every "$ref" the writer makes names exactly one object.
inline bool PathsAreUnique(const std::vector<std::unique_ptr<SceneObject>>& roots) {
    std::set<std::string> paths;
    std::vector<const SceneObject*> pending;
    for (const auto& root : roots) pending.push_back(root.get());
    while (!pending.empty()) {
        const SceneObject* object = pending.back();
        pending.pop_back();
        if (object->GetName().find('/') != std::string::npos || !paths.insert(object->GetPath()).second)
            return false;
        for (const auto& child : object->Children()) pending.push_back(child.get());
    }
    return true;
}

inline std::string WriteRoots(const std::vector<std::unique_ptr<SceneObject>>& roots) {
    std::vector<const SceneObject*> pointers;
    for (const auto& root : roots) pointers.push_back(root.get());
    return ObjectTreeWriter::Write(pointers);
}

// Read an object-tree document in Engine::Current(), with "logo.png" (a
// picture) and "readme.txt" (a text) as the assets "$asset" may name. A
// malformed document gives no objects; a read document, written and read
// again, writes the same text (where its paths name one object each).
inline int FuzzObjectTree(const uint8_t* data, size_t size) {
    Engine& engine = Engine::Current();
    auto& picture = engine.CreateAsset<PictureAsset>();
    picture.SetName("logo.png");
    auto& text = engine.CreateAsset<TextAsset>();
    text.SetName("readme.txt");
    ObjectTreeReader::Options options;
    options.source = "fuzz";
    options.resolveAsset = [&](const std::string& name) -> Object* {
        if (name == picture.GetName()) return &picture;
        if (name == text.GetName()) return &text;
        return nullptr;
    };
    int result = 0;
    {
        const ObjectTreeReader::Result read = ObjectTreeReader::Read(TextOf(data, size), options);
        if (!read.Ok() && !read.roots.empty()) result = 1;
        for (const auto& root : read.roots)
            if (root->GetParent() != nullptr) result = 1;
        if (result == 0 && read.Ok() && PathsAreUnique(read.roots)) {
            const std::string written = WriteRoots(read.roots);
            const ObjectTreeReader::Result again = ObjectTreeReader::Read(written, options);
            if (!again.Ok() || WriteRoots(again.roots) != written) result = 1;
        }
    }
    engine.DestroyImmediate(&text);
    engine.DestroyImmediate(&picture);
    return result;
}

}  // namespace cs::fuzz
