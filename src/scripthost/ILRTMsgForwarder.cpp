/*
 * Buffers bus deliveries and passes them on to a script object only when Forward is called. Awake
 * registers a handler for each configured event under _clazzNameForMM, and OnDestroy removes by
 * that same name, so it must not change in between. A delivery goes from the handler through
 * ReceiveMessage into _msgCacheList, and from there by name through ILRTSetup to the script method
 * "ReceiveMessage".
 */
#include "scripthost/ILRTMsgForwarder.h"

#include "core/MM.h"
#include "engine/Reflect.h"
#include "scripthost/ILRTSetup.h"

namespace cs {

void ILRTMsgForwarder::Awake() { HoldListenerList(); }

void ILRTMsgForwarder::HoldListenerList() {
    Handle<ILRTMsgForwarder> self(this);
    for (const auto& name : _eventNameList) {
        MM::RegEvent(
            _clazzNameForMM, name,
            [self](const std::shared_ptr<MMMsgObj>& mmo, int mmid) {
                // The handler holds a Handle instead of this, so a delivery that finds the
                // component gone is dropped.
                if (ILRTMsgForwarder* forwarder = self.Get()) forwarder->ReceiveMessage(mmo, mmid);
            },
            0);
    }
}

void ILRTMsgForwarder::ReceiveMessage(const std::shared_ptr<MMMsgObj>& mmo, int mmid) {
    _msgCacheList.push_back(std::make_shared<MsgCacheObj>(mmo, mmid));
}

void ILRTMsgForwarder::Forward(const Value& scriptIns) {
    if (_forwarding) return;
    ILRTSetup* setup = ILRTSetup::Ins();
    // Without a script host nothing is replayed and the list stays for a later call.
    if (!setup) return;
    _forwarding = true;
    // Clears the flag on every way out, also when a script call throws; otherwise each later
    // Forward would return at once.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{_forwarding};
    // Only the deliveries stored before the replay began are replayed (by
    // index: handlers may append to the list meanwhile).
    const size_t count = _msgCacheList.size();
    for (size_t i = 0; i < count; ++i) {
        // A copy of the pointer, because a handler that appends may reallocate the vector during
        // the call.
        std::shared_ptr<MsgCacheObj> entry = _msgCacheList[i];
        const Value args[] = {Value(entry->mmObj), Value(entry->mmID)};
        setup->ExecuteMethod(_kid, _nameSpace, _clazzTypeName, "ReceiveMessage", scriptIns, args);
    }
    // With 3 stored and 2 arriving during the replay, count is 3: indexes 0 to 2 go and the two
    // newcomers move to the front.
    _msgCacheList.erase(_msgCacheList.begin(), _msgCacheList.begin() + static_cast<std::ptrdiff_t>(count));
}

void ILRTMsgForwarder::OnDestroy() { MM::RemoveEvent(_clazzNameForMM); }

CS_REFLECT(ILRTMsgForwarder, "ILRTMsgForwarder",
           "Stores bus deliveries of configured events and replays them into a script object") {
    t.Base<Component>();
    t.Field("_kid", &ILRTMsgForwarder::_kid);
    t.Field("_nameSpace", &ILRTMsgForwarder::_nameSpace);
    t.Field("_clazzTypeName", &ILRTMsgForwarder::_clazzTypeName);
    t.Field("_clazzNameForMM", &ILRTMsgForwarder::_clazzNameForMM);
    t.Field("_eventNameList", &ILRTMsgForwarder::_eventNameList);
    t.Method("HoldListenerList", &ILRTMsgForwarder::HoldListenerList);
    t.Method("ReceiveMessage", &ILRTMsgForwarder::ReceiveMessage).Args({"mmo", "mmid"});
    t.Method("Forward", &ILRTMsgForwarder::Forward)
        .Doc(
            "Replays the stored deliveries, oldest first, then drops them. A failing call propagates and "
            "drops nothing. Deliveries that arrive during the replay (and a nested Forward) are kept for the "
            "next Forward.");
    t.Property("CachedCount", [](const ILRTMsgForwarder& f) { return static_cast<int64_t>(f.CachedCount()); });
}

}  // namespace cs
