/*
 * Starts three scene loads at once and lets them take effect in a fixed order. LoadingNextScene
 * leaves SoundScene free to activate, holds back Start and Login, and hands these two to
 * ReleaseInOrder, which releases Start after the delay and Login once Start is done. Update only
 * reads the same operations to print their progress and takes no part in the order.
 */
#include "hotfix/Loading.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "engine/Reflect.h"
#include "engine/SceneLoadOperation.h"
#include "engine/SceneManager.h"
#include "engine/ui/Text.h"
#include "session/DataCenter.h"

namespace cs {

namespace {
void ShowProgress(Text* label, std::string_view what, const std::shared_ptr<SceneLoadOperation>& load) {
    // The loads are null until LoadingNextScene has run, so there may be nothing to show yet.
    if (label && load) label->SetText(fmt::format("{}{}", what, load->Progress()));
}
}  // namespace

void Loading::LoadingNextScene() {
    if (DataCenter::GetIns()->NeedHotfix) return;
    _soundAO = SceneManager::LoadSceneAsync("SoundScene", LoadSceneMode::Additive);
    _startAO = SceneManager::LoadSceneAsync("Start", LoadSceneMode::Additive);
    _startAO->SetAllowSceneActivation(false);
    _loginAO = SceneManager::LoadSceneAsync("Login", LoadSceneMode::Single);
    _loginAO->SetAllowSceneActivation(false);
    // The routine gets its own shared pointers, so it stays with these two operations even if a
    // later call replaces the members.
    StartRoutine(ReleaseInOrder(_startAO, _loginAO));
}

Routine Loading::ReleaseInOrder(std::shared_ptr<SceneLoadOperation> start,
                                std::shared_ptr<SceneLoadOperation> login) {
    co_await Seconds(_delayTime);
    start->SetAllowSceneActivation(true);
    // Waits before it tests, so Start is first looked at 0.1 s after its release: about 2.6 s in
    // with the default delay.
    do {
        co_await Seconds(kCheckSeconds);
    } while (!start->IsDone());
    login->SetAllowSceneActivation(true);
}

void Loading::Update() {
    ShowProgress(_textSoundPros.Get(), "Sound场景加载进度: ", _soundAO);
    ShowProgress(_textStartPros.Get(), "Start场景加载进度: ", _startAO);
    ShowProgress(_textLoginPros.Get(), "Login场景加载进度: ", _loginAO);
}

CS_REFLECT(Loading, "Loading", "The loading screen between the hot update and the login scene") {
    t.Base<Component>();
    t.Field("_delayTime", &Loading::_delayTime);
    t.Field("_textSoundPros", &Loading::_textSoundPros);
    t.Field("_textStartPros", &Loading::_textStartPros);
    t.Field("_textLoginPros", &Loading::_textLoginPros);
    t.Property("soundLoad", [](const Loading& l) { return l._soundAO; });
    t.Property("startLoad", [](const Loading& l) { return l._startAO; });
    t.Property("loginLoad", [](const Loading& l) { return l._loginAO; });
    t.Method("LoadingNextScene", &Loading::LoadingNextScene)
        .Doc("Nothing when DataCenter.NeedHotfix is set (the hot-update scene runs the chain then)");
}

}  // namespace cs
