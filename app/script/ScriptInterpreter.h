#pragma once

#include "app/script/ScriptCommandTable.h"
#include "app/script/ScriptStep.h"
#include "os/core/HashMap.h"
#include "os/core/List.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstdint>

class UnitOptions;

namespace script {

class ScriptHost;

// One loaded script: its name (the file name without folder and extension) and the steps
// still to run, in line order. The record owns them.
struct ScriptRecord {
    explicit ScriptRecord(const os::String& name) : name(name) {}
    ~ScriptRecord();
    ScriptRecord(const ScriptRecord&) = delete;
    ScriptRecord& operator=(const ScriptRecord&) = delete;

    os::String name;
    os::List<ScriptStep*> steps;
};

// The automation scripts: at start-up the ".txt" files of the instructions folder are
// compiled in the order of their paths, and once a screen is up they run one after another
// on the application thread, each step when the one before it has finished. A step that
// starts something slow (a timer, a route calculation) makes its script wait for the step
// message, which the script timer or the route observer sends.
//
// An error in a script's text ends the whole load; an error of a step at run time ends its
// script only. Both are reported through the host.
class ScriptInterpreter {
public:
    explicit ScriptInterpreter(ScriptHost& host);
    ~ScriptInterpreter();
    ScriptInterpreter(const ScriptInterpreter&) = delete;
    ScriptInterpreter& operator=(const ScriptInterpreter&) = delete;

    // Finds, reads and compiles the scripts; true when at least one with steps was loaded
    // and the step message was deferred.
    bool load();
    // Compiles the lines of one script into a record at the end of the list (a script
    // without steps is dropped). Throws ScriptFormatException for a bad line.
    void compileText(const os::String& scriptName, const char* bytes, uint64_t size);
    // The step of a line; throws ScriptFormatException "Unknown instruction, WORD".
    ScriptStep* compile(const ScriptInstruction& instruction);
    // The step message: runs steps until one waits or every script is done.
    void step();
    // Runs the steps of one script; true when it finished (or failed), false when it waits.
    bool runScript(ScriptRecord& script);

    // Where the results go: "Results" inside the instructions folder once a load succeeded.
    const os::Path& resultsFolder() const;
    const ScriptParameters& parameters() const;
    uint32_t scriptCount() const { return m_scripts.count(); }
    const os::List<ScriptRecord*>& scripts() const { return m_scripts; }
    // The generator of "rand", seeded with the tick count at construction.
    void seedRandom(uint32_t seed);
    // Whether a step waits for the script timer.
    bool isTimerArmed() const;
    const ScriptCommandTable& commands() const { return m_commands; }

private:
    class Context;
    class Timer;
    class RouteObserver;

    void clearScripts();
    void readScriptFile(const os::Path& path);
    void compileLine(ScriptRecord& record, const char* line, uint64_t length);

    ScriptHost& m_host;
    os::List<ScriptRecord*> m_scripts;
    VehicleTable m_vehicles{16};
    os::HashMap<os::String, uint8_t> m_routingCommands{16};
    os::OwnedPtr<Timer> m_timer;
    os::OwnedPtr<Context> m_context;
    ScriptCommandTable m_commands;
    os::OwnedPtr<RouteObserver> m_routeObserver;
    os::OwnedPtr<UnitOptions> m_units;
    bool m_running = false;
};

}
