/*
 * Carries one text from the native side to components of a named scene object. Send queues a job
 * holding the names and the text; on the main thread that job runs Deliver, which finds the
 * object, picks the components whose type has the method and invokes it on them in turn. The
 * object is looked up at delivery, so it need not exist yet when Send is called.
 */
#include "platform/NativeMessages.h"

#include <fmt/format.h>

#include <exception>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "schedule/DoOnMainThread.h"

namespace cs {

// The closure owns both names, so they outlive the caller's strings; the text travels beside it as
// the job's Value.
void NativeMessages::Send(std::string objectName, std::string methodName, std::string value) {
    DoOnMainThread::Add([objectName = std::move(objectName), methodName = std::move(methodName)](
                            const Value& v) { Deliver(objectName, methodName, v.AsString()); },
                        Value(std::move(value)));
}

void NativeMessages::Deliver(const std::string& objectName, const std::string& methodName,
                             const std::string& value) {
    SceneObject* target = Engine::Current().Find(objectName);
    if (!target) {
        Log::Warning(fmt::format("native message {}.{}: no active scene object \"{}\"", objectName,
                                 methodName, objectName));
        return;
    }
    // Handles: a receiver may destroy components of its object.
    std::vector<Handle<Component>> receivers;
    // Receivers are picked before the first call, because a call may change the component list
    // being walked.
    for (const auto& c : target->Components())
        if (c->GetType().FindMethod(methodName, 1)) receivers.emplace_back(c.get());
    if (receivers.empty()) {
        Log::Warning(fmt::format("native message {}.{}: no component of \"{}\" has the method", objectName,
                                 methodName, objectName));
        return;
    }
    const Value args[] = {Value(value)};
    for (const Handle<Component>& handle : receivers) {
        Component* c = handle.Get();
        if (!c || c->IsDestroying()) continue;
        std::string error;
        // A failed Outcome and a thrown std::exception both end in `error`, so one failing
        // receiver does not keep the message from the next.
        try {
            error = c->GetType().Invoke(c, methodName, args).error;
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!error.empty())
            Log::Warning(fmt::format("native message {}.{} on {}: {}", objectName, methodName,
                                     c->GetType().Name(), error));
    }
}

}  // namespace cs
