// The fresh install with the content served by Debian's nginx as plain
// static files: the client needs nothing of the dev server's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/ClientRun.h"
#include "support/Nginx.h"

namespace cs::test {
namespace {

class HotUpdateNginx : public PackageBootTest {};

TEST_F(HotUpdateNginx, FreshInstallFromStaticFilesServedByNginx) {
    WriteSmallLobby(Scratch() / "source");
    const fs::path content = Scratch() / "content";
    ASSERT_EQ(Pack(Scratch() / "source", content), "");
    Nginx nginx;
    if (const std::string why = nginx.Start(content, Scratch() / "nginx"); !why.empty())
        GTEST_SKIP() << "nginx cannot start here (scripts/install-deps installs nginx-light): " << why;

    ASSERT_TRUE(BootUntilHandover({"LogoInvoke/LogoInvoke._hotfixUrl=" + nginx.HotfixUrl()})) << failure;
    nginx.Stop();

    std::vector<std::string> expected = {"200 version_info"};
    for (const std::string& name : MainFiles(content)) expected.push_back("200 " + name + "_xor_varek");
    EXPECT_EQ(nginx.ContentRequests(), expected);
    ExpectFreshInstall(content);
}

}  // namespace
}  // namespace cs::test
