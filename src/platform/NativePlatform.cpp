/*
 * Keeps one process-wide pointer to the installed platform and falls back to a desktop platform
 * built on first need.
 */
#include "platform/NativePlatform.h"

#include "platform/desktop/DesktopPlatform.h"

namespace cs {

namespace {
NativePlatform* installed = nullptr;
}  // namespace

NativePlatform& NativePlatform::Current() {
    if (installed) return *installed;
    static DesktopPlatform desktop;
    return desktop;
}

void NativePlatform::Install(NativePlatform* platform) {
    installed = platform;
}

}  // namespace cs
