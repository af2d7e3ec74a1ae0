#pragma once

// The fuzzed entry points of the frame codec, shared by the libFuzzer
// targets and by the test that replays their corpora. Each returns 0 when
// every invariant held and 1 when one broke.
//
// Input layout: byte 0 is the size of each read (0: the rest in one read);
// the rest is the received stream. Every stream is fed twice, in one read
// and in reads of that size: cutting a stream must not depend on how it
// arrives, and no buffer may grow with a declared length instead of with
// the bytes received.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "net/PacketOperate.h"
#include "net/StickPackDeal.h"

namespace cs::fuzz {

// Small, so that inputs of a few KiB reach both sides of it.
constexpr int32_t kMaxFrameLength = 4096;

// Sets the codec's maximum frame length for one entry call.
class MaxFrameScope {
public:
    MaxFrameScope() : _saved(PacketOperate::MaxFrameLength()) {
        PacketOperate::SetMaxFrameLength(kMaxFrameLength);
    }
    ~MaxFrameScope() { PacketOperate::SetMaxFrameLength(_saved); }
    MaxFrameScope(const MaxFrameScope&) = delete;
    MaxFrameScope& operator=(const MaxFrameScope&) = delete;

private:
    int32_t _saved;
};

struct Stream {
    std::span<const uint8_t> bytes;
    std::vector<std::span<const uint8_t>> reads;
};

inline Stream StreamOf(const uint8_t* data, size_t size) {
    Stream stream;
    if (size == 0) return stream;
    stream.bytes = std::span<const uint8_t>(data + 1, size - 1);
    const size_t step = data[0] == 0 ? std::max<size_t>(stream.bytes.size(), 1) : data[0];
    for (size_t at = 0; at < stream.bytes.size(); at += step)
        stream.reads.push_back(stream.bytes.subspan(at, std::min(step, stream.bytes.size() - at)));
    return stream;
}

// The most memory any buffer may take for an input of `size` bytes: in
// proportion to what arrived (vector growth doubles), or one whole frame.
inline size_t BufferBound(size_t size) {
    return 2 * std::max(static_cast<size_t>(kMaxFrameLength), size);
}

inline uint16_t UInt16At(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

inline int32_t Int32At(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(UInt16At(bytes, at)) |
                                static_cast<uint32_t>(UInt16At(bytes, at + 2)) << 16);
}

// A splitter and its frame layout, read here independently of the codec.
struct SplitForm {
    CodecResult<std::vector<Bytes>> (*split)(std::span<const uint8_t>, Bytes&);
    int32_t (*lengthAt)(std::span<const uint8_t> stream, size_t at);
    size_t skipped;  // leading bytes of a frame not handed out
};

inline const SplitForm kSplitPacket{
    &PacketOperate::SplitPacket,
    [](std::span<const uint8_t> stream, size_t at) { return Int32At(stream, at); }, 4};
inline const SplitForm kSplitPacketNew{
    &PacketOperate::SplitPacketNew,
    [](std::span<const uint8_t> stream, size_t at) {
        return static_cast<int32_t>(static_cast<int16_t>(UInt16At(stream, at + 2)));
    },
    0};

// The whole frames the layout defines, up to a length below 4 or above the
// maximum (then `malformed`).
struct Layout {
    std::vector<Bytes> frames;
    bool malformed = false;
};

inline Layout LayoutOf(const SplitForm& form, std::span<const uint8_t> stream) {
    Layout layout;
    for (size_t at = 0; stream.size() - at >= 4;) {
        const int32_t length = form.lengthAt(stream, at);
        if (length < 4 || length > kMaxFrameLength) {
            layout.malformed = true;
            break;
        }
        if (static_cast<size_t>(length) > stream.size() - at) break;
        const auto frame = stream.subspan(at + form.skipped, static_cast<size_t>(length) - form.skipped);
        layout.frames.emplace_back(frame.begin(), frame.end());
        at += static_cast<size_t>(length);
    }
    return layout;
}

// Feeds the stream to the splitter both ways and checks both against the
// layout, which goes to `frames`. Returns false when an invariant broke.
inline bool CheckSplitter(const SplitForm& form, const uint8_t* data, size_t size,
                          std::vector<Bytes>& frames) {
    const Stream stream = StreamOf(data, size);
    const size_t bound = BufferBound(size);
    const Layout layout = LayoutOf(form, stream.bytes);

    Bytes wholePending;
    CodecResult<std::vector<Bytes>> whole = form.split(stream.bytes, wholePending);
    if (whole.Ok() == layout.malformed) return false;
    if (!whole.Ok() && (!whole.value.empty() || !wholePending.empty())) return false;
    if (whole.Ok() && whole.value != layout.frames) return false;

    Bytes pending;
    bool failed = false;
    for (std::span<const uint8_t> read : stream.reads) {
        CodecResult<std::vector<Bytes>> cut = form.split(read, pending);
        if (pending.capacity() > bound) return false;
        if (!cut.Ok()) {
            if (!pending.empty() || !cut.value.empty()) return false;
            failed = true;
            continue;  // later reads exercise the restart after a malformed frame
        }
        // What stays pending is less than one frame.
        if (pending.size() >= static_cast<size_t>(kMaxFrameLength)) return false;
        if (!failed) frames.insert(frames.end(), cut.value.begin(), cut.value.end());
    }
    // However the stream arrives, it is cut the same way; a malformed read
    // hands out none of its frames, so only those of earlier reads came out.
    if (failed != layout.malformed || frames.size() > layout.frames.size() ||
        !std::equal(frames.begin(), frames.end(), layout.frames.begin()))
        return false;
    if (!failed && frames.size() != layout.frames.size()) return false;
    frames = layout.frames;
    return !whole.Ok() || wholePending == pending;
}

// SplitPacket, then AnalyticalPacket on every frame, checked against a
// decoding written here from the frame layout.
inline int FuzzPacketSplit(const uint8_t* data, size_t size) {
    const MaxFrameScope scope;
    std::vector<Bytes> frames;
    if (!CheckSplitter(kSplitPacket, data, size, frames)) return 1;
    for (const Bytes& frame : frames) {
        const CodecResult<std::shared_ptr<PacketObject>> decoded = PacketOperate::AnalyticalPacket(frame);
        const bool wellFormed = frame.size() >= 8 && Int32At(frame, 4) >= 0 &&
                                static_cast<size_t>(Int32At(frame, 4)) <= frame.size() - 8;
        if (decoded.Ok() != wellFormed || decoded.Ok() != (decoded.value != nullptr)) return 1;
        if (!wellFormed) continue;
        const PacketObject& packet = *decoded.value;
        const auto bodyStart = frame.begin() + 8;
        if (packet.MainCommand != UInt16At(frame, 0) || packet.SubCommand != UInt16At(frame, 2) ||
            packet.HeadLen != Int32At(frame, 4) || packet.Token != 0 ||
            packet.Body != Bytes(bodyStart, bodyStart + packet.HeadLen))
            return 1;
    }
    return 0;
}

inline int FuzzPacketSplitNew(const uint8_t* data, size_t size) {
    const MaxFrameScope scope;
    std::vector<Bytes> frames;
    return CheckSplitter(kSplitPacketNew, data, size, frames) ? 0 : 1;
}

// Feeds one read to `deal`, then empty reads while frames complete, adding
// the payloads to `payloads`; `failed` is set at a malformed frame. Returns
// false when an invariant broke.
inline bool FeedStickPack(StickPackDeal& deal, std::span<const uint8_t> read, size_t bound,
                          std::vector<Bytes>& payloads, bool& failed) {
    for (size_t calls = 0;; ++calls, read = {}) {
        Bytes payload;
        const CodecResult<bool> result = deal.packSplit(read, payload);
        if (deal.HeldBytes() > bound) return false;
        if (!result.Ok()) {
            failed = true;
            return payload.empty() && deal.HeldBytes() == 0;
        }
        if (!result.value) return payload.empty();
        if (payload.size() > static_cast<size_t>(kMaxFrameLength)) return false;
        payloads.push_back(std::move(payload));
        if (calls > bound) return false;  // frames that never stop completing
    }
}

// The payloads of the stick-pack layout, up to a prefix below 4, a negative
// payload length or a frame above the maximum (then `malformed`).
inline Layout StickPackLayoutOf(std::span<const uint8_t> stream) {
    Layout layout;
    for (size_t at = 0; at < stream.size();) {
        const size_t prefix = stream[at];
        if (prefix < 4) {
            layout.malformed = true;
            break;
        }
        if (stream.size() - at <= prefix) break;
        const int32_t payload = Int32At(stream, at + 1);
        if (payload < 0 || 1 + static_cast<int64_t>(prefix) + payload > kMaxFrameLength) {
            layout.malformed = true;
            break;
        }
        if (static_cast<size_t>(payload) > stream.size() - at - 1 - prefix) break;
        const auto frame = stream.subspan(at + 1 + prefix, static_cast<size_t>(payload));
        layout.frames.emplace_back(frame.begin(), frame.end());
        at += 1 + prefix + static_cast<size_t>(payload);
    }
    return layout;
}

inline int FuzzStickPack(const uint8_t* data, size_t size) {
    const MaxFrameScope scope;
    const Stream stream = StreamOf(data, size);
    const size_t bound = BufferBound(size);
    const Layout layout = StickPackLayoutOf(stream.bytes);

    StickPackDeal wholeDeal;
    std::vector<Bytes> whole;
    bool wholeFailed = false;
    if (!FeedStickPack(wholeDeal, stream.bytes, bound, whole, wholeFailed)) return 1;

    StickPackDeal deal;
    std::vector<Bytes> cut;
    bool failed = false;
    for (std::span<const uint8_t> read : stream.reads) {
        std::vector<Bytes> payloads;
        bool failedNow = false;
        if (!FeedStickPack(deal, read, bound, payloads, failedNow)) return 1;
        if (!failed) cut.insert(cut.end(), payloads.begin(), payloads.end());
        failed = failed || failedNow;
    }
    // Frames before a malformed one are delivered however the stream arrives.
    return wholeFailed == layout.malformed && failed == layout.malformed && whole == layout.frames &&
                   cut == layout.frames
               ? 0
               : 1;
}

}  // namespace cs::fuzz
