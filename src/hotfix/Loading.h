#pragma once

#include <memory>

#include "engine/Component.h"
#include "engine/Routine.h"

namespace cs {

class SceneLoadOperation;
class Text;

// The loading screen of the scene chain: LoadingNextScene (bound in the scene that holds the
// component) loads "SoundScene" on top, "Start" on top and "Login" in place of every scene at
// once, the last two held back. `_delayTime` seconds later "Start" may activate; once it has,
// "Login" may. Each frame it shows the three loads' progress. Main thread only.
class Loading final : public Component {
    CS_OBJECT(Loading)

    static constexpr float kCheckSeconds = 0.1f;

    // Nothing when DataCenter.NeedHotfix is set (the hot-update scene runs the chain then).
    void LoadingNextScene();

    const std::shared_ptr<SceneLoadOperation>& GetSoundLoad() const { return _soundAO; }
    const std::shared_ptr<SceneLoadOperation>& GetStartLoad() const { return _startAO; }
    const std::shared_ptr<SceneLoadOperation>& GetLoginLoad() const { return _loginAO; }

    void Update() override;

private:
    Routine ReleaseInOrder(std::shared_ptr<SceneLoadOperation> start,
                           std::shared_ptr<SceneLoadOperation> login);

    float _delayTime = 2.5f;
    Handle<Text> _textSoundPros;
    Handle<Text> _textStartPros;
    Handle<Text> _textLoginPros;
    std::shared_ptr<SceneLoadOperation> _soundAO;
    std::shared_ptr<SceneLoadOperation> _startAO;
    std::shared_ptr<SceneLoadOperation> _loginAO;
};

}  // namespace cs
