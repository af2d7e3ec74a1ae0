/*
 * Runs helper programs without output and keeps a private X server for tests that need a real
 * window. XvfbServer does all its work in the constructor, launching Xvfb through SpawnQuiet and
 * waiting until it can be reached. Callers check Up first: Display is filled only on success, and
 * Why explains a failure.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace cs::test {

// Starts `argv` with standard output and error to /dev/null and `env` (NAME=value) replacing those
// variables of ours; the process id, or -1.
inline pid_t SpawnQuiet(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // Left out even when the caller does not replace it, so that the child does not find our
        // Wayland session.
        bool replaced = entry.starts_with("WAYLAND_DISPLAY=");
        // The prefix keeps its '=', so DISPLAY=:60 replaces DISPLAY=:0 but not a longer name that
        // starts the same. An entry must contain one: without it the prefix is empty and matches
        // every variable.
        for (const std::string& mine : env)
            replaced = replaced || entry.starts_with(mine.substr(0, mine.find('=') + 1));
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    // These pointers refer to the strings in argv and environment, which must stay unchanged until
    // the spawn.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // Returns an error number rather than -1, so any nonzero value is a failure.
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// An X server of its own (Xvfb, 1280x720x24, no TCP) on a free display number, stopped when it goes.
class XvfbServer {
public:
    XvfbServer() {
        for (int n = 60; n < 200 && _pid < 0; ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (std::filesystem::exists(socket) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            const pid_t pid = SpawnQuiet(
                {"Xvfb", ":" + std::to_string(n), "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
            if (pid < 0) {
                _why = "Xvfb cannot be started (install xvfb: scripts/install-deps)";
                return;
            }
            // Up when its socket is there; a server that exits lost the number to another one.
            for (int i = 0; i < 500; ++i) {
                // Checked before the socket, since the socket may belong to the server that won
                // the number. Up to 500 rounds of 10 ms give each number about five seconds.
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;
                if (std::filesystem::exists(socket)) {
                    _pid = pid;
                    _display = ":" + std::to_string(n);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // 0 means still running after the wait. A server that exited was already reaped above,
            // so this gives -1 and its old process id gets no signal.
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            _why = "Xvfb did not come up on display :" + std::to_string(n);
        }
    }
    ~XvfbServer() {
        if (_pid < 0) return;
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
    }
    // A copy would stop the same process a second time.
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Up() const { return _pid >= 0; }
    const std::string& Display() const { return _display; }
    // Why it is not up.
    const std::string& Why() const { return _why; }

private:
    pid_t _pid = -1;
    std::string _display;
    // Stands if every number from 60 to 199 is taken.
    std::string _why = "no free display number";
};

}  // namespace cs::test
