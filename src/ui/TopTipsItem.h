#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Value.h"

namespace cs {

class Button;
class Text;

// One top tip: a message with, by type, a confirm button (0) or yes and no buttons (1). It
// answers its function once: 1 for confirm or yes, 0 for no or when it closes by itself 10 s
// after Init. Answering starts the close animation (the animator flag "Close"), whose end
// event OnCloseEvent destroys the item.
class TopTipsItem final : public Component {
    CS_OBJECT(TopTipsItem)

    static constexpr float kAutoCloseSeconds = 10.0f;
    static inline const std::string kCloseFlag = "Close";

    void Init(const std::string& msg, int type, Value callBack);
    void AutoClose();
    void OKClick();
    void NoClick();
    void OnCloseEvent();

    bool HasAnswered() const { return _answered; }
    bool IsAutoClosePending() const { return _autoClose != 0; }
    Text* GetMessageLabel() const;

private:
    Routine AutoCloseAfter(float seconds);
    // Destroys the item once the close animation has played out, should it carry no end event.
    Routine AwaitCloseEnd();
    void CancelScheduled();
    void Close(int result, bool withSound);
    void Bind(Button* button, void (TopTipsItem::*click)());

    Handle<Text> _msgTxt;
    Handle<Button> _okBtn;
    Handle<Button> _yesBtn;
    Handle<Button> _noBtn;
    Value _callBack;

    RoutineId _autoClose = 0;
    bool _answered = false;
};

}  // namespace cs
