/*
 * Cuts a client's byte stream into checked frames and builds the frames sent back. Feed passes the
 * new bytes and the kept tail to PacketOperate::SplitPacket, checks the length that the remaining
 * tail declares, and then decodes the cut contents in order. A bad length found here drops the
 * kept bytes and ends the call with an error. _pending carries a partial frame from one call to
 * the next, so each connection needs its own codec; Encode uses no state.
 */
#include "devserver/GameFrameCodec.h"

#include <fmt/core.h>

#include <stdexcept>
#include <utility>

#include "net/PacketOperate.h"

namespace cs::devserver {

namespace {

// Length 4, main 2, sub 2 and body length 4 bytes.
constexpr int32_t kHeaderLength = 12;

// Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit. The caller makes sure that four bytes are there.
uint32_t ReadUInt32Le(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

uint32_t ReadUInt32Be(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
           uint32_t{bytes[at + 3]};
}

void PutUInt32Le(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutUInt16Le(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Why a declared frame length is refused; empty when it is acceptable.
std::string CheckLength(int64_t length) {
    if (length < kHeaderLength)
        return fmt::format("frame length {} is below the {}-byte header", length, kHeaderLength);
    if (length > GameFrameCodec::kMaxFrameLength)
        return fmt::format("frame length {} is above the maximum {}", length,
                           GameFrameCodec::kMaxFrameLength);
    return {};
}

// Decodes a content from SplitPacket (the frame without its length field).
CodecResult<GameFrame> DecodeContent(const Bytes& content) {
    // The 4 puts back the length field that was cut off. Passing this check also means that
    // content has at least 8 bytes, which the reads below and the subtraction of 8 depend on.
    if (std::string why = CheckLength(int64_t{4} + static_cast<int64_t>(content.size())); !why.empty())
        return {{}, std::move(why)};
    const std::span<const uint8_t> bytes(content);
    // A value of 2^31 or more turns negative here and is refused by the next test. For a content
    // of 13 bytes only a body length of 5 is accepted.
    const auto bodyLength = static_cast<int32_t>(ReadUInt32Be(bytes, 4));
    if (bodyLength < 0 || static_cast<size_t>(bodyLength) != content.size() - 8)
        return {
            {},
            fmt::format("body length {} disagrees with the frame length {}", bodyLength, content.size() + 4)};
    GameFrame frame;
    frame.command = {static_cast<uint16_t>(bytes[0] | bytes[1] << 8),
                     static_cast<uint16_t>(bytes[2] | bytes[3] << 8)};
    frame.body.assign(content.begin() + 8, content.end());
    return {std::move(frame), {}};
}

}  // namespace

CodecResult<std::vector<GameFrame>> GameFrameCodec::Feed(std::span<const uint8_t> received) {
    using Result = CodecResult<std::vector<GameFrame>>;
    CodecResult<std::vector<Bytes>> split = PacketOperate::SplitPacket(received, _pending);
    if (!split.Ok()) return {{}, std::move(split.error)};
    // The tail's declared length is checked as soon as it is readable, so an
    // oversized frame is refused before it is buffered.
    if (_pending.size() >= 4) {
        // Read as signed, so the bytes FF FF FF FF give -1 and fail as below the header.
        const auto declared = static_cast<int32_t>(ReadUInt32Le(_pending, 0));
        if (std::string why = CheckLength(declared); !why.empty()) {
            _pending = Bytes();
            return Result{{}, std::move(why)};
        }
    }
    Result result;
    for (const Bytes& content : split.value) {
        CodecResult<GameFrame> frame = DecodeContent(content);
        // One bad frame discards the good ones decoded before it in this call, as `result` is not
        // returned.
        if (!frame.Ok()) {
            _pending = Bytes();
            return Result{{}, std::move(frame.error)};
        }
        result.value.push_back(std::move(frame.value));
    }
    return result;
}

// A body of 5 bytes gives a frame of 17: length 17, the two command halves, body length 5, then
// the body.
Bytes GameFrameCodec::Encode(GameCommand command, std::span<const uint8_t> body) {
    // The largest body is 1048576 - 12 = 1048564 bytes. The limit also keeps the casts to uint32_t
    // below from cutting anything off.
    if (body.size() > static_cast<size_t>(kMaxFrameLength - kHeaderLength))
        throw std::length_error(fmt::format("GameFrameCodec: a body of {} bytes is too long", body.size()));
    Bytes frame;
    frame.reserve(kHeaderLength + body.size());
    PutUInt32Le(frame, static_cast<uint32_t>(kHeaderLength + body.size()));
    PutUInt16Le(frame, command.main);
    PutUInt16Le(frame, command.sub);
    PutUInt32Le(frame, static_cast<uint32_t>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

}  // namespace cs::devserver
