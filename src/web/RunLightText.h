#pragma once

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/ObjectRef.h"

namespace cs {

class Image;
class Text;
class Transform;

// The lobby's rolling-notice marquee: the label on its object shows the rolling notices of
// `DataCenter.NoticeData` one after the other, each crossing from where the marquee stands to a
// final position left of the screen (or of the background strip) at `_curMoveSpd` units per
// second, stepped once per 0.1 s plus a frame. With `_loop` it waits for the rolling list and
// cycles for ever; otherwise it runs when called, `_times` further passes, then destroys its
// object. The list is read at each notice, so a replaced list shows from the next notice on;
// an empty or missing list shows an empty text. Main thread only.
class RunLightText final : public Component {
    CS_OBJECT(RunLightText)

    static constexpr float kFadeSeconds = 1.0f;
    static constexpr double kStepSeconds = 0.1;
    static constexpr float kArrived = 0.1f;

    void StartRun();
    void Init();
    void NextNoticeText();

    int GetCurIndex() const { return _curIndex; }
    bool IsRunning() const { return _status; }
    Vector3 GetStartPos() const { return _startPos; }
    Vector3 GetEndPos() const { return _endPos; }
    Vector3 GetFinalPos() const { return _finalPos; }

    void Start() override;

private:
    Routine WaitForNotices();
    Routine Move();
    void FadeImages(float alpha, float seconds);

    Handle<Image> _iconImg;
    Handle<Image> _bgImg;
    int _curMoveSpd = 80;
    Vector3 _startPos{};
    Vector3 _endPos{};
    Vector3 _finalPos{};
    Handle<Text> _txt;
    Handle<Transform> _rt;
    bool _status = false;
    int _times = 0;
    int _curIndex = -1;
    bool _loop = false;

    RoutineId _move = 0;
};

}  // namespace cs
