/*
 * Drives the game server over real loopback sockets, first inside the test process and at the end
 * as the spawned executable. GameClient builds frames with PacketOperate, sends them, and collects
 * the replies into a queue that Next, Expect and Answers take from in order of arrival. Reply
 * bodies are decoded by Fields, so a mistake in the server's own message classes cannot hide
 * itself. Since replies are matched by order alone, a test must consume each reply it causes
 * before it checks the next one. GameServerTest also gathers the server's log lines, which show
 * why a connection was closed or a request went unanswered.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devserver/GameServer.h"
#include "devserver/SampleData.h"
#include "net/CodedInputStream.h"
#include "net/CodedOutputStream.h"
#include "net/PacketOperate.h"
#include "support/Commands.h"

// POSIX leaves this declaration to the program; Spawn passes it on so that the child gets the
// test's own environment.
extern char** environ;

namespace cs::devserver::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Wall clock in whole seconds, rounded down, to bracket the time in field 10 of a profile.
int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Wall clock in milliseconds, to bracket the server time in field 2 of a heartbeat reply.
int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A message read field by field, independently of the server's codec:
// varints as numbers, length-delimited fields as bytes (strings and nested
// messages); repeated fields keep their order.
class Fields {
public:
    // Reads until ReadTag gives 0. A tag holds the field number above its low three bits, which
    // are the wire type: 0x12 is 18, so field 2 with wire type 2.
    explicit Fields(const Bytes& body) {
        CodedInputStream in(body);
        while (const uint32_t tag = in.ReadTag()) {
            const uint32_t field = tag >> 3;
            switch (tag & 7) {
                case 0:
                    // The cast brings negative numbers back: -5 travels as the unsigned 64-bit
                    // value 2^64 - 5 and becomes -5 again here.
                    _values.emplace(field, static_cast<int64_t>(in.ReadUInt64()));
                    break;
                case 2:
                    _values.emplace(field, in.ReadBytes());
                    break;
                default:
                    // The replies are expected to use wire types 0 and 2 alone. Another type fails
                    // the test, but the field is skipped so that the fields after it can still be
                    // read.
                    ADD_FAILURE() << "unexpected wire type in field " << field;
                    in.SkipLastField();
            }
        }
    }

    // An absent field reads as 0, the protobuf default, so use Has where absent and zero must be
    // told apart. A field that arrived length-delimited makes std::get throw.
    int64_t Int(uint32_t field) const {
        const auto found = _values.find(field);
        return found == _values.end() ? 0 : std::get<int64_t>(found->second);
    }
    // An absent field reads as empty, and a field that arrived as a varint makes std::get throw.
    std::string Text(uint32_t field) const {
        const auto found = _values.find(field);
        if (found == _values.end()) return {};
        const Bytes& bytes = std::get<Bytes>(found->second);
        return std::string(bytes.begin(), bytes.end());
    }
    bool Has(uint32_t field) const { return _values.contains(field); }
    // Decodes each occurrence of the field as a nested message. The order holds because multimap
    // places equal keys behind those already there. An absent field gives an empty vector, so
    // at(0) on it throws and fails the test.
    std::vector<Fields> Messages(uint32_t field) const {
        std::vector<Fields> messages;
        for (auto [at, end] = _values.equal_range(field); at != end; ++at)
            messages.emplace_back(std::get<Bytes>(at->second));
        return messages;
    }

private:
    std::multimap<uint32_t, std::variant<int64_t, Bytes>> _values;
};

// The body of a login request, with each field written even when it is empty or 0. The account
// goes out twice, as field 2 and as field 4, which the server reads back as uid(). Field 7 is the
// client version that the LastLogin check expects.
Bytes LoginBody(int32_t kind, const std::string& account, const std::string& password,
                const std::string& nickName = "", int32_t sex = 0) {
    CodedOutputStream out;
    out.WriteTag(1, 0);
    out.WriteInt32(kind);
    for (const auto& [field, text] : {std::pair{2, account}, {3, password}, {4, account}, {5, nickName}}) {
        out.WriteTag(field, 2);
        out.WriteString(text);
    }
    out.WriteTag(6, 0);
    out.WriteInt32(sex);
    out.WriteTag(7, 2);
    out.WriteString("1.0.0");
    return out.ToByteArray();
}

// Field 1 as a varint; a negative value takes ten bytes.
Bytes HeartbeatBody(int64_t ticks) {
    CodedOutputStream out;
    out.WriteTag(1, 0);
    out.WriteInt64(ticks);
    return out.ToByteArray();
}

// A game client made of asio and the shell's frame codec.
class GameClient {
public:
    // The connection result is checked with EXPECT because ASSERT returns from the function, which
    // a constructor does not allow. no_delay turns off Nagle's algorithm, so that small writes,
    // such as a login sent byte by byte, are not held back and merged.
    explicit GameClient(int port) : _socket(_io) {
        asio::error_code error;
        _socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)}, error);
        EXPECT_FALSE(error) << error.message();
        _socket.set_option(asio::ip::tcp::no_delay(true), error);
    }

    void Send(GameCommand command, const Bytes& body) {
        Write(PacketOperate::Packet(static_cast<int16_t>(command.main), static_cast<int16_t>(command.sub),
                                    body));
    }
    // Errors are left to the reads: a server that closed makes writes fail.
    void Write(std::span<const uint8_t> bytes) {
        asio::error_code ignored;
        asio::write(_socket, asio::buffer(bytes.data(), bytes.size()), ignored);
    }

    // The next frame; null when the connection ended or nothing came within 5 s.
    std::shared_ptr<PacketObject> Next() {
        // Frames already queued are handed out before the socket is read again, so frames that
        // came in just before a close are still delivered. One read may hold several frames or a
        // part of one, hence the loop.
        while (_frames.empty() && !_ended) {
            uint8_t buffer[4096];
            asio::error_code error = asio::error::timed_out;
            size_t count = 0;
            _socket.async_read_some(asio::buffer(buffer), [&](const asio::error_code& e, size_t n) {
                error = e;
                count = n;
            });
            // An io_context that has run out of work stays stopped, and run_for would return at
            // once without this restart.
            _io.restart();
            // run_for returns the number of handlers it ran, so 0 means that the five seconds
            // passed without data. The handler refers to buffer, error and count on this stack
            // frame, so the read is cancelled and its handler run to the end before returning.
            // _ended stays false, which lets ClosedByServer tell silence from a closed connection.
            if (_io.run_for(5s) == 0) {
                _socket.cancel();
                _io.restart();
                _io.run();
                return nullptr;
            }
            // An orderly close and a reset both arrive here as errors, and both count as the end
            // of the connection.
            if (error) {
                _ended = true;
                break;
            }
            // _pending carries the bytes of an unfinished frame from one read to the next.
            CodecResult<std::vector<Bytes>> split = PacketOperate::SplitPacket({buffer, count}, _pending);
            EXPECT_TRUE(split.Ok()) << split.error;
            for (const Bytes& content : split.value)
                _frames.push_back(PacketOperate::AnalyticalPacket(content).value);
        }
        if (_frames.empty()) return nullptr;
        std::shared_ptr<PacketObject> frame = _frames.front();
        _frames.pop_front();
        return frame;
    }

    // The body of the next frame, which must carry `command`.
    Fields Expect(GameCommand command) {
        const std::shared_ptr<PacketObject> frame = Next();
        // The empty Fields lets the caller go on after the recorded failure: Int gives 0 and Text
        // gives an empty string.
        if (!frame) {
            ADD_FAILURE() << "no frame (" << command.main << ", " << command.sub << ")";
            return Fields(Bytes{});
        }
        EXPECT_EQ(frame->MainCommand, command.main);
        EXPECT_EQ(frame->SubCommand, command.sub);
        return Fields(frame->Body);
    }

    // The server closed the connection without sending anything more.
    bool ClosedByServer() { return !Next() && _ended; }

    Fields Login(int32_t kind, const std::string& account, const std::string& password,
                 const std::string& nickName = "", int32_t sex = 0) {
        Send(kLoginRequestCommand, LoginBody(kind, account, password, nickName, sex));
        return Expect(kLoginReplyCommand);
    }

    // A heartbeat answered proves the connection still works.
    bool Answers() {
        // Looks at the very next frame only, so a reply that was not expected, still queued or on
        // its way, makes this false. Several tests rely on that to show that a request went
        // unanswered.
        Send(kHeartbeatCommand, HeartbeatBody(7));
        const std::shared_ptr<PacketObject> frame = Next();
        return frame && frame->MainCommand == kHeartbeatReplyCommand.main &&
               frame->SubCommand == kHeartbeatReplyCommand.sub && Fields(frame->Body).Int(1) == 7;
    }

private:
    // Declared before the socket, which is built on it and must be destroyed first.
    asio::io_context _io;
    asio::ip::tcp::socket _socket;
    Bytes _pending;
    std::deque<std::shared_ptr<PacketObject>> _frames;
    bool _ended = false;
};

class GameServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log callback and Log() share _mutex, so a test can read the text while the server is
        // still adding lines.
        options.log = [this](const std::string& line) {
            const std::lock_guard lock(_mutex);
            _log += line + "\n";
        };
    }

    void Start() {
        std::string error;
        server = GameServer::Create(options, &error);
        ASSERT_TRUE(server) << error;
        const std::optional<int> chosen = server->Start(&error);
        ASSERT_TRUE(chosen) << error;
        // The port the server really listens on, which the clients need when options.port leaves
        // the choice to the system.
        port = *chosen;
    }

    std::string Log() {
        const std::lock_guard lock(_mutex);
        return _log;
    }

    GameServerOptions options;
    std::unique_ptr<GameServer> server;
    int port = 0;

private:
    std::mutex _mutex;
    std::string _log;
};

// The eight sample accounts come first, so the first guest is player 10009.
constexpr int64_t kFirstGuest = 10009;

TEST_F(GameServerTest, GuestLoginCreatesThePlayerOnceAndProfileAnswersItsFields) {
    Start();
    const int64_t before = NowSeconds();
    GameClient first(port);
    // "小明" and 2 are the name and sex sent with the first login, and they must come back in
    // profile fields 2 and 3.
    const Fields reply = first.Login(kLoginGuest, "device-A", "device-A", "小明", 2);
    EXPECT_EQ(reply.Int(1), kLoginAccepted);
    const std::vector<Fields> profile = reply.Messages(3);
    // ASSERT, because the lines below index profile[0].
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_EQ(profile[0].Int(1), kFirstGuest);
    EXPECT_EQ(profile[0].Text(2), "小明");
    EXPECT_EQ(profile[0].Int(3), 2);
    EXPECT_GT(profile[0].Int(4), 0);  // money
    EXPECT_GT(profile[0].Int(5), 0);  // diamond
    EXPECT_EQ(profile[0].Int(7), 1);  // level
    EXPECT_EQ(profile[0].Text(9), "127.0.0.1");
    EXPECT_GE(profile[0].Int(10), before);
    EXPECT_LE(profile[0].Int(10), NowSeconds());

    // Profile answers the same fields as the login reply.
    first.Send(kProfileRequestCommand, {});
    const Fields asked = first.Expect(kProfileCommand);
    for (uint32_t field : {1u, 3u, 4u, 5u, 7u, 8u, 10u})
        EXPECT_EQ(asked.Int(field), profile[0].Int(field)) << field;
    for (uint32_t field : {2u, 6u, 9u}) EXPECT_EQ(asked.Text(field), profile[0].Text(field)) << field;

    // The same device on another connection is the same player, created then; another device is new.
    GameClient again(port);
    // The name "renamed" sent with this login must not replace the stored one: the device alone
    // decides which player it is.
    const Fields second = again.Login(kLoginGuest, "device-A", "device-A", "renamed", 1);
    EXPECT_EQ(second.Messages(3).at(0).Int(1), kFirstGuest);
    EXPECT_EQ(second.Messages(3).at(0).Text(2), "小明");
    // A second login on the same connection switches it to another player, here 10010.
    EXPECT_EQ(again.Login(kLoginGuest, "device-B", "device-B").Messages(3).at(0).Int(1), kFirstGuest + 1);

    const std::optional<LoginRequest> last = server->LastLogin();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind(), kLoginGuest);
    EXPECT_EQ(last->account(), "device-B");
    EXPECT_EQ(last->uid(), "device-B");
    EXPECT_EQ(last->version(), "1.0.0");
    // Counted over all connections: one login on `first` and two on `again`.
    EXPECT_EQ(server->FramesReceived(kLoginRequestCommand), 3);
    EXPECT_EQ(server->FramesReceived(kProfileRequestCommand), 1);
}

TEST_F(GameServerTest, LoginOutcomesAndProfileOnlyWhileLoggedIn) {
    Start();
    struct Case {
        int32_t kind;
        const char* account;
        const char* password;
        int32_t result;
        int64_t player;  // 0: refused
        const char* nickName;
    } cases[] = {
        {kLoginAccount, "dev03", "cardsalon-dev", kLoginAccepted, 10003, "开发朱雀"},
        {kLoginAccount, "dev03", "cardsalon", kLoginRefused, 0, ""},
        {kLoginAccount, "dev08", "cardsalon-dev", kLoginAccepted, 10008, "开发貔貅"},
        {kLoginAccount, "DEV03", "cardsalon-dev", kLoginRefused, 0, ""},
        {kLoginAccount, "", "", kLoginRefused, 0, ""},
        {kLoginGuest, "", "", kLoginRefused, 0, ""},
        {kLoginWeChat, "wx-1", "", kLoginUnknownKind, 0, ""},
        {7, "dev01", "cardsalon-dev", kLoginUnknownKind, 0, ""},
    };
    // One connection for all: after a refused login the earlier one no longer holds.
    GameClient client(port);
    // The order of the cases matters. The wrong password comes right after dev03 was accepted, so
    // it shows that a refused login ends the earlier one. "DEV03" shows that account names are
    // case-sensitive, and kind 7 is refused as unknown although its account and password are
    // valid.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.account << " " << c.password);
        // The account is sent as the nickname too, yet the profile must show the sample account's
        // own name, "开发朱雀" for dev03.
        const Fields reply = client.Login(c.kind, c.account, c.password, c.account, 1);
        EXPECT_EQ(reply.Int(1), c.result);
        EXPECT_EQ(reply.Has(3), c.player != 0);
        // Field 2 of the reply carries a text for each outcome, accepted or not.
        EXPECT_FALSE(reply.Text(2).empty());
        if (c.player) {
            EXPECT_EQ(reply.Messages(3).at(0).Int(1), c.player);
            EXPECT_EQ(reply.Messages(3).at(0).Text(2), c.nickName);
        }
        // Unanswered while logged out, so the heartbeat's reply comes first.
        client.Send(kProfileRequestCommand, {});
        if (c.player) {
            EXPECT_EQ(client.Expect(kProfileCommand).Int(1), c.player);
        }
        // Had the server answered the profile request while logged out, that frame would come
        // first and Answers would return false.
        EXPECT_TRUE(client.Answers());
    }
    EXPECT_THAT(Log(), HasSubstr("profile asked for before a login"));
}

TEST_F(GameServerTest, HeartbeatEchoesTheTicksAndGameListAnswersBeforeLogin) {
    Start();
    GameClient client(port);
    struct Case {
        Bytes body;
        int64_t echoed;
    } cases[] = {
        {HeartbeatBody(1234567890123), 1234567890123},
        {HeartbeatBody(-5), -5},  // a ten-byte varint
        {{}, 0},
        // Unknown fields and field 1 of another wire type are skipped.
        {[] {
             // Field 1 comes twice, first as the string "x" and then as the varint 42. The server
             // has to skip the first by its wire type and echo 42.
             CodedOutputStream out;
             out.WriteTag(9, 2);
             out.WriteString("extra");
             out.WriteTag(1, 2);
             out.WriteString("x");
             out.WriteTag(1, 0);
             out.WriteInt64(42);
             return out.ToByteArray();
         }(),
         42},
    };
    // 1234567890123 needs more than 32 bits, so it would come back changed if the ticks were cut
    // short anywhere. The empty body must be answered with 0, not refused.
    for (const Case& c : cases) {
        const int64_t before = NowMilliseconds();
        client.Send(kHeartbeatCommand, c.body);
        const Fields reply = client.Expect(kHeartbeatReplyCommand);
        EXPECT_EQ(reply.Int(1), c.echoed);
        EXPECT_GE(reply.Int(2), before);
        EXPECT_LE(reply.Int(2), NowMilliseconds());
    }

    // No login was made on this connection, so the list must be available without one.
    client.Send(kGameListRequestCommand, {});
    const std::vector<Fields> games = client.Expect(kGameListCommand).Messages(1);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].Int(1), 101);
    EXPECT_EQ(games[0].Text(2), "斗地主");
    EXPECT_EQ(games[0].Text(3), "101_doudizhu");
}

TEST_F(GameServerTest, FramesArriveInPiecesOrTogetherAndUnknownCommandsAreIgnored) {
    Start();
    GameClient client(port);
    const Bytes login = PacketOperate::Packet(1, 1, LoginBody(kLoginGuest, "device-P", "device-P"));
    // The pause makes it likely that the server reads the frame in many pieces, so it has to keep
    // a partial header and a partial body between reads.
    for (const uint8_t byte : login) {
        client.Write({&byte, 1});
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(client.Expect(kLoginReplyCommand).Int(1), kLoginAccepted);

    // An unknown command of exactly the largest frame, then two requests in one write.
    Bytes together = PacketOperate::Packet(99, 1, Bytes(GameFrameCodec::kMaxFrameLength - 12, 0x55));
    // Both frames are appended behind the large one, so the server must find where each frame ends
    // within a single stream of bytes. The 12 taken off the large body above is the frame header,
    // which counts towards the frame length.
    for (const GameCommand command : {kGameListRequestCommand, kProfileRequestCommand}) {
        const Bytes frame =
            PacketOperate::Packet(static_cast<int16_t>(command.main), static_cast<int16_t>(command.sub), {});
        together.insert(together.end(), frame.begin(), frame.end());
    }
    client.Write(together);
    // The unknown command gets no reply, so the game list is the first frame back, and the profile
    // follows in the order of the requests.
    client.Expect(kGameListCommand);
    // This login sent an empty nickname, so the server made the name from the account.
    EXPECT_EQ(client.Expect(kProfileCommand).Text(2), "guest device-P");
    // Unknown commands are counted as received even though they are ignored.
    EXPECT_EQ(server->FramesReceived({99, 1}), 1);
    EXPECT_THAT(Log(), HasSubstr("command (99, 1) is not part of the protocol"));
}

// A frame with the given bytes 0-11 (lengths as they stand) and body.
Bytes RawFrame(int32_t frameLength, GameCommand command, int32_t bodyLength, const Bytes& body) {
    // Starts from a valid frame and then overwrites only the two lengths, so the command in bytes
    // 4-7 stays as the codec wrote it.
    Bytes frame =
        PacketOperate::Packet(static_cast<int16_t>(command.main), static_cast<int16_t>(command.sub), body);
    for (int i = 0; i < 4; ++i) {
        // The frame length is little-endian in bytes 0-3: 15 becomes 0f 00 00 00. The cast to
        // unsigned makes negative lengths plain bit patterns, so -1 becomes four ff bytes.
        frame[i] = static_cast<uint8_t>(static_cast<uint32_t>(frameLength) >> (8 * i));
        // The body length is big-endian in bytes 8-11: 5 becomes 00 00 00 05.
        frame[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(bodyLength) >> (8 * (3 - i)));
    }
    return frame;
}

// The first `count` bytes, used to send less than a whole header; a count above the size would pad
// with zeros.
Bytes Head(Bytes bytes, size_t count) {
    bytes.resize(count);
    return bytes;
}

TEST_F(GameServerTest, AMalformedFrameClosesOnlyItsConnection) {
    Start();
    GameClient good(port);
    ASSERT_EQ(good.Login(kLoginGuest, "device-G", "device-G").Int(1), kLoginAccepted);
    // In the first case the two lengths agree, since 1048577 - 12 = 1048565 = (1 << 20) - 11, so
    // only the size limit can refuse it. A length of 15 calls for a 3-byte body, which 5 and -3
    // contradict. The last four frames are well formed but their bodies are not: 12 05 announces
    // five bytes and one follows, 80 says another varint byte is coming, 0f is field 1 with the
    // undefined wire type 7, and 00 is field number 0.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* logged;
    } cases[] = {
        // Only the header is sent: the server must not wait for the declared body.
        {"declared length above 1 MiB", RawFrame((1 << 20) + 1, {10, 5}, (1 << 20) - 11, {}),
         "above the maximum"},
        {"declared length of 2 GiB", RawFrame(0x7fffffff, {10, 5}, 0, {}), "frame length"},
        {"negative length", RawFrame(-1, {10, 5}, 0, {}), "frame length"},
        {"length below the header", Head(RawFrame(8, {10, 5}, 0, {}), 8), "below the 12-byte header"},
        {"body length disagrees", RawFrame(15, {10, 5}, 5, {1, 2, 3}), "disagrees"},
        {"negative body length", RawFrame(15, {10, 5}, -3, {1, 2, 3}), "disagrees"},
        {"login string past the end", PacketOperate::Packet(1, 1, Bytes{0x12, 0x05, 'a'}), "command (1, 1)"},
        {"heartbeat varint cut short", PacketOperate::Packet(10, 5, Bytes{0x08, 0x80}), "command (10, 5)"},
        {"profile request with wire type 7", PacketOperate::Packet(2, 1, Bytes{0x0f}), "command (2, 1)"},
        {"game list request with field 0", PacketOperate::Packet(2, 3, Bytes{0x00, 0x01}), "command (2, 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameClient bad(port);
        // Shows that the connection worked beforehand, so the close that follows is due to the bad
        // bytes.
        ASSERT_TRUE(bad.Answers());
        bad.Write(c.bytes);
        EXPECT_TRUE(bad.ClosedByServer());
        EXPECT_THAT(Log(), HasSubstr(c.logged));
        // Checked after each case, so a failure names the frame that disturbed the other
        // connection.
        EXPECT_TRUE(good.Answers());
    }
    // The logged-in connection is still logged in.
    good.Send(kProfileRequestCommand, {});
    // The bad connections never logged in, so `good` is still the first guest.
    EXPECT_EQ(good.Expect(kProfileCommand).Int(1), kFirstGuest);
}

TEST_F(GameServerTest, CloseAllDropsEveryConnectionAndThePlayersStay) {
    Start();
    // Held by pointer because GameClient owns an io_context and can be neither copied nor moved,
    // which the growing vector would need.
    std::vector<std::unique_ptr<GameClient>> clients;
    for (int i = 0; i < 20; ++i) clients.push_back(std::make_unique<GameClient>(port));
    // All connected at once, each its own guest.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(clients[i]->Login(kLoginGuest, "device-" + std::to_string(i), "").Messages(3).at(0).Int(1),
                  kFirstGuest + i);

    // Returns how many connections were dropped; the logins above made sure that the server had
    // taken on all 20.
    EXPECT_EQ(server->CloseAllConnections(), 20);
    for (auto& client : clients) EXPECT_TRUE(client->ClosedByServer());

    // The server still accepts, and a returning guest gets its player back.
    GameClient back(port);
    // Player 10014 again, so the players outlive their connections.
    EXPECT_EQ(back.Login(kLoginGuest, "device-5", "").Messages(3).at(0).Int(1), kFirstGuest + 5);
    // Only `back` is counted, so the 20 dropped connections are no longer on the server's books.
    EXPECT_EQ(server->CloseAllConnections(), 1);
    server->Stop();
    EXPECT_EQ(server->CloseAllConnections(), 0);
}

TEST_F(GameServerTest, CreateAndStartRefuseWhatTheyCannotServe) {
    std::string error;
    // 70000 is above 65535, so Create refuses it before anything listens. The port goes back to 0
    // afterwards, so that the next refusal can only come from the sample file.
    options.port = 70000;
    EXPECT_FALSE(GameServer::Create(options, &error));
    EXPECT_THAT(error, HasSubstr("port"));
    options.port = 0;
    options.sampleData = "/nonexistent/sample.json";
    EXPECT_FALSE(GameServer::Create(options, &error));
    EXPECT_THAT(error, HasSubstr("/nonexistent/sample.json"));

    // A port already taken; a second start.
    options.sampleData = CARDSALON_DEVSERVER_SAMPLE_DATA;
    Start();
    EXPECT_FALSE(server->Start(&error));
    EXPECT_THAT(error, HasSubstr("only once"));
    // The port is valid in itself, so Create succeeds; that it is taken shows only when Start
    // tries to listen. The error must name the port.
    options.port = port;
    auto second = GameServer::Create(options, &error);
    ASSERT_TRUE(second) << error;
    EXPECT_FALSE(second->Start(&error));
    EXPECT_THAT(error, HasSubstr(std::to_string(port)));
}

TEST(GameSampleDataTest, RefusesAccountsTheServerCouldNotUse) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {R"({"accounts": {"account": "a"}})", "accounts must be an array"},
        {R"({"accounts": ["dev01"]})", "accounts must hold objects"},
        {R"({"accounts": [{"account": "a", "nick_name": "n"}]})", "password"},
        {R"({"accounts": [{"account": "", "password": "p", "nick_name": "n"}]})", "non-empty"},
        {R"({"accounts": [{"account": 1, "password": "p", "nick_name": "n"}]})", "account"},
        {R"({"accounts": [{"account": "a", "password": "p", "nick_name": "n"},
                          {"account": "a", "password": "q", "nick_name": "m"}]})",
         "two accounts are named \"a\""},
    };
    // Each text is valid JSON and fails on its content alone. In the last case the passwords
    // differ, so the repeated account name is enough to refuse it.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(SampleData::Parse(c.text, &error)) << c.text;
        EXPECT_THAT(error, HasSubstr(c.says)) << c.text;
    }
}

// The executable with its standard output and error in a file of a scratch folder.
class GameServerExeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name depends only on the process id, so each test empties the folder before it
        // starts.
        scratch =
            std::filesystem::temp_directory_path() / ("cardsalon-gameserver-" + std::to_string(getpid()));
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
    }
    void TearDown() override { std::filesystem::remove_all(scratch); }

    pid_t Spawn(std::vector<std::string> args) {
        // The path goes in before the pointers are collected below, because inserting moves the
        // strings and would leave earlier pointers dangling.
        args.insert(args.begin(), CARDSALON_DEVSERVER_BIN);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (scratch / "output").string();
        // The file is emptied at each spawn, so Output shows just the latest process. Standard
        // error is duplicated from standard output so that both append through one file offset.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The ready file's ports once it appears (within 10 s).
    nlohmann::json Ready(const std::filesystem::path& path) {
        // 1000 waits of 10 ms. If the file never appears, the parse gives a discarded value and
        // the caller's contains() check fails.
        for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(10ms);
        std::ifstream in(path);
        return nlohmann::json::parse(in, nullptr, false);
    }

    // Sends SIGTERM; the exit code, or -1 when the process did not exit within 10 s.
    int Stop(pid_t pid) {
        kill(pid, SIGTERM);
        return cs::test::WaitForExit(pid);
    }

    std::string Output() const {
        std::ifstream in(scratch / "output");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path scratch;
};

TEST_F(GameServerExeTest, ReadyFileHasTheGamePortUnlessTurnedOff) {
    const std::filesystem::path ready = scratch / "ready.json";
    const pid_t pid = Spawn({"--ready-file", ready.string()});
    ASSERT_GT(pid, 0);
    const nlohmann::json ports = Ready(ready);
    // The type is tested only once the key is known to exist, because operator[] on a const object
    // must not be given a missing key.
    ASSERT_TRUE(ports.contains("game_port") && ports["game_port"].is_number_integer()) << Output();
    const int port = ports["game_port"];
    {
        // The block keeps the client connected while the process is stopped, and the client must
        // then see the connection end.
        GameClient client(port);
        const Fields reply = client.Login(kLoginAccount, "dev01", "cardsalon-dev", "dev01", 1);
        EXPECT_EQ(reply.Int(1), kLoginAccepted);
        EXPECT_EQ(reply.Messages(3).at(0).Int(1), 10001);
        // Stopping with a connection open still ends cleanly.
        EXPECT_EQ(Stop(pid), 0) << Output();
        EXPECT_TRUE(client.ClosedByServer());
    }
    EXPECT_THAT(Output(), HasSubstr("game server on 127.0.0.1:" + std::to_string(port)));

    // Otherwise Ready would return at once with the first process's ports, game_port among them.
    std::filesystem::remove(ready);
    const pid_t without = Spawn({"--ready-file", ready.string(), "--no-game"});
    ASSERT_GT(without, 0);
    const nlohmann::json only = Ready(ready);
    EXPECT_TRUE(only.contains("http_port")) << Output();
    EXPECT_FALSE(only.contains("game_port"));
    EXPECT_EQ(Stop(without), 0) << Output();
    // Holds although the first process printed this line, because the second spawn emptied the
    // output file.
    EXPECT_THAT(Output(), testing::Not(HasSubstr("game server on")));
}

}  // namespace
}  // namespace cs::devserver::test
