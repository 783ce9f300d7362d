#pragma once

#include <string>
#include <vector>

namespace host {

struct TouchPoint {
    int x = 0;
    int y = 0;
};

// What the command line asks the host to do.
struct HostOptions {
    bool help = false;
    bool headless = false;
    int width = 480;
    int height = 800;
    std::string library;     // empty: libKestrunCOM.so next to the executable
    std::string root;        // empty: the default device root
    std::string content;     // empty: the installed content folder
    std::string screenshot;  // PNG of the last frame, written before the quit
    std::string dumpFrame;   // raw dump of the same frame
    double runFor = -1;      // seconds until the quit; negative: until closed
    double closeAfter = -1;  // seconds until the window is closed through SDL
    std::string gps;
    double gpsSpeed = 1;
    std::string sound;       // WAV file of everything played (headless)
    std::string contacts;    // vCard file
    bool openUrls = false;
    std::vector<TouchPoint> touches;  // taps sent once the first frame has been shown
    std::string events;               // event script replayed after the touches (headless)
    std::string latencyLog;           // per input event, the milliseconds to the next frame
    std::string fitLog;               // texts drawn cut or too tall for their boxes
};

// A decimal number of one to nine digits, nothing else.
bool parseDecimal(const std::string& text, int& value);

// Parses the arguments after the program name. Returns false with a message in error
// when an option is unknown, lacks its value or has a value out of range.
bool parseHostOptions(const std::vector<std::string>& arguments, HostOptions& options, std::string& error);

// The text of --help.
std::string hostUsage();

}
