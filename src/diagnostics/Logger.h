#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/ErrorLogLimit.h"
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
#include "engine/ui/Dropdown.h"
#include "engine/ui/Text.h"

namespace cs {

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

    // Console parts (scene fields); each may be missing.
    Handle<Text> _debugText;
    Handle<Transform> _content;
    Handle<Text> _pageText;
    Handle<Dropdown> _tagDD;
    Handle<Text> _errorMsgArea;

    // Console view state.
    int _curPageIndex = 0;
    int _curTag = 0;
    bool _showStackTrace = false;
    float _textHeightSum = 0;
    Vector2 _preContentSize;

    // Parts of the remote error-log browse page, found below this object at creation.
    Handle<Text> _solveTxt;
    Handle<Text> _delModeBtnTxt;
    Handle<Text> _httpPageTxt;
    Handle<HttpLogPanel> _httpLogPanel;

    // The persistent data folder followed by "/".
    static std::string _pathURL;
    static bool _initStatus;

    void Awake() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    void BreakPage();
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
};

}  // namespace cs
