/*
 * Turns script files into lists of steps and runs them as step messages arrive. load() passes each
 * file through readScriptFile, compileText, compileLine and compile, which build a ScriptRecord
 * for m_scripts; step() then hands the first record to runScript until a step waits. The wait ends
 * when Timer or RouteObserver has the host send the next step message. m_running and the armed
 * timer decide whether such a message is acted on, so both must be cleared before a script can go
 * on.
 */
#include "app/script/ScriptInterpreter.h"

#include "app/script/ScriptArguments.h"
#include "app/script/ScriptFormatException.h"
#include "app/script/ScriptTargets.h"
#include "gps/UnitOptions.h"
#include "nav/NavigationSession.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/FileIterator.h"
#include "os/io/FileSystem.h"
#include "os/sys/TimerListener.h"
#include "os/text/TextConversion.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace script {

namespace {

// The longest wait one timer can hold.
constexpr uint64_t longestTimer = UINT32_MAX;

// The words whose steps wait for a route change.
const os::Char* const routingWords[] = {
    u"routeGoTo", u"routeInsert", u"routeAdd", u"routeStart", u"useRouting", u"useRouteType",
    u"routeUseUnpaved", u"routeUseToll", u"routeUseUTurns", u"routeUseFerry", u"vehicle",
};

struct VehicleName {
    const os::Char* name;
    int32_t type;
};

// car and motorcycle share type 2, so a type cannot be turned back into one word.
const VehicleName vehicleNames[] = {
    {u"pedestrian", 0}, {u"bicycle", 1}, {u"car", 2}, {u"motorcycle", 2}, {u"taxi", 3},
    {u"bus", 4}, {u"emergency", 5}, {u"delivery", 6}, {u"truck", 7},
};

}

ScriptRecord::~ScriptRecord()
{
    for (ScriptStep* step : steps)
        delete step;
}

// The one timer of the scripts: armed by a waiting step, it fires once and sends the step
// message.
class ScriptInterpreter::Timer : public os::TimerListener {
public:
    explicit Timer(ScriptHost& host) : m_host(host) {}
    ~Timer() override { disarm(); }

    // Replaces a timer still pending, so at most one is registered. Waits beyond 32 bits are
    // shortened: 5,000,000,000 ms becomes 4,294,967,295 ms.
    void arm(uint64_t milliseconds)
    {
        disarm();
        m_id = m_host.addTimer(uint32_t(std::min(milliseconds, longestTimer)), this);
    }
    void disarm()
    {
        if (m_id != -1)
            m_host.removeTimer(m_id);
        m_id = -1;
    }
    bool isArmed() const { return m_id != -1; }

    void onTimer(int32_t timerId) override
    {
        if (timerId != m_id)
            return;
        // Disarmed before the message goes out, because step() ignores messages while the timer is
        // armed.
        disarm();
        m_host.deferStepMessage();
        m_host.flushDeferredMessages();
    }

private:
    ScriptHost& m_host;
    int32_t m_id = -1;
};

class ScriptInterpreter::Context : public ScriptContext {
public:
    Context(ScriptHost& host, Timer& timer)
        : ScriptContext(host)
        , m_timer(timer)
    {
    }
    // Arming alone does not hold the script: the step must also return false, or runScript goes
    // straight on to the next one.
    void waitFor(uint64_t milliseconds) override { m_timer.arm(milliseconds); }

private:
    Timer& m_timer;
};

// Resumes a script whose routing step waits, once the navigation session reports that
// its route changed.
class ScriptInterpreter::RouteObserver : public NavigationObserver {
public:
    RouteObserver(ScriptHost& host, const os::HashMap<os::String, uint8_t>& routingCommands)
        : m_host(host)
        , m_routingCommands(routingCommands)
    {
    }

    // The name is kept apart from the step, which runScript deletes while its route change may
    // still be awaited.
    void setCurrent(const os::String& name) { m_current = name; }

    void routeProgressed(uint32_t) override {}
    void jamsChanged() override {}
    void routeChanged() override
    {
        if (!m_routingCommands.find(m_current))
            return;
        m_host.deferStepMessage();
        m_host.flushDeferredMessages();
    }

private:
    ScriptHost& m_host;
    const os::HashMap<os::String, uint8_t>& m_routingCommands;
    os::String m_current;
};

// The timer is made first because the context refers to it, and the context before registerAll,
// whose commands keep a reference to it.
ScriptInterpreter::ScriptInterpreter(ScriptHost& host)
    : m_host(host)
    , m_timer(new Timer(host))
    , m_context(new Context(host, *m_timer))
{
    for (const VehicleName& vehicle : vehicleNames)
        m_vehicles.insert(os::String(vehicle.name), vehicle.type);
    for (const os::Char* word : routingWords)
        m_routingCommands.insert(os::String(word), 1);
    m_context->random.seed(host.tickCount());
    m_commands.registerAll(*m_context);
}

// The route was given a plain pointer to the observer, so the observer is taken off the route
// before it is destroyed.
ScriptInterpreter::~ScriptInterpreter()
{
    if (m_routeObserver) {
        if (ScriptRoute* route = m_host.route())
            route->removeObserver(m_routeObserver.get());
    }
    m_timer->disarm();
    clearScripts();
}

const os::Path& ScriptInterpreter::resultsFolder() const
{
    return m_context->resultsFolder;
}

const ScriptParameters& ScriptInterpreter::parameters() const
{
    return m_context->parameters;
}

// For repeatable draws the seed has to be set before load(): setLatFork and setLonFork can draw
// while the scripts compile, and move draws later from the same generator.
void ScriptInterpreter::seedRandom(uint32_t seed)
{
    m_context->random.seed(seed);
}

bool ScriptInterpreter::isTimerArmed() const
{
    return m_timer->isArmed();
}

void ScriptInterpreter::clearScripts()
{
    for (ScriptRecord* record : m_scripts)
        delete record;
    m_scripts.clear();
}

bool ScriptInterpreter::load()
{
    const os::Path folder = m_host.instructionsFolder();
    std::vector<os::Path> files;
    if (folder.isValid() && os::FileSystem::isDirectory(folder)) {
        os::RefPtr<os::FileIterator> listing = os::FileSystem::listDirectory(folder, os::String(u"*.txt"), false);
        for (os::Path path = listing ? listing->next() : os::Path(); path.isValid(); path = listing->next()) {
            if (listing->isFile())
                files.push_back(path);
        }
    }
    // Sorting makes the run order independent of the listing. It also fixes which file's parameter
    // commands act last, since all files share one set of parameters.
    std::sort(files.begin(), files.end(),
              [](const os::Path& a, const os::Path& b) { return a.text().compare(b.text()) < 0; });
    // Made before any line is compiled, since each instruction carries this pointer.
    if (!m_units)
        m_units.reset(m_host.createUnitOptions());

    try {
        for (const os::Path& file : files)
            readScriptFile(file);
    } catch (const os::Exception& failure) {
        // Nothing of a load that failed runs.
        clearScripts();
        m_host.report(os::String(u"Automation scripts not loaded: ").append(failure.message()));
        return false;
    }
    if (m_scripts.empty())
        return false;
    m_context->resultsFolder = os::Path(folder, os::String(u"Results"));
    m_host.deferStepMessage();
    return true;
}

void ScriptInterpreter::readScriptFile(const os::Path& path)
{
    const os::String name = path.stem();
    // The name is checked before the file is opened, because dumpScreen later uses it to choose
    // its results folder.
    arguments::checkFileName(os::String(u"script"), name, name);
    os::CachedFileInputStream stream(path.text());
    // The application thread's stack is small: the blocks are read into the heap.
    constexpr uint32_t blockSize = 65536;
    std::string bytes;
    // A short read is not taken for the end: the buffer is cut to what arrived, and reading goes
    // on until a read yields nothing.
    for (;;) {
        const size_t used = bytes.size();
        bytes.resize(used + blockSize);
        const uint32_t got = stream.read(bytes.data() + used, blockSize);
        bytes.resize(used + got);
        if (got == 0)
            break;
    }
    compileText(name, bytes.data(), bytes.size());
}

void ScriptInterpreter::compileText(const os::String& scriptName, const char* bytes, uint64_t size)
{
    // Held by an owning pointer until the whole script has compiled, so a bad line frees the steps
    // made before it.
    os::OwnedPtr<ScriptRecord> record(new ScriptRecord(scriptName));
    uint64_t start = 0;
    // Take "sleep 5", CR, LF, "menu", 13 bytes: the LF is at 8, the CR is dropped and the first
    // line has 7 bytes. The next line starts at 9, finds no LF and ends at 13; start becomes 14
    // and the loop stops.
    while (start < size) {
        const void* found = std::memchr(bytes + start, '\n', size_t(size - start));
        const uint64_t end = found ? uint64_t(static_cast<const char*>(found) - bytes) : size;
        uint64_t length = end - start;
        if (length != 0 && bytes[start + length - 1] == '\r')
            --length;
        compileLine(*record, bytes + start, length);
        start = end + 1;
    }
    if (!record->steps.empty())
        m_scripts.push_back(record.release());
}

namespace {

// Blanks and control characters are single bytes of UTF-8.
void trimBytes(const char* text, uint64_t& from, uint64_t& to)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, and the
    // ends of non-ASCII words would be trimmed as blanks.
    while (from < to && uint8_t(text[from]) <= 0x20)
        ++from;
    while (to > from && uint8_t(text[to - 1]) <= 0x20)
        --to;
}

// The UTF-8 bytes as text; plain ASCII, what scripts are made of, is widened directly.
os::String decodeText(const char* text, uint64_t count)
{
    constexpr uint32_t shortText = 256;
    os::String out;
    if (count < shortText) {
        os::Char units[shortText];
        uint32_t n = 0;
        for (; n < count && uint8_t(text[n]) < 0x80; ++n)
            units[n] = os::Char(uint8_t(text[n]));
        // A byte from 0x80 up ends the loop with n below count, and the whole text is then decoded
        // as UTF-8.
        if (n == count)
            return os::String(units, n);
    }
    // A text holds at most 4 GB - 1 bytes; beyond that it is cut.
    os::fromUtf8(out, text, uint32_t(std::min<uint64_t>(count, UINT32_MAX - 1)));
    return out;
}

}

void ScriptInterpreter::compileLine(ScriptRecord& record, const char* line, uint64_t length)
{
    // The text ends at a NUL, and a comment starts at ";" or "#": none of these bytes occurs
    // inside a UTF-8 character, so the line is cut before it is decoded.
    for (uint64_t i = 0; i < length; ++i) {
        const char c = line[i];
        if (c == 0 || c == ';' || c == '#') {
            length = i;
            break;
        }
    }
    // Only a space parts the word from its arguments; a tab does not. "zoom  + ; in" is cut to 8
    // bytes, the first space is at 4, so the word is bytes 0 to 3, and the rest from 5 is trimmed
    // to "+".
    const void* space = std::memchr(line, ' ', size_t(length));
    const uint64_t wordEnd = space ? uint64_t(static_cast<const char*>(space) - line) : length;
    uint64_t wordFrom = 0, wordTo = wordEnd;
    trimBytes(line, wordFrom, wordTo);
    // Blank and comment-only lines yield no step, nor does a line that begins with a space, whose
    // word is empty.
    if (wordFrom == wordTo)
        return;
    uint64_t argumentsFrom = space ? wordEnd + 1 : length, argumentsTo = length;
    trimBytes(line, argumentsFrom, argumentsTo);

    ScriptInstruction instruction;
    instruction.name = decodeText(line + wordFrom, wordTo - wordFrom);
    instruction.arguments = decodeText(line + argumentsFrom, argumentsTo - argumentsFrom);
    instruction.scriptName = record.name;
    instruction.vehicles = &m_vehicles;
    instruction.units = m_units.get();
    record.steps.push_back(compile(instruction));
}

ScriptStep* ScriptInterpreter::compile(const ScriptInstruction& instruction)
{
    ScriptCommand* command = m_commands.find(instruction.name);
    if (!command)
        throw ScriptFormatException(os::String::format(u"Unknown instruction, %ls", instruction.name));
    // The caller owns the new step. Parameter commands such as setLatFork take effect already
    // here, not when their step runs.
    return command->createStep(instruction);
}

void ScriptInterpreter::step()
{
    // A step that runs a window of its own (the menu) may see the message again inside it,
    // and a message while the timer runs is not the timer's.
    if (m_running || m_timer->isArmed())
        return;
    m_host.dismissPopup();
    m_running = true;
    while (!m_scripts.empty()) {
        ScriptRecord* first = m_scripts.front();
        bool finished = false;
        try {
            finished = runScript(*first);
        } catch (const os::IOException& failure) {
            // The failing step stays first; nothing more is scheduled for it.
            m_host.report(os::String::format(u"Automation script %ls stopped: %ls", first->name, failure.message()));
            m_running = false;
            return;
        }
        if (!finished)
            break;
        m_scripts.popFront();
        delete first;
    }
    m_running = false;
}

bool ScriptInterpreter::runScript(ScriptRecord& script)
{
    if (!m_routeObserver)
        m_routeObserver.reset(new RouteObserver(m_host, m_routingCommands));
    if (ScriptRoute* route = m_host.route())
        route->addObserver(m_routeObserver.get());
    while (!script.steps.empty()) {
        ScriptStep* step = script.steps.front();
        m_routeObserver->setCurrent(step->name);
        bool goOn = false;
        try {
            goOn = step->run();
        } catch (const ScriptFormatException& failure) {
            m_host.report(os::String::format(u"Automation script %ls ended: %ls", script.name, failure.message()));
            // Returning true makes step() delete the record, and with it this step and those after
            // it; the next script then starts.
            return true;
        }
        // Removed even when it asks to wait, so the next message starts with the step after it. An
        // IOException leaves run() before this point, which is why that step stays first.
        script.steps.popFront();
        delete step;
        if (!goOn)
            return false;
    }
    return true;
}

}
