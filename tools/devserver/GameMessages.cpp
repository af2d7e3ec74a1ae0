#include "devserver/GameMessages.h"

namespace cs::devserver {

Bytes GameMessages::Encode(const google::protobuf::MessageLite& message) {
    Bytes bytes(message.ByteSizeLong());
    // (An empty message has nothing to write, and an empty vector may hold no pointer.)
    if (!bytes.empty()) message.SerializeWithCachedSizesToArray(bytes.data());
    return bytes;
}

}  // namespace cs::devserver
