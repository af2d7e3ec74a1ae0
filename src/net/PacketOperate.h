#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/Reflect.h"
#include "engine/Value.h"
#include "net/CodecResult.h"
#include "net/PacketObject.h"

namespace cs {

// The game server's frame codec: builds outgoing frames, cuts a received
// byte stream into frames and decodes them. Stateless and callable from any
// thread; the caller owns the pending-bytes array of its stream (empty means
// none) and serialises access to it.
//
// Every malformed input (a declared length below the minimum of its form or
// above MaxFrameLength, a content too short for its header) is written to the
// log as a warning and returned as the result's error; the splitters then
// drop the pending bytes, so a broken stream never stalls, loops or makes
// them allocate what a length field claims.
class PacketOperate {
    CS_STATIC_CLASS(PacketOperate)

    static constexpr int32_t kDefaultMaxFrameLength = 16 * 1024 * 1024;

    // Outgoing frame: length 12 + body (int32 LE), command (int16 LE), token
    // (int16 LE), body length (int32 big-endian), body. Throws
    // std::length_error for a body whose frame length does not fit in 32 bits.
    static Bytes Packet(int16_t command, int16_t token, std::span<const uint8_t> body);

    // Cuts frames of the form (int32 LE length counting itself, content) out
    // of the pending bytes followed by `packtet`. The value lists the
    // contents (without the length field) in stream order; the incomplete
    // tail stays in `untreatedByteArr`. On a malformed length the pending
    // bytes are cleared and no frame of this call is returned.
    static CodecResult<std::vector<Bytes>> SplitPacket(std::span<const uint8_t> packtet,
                                                       Bytes& untreatedByteArr);

    // As SplitPacket, without an array per frame: each content is handed to
    // `onFrame` as a view, valid only during that call, and the value is the
    // number of frames. No byte is copied but those of a frame that straddles
    // reads (joined in the pending bytes) and the incomplete tail. Every
    // length of the read is checked before the first frame is handed out, so
    // a malformed read hands out none, as SplitPacket returns none.
    using FrameVisitor = std::function<void(std::span<const uint8_t> content)>;
    static CodecResult<size_t> SplitPacketViews(std::span<const uint8_t> packtet, Bytes& untreatedByteArr,
                                                const FrameVisitor& onFrame);

    // Decodes one content from SplitPacket: main and sub command (uint16 LE),
    // body length N (int32 LE) into HeadLen, then the first N of the
    // following bytes as the body. Fails when N is negative or more than the
    // bytes present.
    static CodecResult<std::shared_ptr<PacketObject>> AnalyticalPacket(std::span<const uint8_t> packetBody);

    // As SplitPacket, for frames whose bytes 2-3 hold an int16 LE length
    // counting the whole frame; the value lists whole frames, header included.
    static CodecResult<std::vector<Bytes>> SplitPacketNew(std::span<const uint8_t> packtet,
                                                          Bytes& untreatedByteArr);
    // SplitPacketViews for the frames of SplitPacketNew (whole frames).
    static CodecResult<size_t> SplitPacketNewViews(std::span<const uint8_t> packtet, Bytes& untreatedByteArr,
                                                   const FrameVisitor& onFrame);

    static bool Check2ByteArrIsTheSame(std::span<const uint8_t> b1, std::span<const uint8_t> b2);

    // The largest declared frame length the splitters (and StickPackDeal)
    // accept; default kDefaultMaxFrameLength. Values below 4 are refused
    // (logged, false).
    static int32_t MaxFrameLength();
    static bool SetMaxFrameLength(int32_t length);
};

}  // namespace cs
