/*
 * Drives the CoroutineTools singleton through an engine whose frames advance when a test steps
 * them. The fade tests read alpha and scale between steps, so they pin the frame on which a value
 * changes or a callback comes. The image tests start a real HTTP server on its own thread, let
 * LoadImage fetch from it, and step frames until the callback or the expected number of requests
 * is seen. Results are then read from three places: the image, the server's request count and the
 * captured log lines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "engine/Engine.h"
#include "engine/Picture.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "schedule/CoroutineTools.h"
#include "support/EngineFixture.h"
#include "support/ListenThread.h"

namespace cs::test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// The numbers are plain decimals without padding, so 16 comes out as "16" and not as "10", and one
// dash stands between two neighbours with none at either end.
TEST(CoroutineToolsHexTest, WritesEachByteInDecimalJoinedByDashes) {
    const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
        {{}, ""}, {{0, 10}, "0-10"}, {{1, 255, 16}, "1-255-16"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(CoroutineTools::ToHexString(bytes), text);
}

class CoroutineToolsFadeTest : public EngineTest {
protected:
    CoroutineToolsFadeTest() : dialog(engine->CreateObject("Dialog")), tools(CoroutineTools::Instance()) {}

    // The fixture adds no CanvasGroup itself, so this is read after FadeIn has been called on the
    // dialog.
    float Alpha() const { return dialog.GetComponent<CanvasGroup>()->GetAlpha(); }
    Vector3 Scale() const { return dialog.GetTransform().GetLocalScale(); }

    SceneObject& dialog;
    CoroutineTools& tools;
};

TEST_F(CoroutineToolsFadeTest, InstanceLivesOnItsOwnKeptObject) {
    EXPECT_EQ(&CoroutineTools::Instance(), &tools);
    EXPECT_EQ(tools.GetSceneObject().GetName(), "CoroutineTools");
    EXPECT_EQ(tools.GetSceneObject().GetScene(), &engine->KeepAliveScene());
}

// Alpha reaches 1 on the third frame, yet the callback comes on the fourth, so code that waits for
// the callback sees a finished fade. The scale runs on its own longer clock and is checked after
// six frames. The last check on the counter shows that those extra frames bring no second
// callback.
TEST_F(CoroutineToolsFadeTest, FadeInPopsAndFadesThenCallsBack) {
    int done = 0;
    tools.FadeIn(&dialog, &dialog, [&] { ++done; });
    EXPECT_EQ(Alpha(), 0);
    EXPECT_EQ(Scale(), (Vector3{0.1f, 0.1f, 1}));
    Step(1);
    EXPECT_FLOAT_EQ(Alpha(), 0.4f);
    Step(2);
    EXPECT_EQ(Alpha(), 1);
    EXPECT_EQ(done, 0);
    Step(1);
    EXPECT_EQ(done, 1);
    Step(2);
    EXPECT_EQ(Scale(), (Vector3{1, 1, 1})) << "the 0.4 s pop has settled";
    EXPECT_EQ(done, 1);
}

// The fade-out begins one frame into the fade-in, at alpha 0.4 rather than 1. The ten extra frames
// at the end give a fade-in that was still running time to show itself, either by calling back or
// by moving the scale away from 0.1.
TEST_F(CoroutineToolsFadeTest, FadeOutDuringFadeInTakesOverFromTheCurrentAlpha) {
    int fadedIn = 0;
    int fadedOut = 0;
    tools.FadeIn(&dialog, &dialog, [&] { ++fadedIn; });
    Step(1);
    tools.FadeOut(&dialog, &dialog, [&] { ++fadedOut; });
    EXPECT_FLOAT_EQ(Alpha(), 0.4f) << "the fade-out starts where the fade-in stopped";
    Step(1);
    EXPECT_NEAR(Alpha(), 0.06f, 1e-5);
    Step(2);
    EXPECT_EQ(Alpha(), 0);
    EXPECT_EQ(fadedOut, 1);
    Step(10);
    EXPECT_EQ(fadedIn, 0);
    EXPECT_EQ(Scale(), (Vector3{0.1f, 0.1f, 1})) << "the pop-in no longer pulls the scale back up";
}

// A loopback picture server: the first `failures` requests get a 500, later
// ones the body.
class PictureServer {
public:
    PictureServer(int failures, std::string body) : _failures(failures), _body(std::move(body)) {
        _server.Get("/head.png", [this](const httplib::Request&, httplib::Response& res) {
            // The counter is compared before it is raised: with two failures, requests 0 and 1 get
            // the 500 and request 2 gets the body. Requests are handled off the test's thread
            // while Hits() is read on it, hence the atomic.
            if (_hits++ < _failures) {
                res.status = 500;
                return;
            }
            res.set_content(_body, "image/png");
        });
        // One request per connection, so a retry has to connect again and no idle connection stays
        // open for a further request.
        _server.set_keep_alive_max_count(1);
        // The system picks a free port, so test runs side by side don't collide. Binding comes
        // before the listening thread starts because Url() needs the port as soon as the
        // constructor returns.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = ListenInBackground(_server);
    }
    // The order matters: the thread is in the listen loop until stop() ends it, so joining first
    // would wait forever. Without the join, destroying a thread that is still joinable would
    // terminate the program.
    ~PictureServer() {
        _server.stop();
        _thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/head.png"; }
    int Hits() const { return _hits; }

private:
    httplib::Server _server;
    std::atomic<int> _hits = 0;
    int _failures;
    std::string _body;
    int _port = 0;
    std::thread _thread;
};

std::string PngOf(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w * h * 4));
    // Gives neighbouring bytes different values. A 3 by 2 picture has 24 bytes running 0, 7, 14 up
    // to 161; larger pictures wrap around at 256.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> png = Picture::Create(w, h, std::move(rgba))->EncodePng();
    return std::string(png.begin(), png.end());
}

std::string KeyBytesText(const std::string& body) {
    // Takes bytes 32 to 47, or fewer when the body ends earlier: a body of 40 gives eight. The
    // body must hold at least 32 bytes, or the start would lie past its end. Copying into uint8_t
    // makes characters above 127 come out as 128 to 255 instead of negative numbers.
    std::vector<uint8_t> key(body.begin() + 32, body.begin() + std::min<size_t>(48, body.size()));
    return CoroutineTools::ToHexString(key);
}

class CoroutineToolsImageTest : public EngineTest {
protected:
    CoroutineToolsImageTest() : head(engine->CreateObject("HeadIcon")), image(head.AddComponent<Image>()) {
        // Starts hidden, so an active head at the end of a test proves that the load switched it
        // on.
        head.SetActive(false);
    }

    // Steps frames, with a short real sleep between them, until `done` or about 10 s.
    template <class Done>
    void StepUntil(Done done) {
        // The reply arrives in real time from another thread, so without the sleep the frames
        // could run out before it came. Running out is not reported here; the expectations after
        // the call have to catch it.
        for (int frame = 0; frame < 5000 && !done(); ++frame) {
            Step(1, 0.02);
            std::this_thread::sleep_for(2ms);
        }
    }

    SceneObject& head;
    Image& image;
};

struct DownloadCase {
    int failures;
    bool shown;
};

class CoroutineToolsRetryTest : public CoroutineToolsImageTest,
                                public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(CoroutineToolsRetryTest, TriesThreeTimesInAll) {
    const DownloadCase c = GetParam();
    const std::string png = PngOf(3, 2);
    PictureServer server(c.failures, png);
    LogCapture log;
    int called = 0;
    // Starts at a value no fade has, so the later check for 0 also proves that the callback set
    // it.
    float fadeAtCall = -1;
    CoroutineTools::Instance().LoadImage(&image, server.Url(), [&] {
        ++called;
        fadeAtCall = image.GetFadeAlpha();
    });
    // The third request is counted before its reply has been handled, so this wait alone could end
    // too early. The next one runs on until no routine is left, by which time the last warning has
    // been logged.
    StepUntil([&] { return called > 0 || server.Hits() >= 3; });
    StepUntil([&] { return engine->Routines().Count() == 0; });

    EXPECT_EQ(server.Hits(), 3);
    const std::vector<std::string> errors(std::min(c.failures, 3),
                                          "图片error:HTTP/1.1 500 Internal Server Error");
    // With two failures there are two error lines plus the line about the picture's bytes, three
    // in all. With three failures there are three error lines and nothing after them.
    EXPECT_EQ(log.Of(LogType::Warning).size(), errors.size() + (c.shown ? 1 : 0));
    for (size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(log.Of(LogType::Warning)[i], errors[i]);
    if (!c.shown) {
        EXPECT_EQ(called, 0);
        EXPECT_EQ(image.GetPicture(), nullptr);
        EXPECT_FALSE(head.IsActiveSelf());
        return;
    }
    EXPECT_EQ(called, 1);
    EXPECT_THAT(log.Of(LogType::Log), ElementsAre("LoadHeadIcon: url = " + server.Url()));
    EXPECT_EQ(log.Of(LogType::Warning).back(),
              "该头像关键byte数据 " + KeyBytesText(png) + ", width: 3, height: 2");
    ASSERT_NE(image.GetPicture(), nullptr);
    EXPECT_EQ(image.GetPicture()->Width(), 3);
    EXPECT_EQ(image.GetPicture()->Height(), 2);
    EXPECT_TRUE(head.IsActiveSelf());
    EXPECT_EQ(fadeAtCall, 0) << "the picture starts transparent";
    Step(30, 0.02);
    EXPECT_EQ(image.GetFadeAlpha(), 1) << "and fades in over 0.5 s";
}

// The two sides of the limit: two failures leave the third and last try to succeed, three use up
// all the tries.
INSTANTIATE_TEST_SUITE_P(Failures, CoroutineToolsRetryTest,
                         ::testing::Values(DownloadCase{2, true}, DownloadCase{3, false}));

// Forty bytes reach only eight of the sixteen that the log line can show, and they are no picture,
// so the size is logged as 0 by 0. The callback still comes, which means a caller can't take it as
// proof that a picture was set.
TEST_F(CoroutineToolsImageTest, ShortUndecodableDownloadStillLogsAndCallsBack) {
    const std::string body(40, 'x');
    PictureServer server(0, body);
    LogCapture log;
    int called = 0;
    CoroutineTools::Instance().LoadImage(&image, server.Url(), [&] { ++called; });
    StepUntil([&] { return called > 0; });
    EXPECT_EQ(called, 1);
    const std::vector<std::string> warnings = log.Of(LogType::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "该头像关键byte数据 " + KeyBytesText(body) + ", width: 0, height: 0");
    EXPECT_EQ(image.GetPicture(), nullptr);
}

TEST_F(CoroutineToolsImageTest, EmptyAddressDoesNothing) {
    int called = 0;
    CoroutineTools::Instance().LoadImage(&image, "", [&] { ++called; });
    // Checked before any frame is stepped, so it shows that no routine was started at all, rather
    // than one that ended early.
    EXPECT_EQ(engine->Routines().Count(), 0u);
    Step(5);
    EXPECT_EQ(called, 0);
}

}  // namespace cs::test
