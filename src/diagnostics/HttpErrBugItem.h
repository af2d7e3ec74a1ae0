#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"
#include "engine/Value.h"

namespace cs {

class HttpLogPanel;
class Text;
class Toggle;

// One row of the remote error log's browse page: the fields of one report
// entry, a "solved" toggle (a user change posts the entry's solved flag), a
// delete button (a short press deletes the entry, a 3 s hold deletes it with
// its text: mode "1"), and the error text, which shows the details panel
// while pressed (a second release within 0.3 s leaves it open).
class HttpErrBugItem final : public Component {
    CS_OBJECT(HttpErrBugItem)

    static constexpr double kLongPressSeconds = 3.0;
    static constexpr double kDoubleReleaseSeconds = 0.3;

    // `data`: one entry (a map of texts). Filling the toggle never posts.
    void Init(const Value& data);
    void SetDelMode(bool value);

    const std::string& ID() const { return _idKey; }
    std::string LogValue() const;
    const Value& DataCache() const { return _dataCache; }

    Handle<Text> _id;
    Handle<Text> _playerID;
    Handle<Text> _playerName;
    Handle<Text> _gameName;
    Handle<Text> _gameVer;
    Handle<Text> _sysVer;
    Handle<Text> _errLog;
    Handle<Text> _dateTime;
    Handle<Text> _counterTxt;
    Handle<Text> _solveTxt;
    Handle<Toggle> _solveToggle;
    Handle<SceneObject> _delBtnGO;

    // Pointer handling of the row (the delete button and the error text).
    void OnErrLogDown();
    void OnErrLogUp();
    void OnDelDown();
    void OnDelUp();

private:
    HttpLogPanel* Page() const;
    bool IsDev() const;
    void Attach();
    void RemoveSelf();
    Routine LongPress();
    Routine ForgetRelease();

    std::string _idKey;
    Value _dataCache;
    int _dClick = 0;
    bool _httpDelClick = false;
    bool _attached = false;
    RoutineId _longPress = 0;
    RoutineId _releaseReset = 0;
};

}  // namespace cs
