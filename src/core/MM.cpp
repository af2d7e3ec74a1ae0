/*
 * Routes messages through two process-wide tables: registrations, by game key and then event name,
 * and a queue of shell messages that found no listener. A shell send delivers at once or queues;
 * each poll then tries the queued entries again, and an entry leaves the queue when it is
 * delivered, superseded by a newer duplicate or out of retries. Sub-game sends use the same
 * registrations but bypass the queue. The closing block publishes the operations to scripts.
 */
#include "core/MM.h"

#include <algorithm>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "engine/Log.h"

namespace cs {

namespace {

constexpr int kShellKid = -1;

using Listeners = std::vector<std::shared_ptr<MegRegInfo>>;
// An event's list is replaced, never changed in place, so a delivery keeps
// the list it started with while its handlers register and remove.
using ListenersPtr = std::shared_ptr<const Listeners>;
using EventMap = std::map<std::string, ListenersPtr, std::less<>>;
using Queue = std::vector<std::shared_ptr<UntreatedMsgObj>>;

struct Tables {
    // A kid's key appears with its first registration and outlives the last one; only
    // ResetForTests clears it.
    std::map<int, EventMap> _msgRoot;
    Queue _untreatedMsgList;
};

// Created on first use, kept for the whole process.
Tables& Bus() {
    static Tables tables;
    return tables;
}

// Null means that nothing was registered for the kid yet. Once its registrations are all removed
// the result is an empty map, not null, so queued shell messages then do use up retries.
const EventMap* KidEvents(int kid) {
    auto& root = Bus()._msgRoot;
    auto it = root.find(kid);
    return it == root.end() ? nullptr : &it->second;
}

// Returns the list by shared pointer, so the caller keeps it alive while handlers change the
// table. A list that is found holds at least one registration, because RemoveWhere erases emptied
// events; null therefore means that nobody listens.
ListenersPtr FindListeners(const EventMap* events, std::string_view evtName) {
    if (!events) return nullptr;
    auto it = events->find(evtName);
    return it == events->end() ? nullptr : it->second;
}

// Every handler gets the same payload object, so a change made by one is visible to those after
// it. A listener removed by an earlier handler of this delivery is still called.
void Deliver(const Listeners& listeners, const std::shared_ptr<MMMsgObj>& payload, int id) {
    for (const auto& info : listeners) info->action(payload, id);
}

// Removes every registration of `kid` that matches; event names left
// without registrations go, the kid's own map stays.
template <class Match>
void RemoveWhere(int kid, Match match) {
    auto root = Bus()._msgRoot.find(kid);
    if (root == Bus()._msgRoot.end()) return;
    EventMap& events = root->second;
    for (auto it = events.begin(); it != events.end();) {
        const Listeners& current = *it->second;
        auto matches = [&](const std::shared_ptr<MegRegInfo>& info) { return match(*info); };
        if (std::none_of(current.begin(), current.end(), matches)) {
            ++it;
            continue;
        }
        auto kept = std::make_shared<Listeners>();
        // Copies what does not match, in order, so delivery order survives a removal: removing B
        // from A, B, C leaves A, C.
        std::remove_copy_if(current.begin(), current.end(), std::back_inserter(*kept), matches);
        if (kept->empty()) {
            it = events.erase(it);
        } else {
            it->second = std::move(kept);
            ++it;
        }
    }
}

Queue::iterator FindQueued(const UntreatedMsgObj* entry) {
    Queue& queue = Bus()._untreatedMsgList;
    return std::find_if(queue.begin(), queue.end(), [&](const auto& e) { return e.get() == entry; });
}

// Does nothing when the entry is already gone, as after a handler's own send of the same event and
// instruction superseded it.
void Unqueue(const UntreatedMsgObj* entry) {
    auto it = FindQueued(entry);
    if (it != Bus()._untreatedMsgList.end()) Bus()._untreatedMsgList.erase(it);
}

}  // namespace

void MM::RegEvent(const std::string& clazzName, const std::string& eventName, MMAction action, int clzID) {
    SubGameRegEvent(kShellKid, clazzName, eventName, std::move(action), clzID);
}

void MM::SubGameRegEvent(int kid, const std::string& clazzName, const std::string& eventName, MMAction action,
                         int clzID) {
    // An empty handler must not enter the table: it would count as a listener, and messages would
    // be used up on it instead of being queued.
    if (!action) return;
    InsertRoot(kid, eventName, std::make_shared<MegRegInfo>(clazzName, eventName, std::move(action), clzID));
}

// Does not look for duplicates: registering the same owner and handler twice calls the handler
// twice per message.
void MM::InsertRoot(int kid, const std::string& eventName, std::shared_ptr<MegRegInfo> info) {
    if (!info) return;
    // Creates the kid's map and the event's slot when absent. The reference stays valid because
    // std::map does not move its nodes.
    ListenersPtr& slot = Bus()._msgRoot[kid][eventName];
    auto grown = slot ? std::make_shared<Listeners>(*slot) : std::make_shared<Listeners>();
    grown->push_back(std::move(info));
    slot = std::move(grown);
}

void MM::RemoveEvent(const std::string& clazzName) {
    RemoveWhere(kShellKid, [&](const MegRegInfo& r) { return r.clazzName == clazzName; });
}

void MM::RemoveEvent(const std::string& clazzName, const std::string& evtName) {
    RemoveWhere(kShellKid,
                [&](const MegRegInfo& r) { return r.clazzName == clazzName && r.eventName == evtName; });
}

void MM::RemoveEvent(const std::string& clazzName, int id) {
    RemoveWhere(kShellKid, [&](const MegRegInfo& r) { return r.clazzName == clazzName && r.id == id; });
}

void MM::RemoveEvent(const std::string& clazzName, int id, const std::string& evtName) {
    RemoveWhere(kShellKid, [&](const MegRegInfo& r) {
        return r.clazzName == clazzName && r.id == id && r.eventName == evtName;
    });
}

void MM::SubGameRemoveEvent(int kid, const std::string& clazzName) {
    RemoveWhere(kid, [&](const MegRegInfo& r) { return r.clazzName == clazzName; });
}

void MM::SendMsg(const std::string& evtName, std::shared_ptr<MMMsgObj> paramList, int nID, int retryNomb) {
    ListenersPtr listeners = FindListeners(KidEvents(kShellKid), evtName);
    if (!listeners) {
        InsertUnteatedMsgList(evtName, std::move(paramList), nID, retryNomb);
        return;
    }
    // A missing payload becomes an empty one before the duplicate check, which then compares its
    // instruction instead of matching any queued message of the event.
    if (!paramList) paramList = MMMsgObj::Creator();
    Deliver(*listeners, paramList, nID);
    // A newer copy was just delivered: an older queued one is stale.
    CheckRepeatEvents(evtName, paramList, nID);
}

// Ends in one of three ways: delivered and removed, kept with one retry less, or dropped with a
// warning. An entry queued with retryCount 2 goes from 2 to 1 and from 1 to 0 on two polls without
// a listener; a third such poll drops it, while a listener registered before that poll still gets
// it.
void MM::SendMsg(const std::shared_ptr<UntreatedMsgObj>& uo) {
    // Until the shell registers anything, queued messages wait without using up their retries.
    if (!uo || !KidEvents(kShellKid)) return;
    const std::shared_ptr<UntreatedMsgObj> entry = uo;  // handlers may drop it from the queue
    if (ListenersPtr listeners = FindListeners(KidEvents(kShellKid), entry->eventName)) {
        if (!entry->mmObj) entry->mmObj = MMMsgObj::Creator();
        // Deliver takes the payload by reference; this copy keeps it the same for all handlers
        // even if one replaces entry->mmObj.
        const std::shared_ptr<MMMsgObj> payload = entry->mmObj;
        Deliver(*listeners, payload, entry->id);
        Unqueue(entry.get());
    } else if (entry->retryCount > 0) {
        --entry->retryCount;
    } else {
        std::string line = "MM 重新尝试次数使用完成 移除事件: " + entry->eventName +
                           " Type: " + (entry->mmObj ? entry->mmObj->nType : std::string());
        Unqueue(entry.get());
        Log::Warning(line);
    }
}

// Like a shell delivery, a sub-game delivery goes to the kid's listeners
// registered when it starts; registrations and removals by its handlers take
// effect from the next message. The shell's listeners are looked up after
// the kid's handlers ran.
void MM::SubGameSendEventsMeesage(int kid, const std::string& evtName, std::shared_ptr<MMMsgObj> paramList,
                                  int nID, int /*retryNomb*/) {
    // A kid without registrations and a kid without this event both return before the shell
    // lookup, so the shell's listeners do not get the message either.
    const EventMap* events = KidEvents(kid);
    if (!events) {
        Log::Warning("没有发现KID: " + std::to_string(kid) + "事件的注册信息");
        return;
    }
    ListenersPtr listeners = FindListeners(events, evtName);
    if (!listeners) {
        Log::Warning("没有发现" + evtName + "事件的注册信息");
        return;
    }
    if (!paramList) paramList = MMMsgObj::Creator();
    Deliver(*listeners, paramList, nID);
    if (kid == kShellKid) return;  // the shell's listeners were the ones just called
    // The same payload object goes on to the shell, including changes the kid's handlers made to
    // it.
    if (ListenersPtr shell = FindListeners(KidEvents(kShellKid), evtName)) Deliver(*shell, paramList, nID);
}

void MM::CheckUntreatedMsgFunc() {
    if (Bus()._untreatedMsgList.empty()) return;
    // Delivering can erase from or append to the queue, which would invalidate iterators into it.
    // The copy also keeps every entry alive for the loop and leaves messages queued during this
    // poll to the next one.
    const Queue snapshot = Bus()._untreatedMsgList;
    for (const auto& entry : snapshot) {
        // An entry an earlier delivery of this poll superseded has ended: it is not tried again.
        if (FindQueued(entry.get()) != Bus()._untreatedMsgList.end()) SendMsg(entry);
    }
}

// With E/open and E/close queued in that order, a payload with instruction close drops the second
// entry; an absent payload drops E/open, the first of that event.
bool MM::CheckRepeatEvents(const std::string& evtName, const std::shared_ptr<MMMsgObj>& paramList,
                           int /*nID*/) {
    Queue& queue = Bus()._untreatedMsgList;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        const UntreatedMsgObj& queued = **it;
        if (queued.eventName != evtName) continue;
        std::string line;
        if (paramList) {
            // A queued message without payload counts as having the empty instruction.
            const bool same = queued.mmObj ? queued.mmObj->nInstructions == paramList->nInstructions
                                           : paramList->nInstructions.empty();
            if (!same) continue;
            line = "发现重复事件" + evtName + ", nInstructions: " + paramList->nInstructions + "并已经删除";
        } else {
            line = "发现重复事件" + evtName + ", 并已经删除";
        }
        queue.erase(it);
        Log::Warning(line);
        return true;
    }
    return false;
}

void MM::InsertUnteatedMsgList(const std::string& evtName, std::shared_ptr<MMMsgObj> paramList, int nID,
                               int retryNomb) {
    // Comes before the retry check, so a message sent with 0 retries is not queued itself but
    // still discards its queued predecessor. A replacement goes to the back of the queue with its
    // own retry count.
    CheckRepeatEvents(evtName, paramList, nID);
    if (retryNomb <= 0) return;
    Bus()._untreatedMsgList.push_back(
        std::make_shared<UntreatedMsgObj>(evtName, std::move(paramList), nID, retryNomb));
    Log::Warning("没有发现" + evtName + "事件的注册信息 进入" + std::to_string(retryNomb) + "次轮询规则");
}

int MM::RemoveExpired() {
    const size_t before = RegistrationCount();
    // Looping over the table while removing is valid because RemoveWhere never erases a kid's
    // entry, only events inside it.
    for (const auto& entry : Bus()._msgRoot)
        RemoveWhere(entry.first, [](const MegRegInfo& r) {
            // Null for a registration that InsertRoot received without a handler; such a one is
            // kept.
            const MMAction::Fn* fn = r.action.Function();
            return fn && CallsExpired(*fn);
        });
    return static_cast<int>(before - RegistrationCount());
}

size_t MM::RegistrationCount() {
    size_t count = 0;
    for (const auto& [kid, events] : Bus()._msgRoot)
        for (const auto& [name, listeners] : events) count += listeners ? listeners->size() : 0;
    return count;
}

void MM::ResetForTests() {
    Bus()._msgRoot.clear();
    Bus()._untreatedMsgList.clear();
}

namespace {
// The two-argument removal: by event name (a string) or by owner id (a number).
Value RemoveEventByKind(std::span<const Value> args) {
    if (args.size() != 2) throw ArgumentError("RemoveEvent takes 1, 2 or 3 arguments");
    std::string clazzName;
    std::string error;
    if (!ValueConv<std::string>::From(args[0], clazzName, error)) throw ArgumentError("argument 1: " + error);
    // The kind decides, not the content: the string "5" removes the event named 5, while the
    // number 5 removes the registrations with id 5.
    if (args[1].IsString()) {
        MM::RemoveEvent(clazzName, args[1].AsString());
        return Value();
    }
    int id = 0;
    if (!ValueConv<int>::From(args[1], id, error)) throw ArgumentError("argument 2: " + error);
    MM::RemoveEvent(clazzName, id);
    return Value();
}
}  // namespace

CS_REFLECT(MM, "MM",
           "The message bus: handlers registered by owner and event name, messages sent to an event name") {
    t.StaticMethod("RegEvent", &MM::RegEvent)
        .Doc(
            "Registers the shell-side handler of an event under an owner name and id; handler(msg, id) gets "
            "each message",
            {"owner", "eventName", "handler", "ownerId"});
    t.StaticMethod("SubGameRegEvent", &MM::SubGameRegEvent)
        .Doc("Registers a handler of an event for the sub-game of key kid",
             {"kid", "owner", "eventName", "handler", "ownerId"});
    t.StaticMethod("RemoveEvent", static_cast<void (*)(const std::string&)>(&MM::RemoveEvent))
        .Doc(
            "Removes the owner's registrations: all of them, those of an event name or of an id, or of an id "
            "and an event name",
            {"owner"});
    // Both two-argument overloads share this entry, which tells them apart by the kind of the
    // second argument.
    t.StaticVariadicMethod("RemoveEvent", &RemoveEventByKind)
        .Doc("Removes the owner's registrations of an event name (a string) or of an id (an integer)",
             {"owner: string", "eventOrId: string|integer"});
    t.StaticMethod("RemoveEvent",
                   static_cast<void (*)(const std::string&, int, const std::string&)>(&MM::RemoveEvent));
    t.StaticMethod("SubGameRemoveEvent", &MM::SubGameRemoveEvent)
        .Doc("Removes every registration of the owner for the sub-game of key kid", {"kid", "owner"});
    t.StaticMethod("SendMsg", static_cast<void (*)(const std::string&, std::shared_ptr<MMMsgObj>, int, int)>(
                                  &MM::SendMsg))
        .Doc(
            "Sends a message to the listeners of an event; queued for up to `retries` polls when nobody "
            "listens",
            {"eventName", "msg", "id", "retries"});
    t.StaticMethod("SendMsg", static_cast<void (*)(const std::shared_ptr<UntreatedMsgObj>&)>(&MM::SendMsg));
    t.StaticMethod("SubGameSendEventsMeesage", &MM::SubGameSendEventsMeesage)
        .Doc("Sends a message to the sub-game's listeners of an event, then to the shell's (never queued)",
             {"kid", "eventName", "msg", "id", "retries"});
    t.StaticMethod("CheckUntreatedMsgFunc", &MM::CheckUntreatedMsgFunc).Doc("One poll of the queue");
    t.StaticMethod("CheckRepeatEvents", &MM::CheckRepeatEvents).Args({"evtName", "paramList", "nID"});
    t.StaticMethod("InsertUnteatedMsgList", &MM::InsertUnteatedMsgList)
        .Args({"evtName", "paramList", "nID", "retryNomb"});
    t.StaticMethod("InsertRoot", &MM::InsertRoot).Args({"kid", "eventName", "info"});
}

}  // namespace cs
