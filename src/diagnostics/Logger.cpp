#include "diagnostics/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "core/GodGame.h"
#include "diagnostics/ErrorLogLimit.h"
#include "diagnostics/LogFiles.h"
#include "engine/Application.h"
#include "engine/Device.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ScriptPaths.h"
#include "engine/Singleton.h"
#include "session/DataCenter.h"

namespace cs {

std::string Logger::_pathURL;
bool Logger::_initStatus = false;

namespace {
SingletonSlot<Logger> gIns;

constexpr float kPageLabelHeight = 1200;
// What a shared count and its allocation take beside a record made with make_shared.
constexpr size_t kSharedCountBytes = 32;
constexpr int64_t kMinLogBytes = int64_t{1} << 20;
constexpr const char* kTruncatedNotice =
    "\r\n<color=#ffff66ff>...日志消息长度超过2000，日志被截断...</color>";
constexpr const char* kStackCutNotice = "\r\n...(stack trace cut at {} characters)...";

// Lengths count characters (UTF-8 code points), not bytes, so a cut never
// splits a character.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t CharCount(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuation(c); }));
}

// Byte length of the first `chars` characters.
size_t PrefixBytes(std::string_view text, size_t chars) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsContinuation(text[i])) continue;
        if (seen++ == chars) return i;
    }
    return text.size();
}

struct TagColour {
    LoggerTag tag;
    const char* colour;
};

TagColour Classify(LogType type) {
    switch (type) {
        case LogType::Error:
            return {LoggerTag::Error, "ff6666ff"};
        case LogType::Assert:
            return {LoggerTag::Log, ""};
        case LogType::Warning:
            return {LoggerTag::Warning, "ffff66ff"};
        case LogType::Log:
            return {LoggerTag::Log, "ffffffff"};
        case LogType::Exception:
            return {LoggerTag::Exception, "ff0000ff"};
    }
    return {LoggerTag::Log, "ffffffff"};
}

// The colour a built-in tag forces on tagged messages; nullptr for other tags.
const char* BuiltInColour(LoggerTag tag) {
    switch (tag) {
        case LoggerTag::Log:
            return Classify(LogType::Log).colour;
        case LoggerTag::Warning:
            return Classify(LogType::Warning).colour;
        case LoggerTag::Error:
            return Classify(LogType::Error).colour;
        case LoggerTag::Exception:
            return Classify(LogType::Exception).colour;
        default:
            return nullptr;
    }
}

void SetHeight(Transform& t, float height) {
    Vector2 size = t.GetSizeDelta();
    size.y = height;
    t.SetSizeDelta(size);
}

template <class T>
Handle<T> FindBelow(const SceneObject& root, std::string_view path) {
    SceneObject* found = root.Find(path);
    return Handle<T>(found ? found->GetComponent<T>() : nullptr);
}
}  // namespace

Logger::~Logger() {
    StopListening();
    ConsoleDestroy();
}

size_t Logger::RecordBytes(const LoggerTextObj& lto) const {
    // The record with its shared count, its three texts, the search copy with its end mark
    // and end offset, and its place in the page.
    return sizeof(LoggerTextObj) + kSharedCountBytes + lto.message.size() + lto.stackTrace.size() +
           lto.colorStr.size() + lto.message.size() + 1 + sizeof(uint32_t) +
           sizeof(std::shared_ptr<LoggerTextObj>);
}

// The cap holds before a message is stored: the oldest pages go while the message would not fit;
// when the page being filled alone would not, it is closed and goes too, so the cap is never passed
// (it is at least 1 MiB, and a record is at most MessageLenLimit and StackTraceLenLimit characters).
void Logger::KeepWithinMemory(size_t incoming) {
    const size_t cap = static_cast<size_t>(std::max<int64_t>(_maxLogBytes, kMinLogBytes));
    while (_logBytes + incoming > cap && _msgListRoot.size() > 1) DropOldestPage();
    if (_logBytes + incoming <= cap || CurMsgList().empty()) return;
    BreakPage();
    while (_msgListRoot.size() > 1) DropOldestPage();
}

void Logger::DropOldestPage() {
    if (_msgListRoot.size() < 2) return;
    const uint64_t firstKept = _searchPages[1].ends.empty() ? _nextSeq : _searchPages[1].firstSeq;
    const LogSearchPage& dropped = _searchPages.front();
    _logBytes -= std::min(_logBytes, dropped.bytes);
    for (size_t level = 0; level < _levelCounts.size(); ++level) _levelCounts[level] -= dropped.levels[level];
    _levelsDirty = true;
    _msgListRoot.pop_front();
    _searchPages.pop_front();
    if (!_tagMode) {
        _curPageIndex = std::max(_curPageIndex - 1, 0);
    } else {
        // The tag pages let the dropped messages go too (they hold the oldest at their front).
        while (!_tagModeTextList.empty()) {
            Page& first = _tagModeTextList.front();
            const auto kept = std::find_if(first.begin(), first.end(),
                                           [firstKept](const auto& m) { return m->seq >= firstKept; });
            first.erase(first.begin(), kept);
            if (!first.empty() || _tagModeTextList.size() == 1) break;
            _tagModeTextList.erase(_tagModeTextList.begin());
            _curPageIndex = std::max(_curPageIndex - 1, 0);
        }
    }
    while (!_searchMatches.empty() && _searchMatches.front() < firstKept) {
        _searchMatches.pop_front();
        if (_searchCurrent >= 0) --_searchCurrent;
        _searchDirty = true;
    }
}

Logger* Logger::Ins() {
    return gIns.Get();
}

void Logger::Awake() {
    if (!gIns.Claim(this)) return;
    _initStatus = true;
    _pathURL = Application::PersistentDataPath() + "/";
    const SceneObject& self = GetSceneObject();
    // The browse page is the package's template, made under the console panel now.
    HttpLogPage();
    _solveTxt = FindBelow<Text>(self, "ConsolePanel/HttpLogPanel/FeildGroup/Solve");
    _delModeBtnTxt = FindBelow<Text>(self, "ConsolePanel/HttpLogPanel/BottomFunc/DelModeBtn/Text");
    _httpPageTxt = FindBelow<Text>(self, "ConsolePanel/HttpLogPanel/BottomFunc/PageTxt");
    if (Transform* content = _content.Get()) _preContentSize = content->GetSizeDelta();
    ConsoleAwake();
    // Reports a previous run could not post are sent from now on.
    _reportQueue = HttpLogQueue::Shared();
    UpdatePageTxt();
    // A handle, not `this`: the log event may still hold a copy of the
    // listener while the logger goes.
    _listenerId = Log::AddListener(
        [self = Handle<Logger>(this)](const std::string& message, const std::string& stack, LogType type) {
            if (Logger* logger = self.Get()) logger->OnHandleLog(message, stack, type);
        });
}

void Logger::OnDestroy() {
    StopListening();
    ConsoleDestroy();
    gIns.Release(this);
}

void Logger::StopListening() {
    if (_listenerId) Log::RemoveListener(_listenerId);
    _listenerId = 0;
}

void Logger::OnHandleLog(const std::string& logString, const std::string& stackTrace, LogType type) {
    const auto now = std::chrono::system_clock::now();
    const TagColour kind = Classify(type);
    if (type == LogType::Exception) {
        // The same text is reported at most four times in a row; another text starts the count again.
        const bool differs = !_preErrorStr || *_preErrorStr != logString;
        if (differs || _repetitions <= 2) {
            _repetitions = differs ? 0 : _repetitions + 1;
            _preErrorStr = logString;
            if (_useBugHttpServer) SendHttpErrLog(logString + "\r\n" + stackTrace);
        }
    }
    OnHandleLogFunc(
        std::make_shared<LoggerTextObj>(now, logString, stackTrace, kind.colour, static_cast<int>(kind.tag)));
}

void Logger::OnHandleLogFunc(std::shared_ptr<LoggerTextObj> lto) {
    if (!lto) return;
    // A record kept already (a script may hand one in again) is stored as a record of its own.
    if (lto->seq != 0)
        lto = std::make_shared<LoggerTextObj>(lto->time, lto->message, lto->stackTrace, lto->colorStr,
                                              lto->tag);
    const size_t limit = static_cast<size_t>(std::max(MessageLenLimit, 0));
    if (CharCount(lto->message) > limit) {
        lto->message.resize(PrefixBytes(lto->message, limit));
        lto->message += kTruncatedNotice;
    }
    const size_t stackLimit = static_cast<size_t>(std::max(StackTraceLenLimit, 0));
    if (CharCount(lto->stackTrace) > stackLimit) {
        lto->stackTrace.resize(PrefixBytes(lto->stackTrace, stackLimit));
        lto->stackTrace += fmt::format(kStackCutNotice, stackLimit);
    }
    const bool full = _showStackTrace ? static_cast<int>(CurMsgList().size()) >= CurPageMsgListLimit
                                      : CharCount(_curPageTxtCache) > limit;
    if (full) BreakPage();
    const size_t bytes = RecordBytes(*lto);
    KeepWithinMemory(bytes);

    lto->seq = _nextSeq++;
    _curPageTxtCache += FormatLine(*lto);
    LogSearchPage& search = _searchPages.back();
    if (search.ends.empty()) search.firstSeq = lto->seq;
    const size_t foldedFrom = search.folded.size();
    search.Add(lto->message);
    search.bytes += bytes;
    _logBytes += bytes;
    const int level = LevelOf(lto->tag);
    ++search.levels[static_cast<size_t>(level)];
    ++_levelCounts[static_cast<size_t>(level)];
    _levelsDirty = true;
    if (!_foldedQuery.empty() && Shows(*lto) &&
        std::string_view(search.folded).substr(foldedFrom).find(_foldedQuery) != std::string_view::npos) {
        _searchMatches.push_back(lto->seq);
        _searchDirty = true;
    }
    _msgListRoot.back().push_back(std::move(lto));
    if (!_tagMode && _curPageIndex == static_cast<int>(_msgListRoot.size()) - 1 && _curTag == 0) {
        if (PlainLiveText())
            ShowLivePage();
        else
            _liveDirty = true;
    }
}

void Logger::BreakPage() {
    // In tag mode the index counts tag pages, which a new message page does not move.
    const bool onLastPage = !_tagMode && _curPageIndex == static_cast<int>(_msgListRoot.size()) - 1;
    _msgListRoot.emplace_back();
    _searchPages.emplace_back();
    // Dropping the oldest page takes the index back by one: a console on the last page stays on
    // the new last page, one on an older page keeps showing the same page.
    if (onLastPage) ++_curPageIndex;
    // The page just opened is never the one dropped, whatever `_maxPage` says.
    if (static_cast<int>(_msgListRoot.size()) > std::max(_maxPage, 1)) DropOldestPage();
    if (onLastPage && _curTag == 0)
        if (Text* label = _debugText.Get()) SetHeight(label->GetTransform(), kPageLabelHeight);
    _curPageTxtCache.clear();
    UpdatePageTxt();
}

std::string Logger::FormatLine(const LoggerTextObj& lto) const {
    std::string line = fmt::format("<color=#{}>{}:  {}", lto.colorStr, lto.TimeText(), lto.message);
    if (_showStackTrace) line += "\r\n" + lto.stackTrace;
    line += "</color>\r\n";
    return line;
}

// The live view of the page being filled: the main label takes the page
// text and grows to fit it, and the content follows the label's height.
// Fitting measures the text with the font, so it waits while the label is
// hidden (the console closed) until LateUpdate finds it shown; the label only
// ever grows within a page, so the late fit gives the same sizes.
void Logger::ShowLivePage() {
    Text* label = _debugText.Get();
    if (!label) return;
    // The live page is one label: a rendering of it in chunks gives way.
    if (_renderRoutine || _curTextCount > 1) {
        StopRendering();
        ClearExtraLabels();
        _curTextCount = 1;
    }
    label->SetText(_curPageTxtCache);
    _fitPending = !label->IsActiveAndEnabled();
    if (!_fitPending) FitLivePage(*label);
}

void Logger::LateUpdate() {
    ConsoleLateUpdate();
    if (!_fitPending) return;
    Text* label = _debugText.Get();
    if (!label || _tagMode || _curPageIndex != static_cast<int>(_msgListRoot.size()) - 1 || _curTag != 0) {
        _fitPending = false;  // the live page is no longer what the label shows
    } else if (label->IsActiveAndEnabled()) {
        _fitPending = false;
        FitLivePage(*label);
    }
}

void Logger::FitLivePage(Text& label) {
    Transform& t = label.GetTransform();
    const float preferred = label.GetPreferredHeight();
    if (preferred > t.GetSizeDelta().y) SetHeight(t, preferred);
    _textHeightSum = t.GetSizeDelta().y;
    ResetContentHeight();
}

// The browse page under the console panel; made from the package's "HttpLogPanel" template, hidden,
// the first time it is asked for when the console panel has none.
HttpLogPanel* Logger::HttpLogPage() {
    if (!_httpLogPanel) _httpLogPanel = FindBelow<HttpLogPanel>(GetSceneObject(), "ConsolePanel/HttpLogPanel");
    SceneObject* consolePanel = GetSceneObject().Find("ConsolePanel");
    if (!_httpLogPanel && !_httpLogPanelMade && consolePanel) {
        _httpLogPanelMade = true;
        if (SceneObject* made = GodGame::CreatePanel("HttpLogPanel", consolePanel)) {
            made->SetActive(false);
            _httpLogPanel = made->GetComponent<HttpLogPanel>();
        }
    }
    return _httpLogPanel.Get();
}

void Logger::OpenHttpBugLogPanel() {
    // The browse page takes the file list's place.
    if (SceneObject* files = _filesViewPanel.Get()) files->SetActive(false);
    if (HttpLogPanel* page = HttpLogPage()) page->OpenHttpBugLogPanel();
}
void Logger::HttpBugPageUpClick() {
    if (HttpLogPanel* page = HttpLogPage()) page->HttpBugPageUpClick();
}
void Logger::HttpBugPageDownClick() {
    if (HttpLogPanel* page = HttpLogPage()) page->HttpBugPageDownClick();
}
void Logger::HttpBugReload() {
    if (HttpLogPanel* page = HttpLogPage()) page->HttpBugReload();
}
void Logger::HttpViewDataReload() {
    if (HttpLogPanel* page = HttpLogPage()) page->HttpViewDataReload();
}
void Logger::HttpBugDelMode() {
    if (HttpLogPanel* page = HttpLogPage()) page->HttpBugDelMode();
}
void Logger::HoldHttpErrLog(int pageIndex) {
    if (HttpLogPanel* page = HttpLogPage()) page->HoldHttpErrLog(pageIndex);
}
void Logger::SetHttpBugSolve(const std::string& id, bool value) {
    if (HttpLogPanel* page = HttpLogPage()) page->SetHttpBugSolve(id, value);
}
void Logger::DelHttpBugLog(const std::string& mode, const std::string& id, const std::string& log) {
    if (HttpLogPanel* page = HttpLogPage()) page->DelHttpBugLog(mode, id, log);
}

void Logger::UpdatePageTxt() {
    if (Text* counter = _pageText.Get())
        counter->SetText(fmt::format("{}/{}", _curPageIndex + 1, PageCountOfListInUse()));
}

void Logger::ResetContentHeight() {
    Transform* content = _content.Get();
    if (!content) return;
    SetHeight(*content, _textHeightSum);
    Vector2 position = content->GetAnchoredPosition();
    position.y = std::max(_textHeightSum - _preContentSize.y, 0.0f);
    content->SetAnchoredPosition(position);
}

void Logger::LogTag(const std::string& msg, LoggerTag tag, const std::string& tagName,
                    const std::string& colorStr) {
    Logger* logger = Ins();
    if (!logger) return;
    const auto now = std::chrono::system_clock::now();
    if (const char* colour = BuiltInColour(tag)) {
        logger->OnHandleLogFunc(std::make_shared<LoggerTextObj>(now, msg, "", colour, static_cast<int>(tag)));
        return;
    }
    const int position = logger->CustomTagPosition(tagName);
    // Without a tag drop-down there are no positions to give; the message keeps the caller's tag.
    logger->OnHandleLogFunc(std::make_shared<LoggerTextObj>(
        now, msg, "", colorStr, position >= 0 ? position : static_cast<int>(tag)));
}

// The drop-down position of a custom tag name, appended on first use; -1
// without a drop-down.
int Logger::CustomTagPosition(const std::string& tagName) {
    Dropdown* dropdown = _tagDD.Get();
    if (!dropdown) return -1;
    const auto& options = dropdown->GetOptions();
    const auto it = std::find(options.begin(), options.end(), tagName);
    if (it != options.end()) return static_cast<int>(it - options.begin());
    dropdown->AddOptions({tagName});
    return static_cast<int>(dropdown->GetOptions().size()) - 1;
}

bool Logger::SaveFile(const std::string& fileName, const std::string& content) {
    if (!LogFiles::IsPlainName(fileName)) {
        Log::Warning(fmt::format("SaveFile: not a file name: {}", fileName));
        return false;
    }
    const std::string error = LogFiles::CreateNew(_pathURL + fileName, content);
    if (!error.empty()) Log::Warning(fmt::format("SaveFile: {}", error));
    return error.empty();
}

std::vector<std::string> Logger::GetFiles(const std::string& directory, const std::string& pattern) {
    return LogFiles::List(directory, pattern);
}

bool Logger::ReadFile(const std::string& path) {
    const auto lines = LogFiles::ReadLines(path);
    if (!lines) return false;
    Text* area = _errorMsgArea.Get();
    if (!area) return true;
    std::string text = area->GetText();
    for (const std::string& line : *lines) text += line + "\r\n";
    area->SetText(std::move(text));
    return true;
}

// Deletes the "*.log" files and empties the file view; refreshing the
// console's file list is the console's own step.
void Logger::DeleteAllErroLog() {
    const std::string folder = Application::PersistentDataPath();
    for (const std::string& name : LogFiles::List(folder, "*.log")) {
        std::error_code ec;
        std::filesystem::remove(folder + "/" + name, ec);
    }
    if (Text* area = _errorMsgArea.Get()) area->SetText("");
}

namespace {

constexpr std::string_view kReportCutMarker = "\r\n...(cut to fit the log service's limit)...";

// Bytes `text` takes in a form body: curl escapes every byte but the
// unreserved ones (letters, digits, "-._~") as "%XX".
size_t EncodedSize(std::string_view text) {
    size_t size = 0;
    for (const char c : text) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        size += unreserved ? 1 : 3;
    }
    return size;
}

// Names, values, "=" and "&" of the whole form body.
size_t EncodedFormSize(const HttpRequest::Fields& form) {
    size_t size = form.empty() ? 0 : form.size() - 1;
    for (const auto& [name, value] : form) size += EncodedSize(name) + 1 + EncodedSize(value);
    return size;
}

// The longest start of `text` that takes at most `budget` bytes encoded and
// ends on a character boundary.
std::string_view EncodedPrefix(std::string_view text, size_t budget) {
    size_t used = 0;
    size_t end = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsContinuation(text[i])) end = i;
        used += EncodedSize(text.substr(i, 1));
        if (used > budget) return text.substr(0, end);
    }
    return text;
}

// A report text that takes at most `budget` bytes encoded. A report is the
// message, "\r\n" and the stack trace; when it is too long both keep their
// start: a part that fits in half of the room stays whole and the other
// takes the rest, otherwise each gets half; every cut part ends with the
// marker.
std::string FitReport(std::string_view report, size_t budget) {
    if (EncodedSize(report) <= budget) return std::string(report);
    const size_t split = report.find("\r\n");
    const std::string_view message = report.substr(0, split);
    const std::string_view stack = split == std::string_view::npos ? "" : report.substr(split + 2);
    const size_t marker = EncodedSize(kReportCutMarker);
    const size_t fixed = stack.empty() ? marker : 2 * marker + EncodedSize("\r\n");
    if (budget < fixed) return std::string(EncodedPrefix(report, budget));
    const size_t room = budget - fixed;
    if (stack.empty()) return std::string(EncodedPrefix(message, room)) + std::string(kReportCutMarker);

    const size_t messageSize = EncodedSize(message);
    const size_t stackSize = EncodedSize(stack);
    const size_t half = room / 2;
    const size_t messageRoom = messageSize <= half ? messageSize
                               : stackSize <= half ? room - stackSize
                                                   : half;
    auto part = [](std::string_view text, size_t size, size_t partRoom) {
        return size <= partRoom ? std::string(text)
                                : std::string(EncodedPrefix(text, partRoom)) + std::string(kReportCutMarker);
    };
    return part(message, messageSize, messageRoom) + "\r\n" + part(stack, stackSize, room - messageRoom);
}

}  // namespace

void Logger::SendHttpErrLog(const std::string& log) {
    Log::Warning("SendHttpErrLog: " + log);
    PostReport(FitToLimit(ReportForm(log)));
}

void Logger::AppSendHttpErrLog(const std::string& log) {
    SendHttpErrLog(log);
}

HttpRequest::Fields Logger::ReportForm(const std::string& log) const {
    const auto& session = DataCenter::GetIns();
    const auto& player = DataCenter::PlayerData();
    const bool loggedIn = player->PlayerID != 0;
    return {
        {"game_id", std::to_string(_gameID)},
        {"game_name", _gameName},
        {"player_id", loggedIn ? std::to_string(player->PlayerID) : "0"},
        {"player_name", loggedIn ? player->NikeName : "未登录"},
        {"error_log", log},
        {"game_model", Device::DeviceName()},
        {"system_version", Device::OperatingSystem()},
        {"game_version", session->Version},
    };
}

// The service refuses a body over its limit: the report text is cut so that
// the whole form fits, keeping the start of the message and of the stack.
HttpRequest::Fields Logger::FitToLimit(HttpRequest::Fields form) const {
    return FitReportForm(std::move(form), _httpLogMaxBytes);
}

HttpRequest::Fields Logger::FitReportForm(HttpRequest::Fields form, int maxBytes) {
    if (maxBytes <= 0) return form;
    const auto log =
        std::find_if(form.begin(), form.end(), [](const auto& f) { return f.first == "error_log"; });
    if (log == form.end()) return form;
    const size_t limit = static_cast<size_t>(maxBytes);
    const size_t others = EncodedFormSize(form) - EncodedSize(log->second);
    log->second = FitReport(log->second, limit > others ? limit - others : 0);
    return form;
}

// No time-out; a transfer error is written. A report the service could not
// take (away, overloaded) waits in the report queue and is posted again.
void Logger::PostReport(HttpRequest::Fields form) {
    std::string base = _httpLogURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (!_reportQueue) _reportQueue = HttpLogQueue::Shared();
    _reportQueue->Send(base + "/log/api-submit", std::move(form), "error is :");
}

CS_REFLECT(Logger, "Logger", "Captures the log into pages for the in-app console, reports exceptions to the remote error log, and handles the \"*.log\" files") {
    t.Base<Component>();
    t.Field("MessageLenLimit", &Logger::MessageLenLimit).Doc("Longest message kept, in characters; longer ones are cut with a notice");
    t.Field("CurPageMsgListLimit", &Logger::CurPageMsgListLimit).Doc("Messages per page");
    t.Field("_maxPage", &Logger::_maxPage).Doc("Most pages kept; the oldest go first");
    t.Field("_useBugHttpServer", &Logger::_useBugHttpServer).Doc("Whether exceptions are posted to the remote error log");
    t.Field("_gameID", &Logger::_gameID).Doc("The game id sent with reports");
    t.Field("_gameName", &Logger::_gameName).Doc("The game name sent with reports");
    t.Field("_httpLogURL", &Logger::_httpLogURL).Doc("Base address of the log service, without a path");
    t.Field("_httpLogMaxBytes", &Logger::_httpLogMaxBytes).Doc("Largest report the log service takes, in bytes; longer ones are cut (0 or less: never)");
    t.Field("_debugText", &Logger::_debugText).Doc("The first page label");
    t.Field("_content", &Logger::_content).Doc("The scrolled content that holds the page labels");
    t.Field("_pageText", &Logger::_pageText).Doc("The page counter label (\"n/count\")");
    t.Field("_tagDD", &Logger::_tagDD).Doc("The tag list");
    t.Field("_errorMsgArea", &Logger::_errorMsgArea).Doc("The label that shows a log file");
    t.Field("_maxLogBytes", &Logger::_maxLogBytes).Doc("Most memory the kept messages may take, in bytes (at least 1 MiB)");
    t.Field("StackTraceLenLimit", &Logger::StackTraceLenLimit).Doc("Longest stack trace kept, in characters; longer ones are cut with a notice");
    t.Field("_consoleKey", &Logger::_consoleKey).Doc("Whether the back-quote key opens and closes the console (desktop only)");
    t.Field("_panelRoot", &Logger::_panelRoot).Doc("The console panel");
    t.Field("_pageIF", &Logger::_pageIF).Doc("The page number field");
    t.Field("_tagDDCG", &Logger::_tagDDCG).Doc("The group that fades the tag list");
    t.Field("_tagDDBtnText", &Logger::_tagDDBtnText).Doc("The label of the button that slides the tag list");
    t.Field("_filesViewPanel", &Logger::_filesViewPanel).Doc("The panel of log files");
    t.Field("_filesViewContent", &Logger::_filesViewContent).Doc("The list of log files");
    t.Field("_filesViewItemPrefab", &Logger::_filesViewItemPrefab).Doc("The template of a log file entry");
    t.Field("_statusText", &Logger::_statusText).Doc("The console's status line");
    t.Field("_searchCountText", &Logger::_searchCountText).Doc("The search's match counter");
    t.Field("_levelTexts", &Logger::_levelTexts).Doc("The labels of the four level toggles (name and count)");

    // Runtime state: properties, so scene files and object copies do not carry it.
    auto rw = [&](const char* name, auto member, const char* doc) {
        t.Property(
            name, [member](const Logger& l) { return l.*member; },
            [member](Logger& l, std::remove_cvref_t<decltype(std::declval<Logger>().*member)> v) {
                l.*member = std::move(v);
            })
            .Doc(doc);
    };
    rw("_curPageIndex", &Logger::_curPageIndex, "The page shown, 0-based");
    rw("_curTag", &Logger::_curTag, "The tag chosen in the tag list");
    rw("_showStackTrace", &Logger::_showStackTrace, "Whether the pages show stack traces");
    rw("_textHeightSum", &Logger::_textHeightSum, "Height of the text shown, to which the content is sized");
    t.Property("_preContentSize", [](const Logger& l) { return l._preContentSize; }).Doc("The content's size before the text grew");
    t.Property("_solveTxt", [](const Logger& l) { return l._solveTxt; }).Doc("The error-log page's solved/delete column heading");
    t.Property("_delModeBtnTxt", [](const Logger& l) { return l._delModeBtnTxt; }).Doc("The error-log page's delete mode button label");
    t.Property("_httpPageTxt", [](const Logger& l) { return l._httpPageTxt; }).Doc("The error-log page's page number label");
    t.Property("_httpLogPanel", [](const Logger& l) { return l._httpLogPanel; }).Doc("The remote error log's browse page (nil until found)");
    t.Property("_msgListRoot", [](const Logger& l) {
        return std::vector<Page>(l.MsgListRoot().begin(), l.MsgListRoot().end());
    }).Doc("Every kept page of messages, oldest first; the last is being filled");
    t.Property("_curMsgList", [](const Logger& l) { return l.CurMsgList(); }).Doc("The page being filled");
    t.Property("_curPageTxtCache", [](const Logger& l) { return l.CurPageTxtCache(); }).Doc("The page being filled as text");
    t.Property("_preErrorStr",
               [](const Logger& l) { return l.PreErrorStr() ? Value(*l.PreErrorStr()) : Value(); }).Doc("The last error message (nil when none), to count repetitions");
    t.Property("_repetitions", [](const Logger& l) { return l.Repetitions(); }).Doc("How many times the last error repeated");

    t.StaticProperty("Ins", [] { return Ins(); }).Doc("The process's logger (nil when none)");
    t.StaticField("_pathURL", &Logger::_pathURL).Doc("The persistent data folder followed by \"/\"");
    t.StaticField("_initStatus", &Logger::_initStatus).Doc("Whether the logger has started");
    t.StaticMethod("LogTag", &Logger::LogTag).Doc("Stores a message under a custom tag, without the engine log; nothing without a logger", {"msg", "tag", "tagName", "colorStr"});

    t.Method("OnHandleLog", &Logger::OnHandleLog).Doc("Captures one log message as the engine log does", {"logString", "stackTrace", "type"});
    t.Method("OnHandleLogFunc", &Logger::OnHandleLogFunc).Doc("Captures one ready-made log record", {"lto"});
    // The file operations reach the data folder (and read the package folder)
    // only: the file a call names is resolved first (ScriptPaths). The
    // deletion of "*.log" removes entries of the data folder, never what a
    // link among them points to.
    t.Method("SaveFile", [](Logger& l, std::string fileName, std::string content) {
        ScriptPaths::ResolveForWrite(_pathURL + fileName);
        return l.SaveFile(fileName, content);
    }).Doc("Writes a new file in the data folder; false, writing nothing, for a name that is no plain file name or exists", {"fileName", "content"});
    t.Method("GetFiles", [](Logger&, std::string directory, std::string pattern) {
        return GetFiles(ScriptPaths::ResolveForRead(directory), pattern);
    }).Doc("Names of the files in a folder that match a pattern such as \"*.log\"", {"directory", "pattern"});
    t.Method("ReadFile",
             [](Logger& l, std::string path) { return l.ReadFile(ScriptPaths::ResolveForRead(path)); }).Doc("Appends the lines of a file to the file view; false when it cannot be read", {"path"});
    t.Method("DeleteAllErroLog", &Logger::DeleteAllErroLog).Doc("Deletes every \"*.log\" file of the data folder and clears the file view");
    t.Method("SendHttpErrLog", &Logger::SendHttpErrLog).Doc("Posts a report of the text to the remote error log", {"log"});
    t.Method("AppSendHttpErrLog", &Logger::AppSendHttpErrLog).Doc("The same as SendHttpErrLog", {"log"});
    t.Method("OpenHttpBugLogPanel", &Logger::OpenHttpBugLogPanel).Doc("Shows the remote error log's browse page");
    t.Method("HttpBugPageUpClick", &Logger::HttpBugPageUpClick).Doc("Error-log page: the previous page");
    t.Method("HttpBugPageDownClick", &Logger::HttpBugPageDownClick).Doc("Error-log page: the next page");
    t.Method("HttpBugReload", &Logger::HttpBugReload).Doc("Error-log page: fetches the page again, entries other than \"dev\"");
    t.Method("HttpViewDataReload", &Logger::HttpViewDataReload).Doc("Error-log page: fetches the page again, \"dev\" entries");
    t.Method("HttpBugDelMode", &Logger::HttpBugDelMode).Doc("Error-log page: switches delete mode on or off");
    t.Method("HoldHttpErrLog", &Logger::HoldHttpErrLog).Doc("Error-log page: fetches a page (1-based) and fills the list", {"pageIndex"});
    t.Method("SetHttpBugSolve", &Logger::SetHttpBugSolve).Doc("Error-log page: marks an entry solved or not", {"id", "value"});
    t.Method("DelHttpBugLog", &Logger::DelHttpBugLog).Doc("Error-log page: deletes an entry", {"mode", "id", "log"});
    t.Method("UpdatePageTxt", &Logger::UpdatePageTxt).Doc("Shows the page counter \"n/count\"");
    t.Method("ResetContentHeight", &Logger::ResetContentHeight).Doc("Sizes the content to the text and scrolls to the bottom");
    ReflectConsole(t);
}

}  // namespace cs
