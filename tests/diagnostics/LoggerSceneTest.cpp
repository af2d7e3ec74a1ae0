#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/GodGame.h"
#include "core/MM.h"
#include "diagnostics/Logger.h"
#include "engine/SceneManager.h"
#include "schedule/LogCapture.h"
#include "support/EngineFixture.h"

namespace cs::test {

class LoggerSceneTest : public EngineTest {
protected:
    LoggerSceneTest() {
        GodGame::ResetForTests();
        MM::ResetForTests();
    }
    ~LoggerSceneTest() override {
        engine.reset();
        GodGame::ResetForTests();
        MM::ResetForTests();
    }
};

// The logo scene's persistent root carries the logger with every console part it updates.
TEST_F(LoggerSceneTest, TheLogoSceneCarriesTheLoggerAndItsConsoleParts) {
    LogCapture capture;
    ASSERT_NE(SceneManager::LoadScene("Logo"), nullptr);
    Step();
    EXPECT_THAT(capture.Of(LogType::Warning),
                ::testing::Not(::testing::Contains(::testing::StartsWith("scene "))))
        << "the scene file reads cleanly";
    Logger* logger = Logger::Ins();
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->GetSceneObject().GetPath(), "GodGame/Console");
    EXPECT_EQ(logger->GetSceneObject().GetScene(), &engine->KeepAliveScene());
    for (bool found : {logger->_debugText.Get() != nullptr, logger->_content.Get() != nullptr,
                       logger->_errorMsgArea.Get() != nullptr, logger->_solveTxt.Get() != nullptr,
                       logger->_delModeBtnTxt.Get() != nullptr, logger->_httpPageTxt.Get() != nullptr})
        EXPECT_TRUE(found);
    ASSERT_NE(logger->_tagDD.Get(), nullptr);
    EXPECT_EQ(logger->_tagDD->GetOptions().size(), 5u);
    ASSERT_NE(logger->_pageText.Get(), nullptr);
    EXPECT_EQ(logger->_pageText->GetText(), "1/1");
    Log::Info("hello");
    EXPECT_THAT(logger->_debugText->GetText(), ::testing::EndsWith(":  hello</color>\r\n"));
}

}  // namespace cs::test
