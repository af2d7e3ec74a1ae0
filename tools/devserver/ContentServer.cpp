#include "devserver/ContentServer.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "devserver/HttpHelpers.h"

namespace cs::devserver {

namespace {

constexpr const char* kOctets = "application/octet-stream";

// Flips every bit; an empty file becomes one byte so that it still differs.
void Corrupt(std::string& bytes) {
    if (bytes.empty()) bytes.push_back('\0');
    for (char& c : bytes) c = static_cast<char>(~static_cast<unsigned char>(c));
}

// Declares the whole length, sends the first `keep` bytes, then makes the
// server drop the connection (a provider that answers false ends it).
void CutResponse(httplib::Response& res, std::string bytes, std::size_t keep) {
    const std::size_t length = bytes.size();
    auto data = std::make_shared<const std::string>(std::move(bytes));
    res.set_content_provider(length, kOctets,
                             [data, keep](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= keep) return false;
                                 sink.write(data->data() + offset, keep - offset);
                                 return true;
                             });
}

}  // namespace

ContentServer::ContentServer(std::optional<std::filesystem::path> folder, std::string basePath)
    : _folder(std::move(folder)), _basePath(std::move(basePath)) {
    if (!IsBasePath(_basePath)) throw std::invalid_argument("ContentServer: bad base path " + _basePath);
}

void ContentServer::MountControl(httplib::Server& server) {
    server.Get("/_stats", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
                   AnswerJson(res, _stats.ToJson());
               }));
    server.Delete("/_stats", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
                      _stats.Reset();
                      AnswerJson(res, _stats.ToJson());
                  }));
    server.Get(
        "/_content", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
            const auto folder = Folder();
            AnswerJson(res, {{"folder", folder ? nlohmann::json(folder->string()) : nlohmann::json()}});
        }));
    server.Post(
        "/_content", ControlRoute([this](const httplib::Request& req, httplib::Response& res) {
            const std::optional<nlohmann::json> request = ParseJsonBody(req.body, nullptr);
            const nlohmann::json* folder =
                request && request->is_object() && request->contains("folder") ? &(*request)["folder"] : nullptr;
            std::error_code ec;
            if (!folder || !folder->is_string() ||
                !std::filesystem::is_directory(folder->get<std::string>(), ec)) {
                AnswerJson(res, {{"error", "the body must be {\"folder\": an existing folder}"}}, 400);
                return;
            }
            SetFolder(std::filesystem::path(folder->get<std::string>()));
            AnswerJson(res, {{"folder", folder->get<std::string>()}});
        }));
    server.Get("/_faults", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
                   AnswerJson(res, _faults.ToJson());
               }));
    server.Post("/_faults", ControlRoute([this](const httplib::Request& req, httplib::Response& res) {
                    std::string parseError;
                    const std::optional<nlohmann::json> request = ParseJsonBody(req.body, &parseError);
                    if (!request) {
                        AnswerJson(res, {{"error", parseError}}, 400);
                    } else if (auto error = _faults.Apply(*request)) {
                        AnswerJson(res, {{"error", *error}}, 400);
                    } else {
                        AnswerJson(res, _faults.ToJson());
                    }
                }));
    server.Delete("/_faults", ControlRoute([this](const httplib::Request&, httplib::Response& res) {
                      _faults.Clear();
                      AnswerJson(res, _faults.ToJson());
                  }));
}

void ContentServer::MountContent(httplib::Server& server) {
    server.Get(PrefixPattern(_basePath),
               [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
}

void ContentServer::Stop() {
    {
        std::lock_guard lock(_stopMutex);
        _stopping = true;
    }
    _stopChanged.notify_all();
}

bool ContentServer::Wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(_stopMutex);
    return !_stopChanged.wait_for(lock, delay, [this] { return _stopping; });
}

void ContentServer::SetFolder(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(_folderMutex);
    _folder = std::move(folder);
}

std::optional<std::filesystem::path> ContentServer::Folder() const {
    std::lock_guard lock(_folderMutex);
    return _folder;
}

std::optional<std::string> ContentServer::Read(const std::string& name) const {
    const std::optional<std::filesystem::path> folder = Folder();
    if (!folder) return std::nullopt;
    const std::filesystem::path path = *folder / name;
    std::error_code ec;
    // Only a regular file of the folder itself: a symbolic link could lead out of it.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

void ContentServer::Serve(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    if (!IsPlainFileName(name)) {
        res.status = 404;
        return;
    }
    _stats.Record(name);
    const FaultPlan plan = _faults.Take(name);
    if (plan.delay.count() > 0 && !Wait(plan.delay)) {
        res.status = 503;
        return;
    }
    if (plan.fail) {
        res.status = 500;
        res.set_content("injected failure\n", "text/plain");
        return;
    }
    std::optional<std::string> bytes = Read(name);
    if (!bytes) {
        res.status = 404;
        return;
    }
    if (plan.corrupt) Corrupt(*bytes);
    if (plan.cutAfter && *plan.cutAfter < bytes->size()) {
        CutResponse(res, std::move(*bytes), *plan.cutAfter);
        return;
    }
    res.set_content(std::move(*bytes), kOctets);
}

}  // namespace cs::devserver
