/*
 * Opens zip archives as content bundles and turns their entries into engine assets on request.
 * Open reads the index, adds the bundle to a process-wide list and hands ownership to the engine.
 * LoadAsset checks the name, reuses an object that is still alive, and otherwise runs ReadEntry
 * and DecodeAsset, which may call back into LoadAsset for assets that a template names. Unload
 * closes the archive before it asks the engine to destroy the bundle, so a later load only warns
 * and returns null.
 */
#include "engine/Bundle.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

#include "engine/Assets.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Picture.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/SoundClip.h"

namespace cs {

namespace {

constexpr const char* kIndexEntry = "bundle.json";
// Entries are read whole into memory; a larger one is refused rather than trusted.
constexpr size_t kMaxEntryBytes = size_t{256} << 20;

// The PNG text chunk that gives a picture its nine-slice border.
constexpr std::string_view kBorderKeyword = "cardsalon-border";
constexpr size_t kMaxBorderText = 200;

// Sets the asset's border from its PNG's "cardsalon-border" text, "left=L bottom=B right=R top=T"
// (pixels; any order, each key at most once, a missing one is 0). A text that does not parse, or
// borders that meet or cross inside the picture, leave no border and are warned about.
void ReadBorder(PictureAsset& asset, std::span<const uint8_t> bytes, const std::string& source) {
    const std::optional<std::string> text = Picture::PngText(bytes, kBorderKeyword);
    // A picture without this text is an ordinary one, so nothing is logged.
    if (!text) return;
    // Four items fit in far less; a longer text is not quoted into the log.
    if (text->size() > kMaxBorderText) {
        Log::Warning(fmt::format("{}: {} of {} bytes, longer than {}; drawn without a border", source,
                                 kBorderKeyword, text->size(), kMaxBorderText));
        return;
    }
    int border[4] = {0, 0, 0, 0};  // left, bottom, right, top
    bool seen[4] = {false, false, false, false};
    static constexpr std::string_view kKeys[4] = {"left", "bottom", "right", "top"};
    // Every refusal below leaves before the asset's border fields are written, so a text that is
    // partly valid never sets a partial border.
    const auto refuse = [&](const std::string& why) {
        Log::Warning(fmt::format("{}: {} {:?}: {}; drawn without a border", source, kBorderKeyword, *text, why));
    };
    std::string_view rest = *text;
    while (true) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (rest.empty()) break;
        // For "left=12 top=8" the first item is "left=12", with key "left" and digits "12". The
        // last item has no space after it, so find returns npos and substr takes all that is left.
        const std::string_view item = rest.substr(0, rest.find(' '));
        rest.remove_prefix(item.size());
        const size_t equals = item.find('=');
        const std::string_view key = item.substr(0, equals);
        const auto known = std::find(std::begin(kKeys), std::end(kKeys), key);
        // Without an equals sign the key is the whole item. This check must come before equals + 1
        // is used below, since npos + 1 wraps to 0.
        if (equals == std::string_view::npos || known == std::end(kKeys))
            return refuse(fmt::format("{:?} is not left=, bottom=, right= or top=", item));
        const size_t k = static_cast<size_t>(known - std::begin(kKeys));
        if (seen[k]) return refuse(fmt::format("{} given twice", key));
        const std::string_view digits = item.substr(equals + 1);
        // Five digits cap a value at 99999, so neither the accumulation below nor the sum of two
        // borders can overflow an int.
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return refuse(fmt::format("{} is not a number of pixels", key));
        seen[k] = true;
        for (const char c : digits) border[k] = border[k] * 10 + (c - '0');
    }
    // At least one pixel must remain between opposite borders: at a width of 100, left=40 right=59
    // passes and leaves one column, while left=40 right=60 is refused. A picture's borders are
    // accepted or refused together.
    if (border[0] + border[2] >= asset.Width() || border[1] + border[3] >= asset.Height())
        return refuse(fmt::format("no middle is left of the {} x {} picture", asset.Width(), asset.Height()));
    asset.borderLeft = border[0];
    asset.borderBottom = border[1];
    asset.borderRight = border[2];
    asset.borderTop = border[3];
}

// The pointers do not own the bundles. The destructor calls Close, which removes the entry, so the
// list holds no bundle that is already gone.
std::vector<Bundle*>& OpenBundles() {
    static std::vector<Bundle*> bundles;
    return bundles;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the percent sign: "%41" has them and gives "A", while "a%4"
        // ends too early and fails the whole text.
        if (i + 2 >= text.size()) return std::nullopt;
        const std::string hex(text.substr(i + 1, 2));
        // Both digits are checked first because stoi would throw on "zz" and would quietly accept
        // "4g" as 4 or "+1" as 1.
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 2;
    }
    return out;
}

}  // namespace

Bundle::~Bundle() {
    Close();
}

Bundle* Bundle::Open(std::string_view pathOrAddress, uint32_t version, std::string* error, bool* unreadable) {
    // Stays true until the index has been read, so a caller can tell a file that cannot be used
    // from the later refusal of a name that is already open.
    if (unreadable) *unreadable = true;
    auto fail = [&](std::string text) -> Bundle* {
        if (error) *error = std::move(text);
        return nullptr;
    };
    const std::optional<std::string> path = FilePathOf(pathOrAddress);
    if (!path) return fail(fmt::format("{:?} is neither a path nor a file:/// address", pathOrAddress));
    int code = 0;
    zip* archive = zip_open(path->c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, code);
        std::string text = fmt::format("cannot open bundle {}: {}", *path, zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        return fail(std::move(text));
    }
    // From here the unique_ptr owns the archive as well: a failing return runs the destructor,
    // whose Close discards the zip handle.
    std::unique_ptr<Bundle> bundle(new Bundle());
    bundle->_zip = archive;
    bundle->_version = version;
    std::string indexError;
    if (!bundle->ReadIndex(&indexError)) return fail(fmt::format("bundle {}: {}", *path, indexError));
    if (unreadable) *unreadable = false;
    // The name comes from the index, not from the path, so a clash can only be found once the
    // index has been read.
    if (FindByName(bundle->GetName()))
        return fail(fmt::format("bundle {}: a bundle named {:?} is already open", *path, bundle->GetName()));
    // Listed before the move below, after which bundle.get() would be null. The object itself does
    // not move, so the raw pointer stays good.
    OpenBundles().push_back(bundle.get());
    return static_cast<Bundle*>(&Engine::Current().AdoptAsset(std::move(bundle)));
}

bool Bundle::ReadIndex(std::string* error) {
    std::optional<Bytes> bytes = ReadEntry(kIndexEntry, error);
    if (!bytes) return false;
    // The callback lets the parser ask whether an entry exists in this archive. Name, scenes and
    // assets are taken over only after the whole index has parsed.
    std::optional<BundleIndex> index = BundleIndex::Parse(
        *bytes, [this](const std::string& entry) { return HasEntry(entry); }, error);
    if (!index) return false;
    SetName(index->name);
    _scenes = std::move(index->scenes);
    _assets = std::move(index->assets);
    return true;
}

bool Bundle::HasEntry(const std::string& entry) const {
    return zip_name_locate(_zip, entry.c_str(), 0) >= 0;
}

// Reads one entry whole into memory. The error pointer must not be null, as the failure paths
// write through it unchecked.
std::optional<Bytes> Bundle::ReadEntry(const std::string& entry, std::string* error) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(_zip, entry.c_str(), 0, &stat) != 0)
        return *error = fmt::format("no entry {}", entry), std::nullopt;
    // Refuses by the declared size before anything is inflated, provided the archive states one.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kMaxEntryBytes)
        return *error = fmt::format("entry {} is larger than {} bytes", entry, kMaxEntryBytes), std::nullopt;
    zip_file_t* file = zip_fopen(_zip, entry.c_str(), 0);
    if (!file) return *error = fmt::format("entry {}: {}", entry, zip_strerror(_zip)), std::nullopt;
    Bytes out;
    uint8_t buffer[1 << 16];
    zip_int64_t n = 0;
    // The stored size may lie: the cap holds for what is really inflated.
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0 &&
           out.size() + static_cast<size_t>(n) <= kMaxEntryBytes)
        out.insert(out.end(), buffer, buffer + n);
    // The last count tells how the loop ended: 0 is the end of the entry, a negative value a read
    // error, and a positive value a block that would have passed the cap and was not added.
    if (n < 0) *error = fmt::format("entry {}: {}", entry, zip_file_strerror(file));
    if (n > 0) *error = fmt::format("entry {} is larger than {} bytes", entry, kMaxEntryBytes);
    zip_fclose(file);
    if (n != 0) return std::nullopt;
    return out;
}

void Bundle::Close() {
    // A null _zip marks a closed bundle, so closing again, as the destructor does after Unload,
    // has no effect.
    if (!_zip) return;
    // The archive was opened read-only, so it is discarded: there are no changes to write back.
    zip_discard(_zip);
    _zip = nullptr;
    std::erase(OpenBundles(), this);
}

std::vector<std::string> Bundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    for (const auto& [name, kind] : _assets) names.push_back(name);
    return names;
}

Object* Bundle::LoadAsset(std::string_view name) {
    if (!IsPlainName(name)) {
        Log::Warning(fmt::format("bundle {}: refused asset name {:?}", GetName(), name));
        return nullptr;
    }
    if (!_zip) {
        Log::Warning(fmt::format("bundle {} is unloaded; cannot load {}", GetName(), name));
        return nullptr;
    }
    auto kind = _assets.find(name);
    if (kind == _assets.end()) {
        Log::Warning(fmt::format("bundle {} has no asset {:?}", GetName(), name));
        return nullptr;
    }
    // An asset may have been destroyed since it was loaded. Its reference then gives null, and the
    // asset is decoded afresh and the reference replaced.
    if (auto it = _loaded.find(name); it != _loaded.end() && it->second.Get()) return it->second.Get();
    const std::string key(name);
    const std::string source = fmt::format("bundle {}: {}", GetName(), key);
    // _loading holds the names being decoded further up this call chain. If template A names B and
    // B names A, the second request for A stops here with null instead of recursing without end.
    if (_loading.count(key)) {
        Log::Warning(fmt::format("{}: refers to itself", source));
        return nullptr;
    }
    std::string error;
    std::optional<Bytes> bytes = ReadEntry(BundleIndex::AssetEntry(key), &error);
    if (!bytes) {
        Log::Warning(fmt::format("{}: {}", source, error));
        return nullptr;
    }
    _loading.insert(key);
    // Resolving a template's references can add to _loaded and _loading, but not to _assets, so
    // the kind iterator stays valid throughout.
    Object* asset = DecodeAsset(
        kind->second, key, *bytes, [this](const std::string& n) { return LoadAsset(n); }, source);
    // Removed after a failed decode too, so a later request tries again rather than being reported
    // as a self-reference.
    _loading.erase(key);
    if (asset) _loaded[key] = asset->Ref();
    return asset;
}

std::vector<std::string> Bundle::GetAllScenePaths() const {
    std::vector<std::string> paths;
    for (const std::string& scene : _scenes) paths.push_back(BundleIndex::SceneEntry(scene));
    return paths;
}

bool Bundle::HasScene(std::string_view name) const {
    return std::find(_scenes.begin(), _scenes.end(), name) != _scenes.end();
}

std::optional<std::string> Bundle::ReadScene(std::string_view name, std::string* error) {
    // This default message serves both a closed bundle and an unknown scene; ReadEntry overwrites
    // it when the entry itself cannot be read.
    std::string problem = fmt::format("bundle {} has no scene {:?}", GetName(), name);
    std::optional<Bytes> bytes;
    if (_zip && HasScene(name)) bytes = ReadEntry(BundleIndex::SceneEntry(name), &problem);
    if (!bytes) {
        if (error) *error = std::move(problem);
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

void Bundle::Unload(bool unloadAllLoadedObjects) {
    if (!_zip) return;
    // Closing first makes a repeated Unload return at the check above, so destruction is requested
    // once. It also frees the name, so a bundle with the same name can be opened before this
    // object is gone.
    Close();
    Engine& engine = Engine::Current();
    // Covers only the assets recorded in _loaded, which are those that LoadAsset decoded for this
    // bundle.
    if (unloadAllLoadedObjects)
        for (auto& [name, ref] : _loaded) engine.DestroyImmediate(ref.Get());
    _loaded.clear();
    engine.Destroy(this);
}

std::vector<Bundle*> Bundle::GetAllOpen() {
    // Returns a copy, so a caller may unload bundles while walking the result.
    return OpenBundles();
}

Bundle* Bundle::FindByName(std::string_view name) {
    for (Bundle* b : OpenBundles())
        if (b->GetName() == name) return b;
    return nullptr;
}

Bundle* Bundle::FindWithScene(std::string_view sceneName) {
    for (Bundle* b : OpenBundles())
        if (b->HasScene(sceneName)) return b;
    return nullptr;
}

// Accepts names that cannot lead out of a folder. The explicit length 4 keeps the NUL in the set
// of refused characters; without it the view would end at the colon. "a.b" passes, while "a..b"
// and "a/b" do not.
bool Bundle::IsPlainName(std::string_view name) {
    return !name.empty() && name != "." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

std::optional<std::string> Bundle::FilePathOf(std::string_view pathOrAddress) {
    constexpr std::string_view kFile = "file://";
    std::optional<std::string> path(pathOrAddress);
    if (pathOrAddress.size() >= kFile.size() &&
        std::equal(kFile.begin(), kFile.end(), pathOrAddress.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
        const std::string_view rest = pathOrAddress.substr(kFile.size());
        if (rest.empty() || rest.front() != '/') return std::nullopt;  // file://host/... is not local
        path = PercentDecode(rest);
    } else if (pathOrAddress.find("://") != std::string_view::npos) {
        return std::nullopt;
    }
    // A NUL would end the path early and name another file.
    if (!path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

// Makes an engine asset from raw bytes. Sounds and templates that fail give null after a warning;
// a picture always gives an asset, so callers must not take a non-null result as proof that it
// decoded.
Object* Bundle::DecodeAsset(AssetKind kind, const std::string& name, std::span<const uint8_t> bytes,
                            const ObjectTreeReader::AssetResolver& resolve, const std::string& source) {
    Engine& engine = Engine::Current();
    std::string error;
    Object* asset = nullptr;
    switch (kind) {
        case AssetKind::Picture: {
            // A picture that does not decode still becomes an asset, without a picture, so
            // images that name it show a placeholder; the warning below says why, once.
            auto& made = engine.CreateAsset<PictureAsset>();
            made.picture = Picture::Decode(bytes, &error);
            made.SetName(name);
            if (!made.picture)
                Log::Warning(fmt::format("{}: {}", source, error));
            else
                ReadBorder(made, bytes, source);
            return &made;
        }
        case AssetKind::Sound:
            // The asset is created only once the clip has decoded, so a failure leaves no empty
            // sound in the engine.
            if (auto clip = SoundClip::Decode(bytes, name, &error)) {
                auto& made = engine.CreateAsset<SoundAsset>();
                made.clip = std::move(clip);
                asset = &made;
            }
            break;
        case AssetKind::Text: {
            auto& made = engine.CreateAsset<TextAsset>();
            made.text.assign(bytes.begin(), bytes.end());
            asset = &made;
            break;
        }
        case AssetKind::Template: {
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            ObjectTreeReader::Result read = ObjectTreeReader::Read(text, {source, resolve, false});
            if (!read.Ok()) {
                // The reader was given the source and its error is logged as it stands, while a
                // wrong number of roots leaves the switch for the shared warning below.
                Log::Warning(read.error);
                return nullptr;
            }
            if (read.roots.size() != 1) {
                error = fmt::format("a template holds one root object, not {}", read.roots.size());
                break;
            }
            asset = &engine.AdoptAsset(std::move(read.roots.front()));
            break;
        }
    }
    if (!asset) {
        Log::Warning(fmt::format("{}: {}", source, error));
        return nullptr;
    }
    // Applied to templates as well, so the root object carries the asset's name from the index
    // whatever its own text called it.
    asset->SetName(name);
    return asset;
}

CS_REFLECT(Bundle, "Bundle", "An opened content bundle: its scenes and assets by name") {
    t.Base<Object>();
    t.Property("version", &Bundle::GetVersion);
    t.Property("isOpen", &Bundle::IsOpen).Doc("False once unloaded");
    t.Property("isSceneBundle", &Bundle::IsSceneBundle);
    t.Method("GetAllAssetNames", &Bundle::GetAllAssetNames).Doc("Asset names in the index, sorted");
    t.Method("GetAllScenePaths", &Bundle::GetAllScenePaths)
        .Doc("\"scenes/<Name>.json\" for each scene, in index order");
    t.Method("Contains", [](Bundle& b, std::string name) { return b.Contains(name); }).Args({"name"});
    // LoadAsset takes a view, so the lambda's own string keeps the characters alive for the length
    // of the call.
    t.Method("LoadAsset", [](Bundle& b, std::string name) { return b.LoadAsset(name); }).Args({"name"});
    t.Method("Unload", &Bundle::Unload)
        .Doc(
            "Closes the bundle and removes it from the registry; the bundle object goes at the end of the "
            "frame. With `unloadAllLoadedObjects` the assets it loaded are destroyed at once (their handles "
            "read nil); without, they stay in the asset store.");
}

}  // namespace cs
