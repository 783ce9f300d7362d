#include "host/Session.h"

#include "host/Console.h"
#include "host/Frame.h"
#include "host/HostOptions.h"
#include "host/ScreenSize.h"

#include <cstdio>
#include <unistd.h>

namespace host {

void quitYesPoint(const ScreenSize& screen, int32_t& x, int32_t& y)
{
    x = screen.width() / 4;
    y = screen.height() * 3 / 4;
}

bool saveRequestedFrames(const HostOptions& options, const Frame& shown, const Frame& presented)
{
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
    std::fflush(nullptr);
    ::_exit(status);
}

}
