#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/Device.h"
#include "platform/AttributionSdk.h"
#include "platform/BatteryStatus.h"
#include "platform/NativeObject.h"
#include "platform/PushSdk.h"
#include "platform/SocialSdk.h"

namespace cs {

// What the platform bridges need of the phone, in one place: the native
// layer's objects (the tools class made by class name, the current activity,
// the native social object), the three outside SDKs, the battery and the
// network. The bridge classes (AndroidJavaTools, PlatformToolsManager,
// PushTool, BatteryUtils) call only this; a port supplies one implementation
// (docs/porting.md). The native side answers through NativeMessages.
// Main thread only.
class NativePlatform {
public:
    virtual ~NativePlatform() = default;

    // A new object of the named class made with its no-argument constructor;
    // nullptr when the platform has no such class.
    virtual std::shared_ptr<NativeObject> NewObject(std::string_view className) = 0;
    // The app's current activity as the engine's player class publishes it;
    // nullptr when there is none.
    virtual std::shared_ptr<NativeObject> CurrentActivity() = 0;
    // The app's native social object (login and the four shares); nullptr when
    // the app has none.
    virtual std::shared_ptr<NativeObject> SocialObject() = 0;
    // nullptr: the platform has no such SDK.
    virtual SocialSdk* Social() = 0;
    virtual AttributionSdk* Attribution() = 0;
    virtual PushSdk* Push() = 0;
    virtual BatteryReading Battery() = 0;
    virtual NetworkReachability Reachability() = 0;
    // Names the scene object whose PlatformToolsManager receives the native
    // side's login, share and payment callbacks.
    virtual void SetCallbackObject(const std::string& objectName) = 0;

    // The installed platform; without one, the desktop platform of this build.
    static NativePlatform& Current();
    // Installs `platform` (not owned; nullptr: back to the desktop platform).
    static void Install(NativePlatform* platform);
};

}  // namespace cs
