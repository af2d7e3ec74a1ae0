#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/MMMsgObj.h"
#include "core/MsgCacheObj.h"
#include "engine/Component.h"

namespace cs {

// Listens on the bus for configured event names from wake to destruction,
// stores every delivery, and replays the stored ones into a script object
// when the script asks for them.
class ILRTMsgForwarder : public Component {
    CS_OBJECT(ILRTMsgForwarder)
public:
    void HoldListenerList();
    void ReceiveMessage(const std::shared_ptr<MMMsgObj>& mmo, int mmid);
    // Replays the stored deliveries, oldest first, then drops them. A failing
    // call propagates and drops nothing. Deliveries that arrive during the
    // replay (and a nested Forward) are kept for the next Forward.
    void Forward(const Value& scriptIns);

    size_t CachedCount() const { return _msgCacheList.size(); }

    void Awake() override;
    void OnDestroy() override;

private:
    int _kid = -1;
    std::string _nameSpace;
    std::string _clazzTypeName;
    std::string _clazzNameForMM;
    std::vector<std::string> _eventNameList;
    std::vector<std::shared_ptr<MsgCacheObj>> _msgCacheList;
    bool _forwarding = false;
};

}  // namespace cs
