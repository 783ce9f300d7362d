#pragma once

#include "os/core/HashMap.h"
#include "os/core/Random.h"
#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstdint>

class UnitOptions;

namespace script {

class ScriptHost;

// The vehicle names of the vehicle command and their RoutingVehicle values.
using VehicleTable = os::HashMap<os::String, int32_t>;

// The parameters every script shares, set by the parameter commands while the scripts are
// compiled and read by the steps as they run.
struct ScriptParameters {
    uint32_t moveDelay = 1500;
    double latitudeFork[2] = {-90.0, 90.0};
    double longitudeFork[2] = {-180.0, 180.0};
    double dragValue = 0.25;
};

// What the steps share while they run: the application, the parameters, the folder the
// results go to, the random values of "rand" and the one timer that resumes the scripts.
class ScriptContext {
public:
    explicit ScriptContext(ScriptHost& host) : host(host) {}
    virtual ~ScriptContext() = default;

    // Registers the script timer for the milliseconds; the step then waits.
    virtual void waitFor(uint64_t milliseconds) = 0;
    // The waiting time of the map commands: the move delay times steps, plus the drawing
    // time of the latest map frame.
    uint64_t moveWait(uint64_t steps) const;
    // The script's folder inside the results folder, made with its parents; throws
    // os::IOException "Couldn't create directory: PATH" when it cannot be made.
    os::Path scriptFolder(const os::String& scriptName) const;

    ScriptHost& host;
    ScriptParameters parameters;
    os::Path resultsFolder;
    os::Random random;
};

// One line of a script as a command receives it.
struct ScriptInstruction {
    os::String name;
    os::String arguments;
    os::String scriptName;
    const VehicleTable* vehicles = nullptr;
    const UnitOptions* units = nullptr;
};

// A compiled line. run answers true when the script goes on with its next step at once and
// false when it waits for the step message.
class ScriptStep {
public:
    explicit ScriptStep(const ScriptInstruction& instruction)
        : name(instruction.name)
        , arguments(instruction.arguments)
    {
    }
    virtual ~ScriptStep() = default;
    virtual bool run() = 0;

    os::String name;
    os::String arguments;
};

// The maker of one command word's steps.
class ScriptCommand {
public:
    virtual ~ScriptCommand() = default;
    // Throws ScriptFormatException for arguments that are checked while compiling.
    virtual ScriptStep* createStep(const ScriptInstruction& instruction) = 0;
};

}
