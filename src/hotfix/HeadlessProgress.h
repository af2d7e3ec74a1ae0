#pragma once

#include <cstdio>
#include <string>

#include "engine/Component.h"

namespace cs {

// Draws the hot update's progress on standard error while the client runs
// without a window: one redrawn bar line on a terminal, plain lines (one per
// change of the status line) otherwise. Off until the client turns it on.
class HeadlessProgress : public Component {
    CS_OBJECT(HeadlessProgress)
public:
    static void SetEnabled(bool enabled);
    static bool Enabled();

    // The line for these facts, without terminal control characters.
    static std::string FormatLine(int filesDone, int filesTotal, int64_t bytesDone, int64_t bytesTotal,
                                  float bar, const std::string& status);

    void Update() override;
    void OnDestroy() override;

private:
    void Draw(const std::string& line, const std::string& status);
    // Ends a bar line drawn on a terminal, so that later output starts on a line of its own.
    void EndBar();

    std::string _lastStatus;
    std::string _lastLine;
    double _nextDraw = 0;
    bool _drewBar = false;
};

}  // namespace cs
