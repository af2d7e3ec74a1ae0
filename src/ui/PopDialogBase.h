#pragma once

#include <memory>
#include <string>

#include "engine/Value.h"
#include "ui/PopPanelBase.h"

namespace cs {

class MMMsgObj;
class Text;

// What the question and the tip dialog share: a message label, an inner frame that pops in and
// shrinks out, and the dialog function that takes the answer (1 yes, 0 no). Opening plays sound
// effect 2 and fades the dialog in; an answer plays it again, fades the dialog out, deactivates
// it and only then calls the function. Closing by message, by "SystemAreaCloseAllPanel" or by
// another panel opening fades it out without calling the function.
//
// When it wakes (first shown) the dialog registers under its class name for "SystemArea" and
// closes itself on "SystemAreaCloseAllPanel"; it removes that registration when destroyed.
class PopDialogBase : public PopPanelBase {
    CS_OBJECT(PopDialogBase)

    // value: the list (message, function taking an int or anything else).
    void ShowPanel(const Value& value) override;
    void ClosePanel() override;

    const std::string& GetBusName() const { return _busName; }
    // The function the next answer goes to (nil when none).
    const Value& GetCallBack() const { return _callBack; }
    Text* GetMessageLabel() const;

    void Awake() override;
    void OnDestroy() override;

protected:
    explicit PopDialogBase(std::string busName) : _busName(std::move(busName)) {}

    // The answer `result`: sound, fade-out, deactivation, then the function. An answer while the
    // dialog is hidden or already closing changes nothing, so a dialog answers once per opening.
    void Answer(int result);
    // Adds the dialog's button listeners (called when it wakes).
    virtual void BindButtons() {}

    Handle<Text> _msgArea;
    Handle<SceneObject> _panel;
    Value _callBack;

private:
    void OnSystemArea(const std::shared_ptr<MMMsgObj>& msg);

    std::string _busName;
};

}  // namespace cs
