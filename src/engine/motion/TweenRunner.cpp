#include "engine/motion/TweenRunner.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/motion/Tween.h"

namespace cs {

namespace {
// The runner of the current engine: the engine's frame hook owns it.
std::weak_ptr<TweenRunner> gRunner;
}  // namespace

TweenRunner& TweenRunner::Current() {
    if (std::shared_ptr<TweenRunner> runner = gRunner.lock()) return *runner;
    std::shared_ptr<TweenRunner> runner(new TweenRunner());
    gRunner = runner;
    Engine& engine = Engine::Current();
    engine.AddFrameHook([runner] { runner->Advance(Engine::Current().GetTime().deltaTime); });
    return *runner;
}

void TweenRunner::Add(std::shared_ptr<Tween> tween) {
    _tweens.push_back(std::move(tween));
}

std::shared_ptr<Tween> TweenRunner::Find(int64_t id) const {
    for (const auto& tween : _tweens)
        if (tween->Id() == id) return tween;
    return nullptr;
}

int TweenRunner::KillAll(const Transform& target, bool complete) {
    // Completion callbacks may add tweens: work on a copy of the list.
    const std::vector<std::shared_ptr<Tween>> tweens = _tweens;
    int killed = 0;
    for (const auto& tween : tweens) {
        if (tween->Target() != &target || !tween->IsActive()) continue;
        tween->Kill(complete);
        ++killed;
    }
    return killed;
}

void TweenRunner::Advance(double dt) {
    // Tweens made by callbacks during this pass start on the next frame.
    const std::vector<std::shared_ptr<Tween>> tweens = _tweens;
    for (const auto& tween : tweens) tween->Advance(dt);
    std::erase_if(_tweens,
                  [](const std::shared_ptr<Tween>& tween) { return tween->_state != Tween::State::Running; });
}

}  // namespace cs
