#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devserver/DevHttpServer.h"

namespace cs::devserver::test {

// A dev server on a loopback ephemeral port with an empty content folder of
// its own; the folder's parent is the test's scratch directory.
class DevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> serial{0};
        scratch = std::filesystem::temp_directory_path() /
                  ("cardsalon-devserver-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(scratch);
        folder = scratch / "content";
        std::filesystem::create_directories(folder);
        options.contentFolder = folder;
    }

    void TearDown() override {
        server.reset();
        std::filesystem::remove_all(scratch);
    }

    // Starts the server with `options`; fails the test when it cannot.
    void Start() {
        std::string error;
        server = DevHttpServer::Create(options, &error);
        ASSERT_TRUE(server) << error;
        ASSERT_TRUE(server->Start(&error)) << error;
    }

    httplib::Client Client() const { return httplib::Client("127.0.0.1", server->Port()); }

    void WriteFile(const std::filesystem::path& path, const std::string& bytes) const {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    // The answer's body as JSON; null when the request failed.
    static nlohmann::json Json(const httplib::Result& res) {
        if (!res) return nullptr;
        return nlohmann::json::parse(res->body, nullptr, false);
    }

    std::filesystem::path scratch;
    std::filesystem::path folder;
    DevHttpOptions options;
    std::unique_ptr<DevHttpServer> server;
};

}  // namespace cs::devserver::test
