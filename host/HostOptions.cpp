/*
 * Turns the command line into a HostOptions value and supplies the help text. parseHostOptions
 * walks the arguments once, splits off an inline "=value", and picks a branch by option name; the
 * branch fetches and checks its value through small local helpers that share the loop index. The
 * first failure leaves a message in error and ends the parse. Checks that involve two options wait
 * until the loop is over, so the order of the options on the command line does not matter to them.
 */
#include "host/HostOptions.h"

#include "host/EventScript.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace host {

namespace {

// Largest width or height that --size accepts. The error text of --size spells the number out, so
// both have to change together.
constexpr int maxSide = 8192;

// Accepts what strtod reads, so "2.5" and "1e3" both work. Negative numbers are refused because
// HostOptions uses a negative time for "not given"; "inf" and "nan" are refused by the finite
// test. On failure value stays as it was.
bool parseSeconds(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old error would
    // otherwise make a good number fail.
    errno = 0;
    double parsed = std::strtod(text.c_str(), &end);
    // end points at the first character not used: "5s" stops at the s, and "abc" stops at its
    // start, so both are refused.
    if (errno != 0 || *end != 0 || !std::isfinite(parsed) || parsed < 0)
        return false;
    value = parsed;
    return true;
}

// "AxB" with a separator of one character, both parts plain decimal numbers.
bool parsePair(const std::string& text, char separator, int& a, int& b)
{
    // The first separator splits the text. "480x800" gives 480 and 800, while "1x2x3" leaves "2x3"
    // for the second part, which parseDecimal refuses. When only the second part is bad, a has
    // already been written.
    size_t at = text.find(separator);
    if (at == std::string::npos)
        return false;
    return parseDecimal(text.substr(0, at), a) && parseDecimal(text.substr(at + 1), b);
}

}

// Defaults and limits appear here as plain text, so a change to HostOptions or to the parser needs
// the same change here.
std::string hostUsage()
{
    return std::string("Usage: kestrun [options]\n"
           "Runs the Kestrun library in a window of the phone's size, or headless.\n"
           "\n"
           "  --help, -h            show this text\n"
           "  --headless            no window: keep the last frame, write it on request\n"
           "  --size WxH            screen size in pixels (default 480x800)\n"
           "  --library PATH        the library to load (default: libKestrunCOM.so next to kestrun)\n"
           "  --root DIR            the device root (default: $XDG_DATA_HOME/kestrun/device)\n"
           "  --content DIR         the default content copied into an empty device root\n"
           "  --screenshot FILE     write the last frame as PNG before quitting\n"
           "  --latency-log FILE    write each input event (touches, and the --gps positions as\n"
           "                        \"position\") with the milliseconds to the next presented\n"
           "                        frame, one event a line\n"
           "  --fit-log FILE        append each text drawn too wide or too tall for its box\n"
           "                        (cut, tall) or shortened with \"..\" (short): its box and text\n"
           "  --dump-frame FILE     write the same frame raw: width, height (32-bit little-endian),\n"
           "                        then the 32-bit pixels 0x00RRGGBB row by row\n"
           "  --run-for SECONDS     quit through the program's normal path after this time\n"
           "  --close-after SECONDS close the window through SDL after this time (window only)\n"
           "  --touch X,Y           headless: tap at X,Y once the first frame is shown (repeatable)\n"
           "  --events FILE         headless: replay the input of an event script (below)\n"
           "  --gps FILE            replay positions from an NMEA (GGA/RMC) or GPX file\n"
           "  --gps-speed N         replay N times faster (default 1)\n"
           "  --sound FILE          also write everything played to a WAV file\n"
           "  --contacts FILE       the address book, a vCard file\n"
           "  --open-urls           open URLs with xdg-open instead of printing them\n"
           "\n"
           "Window keys: Escape or Backspace is the back key, F5 or O turns the screen,\n"
           "Ctrl + drag is a two-finger gesture, closing the window asks the program to quit.\n"
           "Exit status: 3 when the program ended itself, 4 when it did not end when asked,\n"
           "1 when the host could not start, 2 for a bad command line or event script.\n"
           "\n") +
           eventScriptUsage();
}

// Nine digits reach at most 999999999, which fits a 32-bit int, so atoi cannot overflow. Signs and
// blanks are refused too, so the result is never negative and callers need to check only zero and
// the upper limit.
bool parseDecimal(const std::string& text, int& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    value = std::atoi(text.c_str());
    return true;
}

// On failure options holds whatever was parsed up to that point, so it is meant to be used only
// after true. A repeated option replaces its earlier value, except --touch, which adds a point
// each time.
bool parseHostOptions(const std::vector<std::string>& arguments, HostOptions& options, std::string& error)
{
    options = HostOptions();
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        bool hasInlineValue = false;
        size_t equals = name.find('=');
        // Only arguments starting with "--" are split, and only at the first equals sign:
        // "--root=a=b" gives the name "--root" and the value "a=b". "-h=1" stays whole and ends as
        // an unknown option.
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasInlineValue = true;
        }

        // For options without a value: "--headless=1" is refused instead of having its value
        // ignored.
        auto flag = [&](bool& target) {
            if (hasInlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
        // An inline value wins; otherwise the next argument is taken as it stands, even if it
        // begins with dashes.
        auto takeValue = [&]() {
            if (hasInlineValue)
                return true;
            if (i + 1 >= arguments.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            // Moving the loop's own index keeps the value from being read as an option in the next
            // round.
            value = arguments[++i];
            return true;
        };
        // An empty value is refused because an empty string in HostOptions means that the option
        // was not given.
        auto text = [&](std::string& target) {
            if (!takeValue())
                return false;
            if (value.empty()) {
                error = "option " + name + " needs a non-empty value";
                return false;
            }
            target = value;
            return true;
        };
        auto seconds = [&](double& target) {
            if (!takeValue())
                return false;
            if (!parseSeconds(value, target)) {
                error = "option " + name + " needs a number of seconds, not '" + value + "'";
                return false;
            }
            return true;
        };

        bool ok = true;
        if (name == "--help" || name == "-h") {
            ok = flag(options.help);
        } else if (name == "--headless") {
            ok = flag(options.headless);
        } else if (name == "--open-urls") {
            ok = flag(options.openUrls);
        } else if (name == "--size") {
            ok = takeValue();
            // The range tests run only once both sides were parsed. "0x800" parses as a pair and
            // is then refused for its width.
            if (ok && (!parsePair(value, 'x', options.width, options.height) || options.width < 1 ||
                       options.height < 1 || options.width > maxSide || options.height > maxSide)) {
                error = "option --size needs WxH with sides from 1 to 8192, not '" + value + "'";
                ok = false;
            }
        } else if (name == "--touch") {
            TouchPoint point;
            ok = takeValue();
            if (ok && !parsePair(value, ',', point.x, point.y)) {
                error = "option --touch needs X,Y, not '" + value + "'";
                ok = false;
            }
            // Only the form is checked here; whether the point lies on the screen is not known
            // until a later --size has been read.
            if (ok)
                options.touches.push_back(point);
        } else if (name == "--gps-speed") {
            ok = seconds(options.gpsSpeed);
            // Zero gets through parseSeconds but cannot serve as a factor, since the replay
            // divides its waits by it.
            if (ok && (options.gpsSpeed <= 0 || options.gpsSpeed > 1000)) {
                error = "option --gps-speed needs a factor above 0 and up to 1000";
                ok = false;
            }
        } else if (name == "--run-for") {
            ok = seconds(options.runFor);
        } else if (name == "--close-after") {
            ok = seconds(options.closeAfter);
        } else if (name == "--library") {
            ok = text(options.library);
        } else if (name == "--root") {
            ok = text(options.root);
        } else if (name == "--content") {
            ok = text(options.content);
        } else if (name == "--screenshot") {
            ok = text(options.screenshot);
        } else if (name == "--dump-frame") {
            ok = text(options.dumpFrame);
        } else if (name == "--events") {
            ok = text(options.events);
        } else if (name == "--latency-log") {
            ok = text(options.latencyLog);
        } else if (name == "--fit-log") {
            ok = text(options.fitLog);
        } else if (name == "--gps") {
            ok = text(options.gps);
        } else if (name == "--sound") {
            ok = text(options.sound);
        } else if (name == "--contacts") {
            ok = text(options.contacts);
        } else {
            // Uses the argument as typed, with any inline value; no helper has run in this branch,
            // so i still points at it.
            error = "unknown option '" + arguments[i] + "'";
            ok = false;
        }
        if (!ok)
            return false;
    }

    // Help skips the checks between options, so "--help --touch 900,900" succeeds. A mistake found
    // inside the loop is still reported.
    if (options.help)
        return true;
    // Coordinates count from 0: on a 480x800 screen the last valid point is 479,799.
    for (const TouchPoint& point : options.touches) {
        if (point.x >= options.width || point.y >= options.height) {
            error = "--touch " + std::to_string(point.x) + "," + std::to_string(point.y) + " is outside the screen";
            return false;
        }
    }
    if (!options.headless && !options.touches.empty()) {
        error = "option --touch needs --headless";
        return false;
    }
    if (!options.headless && !options.events.empty()) {
        error = "option --events needs --headless";
        return false;
    }
    // The default is negative, so zero or more means the option was given, "--close-after 0"
    // included.
    if (options.headless && options.closeAfter >= 0) {
        error = "option --close-after needs a window (use --run-for with --headless)";
        return false;
    }
    return true;
}

}
