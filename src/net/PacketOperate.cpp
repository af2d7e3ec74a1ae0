#include "net/PacketOperate.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <stdexcept>

#include "engine/Log.h"

namespace cs {

namespace {

std::atomic<int32_t> gMaxFrameLength{PacketOperate::kDefaultMaxFrameLength};

uint16_t ReadUInt16Le(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

int32_t ReadInt32Le(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<int32_t>(uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 |
                                uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24);
}

void WriteUInt16Le(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void WriteUInt32Le(Bytes& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteUInt32Be(Bytes& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
}

template <class T>
CodecResult<T> Malformed(std::string text) {
    Log::Warning(text);
    return {T{}, std::move(text)};
}

// A frame form of a splitter: how the declared length of a frame is read
// (its first 4 bytes are present) and how many of its first bytes are left
// out of what is handed out.
struct FrameForm {
    const char* name;
    int32_t (*declaredLength)(std::span<const uint8_t> input, size_t at);
    size_t skipped;
};

const FrameForm kLengthFirst{
    "SplitPacket", [](std::span<const uint8_t> input, size_t at) { return ReadInt32Le(input, at); }, 4};
const FrameForm kLengthAtTwo{
    "SplitPacketNew",
    [](std::span<const uint8_t> input, size_t at) {
        return static_cast<int32_t>(static_cast<int16_t>(ReadUInt16Le(input, at + 2)));
    },
    0};

// Appends `bytes` to `pending`; a view into `pending` itself is copied first.
void Append(Bytes& pending, std::span<const uint8_t> bytes) {
    const std::less<const uint8_t*> before;
    if (!bytes.empty() && !before(bytes.data(), pending.data()) &&
        before(bytes.data(), pending.data() + pending.size())) {
        const Bytes copy(bytes.begin(), bytes.end());
        pending.insert(pending.end(), copy.begin(), copy.end());
    } else {
        pending.insert(pending.end(), bytes.begin(), bytes.end());
    }
}

CodecResult<std::vector<Bytes>> Split(const FrameForm& form, std::span<const uint8_t> packtet,
                                      Bytes& untreated) {
    // Pending bytes grow in place, so a frame arriving over many reads is
    // joined at amortised cost; without pending bytes the read is cut as it is.
    const bool joined = !untreated.empty();
    if (joined) Append(untreated, packtet);
    const std::span<const uint8_t> input = joined ? std::span<const uint8_t>(untreated) : packtet;
    const int32_t max = PacketOperate::MaxFrameLength();

    std::vector<Bytes> frames;
    size_t at = 0;
    while (input.size() - at >= 4) {
        const int32_t length = form.declaredLength(input, at);
        if (length < 4 || length > max) {
            untreated = Bytes();
            return Malformed<std::vector<Bytes>>(
                length < 4
                    ? fmt::format("{}: frame length {} is below 4", form.name, length)
                    : fmt::format("{}: frame length {} is above the maximum {}", form.name, length, max));
        }
        if (static_cast<size_t>(length) > input.size() - at) break;
        frames.emplace_back(input.begin() + static_cast<ptrdiff_t>(at + form.skipped),
                            input.begin() + static_cast<ptrdiff_t>(at + length));
        at += static_cast<size_t>(length);
    }

    // The tail stays in place while no frame was cut from it (it is one frame
    // still growing); otherwise it moves to an array of its own size, so the
    // pending buffer never keeps the memory of frames already handed out.
    if (at == input.size()) {
        untreated = Bytes();
    } else if (!joined || at > 0) {
        untreated = Bytes(input.begin() + static_cast<ptrdiff_t>(at), input.end());
    }
    return {std::move(frames), {}};
}

// Script form of an in/out pending array: nil for none.
Bytes PendingFrom(const Value& untreated) {
    if (untreated.IsNil()) return {};
    Bytes pending;
    std::string error;
    if (!ValueConv<Bytes>::From(untreated, pending, error)) throw ArgumentError("untreatedByteArr: " + error);
    return pending;
}

// Scripts have no in/out arguments: a split answers with a map of "frames"
// (list of bytes), "untreatedByteArr" (the pending bytes afterwards, or nil)
// and, for malformed input, "error".
Value SplitForScripts(const FrameForm& form, const Bytes& packtet, const Value& untreated) {
    Bytes pending = PendingFrom(untreated);
    CodecResult<std::vector<Bytes>> split = Split(form, packtet, pending);
    List frames;
    for (Bytes& frame : split.value) frames.emplace_back(std::move(frame));
    Map answer{{"frames", Value::MakeList(std::move(frames))},
               {"untreatedByteArr", pending.empty() ? Value() : Value(std::move(pending))}};
    if (!split.Ok()) answer.emplace("error", split.error);
    return Value::MakeMap(std::move(answer));
}

}  // namespace

Bytes PacketOperate::Packet(int16_t command, int16_t token, std::span<const uint8_t> body) {
    if (body.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - 12))
        throw std::length_error(fmt::format("Packet: a body of {} bytes does not fit a frame", body.size()));
    const auto bodyLength = static_cast<uint32_t>(body.size());
    Bytes frame(12 + body.size());
    WriteUInt32Le(frame, 0, bodyLength + 12);
    WriteUInt16Le(frame, 4, static_cast<uint16_t>(command));
    WriteUInt16Le(frame, 6, static_cast<uint16_t>(token));
    WriteUInt32Be(frame, 8, bodyLength);
    std::copy(body.begin(), body.end(), frame.begin() + 12);
    return frame;
}

CodecResult<std::vector<Bytes>> PacketOperate::SplitPacket(std::span<const uint8_t> packtet,
                                                           Bytes& untreatedByteArr) {
    return Split(kLengthFirst, packtet, untreatedByteArr);
}

CodecResult<std::vector<Bytes>> PacketOperate::SplitPacketNew(std::span<const uint8_t> packtet,
                                                              Bytes& untreatedByteArr) {
    return Split(kLengthAtTwo, packtet, untreatedByteArr);
}

CodecResult<std::shared_ptr<PacketObject>> PacketOperate::AnalyticalPacket(
    std::span<const uint8_t> packetBody) {
    using Result = std::shared_ptr<PacketObject>;
    if (packetBody.size() < 8)
        return Malformed<Result>(fmt::format(
            "AnalyticalPacket: content of {} bytes is shorter than its 8-byte header", packetBody.size()));
    const int32_t bodyLength = ReadInt32Le(packetBody, 4);
    if (bodyLength < 0)
        return Malformed<Result>(fmt::format("AnalyticalPacket: body length {} is negative", bodyLength));
    if (static_cast<size_t>(bodyLength) > packetBody.size() - 8)
        return Malformed<Result>(
            fmt::format("AnalyticalPacket: body length {} exceeds the {} bytes after the header", bodyLength,
                        packetBody.size() - 8));

    auto packet = std::make_shared<PacketObject>();
    packet->MainCommand = ReadUInt16Le(packetBody, 0);
    packet->SubCommand = ReadUInt16Le(packetBody, 2);
    packet->HeadLen = bodyLength;
    packet->Body.assign(packetBody.begin() + 8, packetBody.begin() + 8 + bodyLength);
    return {std::move(packet), {}};
}

bool PacketOperate::Check2ByteArrIsTheSame(std::span<const uint8_t> b1, std::span<const uint8_t> b2) {
    return std::ranges::equal(b1, b2);
}

int32_t PacketOperate::MaxFrameLength() {
    return gMaxFrameLength.load(std::memory_order_relaxed);
}

bool PacketOperate::SetMaxFrameLength(int32_t length) {
    if (length < 4) {
        Log::Error(fmt::format("PacketOperate: maximum frame length {} is below 4", length));
        return false;
    }
    gMaxFrameLength.store(length, std::memory_order_relaxed);
    return true;
}

// The log function argument of AnalyticalPacket and SplitPacketNew is
// accepted and ignored; a malformed content decodes to nil, and an oversized
// body reaches the script as an argument error.
CS_REFLECT(PacketOperate, "PacketOperate") {
    t.StaticMethod("Packet", [](int16_t command, int16_t token, Bytes body) {
        try {
            return Packet(command, token, body);
        } catch (const std::length_error& e) {
            throw ArgumentError(e.what());
        }
    });
    t.StaticMethod("SplitPacket", [](Bytes packtet, Value untreated) {
        return SplitForScripts(kLengthFirst, packtet, untreated);
    });
    t.StaticMethod("AnalyticalPacket", [](Bytes packetBody) { return AnalyticalPacket(packetBody).value; });
    t.StaticMethod("AnalyticalPacket",
                   [](Bytes packetBody, Value) { return AnalyticalPacket(packetBody).value; });
    t.StaticMethod("SplitPacketNew", [](Bytes packtet, Value untreated) {
        return SplitForScripts(kLengthAtTwo, packtet, untreated);
    });
    t.StaticMethod("SplitPacketNew", [](Bytes packtet, Value untreated, Value) {
        return SplitForScripts(kLengthAtTwo, packtet, untreated);
    });
    t.StaticMethod("Check2ByteArrIsTheSame",
                   [](Bytes b1, Bytes b2) { return Check2ByteArrIsTheSame(b1, b2); });
    t.StaticProperty("MaxFrameLength", &MaxFrameLength, [](int32_t length) { SetMaxFrameLength(length); });
}

}  // namespace cs
