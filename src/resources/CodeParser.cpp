/*
 * Unpacks a cached code package into separate assembly files in the same folder. ParserCodeFile
 * reads the whole package into memory, has ResourceReader split it into entries, checks them all
 * while building a list of target names, and writes that list in a second pass. Problems found
 * here come back as text that starts with the package's name, and an empty string means success.
 */
#include "resources/CodeParser.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "engine/Bundle.h"
#include "engine/DataFolderNames.h"
#include "engine/ScriptPaths.h"
#include "hotfix/FilePath.h"
#include "hotfix/VarekFile.h"
#include "resources/ResourceFile.h"

namespace cs {

std::string CodeParser::ParserCodeFile(const std::string& targetFileName, std::string_view ownPrefix) {
    const std::string where = "code package " + targetFileName;
    if (!Bundle::IsPlainName(targetFileName)) return where + ": not a plain file name";
    std::ifstream in(FilePath::Path() + targetFileName, std::ios::binary);
    if (!in) return where + ": the file is missing";
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return where + ": the file does not read";

    std::string error;
    std::optional<std::vector<ResourceEntry>> entries = ResourceReader::Read(bytes, &error);
    if (!entries) return where + ": " + error;
    // Every entry is checked before the first file is written.
    std::vector<std::pair<std::string, const ResourceEntry*>> assemblies;
    std::set<std::string> names;
    for (const ResourceEntry& entry : *entries) {
        // Skipped before any check, so such an entry may be of any kind without failing the
        // package.
        if (entry.name.find("_PDB") != std::string::npos) continue;
        if (entry.kind != ResourceEntry::Kind::Bytes && entry.kind != ResourceEntry::Kind::Stream)
            return fmt::format("{}: entry {:?} is not a byte array", where, entry.name);
        const std::string fileName = std::string(entry.NameWithoutFirstCharacter()) + std::string(DataFolderNames::kAssemblySuffix);
        if (entry.NameWithoutFirstCharacter().empty() || !Bundle::IsPlainName(fileName))
            return fmt::format("{}: entry {:?} does not name a plain file name", where, entry.name);
        if (!fileName.starts_with(ownPrefix))
            return fmt::format("{}: entry {:?} unpacks to {}, which is not a file of this package's game ({}...)",
                               where, entry.name, fileName, ownPrefix);
        // Without this test the later of two entries with the same target would silently replace
        // the earlier one.
        if (!names.insert(fileName).second)
            return fmt::format("{}: two entries unpack to {}", where, fileName);
        // The list points into *entries, which must stay unchanged until the writing loop is done.
        assemblies.emplace_back(fileName, &entry);
    }
    for (const auto& [fileName, entry] : assemblies) {
        // Each file is replaced on its own: when a write fails, the loop ends and the assemblies
        // written before it stay in place.
        error = VarekFile::WriteAtomically(FilePath::Path() + fileName, entry->bytes);
        if (!error.empty()) return where + ": " + error;
    }
    return {};
}

CS_REFLECT(CodeParser, "CodeParser", "Unpacks code packages into code assemblies") {
    // The package the name gives must be a file of the data folder (ScriptPaths).
    t.StaticMethod("ParserCodeFile", [](std::string targetFileName) {
         ScriptPaths::CheckName(targetFileName);
         return CodeParser::ParserCodeFile(targetFileName);
     }).Args({"targetFileName"});
}

}  // namespace cs
