#pragma once

#include <array>
#include <memory>
#include <span>

#include "engine/Component.h"
#include "engine/Reflect.h"
#include "engine/Value.h"
#include "scripthost/ScriptDomain.h"

namespace cs {

// Lets script classes derive from the engine's component base: a script
// class declared with `class("NameSpace.Panel", Component)` is hosted on a
// scene object by an Adaptor, its native peer.
class ScriptBehaviourAdapter {
    CS_STATIC_CLASS(ScriptBehaviourAdapter)
public:
    class Adaptor;
};

// The host component of one script object. It forwards the lifecycle to
// the script methods of the same names (Awake, Start, OnEnable, OnDisable,
// OnDestroy, Update, LateUpdate, FixedUpdate, OnApplicationPause(bool),
// OnApplicationFocus(bool)), each looked up once at Bind and called only
// when the class has it. A script error is logged with its stack and the
// frame goes on.
//
// Notifications that arrive before Bind are not delivered, except that an
// enabled or disabled one is remembered and delivered right after Start
// (or at Bind, when Start has already passed). The created notification
// of a component added and then bound is delivered by DeliverAwake.
class ScriptBehaviourAdapter::Adaptor final : public Component {
    CS_OBJECT(Adaptor)

    // Makes this component the script object's native peer: the object gets
    // the fields `sceneObject` and `peer`, and its lookups that miss the
    // class chain reach this component's native members.
    void Bind(ScriptObjectPtr instance, ScriptDomain* domain);
    const ScriptObjectPtr& GetInstance() const { return _instance; }
    void DeliverAwake();

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;

private:
    enum Hook : size_t {
        kAwake,
        kStart,
        kOnEnable,
        kOnDisable,
        kOnDestroy,
        kUpdate,
        kLateUpdate,
        kFixedUpdate,
        kOnApplicationPause,
        kOnApplicationFocus,
        kHookCount
    };
    enum class Pending { None, Enabled, Disabled };

    bool Bound() const;
    void Deliver(Hook hook, std::span<const Value> args = {});
    void DeliverPending();

    ScriptObjectPtr _instance;
    ScriptDomain* _domain = nullptr;
    std::shared_ptr<ScriptDomain::Core> _core;  // tells whether _domain is still there
    std::array<ScriptMethodPtr, kHookCount> _methods;
    Pending _pending = Pending::None;
    bool _startSeen = false;
};

}  // namespace cs
