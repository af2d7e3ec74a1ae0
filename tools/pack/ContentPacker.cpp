/*
 * Turns the source tree into served files, a manifest and, on request, a package layout, first
 * computing in memory and then writing. Planner checks the folders and builds bundles, code
 * assemblies and config tables into Planned entries, whose order becomes the manifest order. Run
 * scrambles the entries, hashes the resulting bytes, takes a version for each from PackState, then
 * formats and signs the manifest. Writing follows a fixed order: served files, removal of dropped
 * ones, manifest, signature, version state, package. Errors travel as strings, an empty one
 * meaning success.
 */
#include "pack/ContentPacker.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "engine/Bundle.h"
#include "hotfix/FileType.h"
#include "hotfix/ManifestSignature.h"
#include "hotfix/VarekFile.h"
#include "hotfix/VersionManifest.h"
#include "net/SerializerObject.h"
#include "pack/BundleBuilder.h"
#include "pack/CodeProject.h"
#include "pack/ConfigTables.h"
#include "pack/PackSettings.h"
#include "pack/PackState.h"
#include "pack/SourceFiles.h"

namespace cs::pack {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr const char* kLobbyCodeName = "lobbycode";
constexpr const char* kLobbyAssembly = "HotFixProject";
constexpr const char* kResconfName = "resconf";
constexpr const char* kMainPrefabName = "lobbymainprefabs";
constexpr const char* kControlName = "control";
constexpr const char* kManifestName = "version_info";
constexpr const char* kSignatureName = "version_info.sig";
// Appended to the name of each served file, those in kServedPlain included; the manifest and the
// version state use the name without it.
constexpr const char* kServedSuffix = "_xor_varek";

// Bundles the client opens from their cached copies without de-scrambling.
const std::set<std::string> kServedPlain = {"login", "start", "lobbypanelgroup"};

// One file of the content: as the client opens it, and its place in the package.
struct Planned {
    std::string name;
    FileType kind;
    Bytes plain;
    std::string packageName;  // empty: not part of the application package
    // Not always a copy of plain: for code, plain is the built package and this is the bare
    // assembly. Empty when packageName is.
    Bytes packageBytes;
};

// Lobby bundle folders and their kinds, in manifest order.
const std::pair<const char*, FileType> kLobbyBundles[] = {
    {"lang", FileType::MainGame_Config_Lang},
    {"panels", FileType::MainGame_Panel_Res},
    {"prefabs", FileType::MainGame_Prefab_Res},
    {"panelgroups", FileType::PanelGroup_Prefab_Res},
};

// Reads the source tree into planned files, in manifest order.
class Planner {
public:
    // Folders under source that are output, not content (an output folder inside the tree).
    Planner(fs::path source, std::set<fs::path> outputs)
        : _source(std::move(source)), _outputs(std::move(outputs)) {}

    // Each step runs only while error is empty, so the first failure is the one returned, and
    // files is then incomplete. The loop still turns after a failure but does nothing.
    std::string Plan() {
        std::string error = CheckFolders(_source, {"lobby", "config", "subgames"}, false, _outputs);
        if (error.empty())
            error =
                CheckFolders(_source / "lobby", {"code", "lang", "panels", "prefabs", "panelgroups"}, true);
        if (error.empty()) error = PlanLobbyCode();
        if (error.empty()) error = PlanResconf();
        for (const auto& [folder, kind] : kLobbyBundles) {
            if (error.empty()) error = PlanLobbyBundles(folder, kind);
        }
        if (error.empty()) error = PlanSubGames();
        return error;
    }

    std::vector<Planned> files;

private:
    // Only the known folders may be in `folder`; files too unless onlyFolders.
    // Folders in `skipped` (the packer's own output) are not looked at.
    static std::string CheckFolders(const fs::path& folder, const std::set<std::string>& known,
                                    bool onlyFolders, const std::set<fs::path>& skipped = {}) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) return folder.string() + ": no such folder";
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // Compared in canonical form, as Run stores the outputs, so a relative path or one
            // through a symbolic link still matches.
            if (skipped.count(fs::weakly_canonical(it->path(), ec))) continue;
            // A folder has to be in known; anything else is refused only with onlyFolders. A known
            // folder that is missing is not reported here.
            if (it->is_directory(ec) ? !known.count(name) : onlyFolders)
                return fmt::format("{}: unexpected here; known: {}", it->path().string(),
                                   fmt::join(known, ", "));
        }
        return ec ? folder.string() + ": " + ec.message() : std::string();
    }

    std::string Add(Planned file, const fs::path& from) {
        if (!ContentPacker::IsSafeName(file.name))
            return fmt::format(
                "{}: gives the manifest name {:?}, which is not a safe name "
                "(ASCII letters, digits, \"_\", \"-\" and \".\"; no comma, no separator)",
                from.string(), file.name);
        // Names are shared by all kinds: lobby/panels/shop and lobby/prefabs/shop both give
        // "shop", and the second is refused. The control name is reserved because Run may add a
        // manifest line under it.
        if (!_names.insert(file.name).second || file.name == kControlName)
            return fmt::format("{}: gives the manifest name {:?}, which another file already has",
                               from.string(), file.name);
        files.push_back(std::move(file));
        return {};
    }

    // The served file is what BuildPackage makes of the assembly, while the application package
    // gets the assembly itself as a .dll file.
    std::string PlanCode(const std::string& name, FileType kind, const std::string& assemblyName,
                         const fs::path& folder) {
        std::string error;
        std::optional<Bytes> assembly = CodeProject::BuildAssembly(folder.string(), &error);
        if (!assembly) return error;
        Bytes package = CodeProject::BuildPackage(assemblyName, *assembly);
        return Add({name, kind, std::move(package), assemblyName + ".dll", std::move(*assembly)}, folder);
    }

    std::string PlanBundle(const std::string& name, FileType kind, const fs::path& folder, bool inPackage) {
        std::string error;
        std::optional<Bytes> zip = BundleBuilder::Build(folder.string(), name, &error);
        if (!zip) return error;
        // The copy has to be taken before zip is moved into the entry below.
        Bytes packageBytes = inPackage ? *zip : Bytes{};
        return Add({name, kind, std::move(*zip), inPackage ? name : "", std::move(packageBytes)}, folder);
    }

    std::string PlanLobbyCode() {
        return PlanCode(kLobbyCodeName, FileType::MainGame_Script_Res, kLobbyAssembly,
                        _source / "lobby" / "code");
    }

    std::string PlanResconf() {
        std::string error;
        std::optional<Bytes> resconf = ConfigTables::BuildResconf((_source / "config").string(), &error);
        if (!resconf) return error;
        Bytes copy = *resconf;
        return Add(
            {kResconfName, FileType::MainGame_Config_Res, std::move(*resconf), kResconfName, std::move(copy)},
            _source / "config");
    }

    std::string PlanLobbyBundles(const char* folder, FileType kind) {
        std::string error;
        const fs::path root = _source / "lobby" / folder;
        std::optional<std::vector<std::string>> names = ListSourceFolders(root, &error);
        if (!names) return error;
        for (const std::string& name : *names) {
            // The no-update path opens the lobby's main bundles from the package.
            error = PlanBundle(name, kind, root / name, kind == FileType::MainGame_Prefab_Res);
            if (!error.empty()) return error;
        }
        return {};
    }

    // Works in two passes: the first checks the folder names and keys, so a bad one is refused
    // before any sub-game is built.
    std::string PlanSubGames() {
        std::string error;
        const fs::path root = _source / "subgames";
        std::optional<std::vector<std::string>> names = ListSourceFolders(root, &error);
        if (!names) return error;
        std::map<std::pair<int32_t, std::string>, std::string> byKey;
        // Ordered by number, which sets the manifest order: 2_dice comes before 10_dice, though as
        // text it would come after.
        std::map<int32_t, std::string> keys;
        for (const std::string& scene : *names) {
            const std::optional<int32_t> key = SubGameKey(scene);
            if (!key)
                return fmt::format("{}: a sub-game folder is named <key>_<name>, the key a number from 0",
                                   (root / scene).string());
            // Compared as numbers, so 1_dice and 01_cards clash on key 1.
            if (const auto other = keys.find(*key); other != keys.end())
                return fmt::format("{}: key {} is already the key of {}", (root / scene).string(), *key,
                                   other->second);
            keys[*key] = scene;
        }
        for (const auto& [key, scene] : keys) {
            const fs::path folder = root / scene;
            error = CheckFolders(folder, {"scene", "code", "panel", "prefab"}, true);
            // The scene bundle is built without asking whether its folder exists, while code,
            // panel and prefab are optional. A folder 3_dice can give the names 3_dice,
            // 3_dice_code, 3_dice_panel and 3_dice_prefab.
            if (error.empty()) error = PlanBundle(scene, FileType::SubGame_Scene_Res, folder / "scene", true);
            if (error.empty() && fs::exists(folder / "code"))
                error = PlanCode(scene + "_code", FileType::SubGame_Scripts_Res, scene + "_code",
                                 folder / "code");
            if (error.empty() && fs::exists(folder / "panel"))
                error = PlanBundle(scene + "_panel", FileType::SubGame_Panel_Res, folder / "panel", true);
            if (error.empty() && fs::exists(folder / "prefab"))
                error = PlanBundle(scene + "_prefab", FileType::SubGame_Prefabs_Res, folder / "prefab", true);
            if (!error.empty()) return error;
        }
        return {};
    }

    // The number before the first "_", when the rest is not empty.
    static std::optional<int32_t> SubGameKey(const std::string& scene) {
        // The first underscore splits, so 12_big_two has key 12. Names such as 12, _two and 12_
        // have no key.
        const size_t underscore = scene.find('_');
        if (underscore == std::string::npos || underscore == 0 || underscore + 1 == scene.size())
            return std::nullopt;
        // Wider than the result so that the range check can follow the arithmetic: before each
        // step key is at most 2147483647, so a step gives at most 21474836479. A key of 2147483648
        // is refused.
        int64_t key = 0;
        for (size_t i = 0; i < underscore; ++i) {
            if (scene[i] < '0' || scene[i] > '9') return std::nullopt;
            key = key * 10 + (scene[i] - '0');
            if (key > std::numeric_limits<int32_t>::max()) return std::nullopt;
        }
        return static_cast<int32_t>(key);
    }

    fs::path _source;
    std::set<fs::path> _outputs;
    std::set<std::string> _names;
};

// Takes the bytes by value because PackXor works in place; the Planned entry keeps its own.
// PackXor also takes the length as an int, so a size that the cast would change is refused first.
std::optional<Bytes> Scramble(Bytes bytes, const std::string& passphrase, std::string* error) {
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        *error = "a file over 2 GiB cannot be scrambled";
        return std::nullopt;
    }
    SerializerObject::PackXor(bytes, static_cast<int>(bytes.size()), passphrase);
    return bytes;
}

// Writes the bytes unless the file already holds exactly them.
std::string WriteIfChanged(const fs::path& path, const Bytes& bytes) {
    // A missing or unreadable file counts as changed, so the reason is dropped and the write
    // decides whether there is an error.
    std::string ignored;
    const std::optional<Bytes> existing = ReadSourceFile(path, &ignored);
    if (existing && *existing == bytes) return {};
    return VarekFile::WriteAtomically(path.string(), bytes);
}

std::string WriteText(const fs::path& path, const std::string& text) {
    return WriteIfChanged(path, Bytes(text.begin(), text.end()));
}

// fs::remove does not treat a missing file as an error. Run relies on this for unsigned output and
// for names dropped in earlier runs.
std::string Remove(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    return ec ? fmt::format("{}: cannot be removed: {}", path.string(), ec.message()) : std::string();
}

// The manifest is written last, so a failure on a file returns before the folder's manifest is
// touched.
std::string WritePackage(const fs::path& folder, const std::vector<Planned>& files,
                         const std::string& manifest) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fmt::format("{}: {}", folder.string(), ec.message());
    for (const Planned& file : files) {
        if (file.packageName.empty()) continue;
        std::string error = WriteIfChanged(folder / file.packageName, file.packageBytes);
        if (!error.empty()) return error;
    }
    return WriteText(folder / kManifestName, manifest);
}

}  // namespace

bool ContentPacker::IsSafeName(const std::string& name) {
    for (const char c : name) {
        // Explicit ranges keep the result independent of the locale, and the bytes of a non-ASCII
        // character fall outside them whether char is signed or not. An empty name passes the loop
        // and is left to IsWritableName.
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-' || c == '.';
        if (!allowed) return false;
    }
    return VersionManifest::IsWritableName(name);
}

std::string ContentPacker::Run(const PackOptions& options) {
    const fs::path source(options.source);
    const fs::path output(options.output);
    std::error_code ec;
    std::string error;
    std::optional<PackSettings> settings = PackSettings::Read((source / "pack.json").string(), &error);
    if (!settings) return error;
    // weakly_canonical also accepts a path that does not exist yet, as on a first run. Without
    // this set, an output folder inside the source tree would be refused as unexpected.
    std::set<fs::path> outputs = {fs::weakly_canonical(output, ec)};
    if (!options.packageDir.empty()) outputs.insert(fs::weakly_canonical(options.packageDir, ec));
    Planner planner(source, std::move(outputs));
    error = planner.Plan();
    if (!error.empty()) return error;
    // Looks at packageName, which is empty for bundles outside the package, so a panel bundle of
    // this name does not count.
    const bool hasMainPrefab = std::any_of(planner.files.begin(), planner.files.end(),
                                           [](const Planned& f) { return f.packageName == kMainPrefabName; });
    if (!options.packageDir.empty() && !hasMainPrefab)
        return fmt::format("--package: the lobby has no bundle lobby/prefabs/{}, which the package needs",
                           kMainPrefabName);
    std::string signKey;
    if (!options.signKey.empty()) {
        std::optional<Bytes> key = ReadSourceFile(options.signKey, &error);
        if (!key) return error;
        signKey.assign(key->begin(), key->end());
    }
    std::optional<PackState> state = PackState::Load(options.output, &error);
    if (!state) return error;
    const std::map<std::string, PackState::File> previous = state->Files();

    // The control line comes first: the client decides on clearing caches when
    // it reads that line, and only the lines after it are cleared by it.
    VersionManifest manifest;
    if (settings->control) {
        // The control line reuses the fields of a file line: the clear-cache flag stands, as 1 or
        // 0, where a file has its version, with "0" for the MD5 and 0 for the size.
        manifest.Add(std::make_shared<FileMD5Obj>(kControlName, "0", VersionManifest::kControlType,
                                                  settings->control->clearCache ? 1 : 0, 0, ""));
        for (const std::string& name : settings->control->dontUpdate) manifest.AddDontUpdate(name);
    }
    // Runs parallel to planner.files: served[i] holds the bytes of files[i], which the write loop
    // depends on.
    std::vector<Bytes> served;
    for (const Planned& file : planner.files) {
        std::optional<Bytes> bytes =
            kServedPlain.count(file.name) ? file.plain : Scramble(file.plain, settings->passphrase, &error);
        if (!bytes) return fmt::format("{}: {}", file.name, error);
        // Hashed after scrambling, so a new pass phrase gives scrambled files a new MD5, and with
        // it a new version, even from the same sources.
        const std::string md5 = VarekFile::MD5Text(*bytes);
        // Changes the state in memory only. The state file is written near the end, so a run that
        // fails before then uses up no version.
        const std::optional<int32_t> version = state->Next(file.name, md5);
        if (!version)
            return fmt::format("{}: the version cannot go past {}", file.name,
                               std::numeric_limits<int32_t>::max());
        manifest.Add(std::make_shared<FileMD5Obj>(file.name, md5, static_cast<int32_t>(file.kind), *version,
                                                  static_cast<int64_t>(bytes->size()), ""));
        served.push_back(std::move(*bytes));
    }
    const std::string manifestText = manifest.Format();
    std::optional<Bytes> signature;
    if (!signKey.empty()) {
        // Signs the same string that is written as the manifest below, since a signature holds
        // only for those exact bytes.
        signature = ManifestSignature::Sign(Bytes(manifestText.begin(), manifestText.end()), signKey, &error);
        if (!signature) return fmt::format("--sign {}: {}", options.signKey, error);
    }

    // First change on disk. The served files go before the manifest, so a failure among them
    // leaves the previous manifest in place.
    fs::create_directories(output, ec);
    if (ec) return fmt::format("{}: {}", output.string(), ec.message());
    for (size_t i = 0; i < planner.files.size(); ++i) {
        error = WriteIfChanged(output / (planner.files[i].name + kServedSuffix), served[i]);
        if (!error.empty()) return error;
    }
    // Files this packer served before and no longer does.
    for (const auto& [name, file] : previous) {
        // These names come from the state file or an old manifest, not from Planner, so they are
        // checked before becoming part of a path to delete: one with a slash is left alone.
        if (!manifest.Find(name) && ContentPacker::IsSafeName(name)) {
            error = Remove(output / (name + kServedSuffix));
            if (!error.empty()) return error;
        }
    }
    error = WriteText(output / kManifestName, manifestText);
    // An unsigned run deletes an existing signature, which was made for an earlier manifest.
    if (error.empty())
        error =
            signature ? WriteIfChanged(output / kSignatureName, *signature) : Remove(output / kSignatureName);
    if (error.empty()) error = WriteText(output / PackState::kFileName, state->Text());
    if (error.empty() && !options.packageDir.empty())
        error = WritePackage(options.packageDir, planner.files, manifestText);
    return error;
}

}  // namespace cs::pack
