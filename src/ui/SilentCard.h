#pragma once

#include <string>

#include "engine/Component.h"

namespace cs {

class CanvasGroup;
class Image;
class PopWinManager;
class Text;

// One silence card: a short message that stays 3 s, fades out in a quarter of a second and
// destroys itself. Cards that arrive later push it up by 39.9 local units each.
class SilentCard final : public Component {
    CS_OBJECT(SilentCard)

    static constexpr float kRise = 39.9f;
    static constexpr float kShownSeconds = 3.0f;
    static constexpr float kFadePerSecond = 4.0f;

    enum Status { Shown = 1, Fading = 2, Gone = 3 };

    // The first text label among its children takes the text; the card is shown at alpha 1.
    void Init(const std::string& texContent, PopWinManager* spt);
    // Rise by a further 39.9 local units.
    void MoveUp() { _move += kRise; }

    int GetStatus() const { return _status; }
    float GetMove() const { return _move; }
    float GetAlpha() const { return _matAlphaValue; }

    void Update() override;

private:
    Handle<CanvasGroup> _canvasG;
    Handle<Image> _bgImg;
    Handle<Text> _msgAreaTxt;
    int _status = 0;
    float _move = 0;
    float _delta = 0;
    float _matAlphaValue = 1;
    Handle<PopWinManager> _spt;
};

}  // namespace cs
