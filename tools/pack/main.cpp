// cardsalon-pack: the content packer (docs/pack.md).

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "engine/Log.h"
#include "pack/ContentPacker.h"
#include "pack/KeyFiles.h"
#include "pack/ResourceDump.h"
#include "pack/SourceFiles.h"

namespace {

// Returns the exit status as well as printing, so that callers can report and leave in one
// statement.
int Failed(const std::string& error) {
    std::cerr << "cardsalon-pack: " << error << "\n";
    return 1;
}

// ReadSourceFile already puts the path in its message, while the dump's reason comes without one,
// so only the second failure gets the file name prefixed. Standard output receives nothing but the
// JSON; errors go to standard error.
int Dump(const std::string& file) {
    std::string error;
    const std::optional<std::vector<uint8_t>> bytes = cs::pack::ReadSourceFile(file, &error);
    if (!bytes) return Failed(error);
    const std::optional<std::string> json = cs::pack::ResourceDump::Json(*bytes, &error);
    if (!json) return Failed(file + ": " + error);
    std::cout << *json;
    return 0;
}

}  // namespace

// Runs one of three jobs: keygen, dump or, with neither subcommand, packing SOURCE into OUTPUT.
// The options are bound to local variables by reference, so these hold their values only after the
// parse.
int main(int argc, char** argv) {
    CLI::App app{
        "cardsalon-pack: turns a content source tree into a content folder that any static HTTP server can\n"
        "serve (version_info, <name>_xor_varek files, resconf). The layout of both is in docs/pack.md.",
        "cardsalon-pack"};
    cs::pack::PackOptions options;
    app.add_option("SOURCE", options.source, "content source tree (pack.json, lobby/, config/, subgames/)");
    app.add_option("OUTPUT", options.output,
                   "content folder to write; keeps the versions in pack-state.json");
    app.add_option("--package", options.packageDir,
                   "also lay the content out for the application package in this folder "
                   "(HotFixProject.dll, lobbymainprefabs, resconf, version_info, sub-game files)");
    app.add_option("--sign", options.signKey,
                   "private key PEM (from keygen) to sign version_info with; writes version_info.sig");

    std::string keyBase;
    CLI::App* keygen =
        app.add_subcommand("keygen", "make an Ed25519 key pair: KEY.pem (private), KEY.pub.pem");
    keygen->add_option("KEY", keyBase, "path of the key files without .pem")->required();
    std::string dumpFile;
    CLI::App* dump =
        app.add_subcommand("dump", "print the entries of a resource file (code package, resconf) as JSON");
    dump->add_option("FILE", dumpFile, "the resource file")->required();
    // Zero subcommands must stay legal because packing has none. For the same reason SOURCE and
    // OUTPUT are not marked required: CLI11 would then demand them for keygen and dump too.
    app.require_subcommand(0, 1);
    // The macro returns from main on a parse error, and also for --help, which CLI11 raises as an
    // exception with exit code 0.
    CLI11_PARSE(app, argc, argv);

    cs::Log::SetEcho(false);  // errors are reported here, once
    if (keygen->parsed()) {
        // An empty string means success here and for ContentPacker::Run below, unlike the optional
        // results used in Dump.
        const std::string error = cs::pack::WriteKeyPair(keyBase);
        if (!error.empty()) return Failed(error);
        std::cout << "wrote " << keyBase << ".pem and " << keyBase << ".pub.pem\n";
        return 0;
    }
    if (dump->parsed()) return Dump(dumpFile);
    // Reached only when packing, so this is where the two missing paths can be refused.
    if (options.source.empty() || options.output.empty())
        return Failed("SOURCE and OUTPUT are required (see --help)");
    const std::string error = cs::pack::ContentPacker::Run(options);
    if (!error.empty()) return Failed(error);
    return 0;
}
