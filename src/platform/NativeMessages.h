#pragma once

#include <string>

namespace cs {

// How the native side reaches the shell: one string sent to a named method
// of a named scene object. Send may be called from any thread; on the next
// frame, on the main thread, the active scene object of that name is found
// and the method is called, through the reflection registry, on each of its
// components that has a one-argument method of that name. A missing object
// or method is a warning; nothing else happens.
class NativeMessages {
public:
    static void Send(std::string objectName, std::string methodName, std::string value);
    // The same delivery, now, on the main thread (what Send queues).
    static void Deliver(const std::string& objectName, const std::string& methodName,
                        const std::string& value);
};

}  // namespace cs
