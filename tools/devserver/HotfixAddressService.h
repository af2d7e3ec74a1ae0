#pragma once

#include <string>

#include <httplib.h>

namespace cs::devserver {

// The hot-update address service: GET "/client/getHotfix" answers
// {"Data": content base address}. The address is the one the client reached
// this server on (its local address and port) followed by the content base
// path, unless a fixed address is given.
class HotfixAddressService {
public:
    // `fixedAddress` empty: derive the address per request. Otherwise it is
    // answered as it stands; it must end with "/" (std::invalid_argument),
    // because the client appends file names to it directly.
    HotfixAddressService(std::string contentBasePath, std::string fixedAddress);

    void Mount(httplib::Server& server);

    // The address answered to a request that arrived on localHost:localPort.
    std::string ContentAddress(const std::string& localHost, int localPort) const;

private:
    std::string _contentBasePath;
    std::string _fixedAddress;
};

}  // namespace cs::devserver
