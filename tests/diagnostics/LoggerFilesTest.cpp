/*
 * Exercises the logger's file operations on real files: saving under a plain name, listing by
 * pattern, reading into the file view and deleting. MakeLogger comes first in each test, since it
 * builds both the logger and the view. Results are checked twice, by what a call returns and by
 * what the disk or the view then holds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "diagnostics/Logger.h"
#include "diagnostics/LoggerFixture.h"

namespace cs::test {

using ::testing::ElementsAre;

namespace {
// Binary mode keeps "\r\n" as stored. A file that can't be opened gives "", the same as an empty
// one.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

TEST_F(LoggerTest, SaveFileCreatesOnlyNewFilesInTheDataFolder) {
    Logger& logger = MakeLogger();
    EXPECT_TRUE(logger.SaveFile("a.log", "first\r\nline"));
    EXPECT_EQ(Slurp(dataDir + "/a.log"), "first\r\nline");
    EXPECT_FALSE(logger.SaveFile("a.log", "second")) << "an existing file is never replaced";
    EXPECT_EQ(Slurp(dataDir + "/a.log"), "first\r\nline");
    // A name with a parent step or a separator, an empty name and ".." are all refused.
    for (const char* bad : {"../escape.log", "sub/x.log", "", ".."})
        EXPECT_FALSE(logger.SaveFile(bad, "x")) << bad;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dataDir).parent_path() / "escape.log"));
    EXPECT_THAT(Logger::GetFiles(dataDir, "*"), ElementsAre("a.log")) << "no temporary file is left";
}

TEST_F(LoggerTest, LogFilesAreListedReadAndDeleted) {
    Logger& logger = MakeLogger();
    ASSERT_TRUE(logger.SaveFile("b.log", "one\r\ntwo\nthree"));
    ASSERT_TRUE(logger.SaveFile("a.log", ""));
    ASSERT_TRUE(logger.SaveFile("notes.txt", "keep"));
    // The name matches "*.log" but it is a directory, so the listing leaves it out and ReadFile
    // refuses it.
    std::filesystem::create_directory(dataDir + "/dir.log");

    EXPECT_THAT(Logger::GetFiles(dataDir, "*.log"), ElementsAre("a.log", "b.log"));
    EXPECT_THAT(Logger::GetFiles(dataDir + "/missing", "*.log"), ElementsAre());

    // Reading appends to the text already shown and ends each line with "\r\n", including the bare
    // "\n" and the unterminated last line.
    fileView->SetText("before\r\n");
    EXPECT_TRUE(logger.ReadFile(dataDir + "/b.log"));
    EXPECT_EQ(fileView->GetText(), "before\r\none\r\ntwo\r\nthree\r\n");
    EXPECT_FALSE(logger.ReadFile(dataDir + "/none.log"));
    EXPECT_FALSE(logger.ReadFile(dataDir + "/dir.log"));

    logger.DeleteAllErroLog();
    EXPECT_THAT(Logger::GetFiles(dataDir, "*"), ElementsAre("notes.txt"));
    EXPECT_EQ(fileView->GetText(), "");
}

}  // namespace cs::test
