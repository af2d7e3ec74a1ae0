/*
 * Turns a bundle's source folder into a reproducible zip held in memory. Build reads bundle.json,
 * loads and checks each scene and asset it lists, and then compares the folder's files with that
 * list, so a missing file and an unlisted one both fail. It writes a fresh index, puts it ahead of
 * the sorted files and hands them to Zip. Zip fixes the entry attributes that could vary between
 * runs and reads the finished archive back through SourceBytes. Failures come back as nullopt with
 * the reason in *error.
 */
#include "pack/BundleBuilder.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/Bundle.h"
#include "pack/SourceFiles.h"

namespace cs::pack {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The DOS date packs years since 1980 from bit 9, the month from bit 5 and the day in the low
// bits, so this is 33.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
// Zip keeps Unix file type and permissions in the upper 16 bits of the external attributes, hence
// the shift.
constexpr zip_uint32_t kUnixFile = (S_IFREG | 0644) << 16;

// Returning nullopt_t lets a function with any optional result fail in one statement: return
// Fail(error, ...).
std::nullopt_t Fail(std::string* error, std::string text) {
    *error = std::move(text);
    return std::nullopt;
}

// Checks the syntax without building a value or throwing; what the document contains is not looked
// at.
bool IsJson(const Bytes& bytes) {
    return nlohmann::json::accept(bytes.begin(), bytes.end());
}

// Reads the archive libzip wrote into the buffer source.
std::optional<Bytes> SourceBytes(zip_source_t* source, std::string* error) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip marks which stat fields it filled in, so the size may be used only when its bit is
    // set.
    if (zip_source_open(source) != 0 || zip_source_stat(source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return Fail(error, fmt::format("zip: {}", zip_error_strerror(zip_source_error(source))));
    Bytes bytes(stat.size);
    const zip_int64_t n = zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    // A read error gives -1 and a short read a smaller count; both differ from the expected size.
    if (n != static_cast<zip_int64_t>(bytes.size()))
        return Fail(error, "zip: the archive does not read back");
    return bytes;
}

}  // namespace

std::optional<Bytes> BundleBuilder::Zip(const std::vector<std::pair<std::string, Bytes>>& entries,
                                        std::string* error) {
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zipError);
    if (!buffer) return Fail(error, fmt::format("zip: {}", zip_error_strerror(&zipError)));
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> source(buffer, &zip_source_free);
    // The buffer now has two references: one that the archive takes over when it opens, and one
    // that `source` drops on return.
    zip_source_keep(buffer);  // the archive's close must leave the buffer to us
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &zipError);
    if (!archive) {
        zip_source_free(buffer);  // the reference the archive did not take
        return Fail(error, fmt::format("zip: {}", zip_error_strerror(&zipError)));
    }
    for (const auto& [name, data] : entries) {
        // libzip does not copy the data, and the final 0 leaves ownership with the caller. It is
        // read during zip_close, so `entries` must stay alive and unchanged until then.
        zip_source_t* file = zip_source_buffer(archive, data.data(), data.size(), 0);
        const zip_int64_t index = file ? zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // An added source belongs to the archive; after a failed add it is still ours to free.
            // Freeing null does nothing.
            zip_source_free(file);
        }
        // The time is set explicitly because libzip would otherwise stamp the current time, and
        // equal input would give different bytes.
        if (index < 0 || zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, 9) != 0 ||
            zip_file_set_dostime(archive, index, 0, kDosDate, 0) != 0 ||
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, kUnixFile) != 0) {
            // The message is copied before zip_discard, which frees the archive that owns it.
            std::string text = fmt::format("zip entry {}: {}", name, zip_strerror(archive));
            zip_discard(archive);
            return Fail(error, std::move(text));
        }
    }
    // Compression and writing happen here, so errors in the data can first appear at this point. A
    // failed close leaves the archive open, hence the discard.
    if (zip_close(archive) != 0) {
        std::string text = fmt::format("zip: {}", zip_strerror(archive));
        zip_discard(archive);
        return Fail(error, std::move(text));
    }
    return SourceBytes(buffer, error);
}

std::optional<Bytes> BundleBuilder::Build(const std::string& folder, const std::string& name,
                                          std::string* error) {
    const fs::path root(folder);
    auto fail = [&](const std::string& why) { return Fail(error, fmt::format("{}: {}", folder, why)); };
    std::optional<Bytes> indexBytes = ReadSourceFile(root / "bundle.json", error);
    if (!indexBytes) return std::nullopt;
    // Malformed text gives a discarded value instead of an exception, and the object test below
    // rejects it too.
    const nlohmann::json source =
        nlohmann::json::parse(indexBytes->begin(), indexBytes->end(), nullptr, false);
    if (!source.is_object()) return fail("bundle.json is not a JSON object");

    // The name comes from the caller, so the packed index carries it even when the source leaves
    // it out.
    nlohmann::json index = {{"name", name}};
    std::map<std::string, Bytes> files;  // zip entry name -> bytes, sorted
    for (const auto& [key, value] : source.items()) {
        if (key == "name") {
            // Compares JSON with a string, so a value of another type, such as a number, counts as
            // a mismatch too.
            if (value != name)
                return fail(
                    fmt::format("bundle.json names the bundle {}, expected {:?}", value.dump(), name));
        } else if (key == "scenes") {
            if (!value.is_array()) return fail("\"scenes\" must be a list of scene names");
            for (const auto& scene : value) {
                if (!scene.is_string() || !Bundle::IsPlainName(scene.get<std::string>()))
                    return fail(fmt::format("scene {} is not a plain name", scene.dump()));
                // Scene "Start" becomes "scenes/Start.json", which serves both as path under the
                // folder and as zip entry name. The plain-name test has to come before this.
                const std::string entry = "scenes/" + scene.get<std::string>() + ".json";
                // A list can repeat a scene, unlike the asset names, which are object keys and so
                // unique.
                if (files.count(entry)) return fail(fmt::format("scene {} is listed twice", scene.dump()));
                std::optional<Bytes> bytes = ReadSourceFile(root / entry, error);
                if (!bytes) return std::nullopt;
                if (!IsJson(*bytes)) return fail(entry + " is not JSON");
                files[entry] = std::move(*bytes);
            }
            index["scenes"] = value;
        } else if (key == "assets") {
            if (!value.is_object()) return fail("\"assets\" must map asset names to kinds");
            for (const auto& [asset, kind] : value.items()) {
                static const std::set<std::string> kKinds = {"picture", "sound", "template", "text"};
                if (!Bundle::IsPlainName(asset))
                    return fail(fmt::format("asset {:?} is not a plain name", asset));
                if (!kind.is_string() || !kKinds.count(kind.get<std::string>()))
                    return fail(fmt::format("asset {:?} has kind {}; known: picture, sound, template, text",
                                            asset, kind.dump()));
                const std::string entry = "assets/" + asset;
                std::optional<Bytes> bytes = ReadSourceFile(root / entry, error);
                if (!bytes) return std::nullopt;
                if (kind == "template" && !IsJson(*bytes)) return fail(entry + " is a template but not JSON");
                files[entry] = std::move(*bytes);
            }
            index["assets"] = value;
        } else {
            return fail(fmt::format("bundle.json: unknown key {:?} (known: name, scenes, assets)", key));
        }
    }
    // Every file of the folder must be one the index lists: nothing is left out silently.
    std::optional<std::vector<std::string>> present = ListSourceFiles(root, error);
    if (!present) return std::nullopt;
    // The index itself is exempt, as it is not in `files`. Listed files that are missing have
    // already failed when read.
    for (const std::string& path : *present) {
        if (path != "bundle.json" && !files.count(path))
            return fail(fmt::format("{} is not listed in bundle.json", path));
    }

    std::vector<std::pair<std::string, Bytes>> entries;
    // Dumping the parsed index drops the source's spacing and key order, since the library sorts
    // object keys, so reformatting bundle.json does not change the zip.
    const std::string indexText = index.dump();
    entries.emplace_back("bundle.json", Bytes(indexText.begin(), indexText.end()));
    // The map gives a fixed order, for example bundle.json, assets/logo.png, scenes/Start.json.
    // The bytes are moved, so `files` is spent afterwards.
    for (auto& [entry, bytes] : files) entries.emplace_back(entry, std::move(bytes));
    std::optional<Bytes> zip = Zip(entries, error);
    if (!zip) *error = fmt::format("{}: {}", folder, *error);
    return zip;
}

}  // namespace cs::pack
