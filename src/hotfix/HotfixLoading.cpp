/*
 * Shows the hot-update scene's progress: a status line, a main bar for the share of steps done and
 * an inner bar for the current step. Messages of the PopWin area arrive in OnPopWin, which checks
 * their data, stores the counts and passes control to the method for that phase. Download progress
 * eases the main bar with a repeating timer, while opening and scene-load progress stop that timer
 * and set the bar directly. The counts are shared by all phases, so the scene load goes on from
 * where a download left them. The first instance to wake claims the singleton slot and is the one
 * that listens.
 */
#include "hotfix/HotfixLoading.h"

#include "hotfix/HotFixVarekILRT.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/GameEvents.h"
#include "core/MM.h"
#include "core/MMMsgObj.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Singleton.h"
#include "engine/audio/AudioSource.h"
#include "engine/motion/Animator.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "schedule/TimeInvokeMgr.h"
#include "session/DataCenter.h"
#include "session/SettingKeys.h"

namespace cs {

namespace {

SingletonSlot<HotfixLoading> gIns;

constexpr const char* kTotalProgressUpdate = "TotalProgressUpdate";
// The easing timer ticks about 20 times a second.
constexpr float kProgressUpdateSeconds = 0.05f;
// Serves both as the animator parameter that is set and as the close flag ClosePanel expects the
// animator to report.
constexpr const char* kCloseFlag = "close";
// Steps the scene load reports when no download or opening set a total.
constexpr int kSceneLoadSteps = 4;
// At this step an empty bar takes about 1000 calls to fill.
constexpr float kAutoStep = 0.001f;
// The longest file name the retry line shows whole (bytes).
constexpr size_t kLongestName = 64;
// The largest byte count a resume message may tell.
constexpr int64_t kMostBytes = int64_t{1} << 50;

// One digit after the point; halves round away from zero, as the system's displays do.
std::string OneDecimal(float value) {
    // Rounding comes before formatting because the formatter alone would send an exact half to the
    // even digit: 12.25 becomes 122.5, then 123, and shows as 12.3 instead of 12.2.
    return fmt::format("{:.1f}", std::round(static_cast<double>(value) * 10) / 10);
}

// A step count: a number within the int range (a float is cut to its whole part).
std::optional<int> AsCount(const Value& value) {
    const std::optional<double> number = value.ToFloat();
    // Written as a negated <= so that NaN, for which every comparison is false, is refused too.
    // Without the range check the cast below would be undefined for large values. Negative counts
    // pass.
    if (!number || !(std::abs(*number) <= std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(*number);
}

// A byte count: a whole number from 0 up to a petabyte.
std::optional<int64_t> AsBytes(const Value& value) {
    if (value.IsInt()) {
        const int64_t bytes = value.AsInt();
        return bytes >= 0 && bytes <= kMostBytes ? std::optional<int64_t>(bytes) : std::nullopt;
    }
    // Other numbers take the same limits as integers; the negated test also refuses NaN. The
    // limit, 2 to the power of 50, is exact as a double.
    const std::optional<double> number = value.ToFloat();
    if (!number || !(*number >= 0 && *number <= static_cast<double>(kMostBytes))) return std::nullopt;
    return static_cast<int64_t>(*number);
}

// A bar value: a number, kept within 0..1.
std::optional<float> AsFraction(const Value& value) {
    const std::optional<double> number = value.ToFloat();
    if (!number) return std::nullopt;
    // NaN is replaced first, since clamp's comparisons would let it through to the slider.
    // Infinity is cut to 1.
    return static_cast<float>(std::isnan(*number) ? 0.0 : std::clamp(*number, 0.0, 1.0));
}

}  // namespace

HotfixLoading* HotfixLoading::Ins() {
    return gIns.Get();
}

void HotfixLoading::Awake() {
    // A second instance stops here and registers no handler, so one message is not counted twice.
    if (!gIns.Claim(this)) return;
    if (!_bgAS) {
        SceneObject* music = Engine::Current().Find("BGMusic");
        _bgAS = music ? music->GetComponent<AudioSource>() : nullptr;
    }
    // The stored volume applies to the scene's music whether it was wired or found.
    if (SettingKeys::BGMVolume.Exists()) {
        // The volume also goes into SystemData, so the session's setting and the audible one
        // agree. With nothing stored, the audio source keeps its own volume.
        const float volume = SettingKeys::BGMVolume.Get();
        DataCenter::SystemData()->BGMVolume = volume;
        if (_bgAS) _bgAS->SetVolume(volume);
    }
    // The handler can outlive the panel; the handle then gives null and the message is dropped.
    const Handle<HotfixLoading> self(this);
    MM::RegEvent(
        Name, GameEvents::PopWin_Area,
        [self](std::shared_ptr<MMMsgObj> msg, int) {
            if (HotfixLoading* panel = self.Get()) panel->OnPopWin(msg);
        },
        0);
}

void HotfixLoading::Start() {
    SetMain(0);
    SetInner(0);
    SetTips("Checking for updates...");
}

// Enabling the panel again does not bring the easing timer back; the next download progress
// message does, through InitData.
void HotfixLoading::OnDisable() {
    StopInvokes();
}

void HotfixLoading::OnDestroy() {
    // A second instance that destroyed itself must not take the first one's registration along.
    if (gIns.Get() != this) return;
    MM::RemoveEvent(Name);
    gIns.Release(this);
}

// SetData and ReleaseAB act only when ReadSteps accepts the data, so a malformed message leaves
// the counts and the bars as they were. An unknown instruction is ignored.
void HotfixLoading::OnPopWin(const std::shared_ptr<MMMsgObj>& msg) {
    if (!msg) return;
    const std::string& instruction = msg->nInstructions;
    if (instruction == GameEvents::PopWin_Hotfix_Show) {
        ShowProgress();
    } else if (instruction == GameEvents::PopWin_Hotfix_Close) {
        ClosePanel();
    } else if (instruction == GameEvents::PopWin_Hotfix_SetData) {
        if (ReadSteps(msg->nValue)) InitData();
    } else if (instruction == GameEvents::PopWin_Hotfix_ReleaseAB) {
        if (ReadSteps(msg->nValue)) ReleaseAssetsBundle();
    } else if (instruction == GameEvents::PopWin_Hotfix_LoadSenceRelesse) {
        // This message carries no counts, so the panel advances its own. A finished download of 7
        // out of 7 becomes 8 out of 7 here, about 114%, which LoadSenceRelesse shows as full.
        ++_curNumb;
        if (_maxNumb <= 0) _maxNumb = kSceneLoadSteps;
        LoadSenceRelesse();
    } else if (instruction == GameEvents::PopWin_Hotfix_InnerProgress) {
        if (const auto value = AsFraction(msg->nValue)) SetInner(*value);
    } else if (instruction == HotFixVarekILRT::HotfixRetry) {
        ShowRetry(msg->nValue);
    } else if (instruction == HotFixVarekILRT::HotfixResume) {
        ShowResume(msg->nValue);
    } else if (instruction == HotFixVarekILRT::HotfixFailed) {
        // A run that stopped on a failure: the reason replaces the status line.
        ShowProgress();
        SetTips("更新失败: " + (msg->nValue.IsString() ? msg->nValue.AsString() : std::string()));
    }
}

// Expects a list of file name, failure count and seconds to wait, in that order; further elements
// are ignored. All three are checked before the panel changes.
void HotfixLoading::ShowRetry(const Value& value) {
    const List* list = value.IsList() ? &value.AsList() : nullptr;
    const auto failures = list && list->size() >= 3 ? AsCount((*list)[1]) : std::nullopt;
    const auto seconds = list && list->size() >= 3 ? (*list)[2].ToFloat() : std::nullopt;
    if (!failures || !seconds || !(*list)[0].IsString()) {
        Log::Warning("HotfixLoading: retry data is not (string, int, float); ignored");
        return;
    }
    std::string what = (*list)[0].AsString();
    if (what.size() > kLongestName) {
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a lead byte.
        // With a three-byte character at bytes 63 to 65, the cut goes from 64 to 63 and the whole
        // character is left out.
        size_t cut = kLongestName;
        while (cut > 0 && (static_cast<unsigned char>(what[cut]) & 0xC0) == 0x80)
            --cut;  // a whole UTF-8 character
        what = what.substr(0, cut) + "...";
    }
    // Rounds up so that the line does not promise too early a retry: 2.2 seconds shows as 3. The
    // upper limit keeps the later cast to int in range, and an infinite or NaN wait shows as 0.
    const double wait = std::isfinite(*seconds) ? std::clamp(std::ceil(*seconds), 0.0, 1e6) : 0.0;
    ShowProgress();
    SetTips(fmt::format("下载失败: {}，{}秒后第{}次重试...", what, static_cast<int>(wait), *failures));
}

void HotfixLoading::ShowResume(const Value& value) {
    const List* list = value.IsList() ? &value.AsList() : nullptr;
    const auto kept = list && list->size() >= 2 ? AsBytes((*list)[0]) : std::nullopt;
    const auto size = list && list->size() >= 2 ? AsBytes((*list)[1]) : std::nullopt;
    if (!kept || !size) {
        Log::Warning("HotfixLoading: resume data is not (bytes, bytes); ignored");
        return;
    }
    if (*kept == 0) {
        // The whole file is coming after all: the usual status line from the next progress on.
        _resumeText.clear();
        return;
    }
    _resumeText = HotFixVarekILRT::ResumingText(*kept, *size);
    // Remembers which step the text belongs to. InitData keeps showing it while _curNumb stays the
    // same and drops it at the first message with another count.
    _resumeStep = _curNumb;
    ShowProgress();
    SetTips(_resumeText);
}

// Reads a list of steps done, total steps and the current step's fraction. The three fields are
// assigned only after all have parsed, so they never mix two messages. Data that is no list is
// refused without a log line.
bool HotfixLoading::ReadSteps(const Value& value) {
    if (!value.IsList()) return false;
    const List& list = value.AsList();
    const auto done = list.size() >= 3 ? AsCount(list[0]) : std::nullopt;
    const auto total = list.size() >= 3 ? AsCount(list[1]) : std::nullopt;
    const auto fraction = list.size() >= 3 ? AsFraction(list[2]) : std::nullopt;
    if (!done || !total || !fraction) {
        Log::Warning("HotfixLoading: progress data is not (int, int, float); ignored");
        return false;
    }
    _curNumb = *done;
    _maxNumb = *total;
    _progrees = *fraction;
    return true;
}

// The share is not capped at 1: steps counted past the total give more, and LoadSenceRelesse deals
// with that.
float HotfixLoading::StepShare() const {
    // No total yet: nothing is done, rather than a division by zero.
    return _maxNumb > 0 ? static_cast<float>(_curNumb) / static_cast<float>(_maxNumb) : 0.0f;
}

// Undoes what CloseAnimOver did, so a message that arrives after closing brings the panel back.
void HotfixLoading::ShowProgress() {
    if (SceneObject* progress = _progress.Get()) progress->SetActive(true);
    // A panel closed before shows its animation again, from its beginning.
    if (auto* animator = GetComponent<Animator>()) animator->SetEnabled(true);
}

void HotfixLoading::InitData() {
    // A resumed file's status line stays while that file downloads.
    if (!_resumeText.empty() && _curNumb != _resumeStep) _resumeText.clear();
    // The text shows the true share at once, while the main bar catches up by timer. With 3 of 8
    // steps done it reads "loading 37.5%".
    SetTips(_resumeText.empty() ? "loading " + OneDecimal(StepShare() * 100) + "%" : _resumeText);
    if (TimeInvokeMgr* timers = TimeInvokeMgr::ins()) {
        const Handle<HotfixLoading> self(this);
        // The instance ID is the key under which StopInvokes later ends this timer.
        timers->StartInvoke(
            Value(GetInstanceID()), kTotalProgressUpdate, 0, kProgressUpdateSeconds,
            [self](const ListPtr&) {
                if (HotfixLoading* panel = self.Get()) panel->EaseMainBar();
            },
            nullptr);
    }
    if (_preCurNumb != _curNumb) {
        _preCurNumb = _curNumb;
        SetInner(0);
    }
    SetInner(_progrees);
}

// Each tick covers a part of the remaining distance. With a step of 0.25, a bar at 0.2 and a
// target of 0.6, the bar goes to 0.3 and then to 0.375. It slows down near the target, so easing
// alone is no way to reach an exact value.
void HotfixLoading::EaseMainBar() {
    // A frame long enough to pass the target lands on it, so a slow frame never overshoots.
    const float step = ProgSpd * static_cast<float>(Engine::Current().GetTime().deltaTime);
    const float bar = GetSliderValue();
    const float target = StepShare();
    SetMain(step >= 1 ? target : bar + (target - bar) * step);
}

void HotfixLoading::ReleaseAssetsBundle() {
    StopInvokes();
    SetTips("Initializing data " + OneDecimal(StepShare() * 100) + "%");
    SetMain(StepShare());
    SetInner(_progrees);
}

void HotfixLoading::LoadSenceRelesse() {
    // The timer must stop before the bar is set: a later tick would ease it towards the raw share
    // again, and HotfixLoadScript waits for exactly 1.
    StopInvokes();
    const float percent = StepShare() * 100;
    // Steps counted past the total end here too, so the text does not go above 100.0%.
    if (percent >= 100) {
        SetTips("Initializing data 100.0%.");
        SetMain(1);
    } else {
        SetTips("Initializing data " + OneDecimal(percent) + "%.");
        SetMain(StepShare());
    }
}

void HotfixLoading::AutoProgSliderGroupup() {
    // Capped at 1, so repeated calls after the bar is full change nothing. From 0.5 one call gives
    // 0.501 and the text 50.1%.
    const float bar = std::min(1.0f, GetSliderValue() + kAutoStep);
    SetMain(bar);
    SetTips("Initializing data " + OneDecimal(bar * 100) + "%");
}

void HotfixLoading::ClosePanel() {
    auto* animator = GetComponent<Animator>();
    // The animation is used only if the animator is running, reports the expected flag and has a
    // closing clip. Otherwise the panel is closed directly.
    if (animator && animator->IsActiveAndEnabled() && animator->GetCloseFlag() == kCloseFlag &&
        !animator->GetCloseClip().empty()) {
        animator->SetBool(kCloseFlag, true);
    } else {
        // Nothing would ever signal the end of the animation.
        CloseAnimOver();
    }
}

void HotfixLoading::CloseAnimOver() {
    if (auto* animator = GetComponent<Animator>()) {
        // The flag is cleared before the animator goes off; left set, it would ask for the closing
        // animation again when ShowProgress enables the animator.
        animator->SetBool(kCloseFlag, false);
        animator->SetEnabled(false);
    }
    if (SceneObject* progress = _progress.Get()) progress->SetActive(false);
}

// A missing slider reads as 0, the same as an empty bar.
float HotfixLoading::GetSliderValue() const {
    const Slider* slider = _sliderImg.Get();
    return slider ? slider->GetValue() : 0.0f;
}

HotfixLoading::Display HotfixLoading::GetDisplay() const {
    const Text* tips = _tipsText.Get();
    const Slider* inner = _innerSliderImg.Get();
    // The values are given by position and must follow the order of Display's members.
    return {tips ? tips->GetText() : std::string(), GetSliderValue(), inner ? inner->GetValue() : 0.0f};
}

// This setter and the two below do nothing when their widget is not wired or is gone, so callers
// need no checks of their own.
void HotfixLoading::SetTips(std::string text) {
    if (Text* tips = _tipsText.Get()) tips->SetText(std::move(text));
}

void HotfixLoading::SetMain(float value) {
    if (Slider* slider = _sliderImg.Get()) slider->SetValue(value);
}

void HotfixLoading::SetInner(float value) {
    if (Slider* slider = _innerSliderImg.Get()) slider->SetValue(value);
}

void HotfixLoading::StopInvokes() {
    // Every timed invocation of the panel, AutoProgSliderGroupup included when scripts started it.
    if (TimeInvokeMgr* timers = TimeInvokeMgr::ins()) timers->StopInvoke(GetInstanceID());
}

// Callers that use InitData, ReleaseAssetsBundle or LoadSenceRelesse by name must set _curNumb,
// _maxNumb and _progrees first: the methods take no arguments, and the checks in ReadSteps are not
// run on this path.
CS_REFLECT(HotfixLoading, "HotfixLoading", "The hot-update scene's progress panel") {
    t.Base<Component>();
    t.Field("_sliderImg", &HotfixLoading::_sliderImg);
    t.Field("_innerSliderImg", &HotfixLoading::_innerSliderImg);
    t.Field("_tipsText", &HotfixLoading::_tipsText);
    t.Field("_progress", &HotfixLoading::_progress);
    t.Field("_bgAS", &HotfixLoading::_bgAS);
    t.Field("_curNumb", &HotfixLoading::_curNumb);
    t.Field("_maxNumb", &HotfixLoading::_maxNumb);
    t.Field("_preCurNumb", &HotfixLoading::_preCurNumb);
    t.Field("_progrees", &HotfixLoading::_progrees);
    t.StaticProperty("Ins", [] { return HotfixLoading::Ins(); });
    t.StaticProperty("Name", [] { return HotfixLoading::Name; });
    t.StaticProperty("ProgSpd", [] { return HotfixLoading::ProgSpd; });
    t.Property("tipsText", [](const HotfixLoading& p) { return p.GetDisplay().tipsText; });
    t.Property("innerSliderValue", [](const HotfixLoading& p) { return p.GetDisplay().innerSliderValue; });
    t.Method("ClosePanel", &HotfixLoading::ClosePanel)
        .Doc("Starts the closing animation; without an animator that can play it, closes at once");
    t.Method("CloseAnimOver", &HotfixLoading::CloseAnimOver)
        .Doc("The end of the closing animation: the animation goes off and the progress panel hides");
    t.Method("GetSliderValue", &HotfixLoading::GetSliderValue);
    t.Method("AutoProgSliderGroupup", &HotfixLoading::AutoProgSliderGroupup)
        .Doc("One step of an automatic advance, for a repeating invocation started by name");
    t.Method("InitData", &HotfixLoading::InitData)
        .Doc("Download progress: eases the main bar towards the share of steps done");
    t.Method("ReleaseAssetsBundle", &HotfixLoading::ReleaseAssetsBundle)
        .Doc("Opening progress: the bars jump to the values");
    t.Method("LoadSenceRelesse", &HotfixLoading::LoadSenceRelesse)
        .Doc("Scene-load progress: the bars jump; the last step fills the main bar exactly");
}

}  // namespace cs
