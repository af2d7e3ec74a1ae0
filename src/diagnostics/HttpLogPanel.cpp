/*
 * Fetches pages of report entries from the log service and keeps a scroll list of rows in step
 * with the last usable answer. Page buttons and reloads all end in HoldHttpErrLog, which starts
 * Fetch; when the answer arrives, Fetch stores it in _httpLogCache and Fill rebuilds the rows from
 * that cache, filtered by _viewMode. Rows call back into the page to show details, remove
 * themselves and send changes, which go out through Post. Whether delete mode is on is held in the
 * text of the mode button's label and not in a field of its own.
 */
#include "diagnostics/HttpLogPanel.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "diagnostics/DetailsPanel.h"
#include "diagnostics/HttpErrBugItem.h"
#include "diagnostics/Logger.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "ui/VarekScrollView.h"

namespace cs {

namespace {

// The label names the mode a click leads to, not the current one: "Del Mode" is shown in the
// normal view and "View Mode" during deletion. IsDelMode and HttpBugDelMode compare against these
// exact texts, so the label in the scene has to start out as "Del Mode" for the first click to
// enter delete mode.
constexpr const char* kDelMode = "Del Mode";
constexpr const char* kViewMode = "View Mode";
constexpr float kExtraContentHeight = 100;

template <class T>
void FindIfMissing(Handle<T>& part, const SceneObject& root, std::string_view path) {
    // A part assigned in the scene wins over the path lookup. When the path or its component is
    // not found the handle stays empty, and the methods that use these parts check for that.
    if (part) return;
    SceneObject* found = root.Find(path);
    part = Handle<T>(found ? found->template GetComponent<T>() : nullptr);
}

// One entry of the answer as the rows take it: a map of texts (a value that
// is not a string is kept as its JSON text).
Value EntryValue(const nlohmann::json& entry) {
    // Turning all values into text lets a row read each field the same way: the number 5 becomes
    // "5", true becomes "true" and null becomes "null". Invalid UTF-8 in a dumped value is
    // replaced, because the default handler would throw.
    auto map = std::make_shared<Map>();
    for (const auto& [key, value] : entry.items())
        (*map)[key] = Value(value.is_string() ? value.get<std::string>()
                                              : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return Value(map);
}

std::string VersionOf(const Value& entry) {
    if (!entry.IsMap()) return {};
    const auto it = entry.AsMap().find("game_version");
    return it != entry.AsMap().end() && it->second.IsString() ? it->second.AsString() : std::string();
}

}  // namespace

void HttpLogPanel::Awake() {
    const SceneObject& self = GetSceneObject();
    FindIfMissing(_solveTxt, self, "FeildGroup/Solve");
    FindIfMissing(_delModeBtnTxt, self, "BottomFunc/DelModeBtn/Text");
    FindIfMissing(_httpPageTxt, self, "BottomFunc/PageTxt");
    FindIfMissing(_httpLSV, self, "HttpLogPanelLSV");
    const Handle<HttpLogPanel> page(this);
    // Binds a button to a member function. The listener copies the page's Handle and the member
    // pointer, since the local variables it is built from are gone by the time of a click.
    auto wire = [&page](const Handle<Button>& button, void (HttpLogPanel::*operation)()) {
        if (Button* b = button.Get())
            b->OnClick().AddListener(std::function<void()>([page, operation] {
                if (HttpLogPanel* p = page.Get()) (p->*operation)();
            }));
    };
    wire(_pageUpBtn, &HttpLogPanel::HttpBugPageUpClick);
    wire(_pageDownBtn, &HttpLogPanel::HttpBugPageDownClick);
    wire(_reloadBtn, &HttpLogPanel::HttpBugReload);
    wire(_devViewBtn, &HttpLogPanel::HttpViewDataReload);
    wire(_delModeBtn, &HttpLogPanel::HttpBugDelMode);
    wire(_closeBtn, &HttpLogPanel::CloseHttpBugLogPanel);
}

std::string HttpLogPanel::Address(std::string_view path) const {
    const Logger* logger = Logger::Ins();
    // Reads the logger's address on each call, so a changed setting applies from the next request.
    // Trailing slashes are cut because the paths passed in start with one.
    std::string base = logger ? logger->_httpLogURL : _httpLogURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + std::string(path);
}

int HttpLogPanel::GameID() const {
    const Logger* logger = Logger::Ins();
    return logger ? logger->_gameID : _gameID;
}

int HttpLogPanel::RowCount() const {
    const VarekScrollView* list = _httpLSV.Get();
    return list ? static_cast<int>(list->GetAllItem().size()) : 0;
}

bool HttpLogPanel::IsDelMode() const {
    const Text* button = _delModeBtnTxt.Get();
    // The label is the only record of the mode, so without a label the page counts as being in the
    // normal view.
    return button && button->GetText() == kViewMode;
}

void HttpLogPanel::OpenHttpBugLogPanel() {
    GetSceneObject().SetActive(true);
    // Rows already in the list are kept, with their page number, when the page is closed and
    // opened again; only an empty list starts over at page 1.
    if (RowCount() == 0) {
        _httpPageIndex = 0;
        ShowPageNumber();
        HoldHttpErrLog(1);
    }
}

void HttpLogPanel::CloseHttpBugLogPanel() {
    GetSceneObject().SetActive(false);
}

void HttpLogPanel::ShowPageNumber() {
    if (Text* label = _httpPageTxt.Get()) label->SetText(std::to_string(_httpPageIndex + 1));
}

void HttpLogPanel::HttpBugPageUpClick() {
    if (_httpPageIndex <= 0) return;
    // The index is 0-based while the label and the service count from 1: going up from index 2
    // gives index 1, the label "2" and a request for page 2.
    --_httpPageIndex;
    ShowPageNumber();
    HoldHttpErrLog(_httpPageIndex + 1);
}

void HttpLogPanel::HttpBugPageDownClick() {
    // An empty list is the only sign that the pages have ended, as the service's answer is not
    // asked for a page count.
    if (RowCount() < 1) return;
    ++_httpPageIndex;
    ShowPageNumber();
    HoldHttpErrLog(_httpPageIndex + 1);
}

void HttpLogPanel::HttpBugReload() {
    // The mode is not sent to the service: Fill reads it once the answer is there and picks the
    // matching entries.
    _viewMode = false;
    HoldHttpErrLog(_httpPageIndex + 1);
}

void HttpLogPanel::HttpViewDataReload() {
    _viewMode = true;
    HoldHttpErrLog(_httpPageIndex + 1);
}

void HttpLogPanel::HttpBugDelMode() {
    Text* button = _delModeBtnTxt.Get();
    Text* header = _solveTxt.Get();
    // Decided before the label is changed below, because that text is the state itself. Any text
    // other than "Del Mode" leads back to the normal view.
    const bool enter = button && button->GetText() == kDelMode;
    if (button) {
        button->SetText(enter ? kViewMode : kDelMode);
        button->SetColor(enter ? Color{1, 0, 0, 1} : Color{0, 0, 0, 1});
    }
    if (header) {
        header->SetText(enter ? "Delete" : "Solve");
        header->SetColor(enter ? Color{1, 0.1f, 0.1f, 1} : Color{1, 1, 1, 1});
    }
    // Rows that already exist are switched here; rows created later ask IsDelMode in their own
    // Init.
    if (VarekScrollView* list = _httpLSV.Get())
        for (Transform* item : list->GetAllItem())
            if (auto* row = item ? item->GetSceneObject().GetComponent<HttpErrBugItem>() : nullptr)
                row->SetDelMode(enter);
}

void HttpLogPanel::HoldHttpErrLog(int pageIndex) {
    const std::string url = Address("/log/get-content");
    Log::Warning("HoldHttpErrLog: " + url);
    StartRoutine(Fetch(HttpRequest::PostForm(
        url, {{"pageCurrent", std::to_string(pageIndex)}, {"game_id", std::to_string(GameID())}})));
}

Routine HttpLogPanel::Fetch(std::shared_ptr<HttpRequest> request) {
    // Counted down right after the wait, before the error check, so failed requests leave the
    // count too.
    ++_pending;
    co_await WaitFor(request);
    --_pending;
    // On an error the routine ends before touching the cache, so the rows on screen stay as they
    // are.
    if (!request->Error().empty()) {
        Log::Info("error is :" + request->Error());
        co_return;
    }
    Log::Warning("Recived Log Data.....");
    // Parsing with exceptions off gives a discarded value for malformed text; it is not an object,
    // so the test below skips it and the cache stays.
    const nlohmann::json answer = nlohmann::json::parse(request->Text(), nullptr, false);
    // Only an array under "data" replaces the page kept; anything else shows it again.
    if (answer.is_object() && answer.contains("data") && answer["data"].is_array()) {
        auto entries = std::make_shared<List>();
        for (const nlohmann::json& entry : answer["data"]) {
            // The limit counts entries kept: elements that are not objects are skipped and do not
            // use up any of the 1000.
            if (entries->size() >= kMaxEntries) break;
            if (entry.is_object()) entries->push_back(EntryValue(entry));
        }
        // An empty "data" array also replaces the cache, and Fill then clears the list; this is
        // how a page past the last one ends up empty.
        _httpLogCache = Value(entries);
    }
    Fill();
}

void HttpLogPanel::Fill() {
    VarekScrollView* list = _httpLSV.Get();
    if (!list) return;
    // The cache starts out as no list at all, so both that state and an empty list lead to
    // clearing.
    const bool any = _httpLogCache.IsList() && !_httpLogCache.AsList().empty();
    if (!any) {
        // Rows are created over several frames, so running creation is stopped first; otherwise it
        // could add rows after the clearing.
        list->StopAllRoutines();
        list->ClearAllItem();
        return;
    }
    // Keeps one kind of entry: with versions "dev", "1.2" and "dev", _viewMode true keeps two and
    // false keeps one. An entry without a version text compares as not "dev" and belongs to the
    // second kind.
    auto kept = std::make_shared<List>();
    for (const Value& entry : _httpLogCache.AsList())
        if ((VersionOf(entry) == "dev") == _viewMode) kept->push_back(entry);
    list->ClearAllItem();
    // The callback may run frames later, so it holds a Handle and checks that the list view still
    // exists.
    const Handle<VarekScrollView> view(list);
    // The list view leaves the content's size to its caller when it creates over frames.
    const Value sized = Value::FromFunction([view](std::span<const Value>) {
        if (VarekScrollView* v = view.Get()) v->UpdateContentSize(0, 0, 0, kExtraContentHeight);
        return Value();
    });
    // The two names match those registered with CS_REFLECT for the row class, so renaming the
    // class or its Init means changing them here as well.
    list->CreateItemIEnum(static_cast<int>(kept->size()), "HttpErrBugItem", "Init", Value(kept), sized, 0, 0, 0,
                          kExtraContentHeight, 0);
}

void HttpLogPanel::RemoveRow(HttpErrBugItem& row) {
    VarekScrollView* list = _httpLSV.Get();
    if (!list) return;
    // The index is searched at the moment of removal because earlier removals shift the rows
    // behind them. The row is recognised by the identity of its Transform, and the loop ends with
    // the removal, after which the copied list is out of date.
    const std::vector<Transform*> items = list->GetAllItem();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == &row.GetTransform()) return list->RemoveItem(static_cast<int>(i));
}

void HttpLogPanel::ShowDetails(const Value& entry) {
    DetailsPanel* details = _detailsPanel.Get();
    if (!details) return;
    // Activated before it is filled, and filled anew on each call, so the panel shows the entry of
    // the row pressed last.
    details->GetSceneObject().SetActive(true);
    details->Init(entry);
}

void HttpLogPanel::HideDetails() {
    if (DetailsPanel* details = _detailsPanel.Get()) details->Hide();
}

void HttpLogPanel::SetHttpBugSolve(const std::string& id, bool value) {
    const std::string url = Address("/log/change-status");
    Log::Warning("SetHttpLogSolve: " + url);
    // The routine is started on the page and not on the row, so the request does not depend on the
    // row's lifetime. The answer is not written to the log, unlike that of a deletion.
    StartRoutine(Post(HttpRequest::PostForm(url, {{"id", id}, {"solve", value ? "1" : "0"}}), false));
}

void HttpLogPanel::DelHttpBugLog(const std::string& mode, const std::string& id, const std::string& log) {
    const std::string url = Address("/log/delete");
    Log::Warning(fmt::format("DelHttpBugLog: {} - mode: {} id: {} log: {}", url, mode, id, log));
    // The calling row has already taken itself out of the list, so the answer is only logged and
    // causes no refill.
    StartRoutine(Post(HttpRequest::PostForm(url, {{"mode", mode}, {"id", id}, {"log", log}}), true));
}

// Shared by the solved flag and deletion. Errors are logged for both; writeAnswer decides only
// whether a successful answer is logged too. Neither the cache nor the rows change here.
Routine HttpLogPanel::Post(std::shared_ptr<HttpRequest> request, bool writeAnswer) {
    ++_pending;
    co_await WaitFor(request);
    --_pending;
    if (!request->Error().empty()) {
        Log::Info("error is :" + request->Error());
    } else if (writeAnswer) {
        Log::Info(request->Text());
    }
}

CS_REFLECT(HttpLogPanel, "HttpLogPanel", "The remote error log's browse page: pages of report entries fetched from the log service, with solved flags and deletion") {
    t.Base<Component>();
    t.Field("_solveTxt", &HttpLogPanel::_solveTxt).Doc("The solved/delete column heading");
    t.Field("_delModeBtnTxt", &HttpLogPanel::_delModeBtnTxt).Doc("The delete mode button's label");
    t.Field("_httpPageTxt", &HttpLogPanel::_httpPageTxt).Doc("The page number label");
    t.Field("_httpLSV", &HttpLogPanel::_httpLSV).Doc("The grid scroll view of the rows");
    t.Field("_detailsPanel", &HttpLogPanel::_detailsPanel).Doc("The panel that shows one entry in full");
    t.Field("_pageUpBtn", &HttpLogPanel::_pageUpBtn).Doc("The previous page button");
    t.Field("_pageDownBtn", &HttpLogPanel::_pageDownBtn).Doc("The next page button");
    t.Field("_reloadBtn", &HttpLogPanel::_reloadBtn).Doc("The button that fetches the page again");
    t.Field("_devViewBtn", &HttpLogPanel::_devViewBtn).Doc("The button that shows the \"dev\" entries");
    t.Field("_delModeBtn", &HttpLogPanel::_delModeBtn).Doc("The delete mode button");
    t.Field("_closeBtn", &HttpLogPanel::_closeBtn).Doc("The button that hides the page");
    t.Field("_httpLogURL", &HttpLogPanel::_httpLogURL).Doc("The log service's address when there is no logger");
    t.Field("_gameID", &HttpLogPanel::_gameID).Doc("The game id when there is no logger");
    t.Property(
        "_httpPageIndex", [](const HttpLogPanel& p) { return p._httpPageIndex; },
        [](HttpLogPanel& p, int v) { p._httpPageIndex = v; }).Doc("The page shown, 0-based");
    t.Property(
        "_viewMode", [](const HttpLogPanel& p) { return p._viewMode; },
        [](HttpLogPanel& p, bool v) { p._viewMode = v; }).Doc("Whether the \"dev\" entries are shown (else the others)");
    t.Property("_httpLogCache", &HttpLogPanel::HttpLogCache).Doc("The entries of the last answer");
    t.Method("OpenHttpBugLogPanel", &HttpLogPanel::OpenHttpBugLogPanel).Doc("Shows the page; fetches page 1 when the list is empty");
    t.Method("CloseHttpBugLogPanel", &HttpLogPanel::CloseHttpBugLogPanel).Doc("Hides the page");
    t.Method("HttpBugPageUpClick", &HttpLogPanel::HttpBugPageUpClick).Doc("Fetches the previous page");
    t.Method("HttpBugPageDownClick", &HttpLogPanel::HttpBugPageDownClick).Doc("Fetches the next page (not past an empty one)");
    t.Method("HttpBugReload", &HttpLogPanel::HttpBugReload).Doc("Fetches the page again, entries other than \"dev\"");
    t.Method("HttpViewDataReload", &HttpLogPanel::HttpViewDataReload).Doc("Fetches the page again, \"dev\" entries");
    t.Method("HttpBugDelMode", &HttpLogPanel::HttpBugDelMode).Doc("Switches delete mode on or off");
    t.Method("HoldHttpErrLog", &HttpLogPanel::HoldHttpErrLog).Doc("Fetches a page (1-based) and fills the list", {"pageIndex"});
    t.Method("SetHttpBugSolve", &HttpLogPanel::SetHttpBugSolve).Doc("Posts an entry's solved flag", {"id", "value"});
    t.Method("DelHttpBugLog", &HttpLogPanel::DelHttpBugLog).Doc("Asks the log service to delete an entry (mode \"1\" deletes its text too)", {"mode", "id", "log"});
}

}  // namespace cs
