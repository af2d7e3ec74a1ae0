#pragma once

#include <httplib.h>

namespace cs::devserver {

// The payment-data service: GET "/client/ezPayGetData?txn_id=…&amount=…&…"
// answers {"data": text of {"status": 1, "data": access key}}, the nested
// form the client decodes twice. The key is "devkey-" followed by the
// transaction id. Without "txn_id" or "amount": HTTP 400.
class PayDataService {
public:
    void Mount(httplib::Server& server);
};

}  // namespace cs::devserver
