#include "net/StickPackDeal.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "net/PacketOperate.h"

namespace cs {

namespace {

int32_t ReadInt32Le(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<int32_t>(uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 |
                                uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24);
}

}  // namespace

CodecResult<bool> StickPackDeal::packSplit(std::span<const uint8_t> stickPack, Bytes& splitPack) {
    std::lock_guard lock(_syncRoot);
    const bool joined = _tempUsed < _bufferTemp.size();
    if (joined && !stickPack.empty()) {
        _bufferTemp.erase(_bufferTemp.begin(), _bufferTemp.begin() + static_cast<ptrdiff_t>(_tempUsed));
        _tempUsed = 0;
        _bufferTemp.insert(_bufferTemp.end(), stickPack.begin(), stickPack.end());
    }
    const std::span<const uint8_t> input =
        joined ? std::span<const uint8_t>(_bufferTemp).subspan(_tempUsed) : stickPack;

    size_t used = 0;
    if (_firstFlg) {
        used = FillFrame(input);
    } else {
        CodecResult<size_t> begun = BeginFrame(input);
        if (!begun.Ok()) {
            _bufferTemp = Bytes();
            _tempUsed = 0;
            _bufferCom = Bytes();
            _leftLen = 0;
            return {false, std::move(begun.error)};
        }
        used = begun.value;
    }

    // Pending bytes are not looked at again in this call (one frame per call).
    // A caller draining a read of many frames only moves the start of the
    // pending bytes, so the drain costs what the frames hold.
    if (used == input.size()) {
        _bufferTemp = Bytes();
        _tempUsed = 0;
    } else if (joined) {
        _tempUsed += used;
    } else {
        _bufferTemp.assign(input.begin() + static_cast<ptrdiff_t>(used), input.end());
    }
    if (!_firstFlg || _leftLen > 0) return {false, {}};
    _firstFlg = false;
    splitPack = std::move(_bufferCom);
    _bufferCom = Bytes();
    return {true, {}};
}

size_t StickPackDeal::HeldBytes() {
    std::lock_guard lock(_syncRoot);
    return _bufferTemp.capacity() + _bufferCom.capacity();
}

CodecResult<size_t> StickPackDeal::BeginFrame(std::span<const uint8_t> input) {
    if (input.empty()) return {0, {}};
    const size_t prefix = input[0];
    if (prefix < 4) {
        std::string error =
            fmt::format("StickPackDeal packSplit: length prefix of {} bytes is below 4", prefix);
        Log::Warning(error);
        return {0, std::move(error)};
    }
    if (input.size() <= prefix) return {0, {}};
    const int32_t payload = ReadInt32Le(input, 1);
    const int64_t frameLength = int64_t{1} + static_cast<int64_t>(prefix) + payload;
    const int32_t max = PacketOperate::MaxFrameLength();
    if (payload < 0 || frameLength > max) {
        std::string error =
            payload < 0 ? fmt::format("StickPackDeal packSplit: payload length {} is negative", payload)
                        : fmt::format("StickPackDeal packSplit: frame length {} is above the maximum {}",
                                      frameLength, max);
        Log::Warning(error);
        return {0, std::move(error)};
    }
    _firstFlg = true;
    _leftLen = payload;
    _bufferCom = Bytes();
    return {1 + prefix + FillFrame(input.subspan(1 + prefix)), {}};
}

size_t StickPackDeal::FillFrame(std::span<const uint8_t> input) {
    const size_t take = std::min(static_cast<size_t>(_leftLen), input.size());
    // The payload grows with the bytes that arrive, never past its declared
    // length, so a length field alone makes no large allocation.
    const size_t needed = _bufferCom.size() + take;
    if (needed > _bufferCom.capacity()) {
        const size_t payloadLength = _bufferCom.size() + static_cast<size_t>(_leftLen);
        _bufferCom.reserve(std::min(payloadLength, std::max(needed, 2 * _bufferCom.capacity())));
    }
    _bufferCom.insert(_bufferCom.end(), input.begin(), input.begin() + static_cast<ptrdiff_t>(take));
    _leftLen -= static_cast<int32_t>(take);
    return take;
}

// Scripts get the completed payload, or nil when no frame completed (also
// for a malformed frame, which is logged).
CS_REFLECT(StickPackDeal, "StickPackDeal", "Reassembles one stream of length-prefixed frames") {
    t.Base<Object>();
    t.StaticMethod("New", [] { return std::make_shared<StickPackDeal>(); });
    t.Method("packSplit", [](StickPackDeal& deal, Bytes stickPack) -> Value {
         Bytes payload;
         return deal.packSplit(stickPack, payload).value ? Value(std::move(payload)) : Value();
     }).Args({"stickPack"});
}

}  // namespace cs
