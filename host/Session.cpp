/*
 * Holds the waits, the tap position and the process ending that the front ends share. The quit
 * waits take their factor from timeScale, except the settle time, which stays in real time.
 */
#include "host/Session.h"

#include "host/Console.h"
#include "host/Frame.h"
#include "host/HostOptions.h"
#include "host/ScreenSize.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace host {

int timeScale()
{
    // Worked out once, at the first call. Texts such as "3x", "0" or "101" fail the checks and
    // leave the build's default.
    static const int scale = [] {
        if (const char* text = std::getenv("KESTRUN_TIME_SCALE")) {
            char* end = nullptr;
            long value = std::strtol(text, &end, 10);
            if (end != text && *end == 0 && value >= 1 && value <= 100)
                return int(value);
        }
#ifdef KESTRUN_SANITIZED
        return 4;
#else
        return 1;
#endif
    }();
    return scale;
}

int quitGraceSeconds()
{
    return 5 * timeScale();
}

int quitQuestionWaitMs()
{
    return 1500 * timeScale();
}

int quitSettleMs()
{
    // Not scaled: a text field's caret blinks every half second in real time, and a page
    // holding one must still be left at the next key.
    return 300;
}

void quitYesPoint(const ScreenSize& screen, int32_t& x, int32_t& y)
{
    // A screen of 320 by 480 gives the point (80, 360).
    x = screen.width() / 4;
    y = screen.height() * 3 / 4;
}

bool saveRequestedFrames(const HostOptions& options, const Frame& shown, const Frame& presented)
{
    // A failed screenshot does not keep the frame dump from being tried.
    bool ok = true;
    std::string error;
    if (!options.screenshot.empty() && !writePng(options.screenshot, shown, error)) {
        Console::error("kestrun: no screenshot written to " + options.screenshot + ": " + error);
        ok = false;
    }
    if (!options.dumpFrame.empty() && !writeRawFrame(options.dumpFrame, presented, error)) {
        Console::error("kestrun: no frame dump written to " + options.dumpFrame + ": " + error);
        ok = false;
    }
    return ok;
}

void endHost(int status)
{
    // _exit does not flush stdio buffers, so pending output is written out first.
    std::fflush(nullptr);
    ::_exit(status);
}

}
