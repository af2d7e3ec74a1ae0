// cardsalon-devserver: the loopback development server of the studio. It
// runs the HTTP services (content, hot-update address, error log, web
// service, payment data) and the game server until SIGINT or SIGTERM.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/core.h>
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "devserver/DevHttpServer.h"
#include "devserver/GameServer.h"
#include "devserver/HttpHelpers.h"

namespace {

using cs::devserver::DevHttpOptions;
using cs::devserver::DevHttpServer;
using cs::devserver::GameServer;
using cs::devserver::GameServerOptions;

// The parser keeps references to `o` and `contentFolder` and writes them during parsing, so both
// must live until then. The values `o` holds on entry are the defaults shown in the help.
void AddHttpOptions(CLI::App& app, DevHttpOptions& o, std::string& contentFolder) {
    app.add_option("--host", o.host, "Address to listen on")->capture_default_str();
    app.add_option("--http-port", o.port, "HTTP port (0: any free port)")->capture_default_str();
    app.add_option("--content", contentFolder, "Content folder to serve (made by cardsalon-pack)")
        ->check(CLI::ExistingDirectory);
    app.add_option("--content-base", o.contentBase, "URL path the content is served under")
        ->capture_default_str();
    app.add_option(
        "--content-url", o.contentAddress,
        "Content base address answered by /client/getHotfix (default: this server's own, ending in "
        "the content base)");
    app.add_option("--log-db", o.logDatabase, "SQLite file of the error-log service")->capture_default_str();
    app.add_option("--log-page-size", o.logPageSize, "Entries per page of /log/get-content")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--data", o.sampleData, "Sample data of the web service (JSON)")->capture_default_str();
    app.add_option("--web-base", o.webBase, "URL path of the web service (the client's payURL)")
        ->capture_default_str();
}

// Starts the HTTP services, says where they listen and adds their port to `ready`.
std::unique_ptr<DevHttpServer> StartHttp(const DevHttpOptions& options, nlohmann::json& ready,
                                         std::string* error) {
    // If Create fails, Start is skipped and the port stays empty, so one test covers both failures
    // and *error keeps the reason from the step that failed.
    std::unique_ptr<DevHttpServer> server = DevHttpServer::Create(options, error);
    const std::optional<int> port = server ? server->Start(error) : std::nullopt;
    if (!port) return nullptr;
    // contentFolder is dereferenced without a test here; main upholds this by refusing --watch
    // without --content.
    if (options.watchSource)
        fmt::print("watching {}: packed into {} whenever it changes\n", options.watchSource->string(),
                   options.contentFolder->string());
    // Prints the port Start returned rather than options.port, which may be 0 for "any free port".
    fmt::print("listening on http://{}:{}\n", cs::devserver::UrlHost(options.host), *port);
    // Output to a pipe is buffered in full, so without the flush a script waiting for this line
    // might not see it while the server runs.
    std::fflush(stdout);
    ready["http_port"] = *port;
    ready["content_base"] = options.contentBase;
    ready["web_base"] = options.webBase;
    return server;
}

// Starts the game server on the HTTP services' host with their sample data,
// says where it listens and adds its port to `ready`.
std::unique_ptr<GameServer> StartGame(const DevHttpOptions& http, int port, nlohmann::json& ready,
                                      std::string* error) {
    GameServerOptions options;
    options.host = http.host;
    options.port = port;
    options.sampleData = http.sampleData;
    // The same pattern as in StartHttp: no Start after a failed Create, and `ready` gains the game
    // port only on success.
    std::unique_ptr<GameServer> server = GameServer::Create(options, error);
    const std::optional<int> chosen = server ? server->Start(error) : std::nullopt;
    if (!chosen) return nullptr;
    fmt::print("game server on {}:{}\n", cs::devserver::UrlHost(options.host), *chosen);
    std::fflush(stdout);
    ready["game_port"] = *chosen;
    return server;
}

// Writes the file whole under a temporary name and renames it, so that a
// script polling for it never reads half of it.
bool WriteReadyFile(const std::filesystem::path& path, const nlohmann::json& ready) {
    // The temporary file sits beside the target, "ports.json.tmp" for "ports.json", which keeps
    // the rename within one folder.
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << ready.dump(2) << '\n';
        // A failed open or write leaves the stream in a failed state, so this one test covers them
        // all. The block then closes the file before it is renamed.
        if (!out.flush()) return false;
    }
    std::error_code ec;
    // The error_code overload reports failure through the return value instead of throwing.
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "CardSalon development server: content, hot-update address, error-log and web services, game server"};
    DevHttpOptions http;
    std::string contentFolder;
    std::string readyFile;
    int gamePort = 0;
    bool noGame = false;
    AddHttpOptions(app, http, contentFolder);
    CLI::Option* gamePortOption =
        app.add_option("--game-port", gamePort, "Game server port (0: any free port)")->capture_default_str();
    // Giving both --no-game and --game-port is a usage error, so a port is never silently ignored.
    app.add_flag("--no-game", noGame, "Do not start the game server")->excludes(gamePortOption);
    app.add_option("--ready-file", readyFile, "Once listening, write the chosen ports here as JSON");
    std::string watchSource;
    int watchIntervalMs = 250;
    CLI::Option* watch =
        app.add_option("--watch", watchSource,
                       "Content source tree to pack into --content at start and again whenever a file of it "
                       "changes; GET /_changes tells clients (live reload)")
            ->check(CLI::ExistingDirectory);
    app.add_option("--sign", http.watchSignKey, "With --watch: the Ed25519 private key (PEM) the packs are signed with")
        ->check(CLI::ExistingFile)
        ->needs(watch);
    // The range is checked on a value from the command line; the default of 250 already lies
    // within it.
    app.add_option("--watch-interval", watchIntervalMs, "With --watch: milliseconds between two looks at the tree")
        ->capture_default_str()
        ->check(CLI::Range(10, 60000))
        ->needs(watch);
    // The macro returns from main on a usage error and also after --help, so nothing below runs in
    // those cases.
    CLI11_PARSE(app, argc, argv);
    // An empty string means the option was not given; http.contentFolder is then left as it was.
    if (!contentFolder.empty()) http.contentFolder = contentFolder;
    if (!watchSource.empty()) {
        if (contentFolder.empty()) {
            fmt::print(stderr, "cardsalon-devserver: --watch needs --content, the folder it packs into\n");
            return 1;
        }
        http.watchSource = watchSource;
        http.watchInterval = std::chrono::milliseconds(watchIntervalMs);
    }

    // Block the stop signals before any thread starts, so that every thread
    // inherits the mask and only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A stop signal that arrives while the services start stays pending, and sigwait then takes it
    // as soon as it is reached. Moving this below StartHttp would let threads started there run
    // with the signals unblocked, and the default action would end the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Each service starts on its own port and adds it to the ready file.
    std::string error;
    // Grows as the services start: host first, then http_port, content_base and web_base, then
    // game_port. With --no-game the last key is absent, which a reader of the ready file must
    // allow for.
    nlohmann::json ready = {{"host", http.host}};
    std::unique_ptr<DevHttpServer> httpServer = StartHttp(http, ready, &error);
    if (!httpServer) {
        fmt::print(stderr, "cardsalon-devserver: {}\n", error);
        return 1;
    }
    std::unique_ptr<GameServer> gameServer;
    // The noGame test comes first, so StartGame does not run with --no-game and the null pointer
    // is then no error.
    if (!noGame && !(gameServer = StartGame(http, gamePort, ready, &error))) {
        fmt::print(stderr, "cardsalon-devserver: {}\n", error);
        return 1;
    }
    // Written after both services listen, so a script that sees the file can connect at once.
    if (!readyFile.empty() && !WriteReadyFile(readyFile, ready)) {
        fmt::print(stderr, "cardsalon-devserver: cannot write the ready file '{}'\n", readyFile);
        return 1;
    }

    int signal = 0;
    // Holds the main thread here for the life of the server. Either signal leads to the same
    // shutdown, so its number is not looked at.
    sigwait(&stopSignals, &signal);
    // Stops in the reverse of the start order; the pointer is null with --no-game.
    if (gameServer) gameServer->Stop();
    httpServer->Stop();
    return 0;
}
