#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Math.h"

namespace cs {

class Image;
class PopWinManager;
class Text;
class Transform;

// One run-light element: a one-line text that crosses from its start position leftwards until
// it is off screen, in 16 s whatever its length, as many passes as asked. When the last pass
// ends it tells the popup manager and destroys itself. It moves only while it is active, so an
// element that waits its turn hidden starts its first pass when it is shown.
class NoticeRolling final : public Component {
    CS_OBJECT(NoticeRolling)

    static constexpr float kPassSeconds = 16.0f;
    static constexpr float kImageFadeSeconds = 1.0f;

    // A negative count sets the loop flag (which nothing reads) and leaves the pass counter as
    // it is; otherwise `times` passes (0 counts as 1).
    void StartRun(const std::string& value, int times);
    // Starts the first pass (an empty text keeps the label's text).
    void StartRun(const std::string& value);

    Vector3 GetStartPos() const { return _startPos; }
    Vector3 GetFinalPos() const { return _finalPos; }
    int GetTimes() const { return _times; }
    bool IsMoving() const { return _moving; }

    void Update() override;

private:
    void Move();
    void OnMoveEnd();

    Handle<Image> _iconImg;
    Handle<Image> _bgImg;
    Vector3 _startPos{};
    Vector3 _finalPos{};
    Handle<Text> _txt;
    Handle<Transform> _rt;
    Handle<PopWinManager> _popMgr;
    int _times = 0;
    bool _loop = false;

    // The pass under way.
    bool _moving = false;
    Vector3 _moveFrom{};
    float _moveElapsed = 0;
};

}  // namespace cs
