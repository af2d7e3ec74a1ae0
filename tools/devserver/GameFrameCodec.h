#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "devserver/GameMessages.h"
#include "engine/Value.h"
#include "net/CodecResult.h"

namespace cs::devserver {

// One frame a client sent.
struct GameFrame {
    GameCommand command;
    Bytes body;
};

// The game server's side of the frames (docs/game-protocol.md). A client's
// frame is the shell's outgoing form: int32 LE frame length (12 + body),
// int16 LE main, int16 LE sub, int32 big-endian body length, body. The
// server answers in the shell's incoming form, whose body length is little-endian.
//
// Feed cuts the received stream with PacketOperate::SplitPacket and keeps
// the incomplete tail. A frame declaring a length below its 12-byte header
// or above kMaxFrameLength, or a body length that disagrees with the frame
// length, is malformed; the check runs as soon as the 4 length bytes are in,
// so no more than kMaxFrameLength bytes of one frame are ever held.
class GameFrameCodec {
public:
    static constexpr int32_t kMaxFrameLength = 1 << 20;

    // The frames completed by `received`, in order; for malformed input the
    // error (no frame of this call is returned and the stream is not usable
    // any more).
    CodecResult<std::vector<GameFrame>> Feed(std::span<const uint8_t> received);

    // A frame of the server: int32 LE length (counting itself), uint16 LE
    // main, uint16 LE sub, int32 LE body length, body.
    static Bytes Encode(GameCommand command, std::span<const uint8_t> body);

private:
    Bytes _pending;
};

}  // namespace cs::devserver
