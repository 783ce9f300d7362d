/*
 * Turns the text of an event script into a list of ScriptEvent values, or into one message that
 * names the line at fault. Each line is split into words, the first word is looked up in the
 * command table, the number of arguments is compared, and a switch checks and stores their values.
 * Points are checked against the screen size, which is followed through the turn lines. Nothing is
 * replayed here.
 */
#include "host/EventScript.h"

#include "host/HostOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace host {

namespace {

// Any run of white space separates words, and there is no quoting, so an argument cannot contain a
// blank.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> list;
    std::istringstream stream(line);
    std::string word;
    while (stream >> word)
        list.push_back(word);
    return list;
}

// arguments is the exact number of words after the name; no command has optional ones.
struct Command {
    const char* name;
    ScriptEvent::Kind kind;
    int arguments;
};

// A new command that takes arguments also needs a case in parseEventScript, because the default
// branch there accepts it without looking at them.
constexpr Command commands[] = {
    {"wait", ScriptEvent::Kind::Wait, 1},
    {"down", ScriptEvent::Kind::Down, 2},
    {"move", ScriptEvent::Kind::Move, 2},
    {"up", ScriptEvent::Kind::Up, 2},
    {"tap", ScriptEvent::Kind::Tap, 2},
    {"back", ScriptEvent::Kind::Back, 0},
    {"turn", ScriptEvent::Kind::Turn, 0},
    {"background", ScriptEvent::Kind::Background, 0},
    {"foreground", ScriptEvent::Kind::Foreground, 0},
    {"await", ScriptEvent::Kind::Await, 0},
    {"answer", ScriptEvent::Kind::Answer, 0},
    {"pinch", ScriptEvent::Kind::Pinch, 9},
    {"key", ScriptEvent::Kind::Key, 1},
    {"keydown", ScriptEvent::Kind::KeyDown, 1},
    {"keyup", ScriptEvent::Kind::KeyUp, 1},
    {"change", ScriptEvent::Kind::Change, 4},
    {"colour", ScriptEvent::Kind::Colour, 5},
    {"shot", ScriptEvent::Kind::Shot, 1},
};

}

bool readEventScriptFile(const std::string& path, std::string& text, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the event script " + path + ": " + std::strerror(errno);
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        error = "cannot read the event script " + path;
        return false;
    }
    return true;
}

// The limits and argument lists are written out by hand here, while the parser takes them from
// constants and the command table. A change on one side has to be repeated on the other.
std::string eventScriptUsage()
{
    return "Event scripts (--events FILE): one command a line, replayed in order once the first\n"
           "frame is shown; blank lines and lines starting with # are skipped.\n"
           "  wait MS               pause MS milliseconds (up to 3600000), times the time\n"
           "                        scale of a sanitizer build or KESTRUN_TIME_SCALE\n"
           "  down X Y | move X Y | up X Y   touch down, move, lift at X,Y\n"
           "  tap X Y               down and up at X,Y, 60 ms apart\n"
           "  pinch X1 Y1 X2 Y2 X1' Y1' X2' Y2' MS   two fingers from the first points to the\n"
           "                        second in MS milliseconds (up to 60000), then lifted; the\n"
           "                        start points lie on the screen, the ends may leave it\n"
           "  back                  the back key\n"
           "  key CODE | keydown CODE | keyup CODE   a key by its code (0-255: Tab 9, Enter 13,\n"
           "                        the arrows 37-40, the soft keys 154 and 155), pressed and\n"
           "                        released 60 ms apart, or only pressed or released\n"
           "  turn                  turn the screen (width and height swap)\n"
           "  background | foreground   the program leaves or regains the screen\n"
           "  await                 wait for the next message box shown since the first frame\n"
           "                        that no earlier await took (at most 20 s); the program's own\n"
           "                        boxes are then answered by a tap on their buttons, or:\n"
           "  change X Y W H        wait until the W x H pixels at X,Y differ from what the frame\n"
           "                        shown at the last touch, key or change line (the first frame\n"
           "                        before any) had there (at most 20 s)\n"
           "  colour X Y W H RRGGBB  wait until every one of the W x H pixels at X,Y has the\n"
           "                        colour RRGGBB (hex; at most 20 s): for what only comes with\n"
           "                        a thing awaited, when other drawing changes the spot first\n"
           "  shot FILE             once no new frame has come for 800 ms (at most 20 s), write\n"
           "                        the screen as a PNG file (a name without blanks); a frame\n"
           "                        that brings back the one before (a blinking highlight or\n"
           "                        caret) is no new frame, and of the two the one shown\n"
           "                        before they took turns is written\n"
           "  answer                tap the default answer (OK, Yes, the first choice) of the\n"
           "                        box shown last; back answers No or cancels. A question\n"
           "                        the program asks before its skin is loaded has Yes in the\n"
           "                        left half of the screen and No in the right\n"
           "Points must lie on the screen as it is at that line. With --run-for the run lasts\n"
           "that long however long the script is; without it the host quits when the script ends.\n"
           "Message boxes print 'Message box: CAPTION: TEXT'. When the host quits, it presses\n"
           "the back key and answers a question that follows with Yes.\n";
}

// width and height are copies, so the swap for a turn line stays inside this call. On failure
// events is empty and error is set; on success error is left untouched.
bool parseEventScript(const std::string& text, int width, int height, std::vector<ScriptEvent>& events,
                      std::string& error)
{
    events.clear();
    std::istringstream stream(text);
    std::string line;
    int number = 0;
    while (std::getline(stream, line)) {
        // Blank lines and comments are counted too, so the number agrees with what an editor
        // shows.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> list = words(line);
        // The test for an empty list has to come first, as the second one reads the first word. A
        // "#" starts a comment only at the first word: "tap 10 20 # here" is refused for having
        // four arguments.
        if (list.empty() || list[0][0] == '#')
            continue;
        // Always returns false, so a check can report and leave in one statement. Clearing events
        // keeps the caller from getting the first half of a script.
        auto bad = [&](const std::string& message) {
            error = "line " + std::to_string(number) + ": " + message;
            events.clear();
            return false;
        };

        const Command* command = nullptr;
        for (const Command& c : commands) {
            if (list[0] == c.name)
                command = &c;
        }
        if (!command)
            return bad("unknown command '" + list[0] + "'");
        // This makes the indexing of list in the switch valid: a case may read as many words as
        // its table row states. "tap 5" stops here, with one argument where two are needed.
        if (int(list.size()) - 1 != command->arguments)
            return bad(list[0] + " takes " + std::to_string(command->arguments) + " argument" +
                       (command->arguments == 1 ? "" : "s"));

        ScriptEvent event;
        event.kind = command->kind;
        event.line = number;
        switch (command->kind) {
        case ScriptEvent::Kind::Wait:
            if (!parseDecimal(list[1], event.milliseconds) || event.milliseconds > maxScriptWaitMs)
                return bad("wait needs milliseconds from 0 to " + std::to_string(maxScriptWaitMs) + ", not '" +
                           list[1] + "'");
            break;
        case ScriptEvent::Kind::Down:
        case ScriptEvent::Kind::Move:
        case ScriptEvent::Kind::Up:
        case ScriptEvent::Kind::Tap:
            if (!parseDecimal(list[1], event.x) || !parseDecimal(list[2], event.y))
                return bad(list[0] + " needs X Y as whole numbers, not '" + list[1] + " " + list[2] + "'");
            // Coordinates count from 0, so on a screen 480 wide the last valid x is 479. Only the
            // upper bounds are tested here; that a value is not negative rests on parseDecimal.
            if (event.x >= width || event.y >= height)
                return bad(list[1] + "," + list[2] + " is outside the " + std::to_string(width) + "x" +
                           std::to_string(height) + " screen");
            break;
        // The nine arguments are eight coordinates and a time. fingers[0] to [3] hold the x, y
        // pairs of the two start points, fingers[4] to [7] those of the two end points.
        case ScriptEvent::Kind::Pinch: {
            for (int i = 0; i < 8; ++i) {
                // The end points may lie off the screen, by a bounded amount.
                const std::string& word = list[size_t(i) + 1];
                // A minus sign is taken off only for the end points, and only if something follows
                // it. "-20" as the first end coordinate is parsed as "20" and stored as -20; for a
                // start point the word goes to parseDecimal whole.
                const bool negative = i >= 4 && word.size() > 1 && word[0] == '-';
                int value = 0;
                if (!parseDecimal(negative ? word.substr(1) : word, value))
                    return bad("pinch needs whole numbers, not '" + word + "'");
                event.fingers[i] = negative ? -value : value;
            }
            if (!parseDecimal(list[9], event.milliseconds) || event.milliseconds > maxPinchMs)
                return bad("pinch needs milliseconds from 0 to " + std::to_string(maxPinchMs) + ", not '" + list[9] +
                           "'");
            // Steps over the two start points, with x at the even index and y at the odd one.
            for (int i = 0; i < 4; i += 2) {
                if (event.fingers[i] >= width || event.fingers[i + 1] >= height)
                    return bad(std::to_string(event.fingers[i]) + "," + std::to_string(event.fingers[i + 1]) +
                               " is outside the " + std::to_string(width) + "x" + std::to_string(height) + " screen");
            }
            for (int i = 4; i < 8; ++i) {
                // Even indexes are x and measured against the width, odd ones are y and measured
                // against the height. An end may lie up to maxPinchOvershoot beyond the size or
                // below zero, both limits included.
                const int limit = (i % 2 == 0 ? width : height) + maxPinchOvershoot;
                if (event.fingers[i] > limit || event.fingers[i] < -maxPinchOvershoot)
                    return bad("pinch end " + std::to_string(event.fingers[i]) + " is too far off the screen");
            }
            break;
        }
        // Both commands name a region in their first four arguments; colour has the wanted value
        // as a fifth.
        case ScriptEvent::Kind::Change:
        case ScriptEvent::Kind::Colour: {
            int values[4] = {0, 0, 0, 0};
            for (int i = 0; i < 4; ++i) {
                if (!parseDecimal(list[size_t(i) + 1], values[i]))
                    return bad(list[0] + " needs X Y W H as whole numbers, not '" + list[size_t(i) + 1] + "'");
            }
            if (command->kind == ScriptEvent::Kind::Colour) {
                const std::string& hex = list[5];
                // strtoul alone would accept a sign or "0x" and stop silently at a bad character.
                // After this check the conversion is exact: "FF8000" gives 16744448. The cast is
                // needed because isxdigit is undefined for negative char values.
                if (hex.size() != 6 || !std::all_of(hex.begin(), hex.end(), [](char c) {
                        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                    }))
                    return bad("colour needs RRGGBB as six hex digits, not '" + hex + "'");
                event.colour = uint32_t(std::strtoul(hex.c_str(), nullptr, 16));
            }
            event.x = values[0];
            event.y = values[1];
            event.width = values[2];
            event.height = values[3];
            // Comparing the size with the room left of the edge, instead of adding it to the
            // position, cannot overflow for huge numbers. On a screen 480 wide, x 400 allows a
            // width of 80 but not 81.
            if (event.width == 0 || event.height == 0 || event.x >= width || event.y >= height ||
                event.width > width - event.x || event.height > height - event.y)
                return bad("the region " + list[1] + "," + list[2] + " " + list[3] + "x" + list[4] +
                           " is empty or not within the " + std::to_string(width) + "x" + std::to_string(height) +
                           " screen");
            break;
        }
        case ScriptEvent::Kind::Key:
        case ScriptEvent::Kind::KeyDown:
        case ScriptEvent::Kind::KeyUp:
            if (!parseDecimal(list[1], event.code) || event.code > 255)
                return bad(list[0] + " needs a key code from 0 to 255, not '" + list[1] + "'");
            break;
        // Later lines are checked against the turned screen. On 480x800, "tap 700 100" is refused
        // before a turn and accepted after it.
        case ScriptEvent::Kind::Turn:
            std::swap(width, height);
            break;
        // The name is stored as written; whether the file can be created is not tested here.
        case ScriptEvent::Kind::Shot:
            event.path = list[1];
            break;
        // The commands without arguments are complete with their kind and line.
        default:
            break;
        }
        events.push_back(event);
    }
    // A script with nothing but blank lines and comments is valid and gives no events.
    return true;
}

}
