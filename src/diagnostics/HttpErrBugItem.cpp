/*
 * Shows one report entry and turns pointer input on it into calls on the HttpLogPanel above it.
 * Init caches the entry, fills the labels, picks the controls for the current mode and attaches
 * the listeners last. Presses on the error text open and close the page's details, while the
 * delete button tells a short press from a long one through _httpDelClick, which whichever of
 * OnDelUp and LongPress acts first clears. The row sends no request itself: deletion and the
 * solved flag go through the page, which goes on existing after the row is removed.
 */
#include "diagnostics/HttpErrBugItem.h"

#include "diagnostics/HttpLogPanel.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "ui/EventTriggerListener.h"

namespace cs {

namespace {

// Reads one field as text and gives an empty string when the entry is no map, the key is absent or
// the value is neither a string nor an integer, so callers can fill labels without checks.
std::string EntryText(const Value& entry, std::string_view key) {
    if (!entry.IsMap()) return {};
    const Map& map = entry.AsMap();
    const auto it = map.find(key);
    if (it == map.end()) return {};
    if (it->second.IsString()) return it->second.AsString();
    if (it->second.IsInt()) return std::to_string(it->second.AsInt());
    return {};
}

void SetLabel(const Handle<Text>& label, std::string text) {
    if (Text* t = label.Get()) t->SetText(std::move(text));
}

void Show(Component* c, bool shown) {
    if (c) c->GetSceneObject().SetActive(shown);
}

// "is_solve" is on when it is a number other than 0.
bool IsOn(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    // Only digits are left here: "0" and "00" count as off, "1" and "10" as on, while "-1" and
    // "true" have already returned false.
    return text.find_first_not_of('0') != std::string::npos;
}

}  // namespace

// Climbs from the parent on each use, so the row stores no pointer to its page. The result is null
// when no ancestor has a page, and callers then skip their request.
HttpLogPanel* HttpErrBugItem::Page() const {
    for (SceneObject* o = GetSceneObject().GetParent(); o; o = o->GetParent())
        if (auto* page = o->GetComponent<HttpLogPanel>()) return page;
    return nullptr;
}

bool HttpErrBugItem::IsDev() const {
    return EntryText(_dataCache, "game_version") == "dev";
}

std::string HttpErrBugItem::LogValue() const {
    const Text* label = _errLog.Get();
    return label ? label->GetText() : std::string();
}

void HttpErrBugItem::Init(const Value& data) {
    // Stored first because IsDev, used below and in SetDelMode, reads the version from this cache
    // and not from the argument.
    _dataCache = data;
    _idKey = EntryText(data, "id");
    SetLabel(_id, EntryText(data, "game_id"));
    SetLabel(_playerID, EntryText(data, "player_id"));
    SetLabel(_gameName, EntryText(data, "game_name"));
    SetLabel(_gameVer, EntryText(data, "game_version"));
    SetLabel(_sysVer, EntryText(data, "system_version"));
    SetLabel(_errLog, EntryText(data, "error_log"));
    SetLabel(_dateTime, EntryText(data, "create_time"));
    SetLabel(_counterTxt, EntryText(data, "counter"));
    // Before any listener is attached, so that filling the row posts nothing.
    if (Toggle* toggle = _solveToggle.Get()) toggle->SetIsOnWithoutNotify(IsOn(EntryText(data, "is_solve")));
    std::string player = EntryText(data, "player_name");
    // Outside "dev" the game model follows the name: a player "P1" on model "X" is shown as "P1
    // [X]".
    if (!IsDev()) player += " [" + EntryText(data, "game_model") + "]";
    SetLabel(_playerName, std::move(player));
    const HttpLogPanel* page = Page();
    // A row can be created while the page is already in delete mode, so it takes the mode over
    // from the page instead of assuming the normal view.
    SetDelMode(page && page->IsDelMode());
    Attach();
}

void HttpErrBugItem::SetDelMode(bool value) {
    Text* counter = _counterTxt.Get();
    Toggle* toggle = _solveToggle.Get();
    SceneObject* del = _delBtnGO.Get();
    if (value) {
        Show(counter, false);
        Show(toggle, false);
        if (del) del->SetActive(true);
        return;
    }
    if (del) del->SetActive(false);
    // In the normal view a "dev" entry shows its counter under "Total" and any other entry shows
    // the toggle under "Solve"; the two are never shown together.
    const bool dev = IsDev();
    Show(toggle, !dev);
    Show(counter, dev);
    SetLabel(_solveTxt, dev ? "Total" : "Solve");
}

void HttpErrBugItem::Attach() {
    // Init may run again on the same row; without this guard the toggle would gain a second
    // listener and post each change twice.
    if (_attached) return;
    _attached = true;
    const Handle<HttpErrBugItem> self(this);
    if (Text* label = _errLog.Get()) {
        EventTriggerListener* listener = EventTriggerListener::Get(&label->GetSceneObject());
        listener->onDown = [self](SceneObject*) {
            if (HttpErrBugItem* row = self.Get()) row->OnErrLogDown();
        };
        listener->onUp = [self](SceneObject*) {
            if (HttpErrBugItem* row = self.Get()) row->OnErrLogUp();
        };
    }
    if (Toggle* toggle = _solveToggle.Get())
        toggle->OnValueChanged().AddListener(std::function<void(bool)>([self](bool on) {
            HttpErrBugItem* row = self.Get();
            // The id is read when the toggle changes, so a row that has been filled again posts
            // the id of its current entry.
            if (HttpLogPanel* page = row ? row->Page() : nullptr) page->SetHttpBugSolve(row->_idKey, on);
        }));
    if (SceneObject* del = _delBtnGO.Get()) {
        EventTriggerListener* listener = EventTriggerListener::Get(del);
        listener->onDown = [self](SceneObject*) {
            if (HttpErrBugItem* row = self.Get()) row->OnDelDown();
        };
        listener->onUp = [self](SceneObject*) {
            if (HttpErrBugItem* row = self.Get()) row->OnDelUp();
        };
    }
}

void HttpErrBugItem::OnErrLogDown() {
    if (HttpLogPanel* page = Page()) page->ShowDetails(_dataCache);
}

void HttpErrBugItem::OnErrLogUp() {
    // Releases at 0 s and 0.2 s: the first makes the count 1, hides the details and starts the 0.3
    // s timer; the press between them shows the details again, and the second makes the count 2
    // and returns before HideDetails. With the second at 0.5 s the timer has already reset the
    // count, so it hides them again.
    if (++_dClick >= 2) {
        // The second release within the window leaves the details open.
        _dClick = 0;
        StopRoutine(_releaseReset);
        return;
    }
    if (HttpLogPanel* page = Page()) page->HideDetails();
    StopRoutine(_releaseReset);
    _releaseReset = StartRoutine(ForgetRelease());
}

Routine HttpErrBugItem::ForgetRelease() {
    co_await Seconds(kDoubleReleaseSeconds);
    _dClick = 0;
}

void HttpErrBugItem::OnDelDown() {
    _httpDelClick = true;
    // Stops an earlier timer, so that the 3 s are counted from this press alone.
    StopRoutine(_longPress);
    _longPress = StartRoutine(LongPress());
}

void HttpErrBugItem::OnDelUp() {
    // After a long press has acted, or without a press, a release does nothing.
    if (!_httpDelClick) return;
    _httpDelClick = false;
    StopRoutine(_longPress);
    // The id and the page are taken before RemoveSelf: once the row has left the list, neither its
    // fields nor its parent chain should be relied on.
    const std::string id = _idKey;
    HttpLogPanel* page = Page();
    RemoveSelf();
    if (page) page->DelHttpBugLog("0", id, "");
}

Routine HttpErrBugItem::LongPress() {
    co_await Seconds(kLongPressSeconds);
    if (!_httpDelClick) co_return;
    Log::Warning("……………………………………………… OnHttpDelForLog Excute...");
    // Cleared before the row is removed, so the release that ends this hold finds no pending press
    // and does not send a second delete.
    _httpDelClick = false;
    const std::string id = _idKey;
    // Unlike the short press, which sends an empty text, mode "1" sends the error text, and it has
    // to be read from the label while the row still exists.
    const std::string log = LogValue();
    HttpLogPanel* page = Page();
    RemoveSelf();
    if (page) page->DelHttpBugLog("1", id, log);
}

void HttpErrBugItem::RemoveSelf() {
    if (HttpLogPanel* page = Page()) page->RemoveRow(*this);
}

CS_REFLECT(HttpErrBugItem, "HttpErrBugItem", "One row of the remote error log's browse page: an entry's fields, a solved toggle and a delete button") {
    t.Base<Component>();
    t.Field("_id", &HttpErrBugItem::_id).Doc("The entry id label");
    t.Field("_playerID", &HttpErrBugItem::_playerID).Doc("The player id label");
    t.Field("_playerName", &HttpErrBugItem::_playerName).Doc("The player name label");
    t.Field("_gameName", &HttpErrBugItem::_gameName).Doc("The game name label");
    t.Field("_gameVer", &HttpErrBugItem::_gameVer).Doc("The game version label");
    t.Field("_sysVer", &HttpErrBugItem::_sysVer).Doc("The system version label");
    t.Field("_errLog", &HttpErrBugItem::_errLog).Doc("The error text, which shows the details while pressed");
    t.Field("_dateTime", &HttpErrBugItem::_dateTime).Doc("The date label");
    t.Field("_counterTxt", &HttpErrBugItem::_counterTxt).Doc("How many times the report came");
    t.Field("_solveTxt", &HttpErrBugItem::_solveTxt).Doc("The solved label");
    t.Field("_solveToggle", &HttpErrBugItem::_solveToggle).Doc("The solved toggle; a change by the user posts the flag");
    t.Field("_delBtnGO", &HttpErrBugItem::_delBtnGO).Doc("The delete button (press: delete; hold 3 s: delete with its text)");
    t.Property("ID", &HttpErrBugItem::ID).Doc("The entry's id");
    t.Property("LogValue", &HttpErrBugItem::LogValue).Doc("The error text shown");
    t.Property("_dataCache", &HttpErrBugItem::DataCache).Doc("The entry the row shows");
    t.Method("Init", &HttpErrBugItem::Init).Doc("Fills the row from an entry (a map of texts); never posts", {"data"});
    t.Method("SetDelMode", &HttpErrBugItem::SetDelMode).Doc("Shows the delete button (true) or the counter and solved toggle (false)", {"value"});
}

}  // namespace cs
