/*
 * Turns arbitrary bytes into a script text, parses it, and checks the two possible outcomes
 * against each other. A rejected text must give an empty list and an error starting with "line ".
 * An accepted one is replayed event by event, with the screen size tracked through turns so that
 * points are judged against the size in force when they occur.
 */
#include "FuzzCheck.h"

#include "host/EventScript.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Parses the input as an event script for a screen whose size the first two bytes pick.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // Adding 1 keeps both sides above zero: bytes 2 and 1 give a 9 by 5 screen.
    int width = 1 + data[0] * 4;
    int height = 1 + data[1] * 4;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::vector<host::ScriptEvent> events;
    std::string error;
    if (!host::parseEventScript(text, width, height, events, error)) {
        if (!events.empty() || error.rfind("line ", 0) != 0)
            fuzz::fail("a failed parse must leave no events and name the line");
        return 0;
    }
    int line = 0;
    for (const host::ScriptEvent& event : events) {
        // Starting from 0, this demands line numbers of at least 1 and no two events from one
        // line.
        if (event.line <= line)
            fuzz::fail("events out of line order");
        line = event.line;
        switch (event.kind) {
        case host::ScriptEvent::Kind::Wait:
            if (event.milliseconds < 0 || event.milliseconds > host::maxScriptWaitMs)
                fuzz::fail("a wait out of range");
            break;
        case host::ScriptEvent::Kind::Turn:
            std::swap(width, height);
            break;
        case host::ScriptEvent::Kind::Down:
        case host::ScriptEvent::Kind::Move:
        case host::ScriptEvent::Kind::Up:
        case host::ScriptEvent::Kind::Tap:
            if (event.x < 0 || event.y < 0 || event.x >= width || event.y >= height)
                fuzz::fail("a point off the screen");
            break;
        default:
            break;
        }
    }
    return 0;
}
