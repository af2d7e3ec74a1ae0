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

// Little-endian loads from a frame header (each compiles to one load).
uint16_t LoadUInt16Le(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

int32_t LoadInt32Le(const uint8_t* at) {
    return static_cast<int32_t>(uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
                                uint32_t{at[3]} << 24);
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

// The frame forms of the splitters: how the declared length of a frame is
// read (its first 4 bytes are present) and how many of its first bytes are
// left out of what is handed out. Types rather than values, so that the
// cutting loop reads each length inline.
struct LengthFirst {
    static constexpr const char* kName = "SplitPacket";
    static constexpr size_t kSkipped = 4;
    static int32_t DeclaredLength(const uint8_t* frame) { return LoadInt32Le(frame); }
};

struct LengthAtTwo {
    static constexpr const char* kName = "SplitPacketNew";
    static constexpr size_t kSkipped = 0;
    static int32_t DeclaredLength(const uint8_t* frame) {
        return static_cast<int32_t>(static_cast<int16_t>(LoadUInt16Le(frame + 2)));
    }
};

// Pending bytes above this capacity are given back once they hold less than
// half of it, so the pending array never keeps the memory of a large frame
// already handed out, while a small tail reuses its array read after read.
constexpr size_t kKeptPendingCapacity = 64 * 1024;

bool Views(std::span<const uint8_t> bytes, const Bytes& pending) {
    const std::less<const uint8_t*> before;
    return !bytes.empty() && !before(bytes.data(), pending.data()) &&
           before(bytes.data(), pending.data() + pending.size());
}

template <class Form>
std::string LengthFault(int32_t length, int32_t max) {
    return length < 4 ? fmt::format("{}: frame length {} is below 4", Form::kName, length)
                      : fmt::format("{}: frame length {} is above the maximum {}", Form::kName, length, max);
}

// Cuts the frames out of the pending bytes followed by `read` and hands each
// content to `onFrame` as a view, valid during the call; `onCount` learns
// how many there are before the first. Nothing is copied but the bytes of a
// frame that straddles reads (joined in `pending`, a few bytes at a time as
// they arrive) and the incomplete tail, and nothing is allocated but the
// pending bytes. Every length is checked before the first frame is handed
// out, so a malformed read hands out none. Returns the number of frames.
template <class Form, class OnCount, class OnFrame>
CodecResult<size_t> Cut(std::span<const uint8_t> read, Bytes& pending, const OnCount& onCount,
                        const OnFrame& onFrame) {
    if (Views(read, pending)) {
        const Bytes copy(read.begin(), read.end());
        return Cut<Form>(copy, pending, onCount, onFrame);
    }
    const int32_t max = PacketOperate::MaxFrameLength();
    auto malformed = [&](int32_t length) {
        pending = Bytes();
        return Malformed<size_t>(LengthFault<Form>(length, max));
    };

    // A frame begun in earlier reads takes from this read what it lacks.
    size_t at = 0;
    size_t joinedLength = 0;
    if (!pending.empty()) {
        auto take = [&](size_t wanted) {
            const size_t count = std::min(wanted, read.size() - at);
            pending.insert(pending.end(), read.begin() + static_cast<ptrdiff_t>(at),
                           read.begin() + static_cast<ptrdiff_t>(at + count));
            at += count;
        };
        if (pending.size() >= 4) {
            const int32_t length = Form::DeclaredLength(pending.data());
            if (length < 4 || length > max) return malformed(length);
            // Pending bytes that hold whole frames already (a script's own array)
            // are cut together with the read.
            if (static_cast<size_t>(length) <= pending.size()) {
                Bytes joined = std::move(pending);
                joined.insert(joined.end(), read.begin(), read.end());
                pending = Bytes();
                return Cut<Form>(joined, pending, onCount, onFrame);
            }
        }
        if (pending.size() < 4) take(4 - pending.size());
        if (pending.size() < 4) return {0, {}};
        const int32_t length = Form::DeclaredLength(pending.data());
        if (length < 4 || length > max) return malformed(length);
        if (static_cast<size_t>(length) > pending.size()) take(static_cast<size_t>(length) - pending.size());
        if (static_cast<size_t>(length) > pending.size()) return {0, {}};
        joinedLength = static_cast<size_t>(length);
    }

    const uint8_t* const data = read.data();
    const size_t first = at;
    size_t count = joinedLength ? 1 : 0;
    while (read.size() - at >= 4) {
        const int32_t length = Form::DeclaredLength(data + at);
        if (length < 4 || length > max) return malformed(length);
        if (static_cast<size_t>(length) > read.size() - at) break;
        at += static_cast<size_t>(length);
        ++count;
    }
    const size_t tail = at;

    onCount(count);
    if (joinedLength)
        onFrame(std::span<const uint8_t>(pending.data() + Form::kSkipped, joinedLength - Form::kSkipped));
    for (at = first; at < tail;) {
        const auto length = static_cast<size_t>(Form::DeclaredLength(data + at));
        onFrame(std::span<const uint8_t>(data + at + Form::kSkipped, length - Form::kSkipped));
        at += length;
    }

    pending.assign(read.begin() + static_cast<ptrdiff_t>(tail), read.end());
    if (pending.capacity() > std::max(kKeptPendingCapacity, 2 * pending.size())) pending.shrink_to_fit();
    return {count, {}};
}

template <class Form>
CodecResult<size_t> CutViews(std::span<const uint8_t> read, Bytes& pending,
                             const PacketOperate::FrameVisitor& onFrame) {
    return Cut<Form>(read, pending, [](size_t) {}, onFrame);
}

template <class Form>
CodecResult<std::vector<Bytes>> Split(std::span<const uint8_t> packtet, Bytes& untreated) {
    std::vector<Bytes> frames;
    CodecResult<size_t> cut = Cut<Form>(
        packtet, untreated, [&](size_t count) { frames.reserve(count); },
        [&](std::span<const uint8_t> frame) { frames.emplace_back(frame.begin(), frame.end()); });
    if (!cut.Ok()) return {{}, std::move(cut.error)};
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
template <class Form>
Value SplitForScripts(const Bytes& packtet, const Value& untreated) {
    Bytes pending = PendingFrom(untreated);
    CodecResult<std::vector<Bytes>> split = Split<Form>(packtet, pending);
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
    return Split<LengthFirst>(packtet, untreatedByteArr);
}

CodecResult<std::vector<Bytes>> PacketOperate::SplitPacketNew(std::span<const uint8_t> packtet,
                                                              Bytes& untreatedByteArr) {
    return Split<LengthAtTwo>(packtet, untreatedByteArr);
}

CodecResult<size_t> PacketOperate::SplitPacketViews(std::span<const uint8_t> packtet, Bytes& untreatedByteArr,
                                                    const FrameVisitor& onFrame) {
    return CutViews<LengthFirst>(packtet, untreatedByteArr, onFrame);
}

CodecResult<size_t> PacketOperate::SplitPacketNewViews(std::span<const uint8_t> packtet,
                                                       Bytes& untreatedByteArr, const FrameVisitor& onFrame) {
    return CutViews<LengthAtTwo>(packtet, untreatedByteArr, onFrame);
}

CodecResult<std::shared_ptr<PacketObject>> PacketOperate::AnalyticalPacket(
    std::span<const uint8_t> packetBody) {
    using Result = std::shared_ptr<PacketObject>;
    if (packetBody.size() < 8)
        return Malformed<Result>(fmt::format(
            "AnalyticalPacket: content of {} bytes is shorter than its 8-byte header", packetBody.size()));
    const int32_t bodyLength = LoadInt32Le(packetBody.data() + 4);
    if (bodyLength < 0)
        return Malformed<Result>(fmt::format("AnalyticalPacket: body length {} is negative", bodyLength));
    if (static_cast<size_t>(bodyLength) > packetBody.size() - 8)
        return Malformed<Result>(
            fmt::format("AnalyticalPacket: body length {} exceeds the {} bytes after the header", bodyLength,
                        packetBody.size() - 8));

    auto packet = std::make_shared<PacketObject>();
    packet->MainCommand = LoadUInt16Le(packetBody.data());
    packet->SubCommand = LoadUInt16Le(packetBody.data() + 2);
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
CS_REFLECT(PacketOperate, "PacketOperate", "The game server's frame codec: builds, cuts and decodes frames") {
    t.StaticMethod("Packet", [](int16_t command, int16_t token, Bytes body) {
         try {
             return Packet(command, token, body);
         } catch (const std::length_error& e) {
             throw ArgumentError(e.what());
         }
     }).Args({"command", "token", "body"});
    t.StaticMethod("SplitPacket", [](Bytes packtet, Value untreated) {
         return SplitForScripts<LengthFirst>(packtet, untreated);
     }).Args({"packtet", "untreated"});
    t.StaticMethod("AnalyticalPacket", [](Bytes packetBody) {
         return AnalyticalPacket(packetBody).value;
     }).Args({"packetBody"});
    t.StaticMethod("AnalyticalPacket",
                   [](Bytes packetBody, Value) { return AnalyticalPacket(packetBody).value; });
    t.StaticMethod("SplitPacketNew", [](Bytes packtet, Value untreated) {
         return SplitForScripts<LengthAtTwo>(packtet, untreated);
     }).Args({"packtet", "untreated"});
    t.StaticMethod("SplitPacketNew", [](Bytes packtet, Value untreated, Value) {
        return SplitForScripts<LengthAtTwo>(packtet, untreated);
    });
    t.StaticMethod("Check2ByteArrIsTheSame", [](Bytes b1, Bytes b2) {
         return Check2ByteArrIsTheSame(b1, b2);
     }).Args({"b1", "b2"});
    t.StaticProperty("MaxFrameLength", &MaxFrameLength, [](int32_t length) { SetMaxFrameLength(length); });
}

}  // namespace cs
