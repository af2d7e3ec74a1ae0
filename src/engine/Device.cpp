/*
 * Reports facts about the machine (folders, identity, memory, network) and keeps the small
 * process-wide settings that other code sets and reads back, such as the screen size, clipboard
 * and orientation. Facts are read from the system on each call, with a fallback where a source is
 * absent. Reachability and OpenURL first consult an override or handler in the shared state, and
 * otherwise use the real interfaces or start xdg-open. The quit flag stands apart from that state
 * as an atomic, since a signal handler may set it.
 */
#include "engine/Device.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/core.h>

// POSIX leaves this declaration to the program; it hands our environment to the spawned process.
extern char** environ;

namespace cs {

namespace {

// Changing this or the length below gives every machine a new identifier.
constexpr std::string_view kDeviceIdSalt = "cardsalon-device\n";
constexpr size_t kDeviceIdLength = 40;

struct DeviceState {
    std::optional<NetworkReachability> reachabilityOverride;
    std::function<bool(const std::string&)> openURLHandler;
    std::string clipboard;
    int screenWidth = 1280;
    int screenHeight = 720;
};

DeviceState& State() {
    // Created on first use, so it is ready even for code that runs during static initialisation.
    static DeviceState state;
    return state;
}

// Lock-free, so Quit() may be called from a signal handler.
std::atomic<bool> quitRequested{false};
// An atomic built on a lock could deadlock if the signal arrived while the interrupted thread held
// it.
static_assert(std::atomic<bool>::is_always_lock_free);

// Whole file with surrounding whitespace removed; empty if unreadable.
std::string ReadTrimmed(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    // The backward search stops at `first`, so text of nothing but whitespace gives an empty range
    // instead of crossing over. For " a\n" the range is just "a".
    auto last = std::find_if_not(text.rbegin(), std::string::reverse_iterator(first), isSpace).base();
    return std::string(first, last);
}

// An environment variable holding an absolute path, else nullopt.
std::optional<std::filesystem::path> AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and relative values all end as nullopt.
    if (value && value[0] == '/') return std::filesystem::path(value);
    return std::nullopt;
}

std::optional<std::filesystem::path> PasswdHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit, so a fixed size stands in.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry; `found` is then null.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        // pw_dir points into `buffer`, so the path must copy it before the function returns.
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

std::string Sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "";
    std::string hex;
    // Two digits per byte keep leading zeros (10 becomes "0a"), so the 32 bytes always give 64
    // characters.
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

bool IsCarrierInterface(std::string_view name) {
    return name.starts_with("wwan") || name.starts_with("rmnet") || name.starts_with("ppp");
}

// Addresses that can reach beyond the link: not loopback, unspecified or link-local.
bool IsRoutable(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
        return ip != 0 && (ip >> 24) != 127 && (ip >> 16) != 0xA9FE;  // 169.254/16
    }
    if (address->sa_family == AF_INET6) {
        const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        return !IN6_IS_ADDR_UNSPECIFIED(&ip) && !IN6_IS_ADDR_LOOPBACK(&ip) && !IN6_IS_ADDR_LINKLOCAL(&ip);
    }
    // Other families, such as the link-layer entries getifaddrs lists on Linux, carry no IP
    // address.
    return false;
}

// Characters RFC 3986 allows in a URL (unreserved, reserved and '%').
bool IsURLChar(unsigned char c) {
    return std::isalnum(c) != 0 ||
           std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsAcceptedURL(std::string_view url) {
    // Checks each byte first, so spaces, control bytes and quotes such as '"' end it here whatever
    // the scheme.
    if (url.empty() || !std::all_of(url.begin(), url.end(), IsURLChar)) return false;
    size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https")
        return rest.starts_with("//") && rest.size() > 2 && rest[2] != '/';
    return scheme == "mailto" && !rest.empty();
}

// Starts xdg-open on url without a shell, and reaps it on a detached thread
// so no zombie is left behind.
bool SpawnXdgOpen(const std::string& url) {
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return false;
    // The browser must not inherit our blocked signals or an ignored SIGPIPE.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &noSignals);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The mask and default set above take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // argv needs writable char pointers, so both strings are local copies that live until the
    // spawn call returns.
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself and does not report through errno, hence
    // message(rc) below.
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        fmt::print(stderr, "Device: cannot start xdg-open: {}\n", std::system_category().message(rc));
        return false;
    }
    try {
        std::thread([pid] {
            // A signal can interrupt the wait, so only EINTR repeats it. The pid is captured by
            // value because the thread outlives this function.
            while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error& error) {
        // The program is already running when no thread can be made, so the call still counts as a
        // success.
        fmt::print(stderr, "Device: xdg-open started but cannot be reaped: {}\n", error.what());
    }
    // True means the process started, not that a page was opened.
    return true;
}

}  // namespace

std::string Device::DefaultDataDir() {
    // Only a path is built here; no folder is created.
    if (auto dataHome = AbsoluteEnv("XDG_DATA_HOME")) return (*dataHome / "cardsalon").string();
    auto home = AbsoluteEnv("HOME");
    if (!home) home = PasswdHome();
    if (home) return (*home / ".local/share/cardsalon").string();
    // Per-user name: a shared /tmp/cardsalon could be pre-created by another user.
    return fmt::format("/tmp/cardsalon-{}", getuid());
}

std::string Device::PlatformName() {
#if defined(__linux__)
    return "Linux";
#elif defined(__APPLE__)
    return "macOS";
#else
    return "Unknown";
#endif
}

std::string Device::DeviceUniqueIdentifier() {
    std::string machineId = ReadTrimmed("/etc/machine-id");
    if (machineId.empty()) machineId = ReadTrimmed("/var/lib/dbus/machine-id");
    // With the hostname as the last resort, renaming the machine changes its identifier.
    if (machineId.empty()) machineId = DeviceName();
    // ReadTrimmed has dropped the file's trailing newline, so it does not enter the hash.
    std::string hex = Sha256Hex(std::string(kDeviceIdSalt) + machineId);
    if (hex.empty()) fmt::print(stderr, "Device: SHA-256 unavailable, no device identifier\n");
    return hex.substr(0, std::min(hex.size(), kDeviceIdLength));
}

std::string Device::DeviceName() {
    char name[HOST_NAME_MAX + 1] = {};
    // gethostname may leave a cut-off name unterminated; the zeroed last byte, kept out of its
    // reach, ends the string.
    if (gethostname(name, sizeof(name) - 1) != 0) return "unknown";
    return name;
}

std::string Device::DeviceModel() {
    std::string model = ReadTrimmed("/sys/class/dmi/id/product_name");
    return model.empty() ? "PC" : model;
}

std::string Device::OperatingSystem() {
    utsname info{};
    if (uname(&info) != 0) return PlatformName();
    return fmt::format("{} {} {}", info.sysname, info.release, info.machine);
}

int Device::SystemMemoryMB() {
    // The `struct` keyword is needed because the function of the same name hides the type.
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // totalram counts blocks of mem_unit bytes: 4194304 blocks of 4096 bytes are 16384 MB. The
    // cast widens it before the product, which could overflow a 32-bit long.
    uint64_t megabytes = static_cast<uint64_t>(info.totalram) * info.mem_unit / (1024 * 1024);
    return static_cast<int>(std::min<uint64_t>(megabytes, INT_MAX));
}

int Device::ProcessorCount() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes 1.
    return count > 0 ? static_cast<int>(std::min<long>(count, INT_MAX)) : 1;
}

NetworkReachability Device::Reachability() {
    if (State().reachabilityOverride) return *State().reachabilityOverride;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return NetworkReachability::NotReachable;
    // ReachabilityOf returns a plain value and keeps no pointer into the list, so the list can be
    // freed right after.
    NetworkReachability result = ReachabilityOf(interfaces);
    freeifaddrs(interfaces);
    return result;
}

void Device::SetReachabilityOverride(std::optional<NetworkReachability> value) {
    State().reachabilityOverride = value;
}

NetworkReachability Device::ReachabilityOf(const ifaddrs* interfaces) {
    bool carrier = false;
    for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        constexpr unsigned kUsable = IFF_UP | IFF_RUNNING;
        // One comparison tests three flags: up and running must be set and loopback clear. On
        // Linux the mask is 0x49, so flags 0x41 pass and 0x49 do not.
        if ((entry->ifa_flags & (kUsable | IFF_LOOPBACK)) != kUsable) continue;
        // An interface without an address has a null ifa_addr.
        if (!entry->ifa_addr || !IsRoutable(entry->ifa_addr)) continue;
        if (!IsCarrierInterface(entry->ifa_name ? entry->ifa_name : "")) {
            return NetworkReachability::ReachableViaLocalAreaNetwork;
        }
        // The search goes on, because a LAN interface later in the list still wins.
        carrier = true;
    }
    return carrier ? NetworkReachability::ReachableViaCarrierDataNetwork : NetworkReachability::NotReachable;
}

void Device::SetClipboard(std::string text) {
    State().clipboard = std::move(text);
}

std::string Device::Clipboard() {
    return State().clipboard;
}

bool Device::OpenURL(const std::string& url) {
    // The check comes before the handler, so a handler never sees a refused URL; its return value
    // becomes the result.
    if (!IsAcceptedURL(url)) return false;
    if (State().openURLHandler) return State().openURLHandler(url);
    return SpawnXdgOpen(url);
}

void Device::SetOpenURLHandler(std::function<bool(const std::string&)> handler) {
    State().openURLHandler = std::move(handler);
}

int Device::ScreenWidth() {
    return State().screenWidth;
}

int Device::ScreenHeight() {
    return State().screenHeight;
}

void Device::SetScreenSize(int width, int height) {
    // Both sizes change or neither does. Camera divides by them, so they must stay at least 1.
    if (width < 1 || height < 1) return;
    State().screenWidth = width;
    State().screenHeight = height;
}

namespace {
bool neverSleep = false;
}  // namespace

void Device::SetNeverSleep(bool value) {
    neverSleep = value;
}

bool Device::NeverSleep() {
    return neverSleep;
}

namespace {
ScreenOrientation orientation = ScreenOrientation::AutoRotation;
// Indexed by the enum's value, with slot 0 for AutoRotation itself; a new enumerator needs a
// longer array.
bool autorotate[5] = {false, true, true, true, true};
}  // namespace

void Device::SetOrientation(ScreenOrientation value) {
    orientation = value;
}

ScreenOrientation Device::Orientation() {
    return orientation;
}

void Device::SetAutorotate(ScreenOrientation which, bool allowed) {
    autorotate[static_cast<int>(which)] = allowed;
}

bool Device::Autorotate(ScreenOrientation which) {
    return autorotate[static_cast<int>(which)];
}

void Device::Quit() {
    // Only raises the flag, which stays up until ResetQuit; the running loop has to poll
    // QuitRequested to act on it.
    quitRequested.store(true);
}

bool Device::QuitRequested() {
    return quitRequested.load();
}

void Device::ResetQuit() {
    quitRequested.store(false);
}

}  // namespace cs
