#pragma once

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/ErrorLogLimit.h"
#include "diagnostics/LogSearch.h"
#include "diagnostics/HttpLogPanel.h"
#include "diagnostics/HttpLogQueue.h"
#include "diagnostics/LoggerTag.h"
#include "diagnostics/LoggerTextObj.h"
#include "engine/Component.h"
#include "engine/HttpRequest.h"
#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/Routine.h"
#include "engine/Transform.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"

namespace cs {

class FileItem;

// Captures every main-thread log message into pages of colour-tagged text for
// the in-app console, keeps the page being filled ready-formatted, posts
// captured exceptions to the remote error log, and offers the scripts small
// operations on the "*.log" files of the persistent data folder. One for the
// whole process, on the object that carries the console; main thread only.
class Logger final : public Component {
    CS_OBJECT(Logger)

    using Page = std::vector<std::shared_ptr<LoggerTextObj>>;

    ~Logger() override;

    static Logger* Ins();

    // Capture.
    void OnHandleLog(const std::string& logString, const std::string& stackTrace, LogType type);
    void OnHandleLogFunc(std::shared_ptr<LoggerTextObj> lto);
    // Stores a message under a tag without the engine log; nothing happens
    // while there is no logger.
    static void LogTag(const std::string& msg, LoggerTag tag, const std::string& tagName,
                       const std::string& colorStr);

    // Log files. SaveFile writes a new file `_pathURL` + fileName; false, with
    // nothing written, when the name is not a plain file name or the file
    // exists already.
    bool SaveFile(const std::string& fileName, const std::string& content);
    static std::vector<std::string> GetFiles(const std::string& directory, const std::string& pattern);
    // Appends each line of the file and "\r\n" to the file-view text; false
    // when the file cannot be read.
    bool ReadFile(const std::string& path);
    void DeleteAllErroLog();

    // Remote error log: posts a report of the text to "/log/api-submit".
    void SendHttpErrLog(const std::string& log);
    void AppSendHttpErrLog(const std::string& log);
    // A report form whose "error_log" is cut so that the whole form takes at
    // most maxBytes as sent (0 or less: unchanged).
    static HttpRequest::Fields FitReportForm(HttpRequest::Fields form, int maxBytes);
    // The queue that keeps the reports the log service could not take.
    HttpLogQueue* ReportQueue() const { return _reportQueue.get(); }

    // The remote error log's browse page ("ConsolePanel/HttpLogPanel"):
    // these forward to it and do nothing without it.
    // (looked up again while missing, so a page added to the console later is found).
    HttpLogPanel* HttpLogPage();
    void OpenHttpBugLogPanel();
    void HttpBugPageUpClick();
    void HttpBugPageDownClick();
    void HttpBugReload();
    void HttpViewDataReload();
    void HttpBugDelMode();
    void HoldHttpErrLog(int pageIndex);
    void SetHttpBugSolve(const std::string& id, bool value);
    void DelHttpBugLog(const std::string& mode, const std::string& id, const std::string& log);

    // Console: page counter "n/count", and the content sized to
    // `_textHeightSum` and scrolled to the bottom.
    void UpdatePageTxt();
    void ResetContentHeight();

    // Console controls (LoggerConsole.cpp). "The list in use" is the tag pages in tag mode,
    // otherwise the message pages.
    void OpenDebug();
    void ClosePanel();
    // Opens a closed console, closes an open one (the back-quote key on a desktop).
    void ToggleConsole();
    void PageUp();
    void PageDown();
    void OpenPageIF();
    // Jumps to the page typed in the page field, kept within the list; a text that is not a
    // whole number changes nothing and is refused in the console's status line.
    void PageGoJump();
    void ClosePageIF();
    void ShowDebugInfo();
    void CleanDebugInfo();
    void TagDDBtnClick();
    void TagDDChange(int value);
    void ShowStackTrace(bool value);
    void FindTagAllLogClick();
    void ShowErrorLog();
    void CloseFilesViewPanel();
    void ShowErrorFileLog(const std::string& fileName);
    // Renders one page of the list in use into the page labels, over frames; every caller
    // stops the rendering in progress first (StartRendering does both).
    Routine FormatMsgObjToString(Page page);

    // Search over every kept message (case folded, LogSearch.h), among the messages the level
    // filter and the tag filter let through. A new query selects the first match at or after
    // the page shown (else the first); next and previous step through the matches in capture
    // order and wrap around at either end. An empty query ends the search.
    void SearchLog(const std::string& query);
    void SearchNext();
    void SearchPrevious();
    const std::string& SearchQuery() const { return _searchQuery; }
    int SearchMatchCount() const { return static_cast<int>(_searchMatches.size()); }
    // 0-based place of the selected match among them; -1 without one.
    int SearchMatchIndex() const { return _searchCurrent; }
    // Capture number (LoggerTextObj::seq) of the selected match; 0 without one.
    uint64_t SearchMatchSeq() const;

    // Level filter: which levels the pages show (bit 0 info and custom tags, 1 warning,
    // 2 error, 3 exception).
    void ShowInfo(bool value) { SetLevelShown(0, value); }
    void ShowWarning(bool value) { SetLevelShown(1, value); }
    void ShowError(bool value) { SetLevelShown(2, value); }
    void ShowException(bool value) { SetLevelShown(3, value); }
    void SetLevelShown(int level, bool shown);
    // Kept messages per level (same bits).
    int LevelCount(int level) const;
    // Identical consecutive messages of a page show as one line with their count.
    void CollapseLog(bool value);

    // Memory the kept messages take, by the count documented in docs/console.md.
    size_t LogBytes() const { return _logBytes; }
    const std::vector<Page>& TagModeTextList() const { return _tagModeTextList; }
    bool TagMode() const { return _tagMode; }
    // Page labels in use, `_debugText` first.
    const std::vector<Handle<Text>>& TempAddTextList() const { return _tempAddTextList; }
    const std::vector<Handle<FileItem>>& AllFileViewItemList() const { return _allFileViewItemList; }
    bool IsRendering() const { return _renderRoutine != 0; }

    // Every kept page, oldest first; never empty, the last is being filled.
    const std::deque<Page>& MsgListRoot() const { return _msgListRoot; }
    const Page& CurMsgList() const { return _msgListRoot.back(); }
    const std::string& CurPageTxtCache() const { return _curPageTxtCache; }
    const std::optional<std::string>& PreErrorStr() const { return _preErrorStr; }
    int Repetitions() const { return _repetitions; }

    // Settings (scene fields).
    int MessageLenLimit = 2000;
    int CurPageMsgListLimit = 20;
    int _maxPage = 2000;
    bool _useBugHttpServer = true;
    int _gameID = 108;
    std::string _gameName;
    // Base address of the log service, without a path.
    std::string _httpLogURL = "http://127.0.0.1:8090";
    // Largest report body the log service takes, in bytes as sent; longer
    // reports are cut to fit (0 or less: never cut).
    int _httpLogMaxBytes = kErrorLogBodyLimit;
    // Most memory the kept messages may take, in bytes (docs/console.md); the oldest pages go
    // first. At least 1 MiB.
    int64_t _maxLogBytes = int64_t{64} << 20;
    // Longest stack trace kept, in characters; longer ones are cut with a notice.
    int StackTraceLenLimit = 16000;
    // The back-quote key opens and closes the console (desktop platforms only).
    bool _consoleKey = true;

    // Console parts (scene fields); each may be missing.
    Handle<Text> _debugText;
    Handle<Transform> _content;
    Handle<Text> _pageText;
    Handle<Dropdown> _tagDD;
    Handle<Text> _errorMsgArea;
    Handle<SceneObject> _panelRoot;
    Handle<InputField> _pageIF;
    Handle<CanvasGroup> _tagDDCG;
    Handle<Text> _tagDDBtnText;
    Handle<SceneObject> _filesViewPanel;
    Handle<Transform> _filesViewContent;
    Handle<SceneObject> _filesViewItemPrefab;
    // The console's status line (refusals, search results) and the search's match counter.
    Handle<Text> _statusText;
    Handle<Text> _searchCountText;
    // Labels of the four level toggles; each shows its level's name and count.
    std::vector<Handle<Text>> _levelTexts;

    // Console view state.
    int _curPageIndex = 0;
    int _curTag = 0;
    bool _showStackTrace = false;
    float _textHeightSum = 0;
    Vector2 _preContentSize;
    bool _tagMode = false;
    int _curTextCount = 0;
    int _clickCount = 0;
    // Bits of the levels shown (SetLevelShown); all by default.
    int _levelMask = 0xF;
    bool _collapse = false;

    // Parts of the remote error-log browse page, found below this object at creation.
    Handle<Text> _solveTxt;
    Handle<Text> _delModeBtnTxt;
    Handle<Text> _httpPageTxt;
    Handle<HttpLogPanel> _httpLogPanel;
    bool _httpLogPanelMade = false;  // the page was made from its template once

    // The persistent data folder followed by "/".
    static std::string _pathURL;
    static bool _initStatus;

    void Awake() override;
    void Start() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    struct Located {
        int page = -1;
        size_t index = 0;
    };
    void BreakPage();
    void DropOldestPage();
    void KeepWithinMemory(size_t incoming);
    size_t RecordBytes(const LoggerTextObj& lto) const;
    static int LevelOf(int tag);
    bool Shows(const LoggerTextObj& lto) const;
    bool PlainLiveText() const;
    std::string FormatPageText(const Page& page, size_t from, size_t to) const;
    const Page* PageOfListInUse(int index) const;
    int PageCountOfListInUse() const;
    void StopRendering();
    void StartRendering();
    void RenderCurrentPage() { StartRendering(); }
    void ClearExtraLabels();
    void ScrollToMatch();
    void SetStatus(const std::string& text);
    void RefreshSearch(bool select);
    void SelectMatch(int index);
    void UpdateSearchCount();
    void UpdateLevelTexts();
    Located Locate(uint64_t seq) const;
    void ConsoleAwake();
    void ConsoleDestroy();
    void ConsoleLateUpdate();
    static void ReflectConsole(TypeBuilder<Logger>& t);
    void ShowLivePage();
    void FitLivePage(Text& label);
    std::string FormatLine(const LoggerTextObj& lto) const;
    int CustomTagPosition(const std::string& tagName);
    HttpRequest::Fields ReportForm(const std::string& log) const;
    HttpRequest::Fields FitToLimit(HttpRequest::Fields form) const;
    void PostReport(HttpRequest::Fields form);
    void StopListening();

    std::deque<Page> _msgListRoot = std::deque<Page>(1);
    std::string _curPageTxtCache;
    std::optional<std::string> _preErrorStr;
    int _repetitions = 0;
    int _listenerId = 0;
    std::shared_ptr<HttpLogQueue> _reportQueue;
    // The live page's text waits to be fitted until its label is shown.
    bool _fitPending = false;
    // The live page is shown filtered and waits to be built once at the end of the frame.
    bool _liveDirty = false;
    int _shortcutId = 0;
    bool _levelsDirty = false;
    bool _searchDirty = false;
    bool _renderFinished = false;
    std::array<int, 4> _levelCounts{};

    // Beside each message page, its search copy and counts (LogSearch.h).
    std::deque<LogSearchPage> _searchPages = std::deque<LogSearchPage>(1);
    uint64_t _nextSeq = 1;
    size_t _logBytes = 0;
    std::vector<Page> _tagModeTextList;
    std::vector<Handle<Text>> _tempAddTextList;
    std::vector<Handle<FileItem>> _allFileViewItemList;
    RoutineId _renderRoutine = 0;
    std::string _searchQuery;
    std::string _foldedQuery;
    std::deque<uint64_t> _searchMatches;
    int _searchCurrent = -1;
};

}  // namespace cs
