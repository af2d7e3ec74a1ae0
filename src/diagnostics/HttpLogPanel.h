#pragma once

#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/HttpRequest.h"
#include "engine/Routine.h"
#include "engine/Value.h"

namespace cs {

class Button;
class DetailsPanel;
class HttpErrBugItem;
class Text;
class VarekScrollView;

// The remote error log's browse page ("ConsolePanel/HttpLogPanel" of the
// console): pages of report entries fetched from the log service
// ("/log/get-content"), one HttpErrBugItem row per entry in the grid scroll
// view, a view of the "dev" entries or of the others, a delete mode, the
// solved flag ("/log/change-status") and deletion ("/log/delete"). Requests
// go to the Logger's log service address and game id (its own settings when
// there is no logger). There is no page count: paging down past the last
// page gives an empty list, after which only paging up works. Main thread
// only; answers are applied in the order they arrive.
class HttpLogPanel final : public Component {
    CS_OBJECT(HttpLogPanel)

    // Largest number of entries taken from one answer.
    static constexpr size_t kMaxEntries = 1000;

    // Shows the page; fetches page 1 when the list holds no row.
    void OpenHttpBugLogPanel();
    // Hides the page (the console does when it shows its messages or files).
    void CloseHttpBugLogPanel();
    void HttpBugPageUpClick();
    void HttpBugPageDownClick();
    void HttpBugReload();
    void HttpViewDataReload();
    void HttpBugDelMode();
    // Fetches one page (1-based) and fills the list.
    void HoldHttpErrLog(int pageIndex);
    void SetHttpBugSolve(const std::string& id, bool value);
    void DelHttpBugLog(const std::string& mode, const std::string& id, const std::string& log);

    // For the rows.
    bool IsDelMode() const;
    void RemoveRow(HttpErrBugItem& row);
    void ShowDetails(const Value& entry);
    void HideDetails();

    const Value& HttpLogCache() const { return _httpLogCache; }
    int RowCount() const;
    // Requests of the page that are still running.
    size_t Pending() const { return _pending; }

    // Parts (scene fields); those left empty are found below this object at
    // "FeildGroup/Solve", "BottomFunc/DelModeBtn/Text", "BottomFunc/PageTxt"
    // and "HttpLogPanelLSV".
    Handle<Text> _solveTxt;
    Handle<Text> _delModeBtnTxt;
    Handle<Text> _httpPageTxt;
    Handle<VarekScrollView> _httpLSV;
    Handle<DetailsPanel> _detailsPanel;
    // The page's buttons, each wired to its operation when the page wakes; each may be missing.
    Handle<Button> _pageUpBtn;
    Handle<Button> _pageDownBtn;
    Handle<Button> _reloadBtn;
    Handle<Button> _devViewBtn;
    Handle<Button> _delModeBtn;
    Handle<Button> _closeBtn;
    // The log service and game when there is no Logger.
    std::string _httpLogURL = "http://127.0.0.1:8090";
    int _gameID = 108;

    int _httpPageIndex = 0;
    bool _viewMode = false;

    void Awake() override;

private:
    std::string Address(std::string_view path) const;
    int GameID() const;
    void ShowPageNumber();
    void Fill();
    Routine Fetch(std::shared_ptr<HttpRequest> request);
    Routine Post(std::shared_ptr<HttpRequest> request, bool writeAnswer);

    Value _httpLogCache;
    size_t _pending = 0;
};

}  // namespace cs
