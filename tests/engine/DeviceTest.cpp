/*
 * Checks the facts cs::Device reports about the machine and the requests it passes on: identifier,
 * data folder, opening of URLs, network reachability and screen size. Several of these rest on
 * process-wide state, namely environment variables, the URL handler, the reachability override and
 * the screen size, so a test that changes one puts it back or clears it before it ends.
 * Reachability is classified from hand-built interface lists, which keeps those results
 * independent of the host's network.
 */
#include "engine/Device.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(DeviceTest, UniqueIdentifierIsStableHexAndHidesTheMachineId) {
    std::string id = cs::Device::DeviceUniqueIdentifier();
    EXPECT_EQ(id, cs::Device::DeviceUniqueIdentifier());
    ASSERT_EQ(id.size(), 40u);
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << id;

    std::string machineId;
    std::ifstream("/etc/machine-id") >> machineId;
    // Without the file the string stays empty, and searching for an empty string succeeds at
    // position 0, which would fail the check below.
    if (!machineId.empty()) {
        // The first eight characters are enough: an identifier that contained the whole machine id
        // would contain its start as well.
        EXPECT_EQ(id.find(machineId.substr(0, 8)), std::string::npos);
    }
}

// Sets or unsets environment variables for one test and restores them after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : _name(name) {
        // The value is copied into a string because the pointer from getenv may become invalid
        // once setenv or unsetenv runs. _old stays empty if the variable was unset, which is
        // distinct from set to an empty text.
        if (const char* old = std::getenv(name)) _old = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (_old) {
            setenv(_name, _old->c_str(), 1);
        } else {
            unsetenv(_name);
        }
    }
    // A copy would restore the variable a second time, possibly after a later ScopedEnv had set
    // it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Kept as a bare pointer and used again in the destructor, so the name must outlive the
    // object; the callers pass literals.
    const char* _name;
    std::optional<std::string> _old;
};

TEST(DeviceTest, DataDirFollowsXdgThenHome) {
    struct Case {
        std::optional<std::string> xdg;
        std::string expected;
    };
    // An absolute XDG_DATA_HOME wins, and its trailing slash must not double up in the result. A
    // relative, empty or unset one falls back to .local/share under HOME.
    const Case cases[] = {
        {"/xdg/data", "/xdg/data/cardsalon"},
        {"/xdg/data/", "/xdg/data/cardsalon"},
        {"relative/data", "/home/player/.local/share/cardsalon"},
        {"", "/home/player/.local/share/cardsalon"},
        {std::nullopt, "/home/player/.local/share/cardsalon"},
    };
    ScopedEnv home("HOME", "/home/player");
    for (const Case& c : cases) {
        // Destroyed at the end of each pass, so the next case starts from the original variable,
        // while HOME stays replaced for the whole loop.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(cs::Device::DefaultDataDir(), c.expected) << c.xdg.value_or("(unset)");
    }
}

TEST(DeviceTest, DataDirWithoutEnvironmentIsAbsoluteAndPerUser) {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    std::string dir = cs::Device::DefaultDataDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    // A fixed folder in /tmp would be shared by every user of the machine.
    EXPECT_NE(dir, "/tmp/cardsalon");
    // Which form appears depends on whether a home folder can be found without HOME. The fallback
    // carries the user id, so user 1000 would get /tmp/cardsalon-1000.
    EXPECT_TRUE(dir.ends_with("/.local/share/cardsalon") ||
                dir == "/tmp/cardsalon-" + std::to_string(getuid()))
        << dir;
}

class OpenURLTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler stands in for the real opener and records what reaches it. It captures this,
        // so TearDown has to remove it before the fixture is destroyed.
        cs::Device::SetOpenURLHandler([this](const std::string& url) {
            _opened.push_back(url);
            return _handlerResult;
        });
    }
    void TearDown() override { cs::Device::SetOpenURLHandler({}); }

    std::vector<std::string> _opened;
    bool _handlerResult = true;
};

TEST_F(OpenURLTest, OnlyWebAndMailURLsReachTheOpener) {
    struct Case {
        std::string url;
        bool accepted;
    };
    // The scheme is matched without regard to case, and something must follow it: a host for web
    // addresses, a recipient for mail. Spaces, line breaks, quotes, backticks and raw non-ASCII
    // bytes are refused, while a percent-encoded space passes.
    const Case cases[] = {
        {"https://cardsalon.example/tables?id=7#top", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"mailto:support@cardsalon.example", true},
        {"https://example.com/a%20b", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<script>", false},
        {"ftp://example.com", false},
        {"example.com", false},
        {"", false},
        {"https:", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"mailto:", false},
        {"-https://example.com", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n--help", false},
        {"https://example.com/`reboot`", false},
        {"https://example.com/\"$(reboot)\"", false},
        {"https://ex\xc3\xa4mple.com", false},
    };
    for (const Case& c : cases) {
        _opened.clear();
        EXPECT_EQ(cs::Device::OpenURL(c.url), c.accepted) << c.url;
        EXPECT_EQ(_opened, c.accepted ? std::vector<std::string>{c.url} : std::vector<std::string>{})
            << c.url;
    }
}

TEST_F(OpenURLTest, HandlerFailureIsReported) {
    _handlerResult = false;
    EXPECT_FALSE(cs::Device::OpenURL("https://example.com"));
    // The size shows that the false came from the handler itself, called once and not retried,
    // rather than from the URL check.
    EXPECT_EQ(_opened.size(), 1u);
}

TEST(DeviceTest, ReachabilityOverrideWinsAndRealReadingIsValid) {
    using cs::NetworkReachability;
    for (NetworkReachability value :
         {NetworkReachability::NotReachable, NetworkReachability::ReachableViaCarrierDataNetwork,
          NetworkReachability::ReachableViaLocalAreaNetwork}) {
        cs::Device::SetReachabilityOverride(value);
        EXPECT_EQ(cs::Device::Reachability(), value);
    }
    // Dropping the override brings back the real reading. Its value depends on the host, so the
    // test can just require one of the three enumerators.
    cs::Device::SetReachabilityOverride(std::nullopt);
    NetworkReachability real = cs::Device::Reachability();
    EXPECT_TRUE(real == NetworkReachability::NotReachable ||
                real == NetworkReachability::ReachableViaCarrierDataNetwork ||
                real == NetworkReachability::ReachableViaLocalAreaNetwork);
}

// A hand-built getifaddrs() list.
class InterfaceList {
public:
    struct Entry {
        const char* name;
        unsigned flags;
        const char* address;  // nullptr: no address; "packet": a link-layer entry
    };

    explicit InterfaceList(std::vector<Entry> entries) : _entries(std::move(entries)) {
        // Both vectors get their final size before any address is taken, since growing them later
        // would leave ifa_next and ifa_addr dangling. resize also zeroes the nodes, so an entry
        // without an address keeps a null ifa_addr.
        _nodes.resize(_entries.size());
        _addresses.resize(_entries.size());
        for (size_t i = 0; i < _entries.size(); ++i) {
            ifaddrs& node = _nodes[i];
            node.ifa_name = const_cast<char*>(_entries[i].name);
            node.ifa_flags = _entries[i].flags;
            node.ifa_next = i + 1 < _nodes.size() ? &_nodes[i + 1] : nullptr;
            if (const char* text = _entries[i].address) {
                Fill(text, _addresses[i]);
                node.ifa_addr = reinterpret_cast<sockaddr*>(&_addresses[i]);
            }
        }
    }
    // The nodes point into this object's vectors, so the list is valid only while the object
    // lives.
    const ifaddrs* Head() const { return _nodes.empty() ? nullptr : _nodes.data(); }

private:
    // Picks the family from the text: "packet" sets the family alone, a colon means IPv6, anything
    // else is read as IPv4. It is a separate void function because ASSERT_EQ returns from the
    // function it stands in, which a constructor does not allow.
    static void Fill(const std::string& text, sockaddr_storage& storage) {
        if (text == "packet") {
            storage.ss_family = AF_PACKET;
        } else if (text.find(':') != std::string::npos) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            ASSERT_EQ(inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr), 1) << text;
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
            in4->sin_family = AF_INET;
            ASSERT_EQ(inet_pton(AF_INET, text.c_str(), &in4->sin_addr), 1) << text;
        }
    }

    std::vector<Entry> _entries;
    std::vector<ifaddrs> _nodes;
    std::vector<sockaddr_storage> _addresses;
};

TEST(DeviceTest, ReachabilityClassifiesInterfaces) {
    using cs::NetworkReachability;
    // Both flags are needed for an interface to count; two cases below set just one of them and
    // expect NotReachable.
    constexpr unsigned kUp = IFF_UP | IFF_RUNNING;
    struct Case {
        const char* what;
        std::vector<InterfaceList::Entry> entries;
        NetworkReachability expected;
    };
    // An interface counts if it is up and running, is not loopback and has an IPv4 or IPv6 address
    // beyond link-local. wwan, rmnet and ppp names mean carrier, and a usable LAN interface beats
    // them even when it comes later in the list.
    const Case cases[] = {
        {"no interfaces", {}, NetworkReachability::NotReachable},
        {"loopback only",
         {{"lo", kUp | IFF_LOOPBACK, "127.0.0.1"}, {"lo", kUp | IFF_LOOPBACK, "::1"}},
         NetworkReachability::NotReachable},
        {"up but not running", {{"eth0", IFF_UP, "192.168.1.5"}}, NetworkReachability::NotReachable},
        {"running but down", {{"eth0", IFF_RUNNING, "192.168.1.5"}}, NetworkReachability::NotReachable},
        {"no address or link layer only",
         {{"eth0", kUp, nullptr}, {"eth0", kUp, "packet"}},
         NetworkReachability::NotReachable},
        {"link-local only",
         {{"eth0", kUp, "fe80::1"}, {"eth0", kUp, "169.254.3.4"}},
         NetworkReachability::NotReachable},
        {"ipv4 lan", {{"eth0", kUp, "192.168.1.5"}}, NetworkReachability::ReachableViaLocalAreaNetwork},
        {"ipv6 lan", {{"wlan0", kUp, "2001:db8::5"}}, NetworkReachability::ReachableViaLocalAreaNetwork},
        {"carrier", {{"wwan0", kUp, "10.20.30.40"}}, NetworkReachability::ReachableViaCarrierDataNetwork},
        {"rmnet and ppp",
         {{"rmnet_data0", kUp, "2001:db8::9"}, {"ppp0", kUp, "10.0.0.1"}},
         NetworkReachability::ReachableViaCarrierDataNetwork},
        {"lan after carrier wins",
         {{"wwan0", kUp, "10.20.30.40"}, {"eth0", kUp, "192.168.1.5"}},
         NetworkReachability::ReachableViaLocalAreaNetwork},
        {"down lan leaves carrier",
         {{"eth0", IFF_UP, "192.168.1.5"}, {"ppp0", kUp, "10.0.0.1"}},
         NetworkReachability::ReachableViaCarrierDataNetwork},
    };
    for (const Case& c : cases) {
        InterfaceList list(c.entries);
        EXPECT_EQ(cs::Device::ReachabilityOf(list.Head()), c.expected) << c.what;
    }
}

TEST(DeviceTest, ScreenSizeIgnoresEmptySizes) {
    // Expects the starting size, so no earlier test in the process may leave another one behind;
    // the last line restores it for the same reason.
    EXPECT_EQ(cs::Device::ScreenWidth(), 1280);
    EXPECT_EQ(cs::Device::ScreenHeight(), 720);
    cs::Device::SetScreenSize(800, 600);
    cs::Device::SetScreenSize(0, 0);
    // One bad dimension rejects the whole call: the width stays 800 and does not become 1024.
    cs::Device::SetScreenSize(1024, -1);
    EXPECT_EQ(cs::Device::ScreenWidth(), 800);
    EXPECT_EQ(cs::Device::ScreenHeight(), 600);
    cs::Device::SetScreenSize(1280, 720);
}

TEST(DeviceTest, SystemFactsArePlausible) {
    EXPECT_EQ(cs::Device::PlatformName(), "Linux");
    std::string os = cs::Device::OperatingSystem();
    EXPECT_TRUE(os.starts_with("Linux ")) << os;
    // Two spaces mean exactly three parts, the first of them Linux.
    EXPECT_EQ(std::count(os.begin(), os.end(), ' '), 2) << os;
    EXPECT_FALSE(cs::Device::DeviceName().empty());
    EXPECT_FALSE(cs::Device::DeviceModel().empty());
    EXPECT_GT(cs::Device::SystemMemoryMB(), 0);
    EXPECT_GE(cs::Device::ProcessorCount(), 1);
}

}  // namespace
