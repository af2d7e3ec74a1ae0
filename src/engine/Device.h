#pragma once

#include <functional>
#include <optional>
#include <string>

struct ifaddrs;

namespace cs {

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

// Application and device facts. Static functions; the mutable state
// (clipboard, screen size, overrides) is main thread only, except Quit(),
// which is also safe from a signal handler.
enum class ScreenOrientation { AutoRotation, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

class Device {
public:
    // $XDG_DATA_HOME/cardsalon, else ~/.local/share/cardsalon (from $HOME,
    // then the password database), else /tmp/cardsalon-<uid>. Relative or
    // empty variables are ignored, as the XDG base directory rules say.
    static std::string DefaultDataDir();

    static std::string PlatformName();
    // Stable per machine: the first 40 lowercase hex digits of
    // SHA-256("cardsalon-device\n" + machine id), the machine id coming from
    // /etc/machine-id, /var/lib/dbus/machine-id or else the hostname, so the
    // raw id never leaves the process. Empty only if hashing fails.
    static std::string DeviceUniqueIdentifier();
    static std::string DeviceName();
    // DMI product name, or "PC".
    static std::string DeviceModel();
    // "sysname release machine" from uname, e.g. "Linux 6.1.0 x86_64".
    static std::string OperatingSystem();
    // Total RAM in MB; 0 if the system cannot tell.
    static int SystemMemoryMB();
    // Online logical processors, at least 1.
    static int ProcessorCount();

    // The override, when set, else the reading of the network interfaces.
    static NetworkReachability Reachability();
    static void SetReachabilityOverride(std::optional<NetworkReachability> value);
    // Classifies an interface list: any up, running, non-loopback interface
    // with a routable (not link-local) address counts; a LAN one wins over a
    // carrier one (wwan*, rmnet*, ppp*).
    static NetworkReachability ReachabilityOf(const ifaddrs* interfaces);

    static void SetClipboard(std::string text);
    static std::string Clipboard();

    // Hands an http, https or mailto URL to xdg-open (as one argv element,
    // no shell) without waiting. Refuses other schemes and URLs holding
    // spaces, control or non-ASCII bytes (they must be percent-encoded).
    // Returns false when refused or when the spawn fails.
    static bool OpenURL(const std::string& url);
    // When set, called with accepted URLs instead of spawning; empty resets.
    static void SetOpenURLHandler(std::function<bool(const std::string&)> handler);

    // 1280x720 until the window backend reports a size; sizes below 1x1
    // (a minimised window) are ignored so the last real size stays.
    static int ScreenWidth();
    static int ScreenHeight();
    static void SetScreenSize(int width, int height);

    // The screen never dims or sleeps while set (the window backend applies it).
    static void SetNeverSleep(bool neverSleep);
    static bool NeverSleep();

    // The screen orientation and, under AutoRotation, which ones it may turn to
    // (the window backend and phone ports apply them).
    static void SetOrientation(ScreenOrientation orientation);
    static ScreenOrientation Orientation();
    static void SetAutorotate(ScreenOrientation orientation, bool allowed);
    static bool Autorotate(ScreenOrientation orientation);

    static void Quit();
    static bool QuitRequested();
    static void ResetQuit();
};

}  // namespace cs
