#include "devserver/GameMessages.h"

#include <utility>

#include "net/CodedInputStream.h"
#include "net/CodedOutputStream.h"

namespace cs::devserver {

namespace {

constexpr int32_t kVarint = 0;
constexpr int32_t kLengthDelimited = 2;

constexpr uint32_t Tag(uint32_t field, int32_t wireType) {
    return field << 3 | static_cast<uint32_t>(wireType);
}

// Reads the fields of `body` with `readField(input, tag)`, which reads the
// fields it knows and answers false for the others (they are skipped).
template <class T, class ReadField>
CodecResult<T> Decode(std::span<const uint8_t> body, T value, ReadField readField) {
    try {
        CodedInputStream input(Bytes(body.begin(), body.end()));
        while (const uint32_t tag = input.ReadTag())
            if (!readField(input, tag, value)) input.SkipLastField();
        return {std::move(value), {}};
    } catch (const InvalidProtocolBufferException& e) {
        return {T{}, e.what()};
    }
}

// Writers of one field that leave out the default value.
void PutInt(CodedOutputStream& out, int32_t field, int64_t value) {
    if (value == 0) return;
    out.WriteTag(field, kVarint);
    out.WriteInt64(value);
}
void PutUInt(CodedOutputStream& out, int32_t field, uint32_t value) {
    if (value == 0) return;
    out.WriteTag(field, kVarint);
    out.WriteUInt32(value);
}
void PutText(CodedOutputStream& out, int32_t field, std::string_view value) {
    if (value.empty()) return;
    out.WriteTag(field, kLengthDelimited);
    out.WriteString(value);
}
// A nested message is written like a bytes field: its length, then its fields.
void PutMessage(CodedOutputStream& out, int32_t field, const Bytes& message) {
    out.WriteTag(field, kLengthDelimited);
    out.WriteBytes(message);
}

}  // namespace

CodecResult<LoginRequest> GameMessages::DecodeLoginRequest(std::span<const uint8_t> body) {
    return Decode(body, LoginRequest{}, [](CodedInputStream& in, uint32_t tag, LoginRequest& r) {
        switch (tag) {
            case Tag(1, kVarint):
                r.kind = in.ReadInt32();
                return true;
            case Tag(2, kLengthDelimited):
                r.account = in.ReadString();
                return true;
            case Tag(3, kLengthDelimited):
                r.password = in.ReadString();
                return true;
            case Tag(4, kLengthDelimited):
                r.uid = in.ReadString();
                return true;
            case Tag(5, kLengthDelimited):
                r.nickName = in.ReadString();
                return true;
            case Tag(6, kVarint):
                r.sex = in.ReadInt32();
                return true;
            case Tag(7, kLengthDelimited):
                r.version = in.ReadString();
                return true;
            default:
                return false;
        }
    });
}

CodecResult<int64_t> GameMessages::DecodeHeartbeat(std::span<const uint8_t> body) {
    return Decode(body, int64_t{0}, [](CodedInputStream& in, uint32_t tag, int64_t& ticks) {
        if (tag != Tag(1, kVarint)) return false;
        ticks = in.ReadInt64();
        return true;
    });
}

CodecResult<bool> GameMessages::DecodeEmpty(std::span<const uint8_t> body) {
    return Decode(body, true, [](CodedInputStream&, uint32_t, bool&) { return false; });
}

Bytes GameMessages::Encode(const LoginReply& reply) {
    CodedOutputStream out;
    PutInt(out, 1, reply.result);
    PutText(out, 2, reply.message);
    if (reply.profile) PutMessage(out, 3, Encode(*reply.profile));
    return out.ToByteArray();
}

Bytes GameMessages::Encode(const Profile& p) {
    CodedOutputStream out;
    PutInt(out, 1, p.playerId);
    PutText(out, 2, p.nickName);
    PutInt(out, 3, p.sex);
    PutInt(out, 4, p.money);
    PutInt(out, 5, p.diamond);
    PutText(out, 6, p.headImgUrl);
    PutUInt(out, 7, p.lv);
    PutUInt(out, 8, p.vip);
    PutText(out, 9, p.loginIp);
    PutInt(out, 10, p.registerDate);
    return out.ToByteArray();
}

Bytes GameMessages::Encode(const std::vector<GameEntry>& games) {
    CodedOutputStream out;
    for (const GameEntry& game : games) {
        CodedOutputStream entry;
        PutInt(entry, 1, game.kid);
        PutText(entry, 2, game.name);
        PutText(entry, 3, game.scene);
        PutMessage(out, 1, entry.ToByteArray());
    }
    return out.ToByteArray();
}

Bytes GameMessages::Encode(const HeartbeatReply& reply) {
    CodedOutputStream out;
    PutInt(out, 1, reply.clientTicks);
    PutInt(out, 2, reply.serverTime);
    return out.ToByteArray();
}

}  // namespace cs::devserver
