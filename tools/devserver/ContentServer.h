#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <httplib.h>

#include "devserver/ContentFaults.h"
#include "devserver/RequestStats.h"

namespace cs::devserver {

// Serves the files of one flat content folder under a base path, read fresh
// per request, with the fault switches applied and every request counted.
// The control routes ("/_faults", "/_stats", "/_content") answer loopback
// clients only.
class ContentServer {
public:
    // `folder` absent: every content request is answered 404. `basePath`
    // must satisfy IsBasePath (std::invalid_argument otherwise).
    ContentServer(std::optional<std::filesystem::path> folder, std::string basePath);

    // Adds the content route and the control routes; the content route
    // catches everything under the base path, so mount it after the others.
    void MountControl(httplib::Server& server);
    void MountContent(httplib::Server& server);

    // Ends delays in progress and refuses later ones (503), so that the
    // server can stop without waiting for them.
    void Stop();

    // Serves another folder from the next request on (absent: 404 for all), as
    // when new content is published. Safe while requests are answered.
    void SetFolder(std::optional<std::filesystem::path> folder);
    std::optional<std::filesystem::path> Folder() const;

    ContentFaults& Faults() { return _faults; }
    RequestStats& Stats() { return _stats; }
    const std::string& BasePath() const { return _basePath; }

private:
    void Serve(const httplib::Request& req, httplib::Response& res);
    void Send(httplib::Response& res, std::shared_ptr<const std::string> data, std::size_t offset,
              std::size_t length, std::optional<std::size_t> cutAfter, std::chrono::milliseconds hold,
              std::size_t request);
    // Waits `delay` unless the server stops first; false when it stopped.
    bool Wait(std::chrono::milliseconds delay);
    struct File {
        std::string bytes;
        long long modified = 0;  // last write, in the file clock's ticks
    };
    // The file's bytes; nothing when there is no regular file of that name.
    std::optional<File> Read(const std::string& name) const;
    // The strong validator of the file as it is now: its size, its last write and how often
    // the new-ETag switch changed it.
    std::string Etag(const std::string& name, const File& file, bool renew);

    mutable std::mutex _folderMutex;
    std::optional<std::filesystem::path> _folder;
    std::string _basePath;
    ContentFaults _faults;
    RequestStats _stats;

    std::mutex _etagMutex;
    std::map<std::string, int> _etagGenerations;

    std::mutex _stopMutex;
    std::condition_variable _stopChanged;
    bool _stopping = false;
};

}  // namespace cs::devserver
