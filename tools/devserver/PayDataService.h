#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>

namespace cs::devserver {

// The payment-data service: GET "/client/ezPayGetData?txn_id=…&amount=…&…"
// answers {"data": text of {"status": 1, "data": access key}}, the nested
// form the client decodes twice. The key is "devkey-" followed by the
// transaction id. Without "txn_id" or "amount": HTTP 400.
//
// Test hooks (C++ only, like the game server's): fault switches for
// failure and slowness, and the request targets received.
class PayDataService {
public:
    void Mount(httplib::Server& server);

    // The next `count` requests are answered HTTP 500.
    void FailNext(int count);
    // Every later request waits this long before it is answered (zero: no delay).
    void Delay(std::chrono::milliseconds delay);
    // The request targets (path and query as sent), oldest first.
    std::vector<std::string> Targets() const;
    // Ends waiting answers at once (with 503) and every later delay.
    void Stop();

private:
    mutable std::mutex _mutex;
    std::condition_variable _stopChanged;
    bool _stopping = false;
    int _fail = 0;
    std::chrono::milliseconds _delay{0};
    std::vector<std::string> _targets;
};

}  // namespace cs::devserver
