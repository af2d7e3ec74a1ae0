#pragma once

#include <memory>
#include <string>

#include "core/MMAction.h"
#include "core/MMMsgObj.h"
#include "core/MegRegInfo.h"
#include "core/UntreatedMsgObj.h"
#include "engine/Reflect.h"

namespace cs {

// The process-wide message bus. A listener registers a handler for an event
// name under an owner name and a game key (kid: -1 is the shell, any other
// value one sub-game); a sender publishes a payload to an event name.
// Delivery is synchronous, in registration order. A shell message nobody
// listens to waits in a queue that the root object polls every 0.5 s, for a
// bounded number of polls, newest duplicate (event, instruction) winning.
//
// Main thread only. Handlers may send, register and remove while a delivery
// or a poll runs: each delivery goes to the listeners registered when it
// started. A handler's exception is not caught: it ends the delivery (later
// handlers are not called) and reaches the sender; in a poll it ends the
// poll and the entry being delivered stays queued.
class MM {
    CS_STATIC_CLASS(MM)

    static void RegEvent(const std::string& clazzName, const std::string& eventName, MMAction action,
                         int clzID);
    static void SubGameRegEvent(int kid, const std::string& clazzName, const std::string& eventName,
                                MMAction action, int clzID);

    // Shell removals: by owner; owner and event; owner and id; owner, id and event.
    static void RemoveEvent(const std::string& clazzName);
    static void RemoveEvent(const std::string& clazzName, const std::string& evtName);
    static void RemoveEvent(const std::string& clazzName, int id);
    static void RemoveEvent(const std::string& clazzName, int id, const std::string& evtName);
    static void SubGameRemoveEvent(int kid, const std::string& clazzName);

    // Publishes to the shell; queues the message when nobody listens.
    static void SendMsg(const std::string& evtName, std::shared_ptr<MMMsgObj> paramList, int nID,
                        int retryNomb);
    // One retry of a queued message.
    static void SendMsg(const std::shared_ptr<UntreatedMsgObj>& uo);
    // Publishes to a sub-game's listeners, then to the shell's listeners of
    // the same event. Never queues: `retryNomb` is ignored.
    static void SubGameSendEventsMeesage(int kid, const std::string& evtName,
                                         std::shared_ptr<MMMsgObj> paramList, int nID, int retryNomb);

    // One poll of the queue.
    static void CheckUntreatedMsgFunc();
    // Drops the oldest queued message with the same event and instruction
    // (any queued message of the event when `paramList` is absent); true if
    // one was dropped. `nID` is not compared.
    static bool CheckRepeatEvents(const std::string& evtName, const std::shared_ptr<MMMsgObj>& paramList,
                                  int nID);
    static void InsertUnteatedMsgList(const std::string& evtName, std::shared_ptr<MMMsgObj> paramList,
                                      int nID, int retryNomb);
    static void InsertRoot(int kid, const std::string& eventName, std::shared_ptr<MegRegInfo> info);

    // Removes every registration, the shell's and the sub-games', whose handler is a script
    // function whose code is gone (Callable::Expired: its script domain was closed, as a live
    // reload of the lobby does); the count removed.
    static int RemoveExpired();
    // Registrations on the bus, the shell's and the sub-games'.
    static size_t RegistrationCount();

    // Test hook: empties the registration table and the queue. The shell
    // itself never clears the bus; tests use this to start from nothing.
    static void ResetForTests();
};

}  // namespace cs
