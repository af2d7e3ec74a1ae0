// The in-app console of the Logger: paging, tag mode, stack traces, page rendering over frames,
// the "*.log" file list, and the search, level filter and collapsing beyond them.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "diagnostics/FileItem.h"
#include "diagnostics/LogFiles.h"
#include "diagnostics/Logger.h"
#include "engine/Application.h"
#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/PointerInput.h"

namespace cs {

namespace {
constexpr float kCleanTextHeight = 1200;
// Messages per label while stack traces are shown; FormatMsgObjToString spreads a page over as
// many labels as this needs.
constexpr size_t kStackChunk = 5;
// Messages per label without stack traces. A page no longer than this fits into the first label
// alone.
constexpr size_t kPlainChunk = 2000;
// Messages per page of the tag list that FindTagAllLogClick builds.
constexpr size_t kTagPageSize = 35;
constexpr int kFileColumns = 10;
constexpr float kFileColumnWidth = 185;
constexpr float kFileRowHeight = 120;
constexpr float kFileContentExtra = 125;
// Most file entries and file lines the console shows (a folder or a file can be large).
constexpr size_t kMaxFileEntries = 500;
constexpr size_t kMaxFileLines = 300;
constexpr const char* kMatchMark = "▶";
constexpr const char* kMatchColour = "00e5ffff";
constexpr const char* kCountColour = "8fd3ffff";
constexpr const char* kLevelNames[] = {"Info", "Warning", "Error", "Exception"};

void SetHeight(Transform& t, float height) {
    Vector2 size = t.GetSizeDelta();
    size.y = height;
    t.SetSizeDelta(size);
}

bool IsDesktop() {
    const std::string platform = Device::PlatformName();
    return platform == "Linux" || platform == "macOS" || platform == "Windows";
}

// A whole number, spaces around allowed; out of range reads as the nearest end.
std::optional<int64_t> WholeNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // from_chars takes a leading minus but no plus, so the plus is removed by hand.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses text left over after the number, such as "12a". from_chars moves past all digits
    // even when the value is out of range, so this test can come before the range test.
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        return text.front() == '-' ? std::numeric_limits<int64_t>::min()
                                   : std::numeric_limits<int64_t>::max();
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// Compares everything a line shows except its time, so a message repeated at different times still
// collapses into one line.
bool SameMessage(const LoggerTextObj& a, const LoggerTextObj& b) {
    return a.tag == b.tag && a.message == b.message && a.stackTrace == b.stackTrace &&
           a.colorStr == b.colorStr;
}

// The message with every occurrence of the folded query coloured.
std::string Highlighted(const std::string& message, const std::string& foldedQuery) {
    // Positions found in the folded copy are used to cut the original message, so this relies on
    // folding keeping every byte position. The query must not be empty: the search would then find
    // the same place forever. FormatPageText checks that before calling.
    const std::string folded = FoldCase(message);
    std::string out;
    size_t from = 0;
    // Matches do not overlap, as the search resumes behind the last one: "aa" in "aaa" is coloured
    // once, at 0, and the next search starts at 2.
    for (size_t pos = folded.find(foldedQuery); pos != std::string::npos;
         pos = folded.find(foldedQuery, pos + foldedQuery.size())) {
        out.append(message, from, pos - from);
        out += fmt::format("<color=#{}>{}</color>", kMatchColour, message.substr(pos, foldedQuery.size()));
        from = pos + foldedQuery.size();
    }
    out.append(message, from);
    return out;
}
}  // namespace

void Logger::ConsoleAwake() {
    // The first entry is always the scene's own label; the ones that rendering adds come behind it
    // and are reused by later pages.
    _tempAddTextList = {_debugText};
    if (_consoleKey && IsDesktop())
        _shortcutId = PointerInput::Instance().AddShortcutListener(ShortcutKey::BackQuote,
                                                                   [self = Handle<Logger>(this)] {
                                                                       // The listener holds a handle and resolves it at
                                                                       // each key press, so a press that arrives after the
                                                                       // logger is gone does nothing.
                                                                       if (Logger* logger = self.Get())
                                                                           logger->ToggleConsole();
                                                                   });
}

void Logger::ConsoleDestroy() {
    if (_shortcutId) PointerInput::Instance().RemoveShortcutListener(_shortcutId);
    // Zero means no listener, which makes a second call harmless.
    _shortcutId = 0;
}

void Logger::Start() {
    // The prefab only serves as a template and stays hidden; ShowErrorLog activates each copy it
    // makes.
    if (SceneObject* prefab = _filesViewItemPrefab.Get()) prefab->SetActive(false);
    UpdatePageTxt();
    UpdateLevelTexts();
    UpdateSearchCount();
}

// Does the work that dirty flags have put off, so that many messages in one frame cost one update
// of the counts and one rebuild of the live page.
void Logger::ConsoleLateUpdate() {
    if (_levelsDirty) UpdateLevelTexts();
    if (_searchDirty) UpdateSearchCount();
    if (!_liveDirty) return;
    _liveDirty = false;
    Text* label = _debugText.Get();
    // The rebuild is only for the last message page without a tag filter. On any other view the
    // flag is dropped, since changing to another page renders that page anew.
    if (!label || _tagMode || _curTag != 0 || _curPageIndex != static_cast<int>(_msgListRoot.size()) - 1)
        return;
    // The whole live page goes into the first label here. A rendering in progress would overwrite
    // it, and labels left from a split page would repeat part of its text.
    if (_renderRoutine || _curTextCount > 1) {
        StopRendering();
        ClearExtraLabels();
        _curTextCount = 1;
    }
    label->SetText(FormatPageText(CurMsgList(), 0, CurMsgList().size()));
    // The text has changed but the heights have not been adapted yet; that waits until the label
    // is shown.
    _fitPending = true;
}

// ---- Levels, filters and the text of a page.

int Logger::LevelOf(int tag) {
    switch (tag) {
        case static_cast<int>(LoggerTag::Warning):
            return 1;
        case static_cast<int>(LoggerTag::Error):
            return 2;
        case static_cast<int>(LoggerTag::Exception):
            return 3;
        default:
            return 0;  // plain messages, assertions and custom tags
    }
}

// A message must pass both filters. With warnings hidden the mask is 0xD (binary 1101), so a
// warning's bit, 1 << 1, gives 0 and the message is left out. Tag 0 stands for no tag filter.
bool Logger::Shows(const LoggerTextObj& lto) const {
    return (_levelMask & (1 << LevelOf(lto.tag))) != 0 && (_curTag == 0 || lto.tag == _curTag);
}

// Whether the live page shows as the ready-formatted cache of the page being filled.
bool Logger::PlainLiveText() const {
    // The cache holds no filtering, collapsing or highlighting, so one of these being on means the
    // page must be built by FormatPageText.
    return _levelMask == 0xF && !_collapse && _foldedQuery.empty();
}

int Logger::LevelCount(int level) const {
    return level >= 0 && level < 4 ? _levelCounts[static_cast<size_t>(level)] : 0;
}

// Formats the messages from index `from` up to but not including `to`; `to` may lie beyond the end
// of the page. Messages that the filters hide leave no line, so the result can be empty for a page
// that has messages.
std::string Logger::FormatPageText(const Page& page, size_t from, size_t to) const {
    const uint64_t current = SearchMatchSeq();
    std::string text;
    for (size_t i = from; i < to && i < page.size(); ++i) {
        const LoggerTextObj& lto = *page[i];
        if (!Shows(lto)) continue;
        // Counts the identical messages that follow within this slice. A run that crosses into the
        // next label's slice therefore shows as two lines, each with its own count. Only the first
        // message needs the filter test, because the others have the same tag.
        size_t run = 1;
        if (_collapse)
            while (i + run < to && i + run < page.size() && SameMessage(*page[i + run], lto)) ++run;
        text += "<color=#" + lto.colorStr + ">";
        bool isCurrent = false;
        // The selected match may be inside a collapsed run without a line of its own, so the run's
        // line is marked if any of its messages is the match.
        for (size_t k = i; k < i + run && !isCurrent; ++k)
            isCurrent = page[k]->seq == current && current != 0;
        // ScrollToMatch finds the line to show by looking for this mark in the label's text.
        if (isCurrent) text += fmt::format("<color=#{}>{} </color>", kMatchColour, kMatchMark);
        text += lto.TimeText() + ":  ";
        text += _foldedQuery.empty() ? lto.message : Highlighted(lto.message, _foldedQuery);
        if (run > 1) text += fmt::format("  <color=#{}>×{}</color>", kCountColour, run);
        if (_showStackTrace) text += "\r\n" + lto.stackTrace;
        text += "</color>\r\n";
        // Skips the rest of the run. For three equal messages at 4, 5 and 6 this sets i to 6, and
        // the loop goes on at 7.
        i += run - 1;
    }
    return text;
}

// ---- The list in use and the page counter.

const Logger::Page* Logger::PageOfListInUse(int index) const {
    // The pointer leads into the list itself and is good only until that list changes; null for an
    // index outside it.
    if (index < 0) return nullptr;
    const auto i = static_cast<size_t>(index);
    if (_tagMode) return i < _tagModeTextList.size() ? &_tagModeTextList[i] : nullptr;
    return i < _msgListRoot.size() ? &_msgListRoot[i] : nullptr;
}

int Logger::PageCountOfListInUse() const {
    return static_cast<int>(_tagMode ? _tagModeTextList.size() : _msgListRoot.size());
}

void Logger::SetStatus(const std::string& text) {
    if (Text* status = _statusText.Get()) status->SetText(text);
}

void Logger::UpdateLevelTexts() {
    _levelsDirty = false;
    for (size_t i = 0; i < _levelTexts.size() && i < 4; ++i)
        if (Text* label = _levelTexts[i].Get())
            label->SetText(fmt::format("{} {}", kLevelNames[i], _levelCounts[i]));
}

// ---- Rendering.

void Logger::StopRendering() {
    if (_renderRoutine) StopRoutine(_renderRoutine);
    _renderRoutine = 0;
}

// Replaces the rendering in progress by one of the current page. The routine gets its own copy of
// the page, so messages added or pages dropped during its frames do not affect it; the copy shares
// the messages and keeps them alive. An index without a page renders as an empty page.
void Logger::StartRendering() {
    StopRendering();
    const Page* page = PageOfListInUse(_curPageIndex);
    _renderFinished = false;
    const RoutineId id = StartRoutine(FormatMsgObjToString(page ? *page : Page{}));
    // The routine can end inside StartRoutine, as an empty page has nothing to wait for. It has
    // then already cleared `_renderRoutine`, and storing the id would make IsRendering report a
    // rendering that is over.
    _renderRoutine = _renderFinished ? 0 : id;
}

void Logger::ClearExtraLabels() {
    // Starts at 1 because the first label is the scene's own and stays active.
    for (size_t i = 1; i < _tempAddTextList.size(); ++i) {
        Text* label = _tempAddTextList[i].Get();
        if (!label) continue;
        label->SetText("");
        label->GetSceneObject().SetActive(false);
        SetHeight(label->GetTransform(), 0);
    }
}

// Fills one label per chunk and stacks them downwards, waiting a frame between the steps. Objects
// may be destroyed during a wait, so labels are held as handles and resolved again after each one;
// a missing label ends the loop early, and the content is then sized to what was placed.
Routine Logger::FormatMsgObjToString(Page page) {
    _curTextCount = 0;
    _textHeightSum = 0;
    ClearExtraLabels();
    Text* first = _debugText.Get();
    const size_t chunk = _showStackTrace ? kStackChunk : kPlainChunk;
    // Rounds up: 20 messages with stack traces give (20 + 4) / 5 = 4 labels, without them (20 +
    // 1999) / 2000 = 1, and an empty page gives 0.
    const size_t chunks = (page.size() + chunk - 1) / chunk;
    if (chunks == 0 && first) {
        // The loop does not run for an empty page, so the text of the page shown before has to be
        // removed here.
        first->SetText("");
        SetHeight(first->GetTransform(), 0);
    }
    for (size_t k = 0; k < chunks && first; ++k) {
        Text* label = nullptr;
        // A label is cloned from the first one only when the list is too short. It joins the list
        // after the wait, once it is known to exist still, and later pages use it again.
        if (_tempAddTextList.size() < k + 1) {
            SceneObject* parent = first->GetSceneObject().GetParent();
            Handle<Text> made(
                Engine::Current().Instantiate(first->GetSceneObject(), parent).GetComponent<Text>());
            co_await NextFrame();
            label = made.Get();
            first = _debugText.Get();
            if (!label || !first) break;
            Transform& t = label->GetTransform();
            t.SetAnchoredPosition(first->GetTransform().GetAnchoredPosition());
            t.SetLocalScale(first->GetTransform().GetLocalScale());
            SetHeight(t, 0);
            _tempAddTextList.push_back(made);
        } else {
            label = _tempAddTextList[k].Get();
            if (!label) break;
        }
        label->SetText("");
        label->GetSceneObject().SetActive(true);
        label->SetText(FormatPageText(page, k * chunk, (k + 1) * chunk));
        const Handle<Text> kept(label);
        // The preferred height is read a frame after the text was set, not in the same step.
        co_await NextFrame();
        label = kept.Get();
        first = _debugText.Get();
        if (!label || !first) break;
        // The labels stack down from the first one's place.
        Transform& t = label->GetTransform();
        SetHeight(t, label->GetPreferredHeight());
        Vector2 position = first->GetTransform().GetAnchoredPosition();
        // Moves the label down by the heights of those above it. With heights of 300 and 200 the
        // first label stays in place, the second goes 300 lower, and the sum ends at 500.
        position.y -= _textHeightSum;
        t.SetAnchoredPosition(position);
        _textHeightSum += t.GetSizeDelta().y;
        ++_curTextCount;
    }
    ResetContentHeight();
    // Must follow ResetContentHeight, which scrolls to the bottom and would undo the move to the
    // match.
    ScrollToMatch();
    // Tells StartRendering that the routine has ended, in case it is still inside StartRoutine.
    _renderFinished = true;
    _renderRoutine = 0;
}

// Brings the line of the selected match into the upper part of the view.
void Logger::ScrollToMatch() {
    Transform* content = _content.Get();
    if (!content || SearchMatchSeq() == 0) return;
    // Height of the labels already passed, which turns a place inside a label into a distance from
    // the top of the content.
    float top = 0;
    for (const Handle<Text>& handle : _tempAddTextList) {
        const Text* label = handle.Get();
        if (!label || !label->GetSceneObject().IsActiveSelf()) continue;
        const size_t mark = label->GetVisibleText().find(kMatchMark);
        if (mark != std::string::npos) {
            for (const Text::PlacedLine& line : label->GetPlacedLines()) {
                // A line covers the characters from begin up to but not including end; an empty
                // line is treated as one character long.
                if (mark < line.begin || mark >= std::max(line.end, line.begin + 1)) continue;
                // The y axis points up, so the upper edge of a line is y + height. With 300 above
                // the label, y -60 and height 20, the line starts 300 + 40 = 340 below the top of
                // the content.
                const float lineTop = top - (line.rect.y + line.rect.height);
                const float view = _preContentSize.y;
                const float most = std::max(_textHeightSum - view, 0.0f);
                Vector2 position = content->GetAnchoredPosition();
                // Leaves a third of the view above the line, without scrolling past either end.
                // For a line at 340, a view of 600 and a text height of 2000 the position is 340 -
                // 200 = 140, with 1400 as the largest allowed.
                position.y = std::clamp(lineTop - view / 3, 0.0f, most);
                content->SetAnchoredPosition(position);
                return;
            }
        }
        // Labels without the mark only add their height; inactive ones were skipped and take no
        // space.
        top += label->GetTransform().GetSizeDelta().y;
    }
}

// ---- Console controls.

void Logger::OpenDebug() {
    if (SceneObject* panel = _panelRoot.Get()) panel->SetActive(true);
}

void Logger::ClosePanel() {
    if (SceneObject* panel = _panelRoot.Get()) panel->SetActive(false);
}

void Logger::ToggleConsole() {
    const SceneObject* panel = _panelRoot.Get();
    if (panel && panel->IsActiveSelf())
        ClosePanel();
    else
        OpenDebug();
}

void Logger::PageUp() {
    if (_curPageIndex <= 0) return;
    StopRendering();
    --_curPageIndex;
    UpdatePageTxt();
    StartRendering();
}

void Logger::PageDown() {
    if (_curPageIndex >= PageCountOfListInUse() - 1) return;
    StopRendering();
    ++_curPageIndex;
    UpdatePageTxt();
    StartRendering();
}

// Works as a switch: a visible field is hidden, a hidden one appears with the current page number,
// counted from 1.
void Logger::OpenPageIF() {
    InputField* field = _pageIF.Get();
    if (!field) return;
    SceneObject& object = field->GetSceneObject();
    if (object.IsActiveSelf()) {
        object.SetActive(false);
        return;
    }
    object.SetActive(true);
    field->SetText(std::to_string(_curPageIndex + 1));
}

void Logger::PageGoJump() {
    const InputField* field = _pageIF.Get();
    if (!field) return;
    const std::optional<int64_t> number = WholeNumber(field->GetText());
    if (!number) {
        SetStatus(fmt::format("Not a page number: \"{}\"", field->GetText()));
        return;
    }
    StopRendering();
    // An empty list gives 0 rather than -1, which keeps the clamp's range valid.
    const int64_t last = std::max(PageCountOfListInUse() - 1, 0);
    // The field counts from 1, the index from 0. With 12 pages, 7 gives index 6, 99 gives 11 and
    // -3 gives 0. Testing for 0 or less before subtracting avoids an overflow, since WholeNumber
    // can return the smallest 64-bit value.
    _curPageIndex = static_cast<int>(std::clamp<int64_t>(*number <= 0 ? 0 : *number - 1, 0, last));
    SetStatus("");
    StartRendering();
    UpdatePageTxt();
}

void Logger::ClosePageIF() {
    if (InputField* field = _pageIF.Get()) field->GetSceneObject().SetActive(false);
}

void Logger::ShowDebugInfo() {
    StopRendering();
    // The last page of the list in use, so in tag mode this stays within the tag pages.
    _curPageIndex = std::max(PageCountOfListInUse() - 1, 0);
    UpdatePageTxt();
    StartRendering();
    if (SceneObject* files = _filesViewPanel.Get()) files->SetActive(false);
    if (HttpLogPanel* browse = HttpLogPage()) browse->CloseHttpBugLogPanel();
}

// Drops the messages, tag pages, filters by tag and matches, but keeps the search query, the level
// filter and the capture numbering. Rendering stops first so that it cannot write old text into
// the cleared labels.
void Logger::CleanDebugInfo() {
    StopRendering();
    _msgListRoot.clear();
    // There must always be a page to fill, because CurMsgList takes the last one without checking.
    _msgListRoot.emplace_back();
    _searchPages.clear();
    // The search pages must match the message pages one to one, as RefreshSearch uses the same
    // index for both.
    _searchPages.emplace_back();
    _logBytes = 0;
    _levelCounts = {};
    _levelsDirty = true;
    _tagModeTextList.clear();
    _curPageIndex = 0;
    _tagMode = false;
    _textHeightSum = kCleanTextHeight;
    _curTag = 0;
    // Set without notification, so that the reset does not come back as a tag change.
    if (Dropdown* dropdown = _tagDD.Get()) dropdown->SetValueWithoutNotify(0);
    _searchMatches.clear();
    _searchCurrent = -1;
    _searchDirty = true;
    for (const Handle<Text>& handle : _tempAddTextList) {
        Text* label = handle.Get();
        if (!label) continue;
        label->SetText("");
        label->GetSceneObject().SetActive(false);
        SetHeight(label->GetTransform(), 0);
    }
    _curTextCount = 0;
    UpdatePageTxt();
    _curPageTxtCache.clear();
    // The loop above also hid the first label. It has to be active again for the live page to be
    // seen.
    if (Text* first = _debugText.Get()) {
        first->SetText("");
        first->GetSceneObject().SetActive(true);
    }
    ResetContentHeight();
}

void Logger::TagDDBtnClick() {
    CanvasGroup* group = _tagDDCG.Get();
    Dropdown* dropdown = _tagDD.Get();
    if (!group || !dropdown) return;
    // The group's alpha doubles as the state: 0.5 means slid out. From alpha 1 a click moves the
    // list to x = 135 and sets 0.5; the next click moves it to -175 and restores 1.
    const bool slideOut = group->GetAlpha() != 0.5f;
    if (Text* label = _tagDDBtnText.Get()) label->SetText(slideOut ? "<<" : ">>");
    Transform& t = dropdown->GetTransform();
    t.SetAnchoredPosition({slideOut ? 135.0f : -175.0f, t.GetAnchoredPosition().y});
    group->SetAlpha(slideOut ? 0.5f : 1.0f);
}

void Logger::TagDDChange(int value) {
    _curTag = value;
    // Tags 0 and 1 cannot have tag pages, as FindTagAllLogClick refuses them, so choosing one
    // returns to the newest message page.
    if ((value == 0 || value == 1) && _tagMode) {
        _tagMode = false;
        _curPageIndex = static_cast<int>(_msgListRoot.size()) - 1;
    }
    // Comes after `_curTag` is set, because the filter reads it, and before the rendering, so that
    // the mark agrees with the new matches.
    RefreshSearch(false);
    // Called with the present value only to render the page again.
    ShowStackTrace(_showStackTrace);
    UpdatePageTxt();
}

void Logger::ShowStackTrace(bool value) {
    StopRendering();
    _showStackTrace = value;
    StartRendering();
}

void Logger::FindTagAllLogClick() {
    if (_curTag < 2) {
        Log::Info("只能查找自定义,警告及以上级别的日志...");
        return;
    }
    _tagMode = true;
    // Begins with one empty page, so back() is valid and a tag without messages still has a page
    // to show.
    _tagModeTextList.assign(1, Page{});
    for (const Page& page : _msgListRoot)
        for (const auto& lto : page) {
            if (lto->tag != _curTag) continue;
            // Opens a new page once the last one holds 35 messages: 80 messages make pages of 35,
            // 35 and 10. The pages share the message objects with the message list.
            if (_tagModeTextList.back().size() > kTagPageSize - 1) _tagModeTextList.emplace_back();
            _tagModeTextList.back().push_back(lto);
        }
    StopRendering();
    _curPageIndex = static_cast<int>(_tagModeTextList.size()) - 1;
    StartRendering();
    UpdatePageTxt();
}

// ---- Log files.

void Logger::ShowErrorLog() {
    if (HttpLogPanel* browse = HttpLogPage()) browse->CloseHttpBugLogPanel();
    // The entries of the previous listing are destroyed first; otherwise each call would add
    // another set on top of them.
    for (const Handle<FileItem>& item : _allFileViewItemList)
        if (FileItem* shown = item.Get()) Engine::Current().Destroy(&shown->GetSceneObject());
    _allFileViewItemList.clear();
    const std::vector<std::string> names = LogFiles::List(Application::PersistentDataPath(), "*.log");
    if (SceneObject* files = _filesViewPanel.Get()) files->SetActive(true);
    const SceneObject* prefab = _filesViewItemPrefab.Get();
    const size_t shown = std::min(names.size(), kMaxFileEntries);
    SetStatus(shown < names.size() ? fmt::format("{} of {} log files listed", shown, names.size()) : "");
    for (size_t i = 0; i < shown && prefab; ++i) {
        SceneObject& copy = Engine::Current().Instantiate(*prefab, prefab->GetParent());
        Transform& t = copy.GetTransform();
        t.SetLocalScale(prefab->GetTransform().GetLocalScale());
        t.SetLocalEulerAngles(prefab->GetTransform().GetLocalEulerAngles());
        const Vector2 size = t.GetSizeDelta();
        const auto column = static_cast<float>(i % kFileColumns);
        const auto row = static_cast<float>(i / kFileColumns);
        // Places the entries row by row, ten to a row. Entry 23 is in column 3 of row 2, so x is 3
        // * 185 = 555 plus half its width, and y is -240 minus half its height.
        t.SetAnchoredPosition({column * kFileColumnWidth + size.x / 2, -row * kFileRowHeight - size.y / 2});
        copy.SetActive(true);
        FileItem* item = copy.GetComponent<FileItem>();
        if (!item) continue;
        item->Init(names[i], this);
        _allFileViewItemList.emplace_back(item);
    }
    if (Transform* content = _filesViewContent.Get()) {
        Vector2 position = content->GetAnchoredPosition();
        position.y = 0;
        content->SetAnchoredPosition(position);
        // The division drops the remainder, and the extra height makes room for the last, partly
        // filled row: 23 files give 2 * 120 + 125 = 365.
        SetHeight(*content,
                  static_cast<float>(names.size() / kFileColumns) * kFileRowHeight + kFileContentExtra);
    }
}

void Logger::CloseFilesViewPanel() {
    if (SceneObject* files = _filesViewPanel.Get()) files->SetActive(false);
}

void Logger::ShowErrorFileLog(const std::string& fileName) {
    Text* area = _errorMsgArea.Get();
    if (!area) return;
    // Cleared before the checks, so that a refused or unreadable file does not leave the previous
    // file's text beside its status message.
    area->SetText("");
    // The name is joined to the data folder's path below, so it has to be a bare file name.
    if (!LogFiles::IsPlainName(fileName)) {
        SetStatus(fmt::format("Not a file name: \"{}\"", fileName));
        return;
    }
    const auto lines = LogFiles::ReadLines(Application::PersistentDataPath() + "/" + fileName);
    if (!lines) {
        SetStatus(fmt::format("Cannot read {}", fileName));
        return;
    }
    std::string text;
    for (size_t i = 0; i < lines->size() && i < kMaxFileLines; ++i) text += (*lines)[i] + "\r\n";
    // A file of 350 lines shows its first 300 and a notice that 50 more are not shown.
    if (lines->size() > kMaxFileLines)
        text += fmt::format("... ({} more lines not shown)\r\n", lines->size() - kMaxFileLines);
    area->SetText(std::move(text));
    SetStatus(fileName);
    if (SceneObject* parentObject = area->GetSceneObject().GetParent()) {
        Transform& parent = parentObject->GetTransform();
        SetHeight(parent, area->GetPreferredHeight());
        Vector2 position = parent.GetAnchoredPosition();
        position.y = 0;
        parent.SetAnchoredPosition(position);
    }
}

// ---- Search.

uint64_t Logger::SearchMatchSeq() const {
    if (_searchCurrent < 0 || static_cast<size_t>(_searchCurrent) >= _searchMatches.size()) return 0;
    return _searchMatches[static_cast<size_t>(_searchCurrent)];
}

void Logger::SearchLog(const std::string& query) {
    std::string cleaned;
    // NUL characters are left out, so a query made only of them counts as empty and ends the
    // search.
    for (const char c : query)
        if (c != '\0') cleaned += c;
    _searchQuery = cleaned;
    _foldedQuery = FoldCase(cleaned);
    RefreshSearch(true);
}

// Collects the matches anew, in capture order, from the messages that the filters show. With
// `select` it also picks a match and renders; without it the earlier selection is kept if it still
// matches, the page stays, and rendering is left to the caller.
void Logger::RefreshSearch(bool select) {
    // Read before the list is cleared, as the selection is stored as an index into it.
    const uint64_t kept = SearchMatchSeq();
    _searchMatches.clear();
    _searchCurrent = -1;
    if (!_foldedQuery.empty()) {
        for (size_t p = 0; p < _searchPages.size(); ++p) {
            const Page& page = _msgListRoot[p];
            _searchPages[p].ForEachMatch(_foldedQuery, [&](size_t i) {
                // Matches are kept as capture numbers, which stay valid when pages are dropped and
                // positions shift. Their rising order is what the binary searches below rely on.
                if (Shows(*page[i])) _searchMatches.push_back(page[i]->seq);
            });
        }
    }
    UpdateSearchCount();
    if (_searchMatches.empty()) {
        if (select) StartRendering();  // the highlights go
        return;
    }
    if (!select) {
        const auto it = std::lower_bound(_searchMatches.begin(), _searchMatches.end(), kept);
        if (kept != 0 && it != _searchMatches.end() && *it == kept)
            _searchCurrent = static_cast<int>(it - _searchMatches.begin());
        UpdateSearchCount();
        return;
    }
    // The first match at or after the start of the page shown, else the first of all.
    const Page* shown = PageOfListInUse(_curPageIndex);
    // For matches 12, 40 and 95, a page starting at 41 selects 95, and one starting at 96 finds
    // none and falls back to 12. An empty page has no first number, so the next one to be given is
    // used.
    const uint64_t from = shown && !shown->empty() ? shown->front()->seq : _nextSeq;
    const auto it = std::lower_bound(_searchMatches.begin(), _searchMatches.end(), from);
    SelectMatch(it == _searchMatches.end() ? 0 : static_cast<int>(it - _searchMatches.begin()));
}

// Finds the page and index of a message in the list in use by two binary searches; page is -1 if
// the message is not there, as with another tag's message in tag mode.
Logger::Located Logger::Locate(uint64_t seq) const {
    auto find = [seq](const auto& pages) {
        // Pages hold increasing capture numbers; an empty page (only ever the last) sorts last.
        auto key = [](const Page& page) {
            return page.empty() ? std::numeric_limits<uint64_t>::max() : page.front()->seq;
        };
        // Ends with lo just behind the last page that starts at or before seq. With pages starting
        // at 1, 21 and 41, seq 30 gives lo = 2, hence page 1, and index 9 if its numbers have no
        // gaps. If lo is 0, the message is older than every page.
        size_t lo = 0, hi = pages.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (key(pages[mid]) <= seq)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == 0) return Located{};
        const Page& page = pages[lo - 1];
        const auto it = std::lower_bound(page.begin(), page.end(), seq,
                                         [](const auto& m, uint64_t s) { return m->seq < s; });
        if (it == page.end() || (*it)->seq != seq) return Located{};
        return Located{static_cast<int>(lo - 1), static_cast<size_t>(it - page.begin())};
    };
    return _tagMode ? find(_tagModeTextList) : find(_msgListRoot);
}

void Logger::SelectMatch(int index) {
    if (index < 0 || static_cast<size_t>(index) >= _searchMatches.size()) return;
    // Set before the page is rendered, since FormatPageText asks for the selected match to place
    // its mark.
    _searchCurrent = index;
    Located at = Locate(_searchMatches[static_cast<size_t>(index)]);
    if (at.page < 0 && _tagMode) {
        // A match newer than the tag pages: the message pages show it.
        _tagMode = false;
        at = Locate(_searchMatches[static_cast<size_t>(index)]);
    }
    UpdateSearchCount();
    // The message is on no page, so the counter moves but the page shown stays.
    if (at.page < 0) return;
    StopRendering();
    _curPageIndex = at.page;
    UpdatePageTxt();
    StartRendering();
}

void Logger::SearchNext() {
    if (_searchMatches.empty()) return;
    const int n = static_cast<int>(_searchMatches.size());
    // Wraps around: with 3 matches, index 2 is followed by 0. Without a selection it starts at the
    // first match.
    SelectMatch(_searchCurrent < 0 ? 0 : (_searchCurrent + 1) % n);
}

void Logger::SearchPrevious() {
    if (_searchMatches.empty()) return;
    const int n = static_cast<int>(_searchMatches.size());
    // Adding n before the remainder keeps it from going negative: with 3 matches, index 0 gives (0
    // + 3 - 1) % 3 = 2.
    SelectMatch(_searchCurrent < 0 ? n - 1 : (_searchCurrent + n - 1) % n);
}

void Logger::UpdateSearchCount() {
    _searchDirty = false;
    Text* counter = _searchCountText.Get();
    if (!counter) return;
    if (_foldedQuery.empty())
        counter->SetText("");
    else if (_searchMatches.empty())
        counter->SetText("no match");
    else
        counter->SetText(fmt::format("{}/{}", _searchCurrent + 1, _searchMatches.size()));
}

// ---- Level filter and collapsing.

void Logger::SetLevelShown(int level, bool shown) {
    if (level < 0 || level > 3) return;
    const int bit = 1 << level;
    // Hiding level 1 turns 0xF into 0xF & ~2 = 0xD, and showing it again restores 0xF. The other
    // levels keep their bits.
    _levelMask = shown ? (_levelMask | bit) : (_levelMask & ~bit);
    // Hidden messages must leave the matches before the page is rendered with the new filter.
    RefreshSearch(false);
    StartRendering();
}

// Only changes how pages are formatted. Matches are still counted per message, so several of them
// can lie on one collapsed line.
void Logger::CollapseLog(bool value) {
    _collapse = value;
    StartRendering();
}

// Makes the console's methods and state available by name. The strings are what callers use, so
// they must stay the same when a C++ member is renamed.
void Logger::ReflectConsole(TypeBuilder<Logger>& t) {
    t.Method("OpenDebug", &Logger::OpenDebug).Doc("Opens the console");
    t.Method("ClosePanel", &Logger::ClosePanel).Doc("Closes the console");
    t.Method("ToggleConsole", &Logger::ToggleConsole).Doc("Opens a closed console, closes an open one");
    t.Method("PageUp", &Logger::PageUp).Doc("Shows the previous page");
    t.Method("PageDown", &Logger::PageDown).Doc("Shows the next page");
    t.Method("OpenPageIF", &Logger::OpenPageIF).Doc("Shows the page number field with the page shown, or hides it");
    t.Method("PageGoJump", &Logger::PageGoJump).Doc("Shows the page typed in the page field, kept within the pages");
    t.Method("ClosePageIF", &Logger::ClosePageIF).Doc("Hides the page number field");
    t.Method("ShowDebugInfo", &Logger::ShowDebugInfo).Doc("Shows the last page of messages (closing the file view and error-log page)");
    t.Method("CleanDebugInfo", &Logger::CleanDebugInfo).Doc("Forgets every kept message");
    t.Method("TagDDBtnClick", &Logger::TagDDBtnClick).Doc("Slides the tag list out or back");
    t.Method("TagDDChange", &Logger::TagDDChange).Doc("Shows the messages of the tag chosen in the tag list", {"value"});
    t.Method("ShowStackTrace", &Logger::ShowStackTrace).Doc("Shows or hides stack traces on the pages", {"value"});
    t.Method("FindTagAllLogClick", &Logger::FindTagAllLogClick).Doc("Pages only the messages of the chosen tag (custom, warning or above)");
    t.Method("ShowErrorLog", &Logger::ShowErrorLog).Doc("Lists the \"*.log\" files of the data folder");
    t.Method("CloseFilesViewPanel", &Logger::CloseFilesViewPanel).Doc("Hides the list of log files");
    t.Method("ShowErrorFileLog", &Logger::ShowErrorFileLog).Doc("Shows a log file of the data folder by name", {"fileName"});
    t.Method("SearchLog", &Logger::SearchLog).Doc("Searches the kept messages (ignoring case) and selects the first match; empty ends the search", {"query"});
    t.Method("SearchNext", &Logger::SearchNext).Doc("Selects the next match, wrapping around");
    t.Method("SearchPrevious", &Logger::SearchPrevious).Doc("Selects the previous match, wrapping around");
    t.Method("ShowInfo", &Logger::ShowInfo).Doc("Shows or hides info and custom tag messages", {"value"});
    t.Method("ShowWarning", &Logger::ShowWarning).Doc("Shows or hides warnings", {"value"});
    t.Method("ShowError", &Logger::ShowError).Doc("Shows or hides errors", {"value"});
    t.Method("ShowException", &Logger::ShowException).Doc("Shows or hides exceptions", {"value"});
    t.Method("CollapseLog", &Logger::CollapseLog).Doc("Shows identical consecutive messages as one line with their count", {"value"});
    t.Property("_tagMode", [](const Logger& l) { return l._tagMode; }).Doc("Whether only one tag's messages are paged");
    t.Property("_curTextCount", [](const Logger& l) { return l._curTextCount; }).Doc("Page labels in use");
    t.Property("_clickCount", [](const Logger& l) { return l._clickCount; }).Doc("Clicks counted towards opening the console");
    // Returns a copy of the page lists; the messages in them are shared, not copied.
    t.Property("_tagModeTextList", [](const Logger& l) { return l._tagModeTextList; }).Doc("The pages of the chosen tag's messages");
    t.Property("SearchMatchCount", [](const Logger& l) { return l.SearchMatchCount(); }).Doc("Number of search matches");
    t.Property("SearchMatchIndex", [](const Logger& l) { return l.SearchMatchIndex(); }).Doc("0-based place of the selected match; -1 without one");
    t.Property("LogBytes", [](const Logger& l) { return static_cast<int64_t>(l.LogBytes()); }).Doc("Memory the kept messages take, in bytes");
}

}  // namespace cs
