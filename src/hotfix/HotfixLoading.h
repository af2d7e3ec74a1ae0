#pragma once

#include <memory>
#include <string>

#include "core/GameEventsOwnerNames.h"
#include "engine/Component.h"
#include "engine/Value.h"

namespace cs {

class AudioSource;
class MMMsgObj;
class SceneObject;
class Slider;
class Text;

// The progress panel of the hot-update scene: a main bar (steps done of all steps), an inner bar
// (the current step) and a status line, driven by the "PopWin" messages of the hot update and
// of the scene's controller. One live instance, placed in the scene. Main thread only.
class HotfixLoading : public Component {
    CS_OBJECT(HotfixLoading)

    // Owner name of its bus registration.
    static inline const std::string& Name = bus_names::HotfixLoading::Name;
    // Speed of the main bar's easing towards its target, per second.
    static constexpr float ProgSpd = 20.0f;

    // What the panel shows (read by tests and the headless display).
    struct Display {
        std::string tipsText;
        float sliderValue = 0;
        float innerSliderValue = 0;
    };

    static HotfixLoading* Ins();

    // Starts the closing animation; without an animator that can play it, closes at once.
    void ClosePanel();
    // The end of the closing animation: the animation goes off and the progress panel hides.
    void CloseAnimOver();
    float GetSliderValue() const;
    // One step of an automatic advance, for a repeating invocation started by name.
    void AutoProgSliderGroupup();

    // Download progress: eases the main bar towards the share of steps done.
    void InitData();
    // Opening progress: the bars jump to the values.
    void ReleaseAssetsBundle();
    // Scene-load progress: the bars jump; the last step fills the main bar exactly.
    void LoadSenceRelesse();

    Display GetDisplay() const;

    void Awake() override;
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void OnPopWin(const std::shared_ptr<MMMsgObj>& msg);
    void ShowProgress();
    // Takes (done, total, fraction) from a message; false, changing nothing, when malformed.
    bool ReadSteps(const Value& value);
    // A download that keeps failing: the status line says what and which retry comes when.
    void ShowRetry(const Value& value);
    // A download continues bytes an earlier attempt kept: "resuming at 180.0/200.0 MB".
    void ShowResume(const Value& value);
    // Done / total, 0 when there is no total.
    float StepShare() const;
    void SetTips(std::string text);
    void SetMain(float value);
    void SetInner(float value);
    void EaseMainBar();
    void StopInvokes();

    Handle<Slider> _sliderImg;
    Handle<Slider> _innerSliderImg;
    Handle<Text> _tipsText;
    Handle<SceneObject> _progress;
    Handle<AudioSource> _bgAS;
    int _curNumb = 0;
    int _maxNumb = 0;
    int _preCurNumb = 0;
    float _progrees = 0;
    std::string _resumeText;  // the status line of the resumed file downloading now
    int _resumeStep = 0;      // the stored-file count it was told at
};

}  // namespace cs
