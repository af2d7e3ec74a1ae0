#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "engine/Object.h"
#include "engine/Value.h"
#include "net/CodecResult.h"

namespace cs {

// Reassembles one stream of frames of the form: 1 byte n, n prefix bytes
// whose first 4 hold the payload length P (int32 LE), then P payload bytes.
// One instance per stream; every call holds the instance's lock.
class StickPackDeal : public Object {
    CS_OBJECT(StickPackDeal)

    // Adds the bytes just received. When a frame completes during this call,
    // its payload goes to `splitPack` and the value is true; otherwise
    // `splitPack` is unchanged. At most one frame completes per call: a
    // caller that may hold more calls again with no bytes until the value is
    // false. A malformed frame (n below 4, P negative, 1 + n + P above
    // PacketOperate::MaxFrameLength) is logged and returned as the error; the
    // pending bytes and the frame in progress are dropped, so the next call
    // starts afresh instead of meeting the same bytes again.
    CodecResult<bool> packSplit(std::span<const uint8_t> stickPack, Bytes& splitPack);

    std::mutex& SyncRoot() { return _syncRoot; }

    // The memory the instance holds for its stream (pending bytes and the
    // payload being filled), in bytes of capacity.
    size_t HeldBytes();

private:
    // Starts a frame at the front of `input`; returns how many bytes it used.
    CodecResult<size_t> BeginFrame(std::span<const uint8_t> input);
    // Moves up to `_leftLen` bytes of `input` into the payload; returns how many.
    size_t FillFrame(std::span<const uint8_t> input);

    std::mutex _syncRoot;
    // Pending bytes: _bufferTemp from _tempUsed on.
    Bytes _bufferTemp;
    size_t _tempUsed = 0;
    bool _firstFlg = false;
    int32_t _leftLen = 0;
    Bytes _bufferCom;
};

}  // namespace cs
