#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// One step of an --events script.
struct ScriptEvent {
    enum class Kind { Wait, Down, Move, Up, Tap, Back, Turn, Background, Foreground, Await, Answer, Pinch, Key, KeyDown,
                      KeyUp, Change, Colour, Shot };

    Kind kind = Kind::Wait;
    int x = 0;  // Down, Move, Up, Tap, Change, Colour
    int y = 0;
    int width = 0;  // Change, Colour: the region's size
    int height = 0;
    int milliseconds = 0;  // Wait, and the length of a Pinch
    int code = 0;          // Key, KeyDown, KeyUp: the program's key code, 0-255
    int line = 0;          // where it stands in the script, from 1
    uint32_t colour = 0;   // Colour: 0xRRGGBB
    std::string path;      // Shot: the PNG file to write
    // Pinch: the two fingers' start points x1 y1 x2 y2, then their end points.
    int fingers[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// The longest single wait: one hour.
inline constexpr int maxScriptWaitMs = 3600 * 1000;
// The longest pinch: one minute; its fingers move every pinchStepMs.
inline constexpr int maxPinchMs = 60 * 1000;
inline constexpr int pinchStepMs = 16;
// How far off the screen a pinch may end.
inline constexpr int maxPinchOvershoot = 10000;

// How long await waits for a message box, change for the screen to change and colour for
// a region to take a colour.
inline constexpr int awaitMessageMs = 20000;
// How long the screen stays unchanged before a shot line takes its picture (scaled under the
// sanitizers), and at least: the program's passing pictures, such as the thin scroll bar
// shown for half a second after a list changes, are over by then.
inline constexpr int shotQuietMs = 300;
inline constexpr int shotSettleMs = 800;

// Parses a script for a screen of width x height (a turn swaps the sides that later
// points are checked against). False with "line N: ..." in error for the first bad line.
bool parseEventScript(const std::string& text, int width, int height, std::vector<ScriptEvent>& events,
                      std::string& error);

// Reads a script file; false with a message when it cannot be read.
bool readEventScriptFile(const std::string& path, std::string& text, std::string& error);

// What --help says about the format.
std::string eventScriptUsage();

}
