#pragma once

#include "host/EventScript.h"
#include "platform/kestrun/IUserEventsProccessor.h"

#include <cstdint>
#include <vector>

namespace host {

class FrameStore;
class ScreenSize;
struct Frame;
struct HostOptions;

// What the front ends share: the options, the screen, and the program's input.
struct Session {
    const HostOptions& options;
    FrameStore& frames;
    ScreenSize& screen;
    IUserEventsProccessor* input;
    std::vector<ScriptEvent> script;  // the --events script, parsed
};

// The factor of the host's waits: 4 in a sanitizer build, where everything runs several
// times slower, else 1; KESTRUN_TIME_SCALE (a whole number from 1 to 100) overrides it.
int timeScale();
// Seconds the program has to end itself once asked to quit (5, scaled).
int quitGraceSeconds();
// How long the host's quit waits for the program's question after its back key (1.5 s, scaled).
int quitQuestionWaitMs();
// How long the screen stays unchanged after a quit back key's frames before the host takes
// the key as handled without a box (300 ms, not scaled: less than a caret's blink).
int quitSettleMs();
// Exit status when the program did not end when asked.
inline constexpr int exitNotEnded = 4;

// Where the program's quit question takes Yes: in the lower half, left of the middle.
void quitYesPoint(const ScreenSize& screen, int32_t& x, int32_t& y);

// Writes the --screenshot PNG of shown and the --dump-frame dump of presented, as the
// options ask; reports failures on standard error. False when one failed.
bool saveRequestedFrames(const HostOptions& options, const Frame& shown, const Frame& presented);

// Ends the host at once with the status, as the program ends it: the program's threads
// are still running, so nothing is destroyed.
[[noreturn]] void endHost(int status);

}
