#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>

#include "devserver/ContentServer.h"
#include "devserver/ContentWatch.h"
#include "devserver/ExchangeService.h"
#include "devserver/HotfixAddressService.h"
#include "devserver/LogService.h"
#include "devserver/LogStore.h"
#include "devserver/NoticeService.h"
#include "devserver/PayDataService.h"
#include "devserver/WebTraffic.h"

namespace cs::devserver {

struct DevHttpOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: the system picks a free port
    std::optional<std::filesystem::path> contentFolder;
    std::string contentBase = "/content/";
    std::string contentAddress;  // answered by getHotfix instead of the derived address when not empty
    std::string logDatabase = ":memory:";
    int64_t logPageSize = 20;
    std::filesystem::path sampleData = CARDSALON_DEVSERVER_SAMPLE_DATA;
    std::string webBase = "/web/";
    // With a content source tree: packed into contentFolder at Start and again whenever it
    // changes, the packs counted by GET /_changes (ContentWatch). Needs contentFolder.
    std::optional<std::filesystem::path> watchSource;
    std::string watchSignKey;  // private key PEM file the packs are signed with; empty: unsigned
    std::chrono::milliseconds watchInterval{250};
    std::function<void(const std::string&)> watchLog;  // standard output when not set
};

// The development server's HTTP services on one listener: the content
// server with its control routes, the hot-update address service, the
// error-log service, the exchange store and notices, and the payment-data
// service. Requests are answered on httplib's worker threads.
class DevHttpServer {
public:
    // Connections served at once; further ones wait for a free thread.
    static constexpr size_t kWorkerThreads = 64;
    // A connection that sends nothing (a request, or the next one on a kept
    // connection) for this long, or takes none of an answer for kWriteTimeout,
    // is closed, so slow clients hold a thread for a bounded time only.
    static constexpr std::chrono::seconds kReadTimeout{2};
    static constexpr std::chrono::seconds kWriteTimeout{5};

    // Loads the sample data and opens the log database; nothing, with the
    // reason in *error, when the options or those files are not usable.
    static std::unique_ptr<DevHttpServer> Create(const DevHttpOptions& options, std::string* error);
    ~DevHttpServer();
    DevHttpServer(const DevHttpServer&) = delete;
    DevHttpServer& operator=(const DevHttpServer&) = delete;

    // Binds and starts answering; the port listened on, or nothing (the
    // reason in *error) when the address cannot be bound. Call once.
    std::optional<int> Start(std::string* error);
    // Stops answering and waits for the worker threads; idempotent.
    void Stop();

    int Port() const { return _port; }
    ContentServer& Content() { return _content; }
    PayDataService& PayData() { return _pay; }
    // The web service's request record and fault switches, and its notice lists.
    WebTraffic& Web() { return _web; }
    NoticeService& Notices() { return _notices; }
    // The watch of the content source tree; null without DevHttpOptions::watchSource.
    ContentWatch* Watch() { return _watch.get(); }

private:
    DevHttpServer(const DevHttpOptions& options, const SampleData& data, std::unique_ptr<LogStore> logs);

    std::string _host;
    int _port = 0;
    int _requestedPort;
    ContentServer _content;
    HotfixAddressService _hotfix;
    std::unique_ptr<LogStore> _logStore;
    LogService _logs;
    WebTraffic _web;
    ExchangeService _exchange;
    NoticeService _notices;
    PayDataService _pay;
    std::unique_ptr<ContentWatch> _watch;
    // Declared last: destroyed (and stopped) before the services its handlers use.
    httplib::Server _server;
    std::thread _listener;
    std::atomic<bool> _listenEnded{false};
};

}  // namespace cs::devserver
