/*
 * Polls the hot-update panel and manager at most ten times a second and prints what they report.
 * Update gathers the figures, FormatLine turns them into text and Draw decides whether and how to
 * print it. The file-wide enabled flag gates Update for every instance, while _drewBar remembers
 * an open terminal line that EndBar must finish.
 */
#include "hotfix/HeadlessProgress.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Reflect.h"
#include "hotfix/HotFixVarekILRT.h"
#include "hotfix/HotfixLoading.h"

namespace cs {

namespace {

bool enabled = false;
constexpr int kBarWidth = 24;
constexpr double kRedrawInterval = 0.1;

std::string Megabytes(int64_t bytes) { return fmt::format("{:.1f}", static_cast<double>(bytes) / 1e6); }

}  // namespace

void HeadlessProgress::SetEnabled(bool value) { enabled = value; }

bool HeadlessProgress::Enabled() { return enabled; }

std::string HeadlessProgress::FormatLine(int filesDone, int filesTotal, int64_t bytesDone, int64_t bytesTotal,
                                         float bar, const std::string& status) {
    // Adding 0.5 rounds to the nearest cell: 0.3 gives 7.2 + 0.5, cut to 7. The clamp keeps filled
    // within 0 to 24; otherwise kBarWidth - filled could go negative and ask for an enormous
    // string.
    const int filled = static_cast<int>(std::clamp(bar, 0.0f, 1.0f) * kBarWidth + 0.5f);
    std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
    if (filesTotal > 0) line += fmt::format(" {}/{} files", filesDone, filesTotal);
    if (bytesTotal > 0) line += fmt::format(" {}/{} MB", Megabytes(bytesDone), Megabytes(bytesTotal));
    if (!status.empty()) line += " " + status;
    return line;
}

void HeadlessProgress::Update() {
    if (!enabled) return;
    const double now = Engine::Current().GetTime().time;
    if (now < _nextDraw) return;
    _nextDraw = now + kRedrawInterval;

    HotfixLoading* panel = HotfixLoading::Ins();
    if (!panel) {
        // The hot-update scene is gone (this object outlives it with the manager): the bar ends.
        EndBar();
        return;
    }
    HotfixLoading::Display display = panel->GetDisplay();
    int done = 0, total = 0;
    int64_t bytesTotal = 0, bytesDone = 0;
    // Without a manager the totals stay 0 and FormatLine leaves both counts out.
    if (HotFixVarekILRT* manager = HotFixVarekILRT::Ins()) {
        done = manager->CurLoadIndex();
        total = manager->NeedLoadCount();
        bytesTotal = manager->AllFileSize();
        bytesDone = std::min(bytesTotal, manager->CurrentRequestBytes());
    }
    Draw(FormatLine(done, total, bytesDone, bytesTotal, display.sliderValue, display.tipsText), display.tipsText);
}

void HeadlessProgress::Draw(const std::string& line, const std::string& status) {
    if (isatty(STDERR_FILENO)) {
        if (line == _lastLine) return;
        // The carriage return goes back to the line's start and the escape sequence clears to its
        // end, so a shorter line leaves no tail of a longer one.
        fmt::print(stderr, "\r{}\x1b[K", line);
        _drewBar = true;
    } else if (status != _lastStatus) {
        fmt::print(stderr, "{}\n", line);
    }
    std::fflush(stderr);
    _lastLine = line;
    _lastStatus = status;
}

void HeadlessProgress::OnDestroy() { EndBar(); }

// May be called repeatedly: Update comes here at each draw once the panel is gone, yet only the
// first call prints the line break.
void HeadlessProgress::EndBar() {
    if (!_drewBar) return;
    fmt::print(stderr, "\n");
    std::fflush(stderr);
    _drewBar = false;
}

CS_REFLECT(HeadlessProgress, "HeadlessProgress",
           "Shows the hot update's progress on standard error when running without a window") {
    t.Base<Component>();
}

}  // namespace cs
