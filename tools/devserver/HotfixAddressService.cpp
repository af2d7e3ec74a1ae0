/*
 * Tells a client where to fetch its hot-update content. Each request is answered with the fixed
 * address if there is one, otherwise with an address built from the local end of the request's own
 * connection.
 */
#include "devserver/HotfixAddressService.h"

#include <stdexcept>
#include <utility>

#include <fmt/core.h>

#include "devserver/HttpHelpers.h"

namespace cs::devserver {

HotfixAddressService::HotfixAddressService(std::string contentBasePath, std::string fixedAddress)
    : _contentBasePath(std::move(contentBasePath)), _fixedAddress(std::move(fixedAddress)) {
    if (!_fixedAddress.empty() && !_fixedAddress.ends_with('/'))
        throw std::invalid_argument("HotfixAddressService: the content address must end with \"/\"");
}

std::string HotfixAddressService::ContentAddress(const std::string& localHost, int localPort) const {
    if (!_fixedAddress.empty()) return _fixedAddress;
    return fmt::format("http://{}:{}{}", UrlHost(localHost), localPort, _contentBasePath);
}

void HotfixAddressService::Mount(httplib::Server& server) {
    // The handler keeps `this`, so the service must outlive the server's use of the route.
    server.Get("/client/getHotfix", [this](const httplib::Request& req, httplib::Response& res) {
        AnswerJson(res, {{"Data", ContentAddress(req.local_addr, req.local_port)}});
    });
}

}  // namespace cs::devserver
