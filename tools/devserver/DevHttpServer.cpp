/*
 * Builds one HTTP server out of several services and runs it on a thread of its own. Create checks
 * the options, loads the sample data and opens the log store, and only then constructs the object,
 * which mounts the services' routes on the shared listener. Start starts the content watch if
 * there is one, binds the address and returns once the accept loop runs or has ended. Stop, which
 * the destructor calls too, stops services and listener and then joins the thread.
 */
#include "devserver/DevHttpServer.h"

#include <chrono>
#include <utility>

#include <fmt/core.h>

#include "devserver/HttpHelpers.h"

namespace cs::devserver {

namespace {

// Largest request body taken in (form posts carry log texts with stack traces).
constexpr size_t kMaxBody = size_t{16} << 20;

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// The first failed check is the one reported. Create runs this before it loads or opens anything,
// so refused options never reach the log database.
bool CheckOptions(const DevHttpOptions& o, std::string* error) {
    if (o.port < 0 || o.port > 65535) return Fail(error, fmt::format("bad port {}", o.port));
    for (const auto& [what, path] : {std::pair{"content base", &o.contentBase}, {"web base", &o.webBase}})
        if (!IsBasePath(*path))
            return Fail(error, fmt::format("the {} path '{}' must begin and end with '/' and hold only "
                                           "letters, digits and '-._~'",
                                           what, *path));
    if (!o.contentAddress.empty() && !o.contentAddress.ends_with('/'))
        return Fail(error, fmt::format("the content address '{}' must end with '/'", o.contentAddress));
    if (o.logPageSize < 1) return Fail(error, "the log page size must be at least 1");
    // With an error_code the file queries below answer false for a path that cannot be examined
    // instead of throwing, so it is refused like a missing one.
    std::error_code ec;
    if (o.contentFolder && !std::filesystem::is_directory(*o.contentFolder, ec))
        return Fail(error,
                    fmt::format("the content folder '{}' is not a directory", o.contentFolder->string()));
    if (o.watchSource) {
        if (!o.contentFolder) return Fail(error, "watching a content source needs a content folder to pack into");
        if (!std::filesystem::is_directory(*o.watchSource, ec))
            return Fail(error, fmt::format("the content source '{}' is not a directory", o.watchSource->string()));
        if (!o.watchSignKey.empty() && !std::filesystem::is_regular_file(o.watchSignKey, ec))
            return Fail(error, fmt::format("the signing key '{}' is not a file", o.watchSignKey));
        if (o.watchInterval.count() < 10) return Fail(error, "the watch interval must be at least 10 ms");
    }
    return true;
}

}  // namespace

std::unique_ptr<DevHttpServer> DevHttpServer::Create(const DevHttpOptions& options, std::string* error) {
    if (!CheckOptions(options, error)) return nullptr;
    const std::optional<SampleData> data = SampleData::Load(options.sampleData, error);
    if (!data) return nullptr;
    std::unique_ptr<LogStore> logs = LogStore::Open(options.logDatabase, error);
    if (!logs) return nullptr;
    return std::unique_ptr<DevHttpServer>(new DevHttpServer(options, *data, std::move(logs)));
}

// Members are built in the order the class declares them: _logStore before _logs, and _web before
// _exchange and _notices, because the later ones are handed the earlier ones.
DevHttpServer::DevHttpServer(const DevHttpOptions& options, const SampleData& data,
                             std::unique_ptr<LogStore> logs)
    : _host(options.host),
      _requestedPort(options.port),
      _content(options.contentFolder, options.contentBase),
      _hotfix(options.contentBase, options.contentAddress),
      _logStore(std::move(logs)),
      _logs(*_logStore, options.logPageSize),
      _exchange(data, options.webBase, _web),
      _notices(data, options.webBase, _web) {
    _server.set_payload_max_length(kMaxBody);
    _server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    _server.set_read_timeout(kReadTimeout);
    // This setter is given a bare number of seconds. kReadTimeout is declared in seconds, so
    // count() gives 2; declared in milliseconds it would give 2000 here.
    _server.set_keep_alive_timeout(kReadTimeout.count());
    _server.set_write_timeout(kWriteTimeout);
    // Answers go out as written: without this a small answer on a kept-alive
    // connection waits for the client's delayed acknowledgement (about 40 ms).
    _server.set_tcp_nodelay(true);
    _content.MountControl(_server);
    _web.MountControl(_server);
    _hotfix.Mount(_server);
    _logs.Mount(_server);
    _exchange.Mount(_server);
    _notices.Mount(_server);
    _pay.Mount(_server);
    if (options.watchSource) {
        _watch = std::make_unique<ContentWatch>(ContentWatchOptions{
            *options.watchSource, *options.contentFolder, options.watchSignKey, options.watchInterval,
            options.watchLog});
        _watch->Mount(_server);
    } else {
        ContentWatch::MountUnwatched(_server);
    }
    // Last: it catches everything under its base path.
    _content.MountContent(_server);
}

DevHttpServer::~DevHttpServer() {
    Stop();
}

std::optional<int> DevHttpServer::Start(std::string* error) {
    // The served content is current before the first request.
    if (_watch) _watch->Start();
    // With port 0 the real port is known only from the bind. Both branches leave -1 in _port on
    // failure, which the check below relies on.
    if (_requestedPort == 0) {
        _port = _server.bind_to_any_port(_host);
    } else {
        _port = _server.bind_to_port(_host, _requestedPort) ? _requestedPort : -1;
    }
    if (_port < 0) {
        Fail(error, fmt::format("cannot listen on {}:{}", _host, _requestedPort));
        return std::nullopt;
    }
    // listen_after_bind blocks until the server stops, hence the thread. _listenEnded covers the
    // case that it returns at once: is_running might then never be seen true, and the wait below
    // would not end.
    _listener = std::thread([this] {
        _server.listen_after_bind();
        _listenEnded = true;
    });
    // Stop() only reaches a server whose accept loop runs; wait for it.
    while (!_server.is_running() && !_listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return _port;
}

// httplib lets its running handlers finish before listen_after_bind returns, so joining the
// listener waits for them too. A second call finds the thread no longer joinable and skips the
// join.
void DevHttpServer::Stop() {
    if (_watch) _watch->Stop();
    _content.Stop();
    _pay.Stop();
    _web.Stop();
    _server.stop();
    if (_listener.joinable()) _listener.join();
}

}  // namespace cs::devserver
