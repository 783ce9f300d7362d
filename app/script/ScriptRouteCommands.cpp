// The route, traffic and data-field commands of the automation scripts.
#include "app/script/ScriptArguments.h"
#include "app/script/ScriptCommands.h"
#include "app/script/ScriptFormatException.h"
#include "app/script/ScriptStep.h"
#include "app/script/ScriptTargets.h"
#include "ui/settings/Settings.h"

namespace script {

namespace {

// Jams switched on and a jams update wait this many move delays for the data.
constexpr uint64_t jamsWaitDelays = 15;

// Gives the steps below their access to the session and the settings flow they share. The context
// is held by reference, so it has to outlive every step. A step reports through run whether the
// script goes on at once (true) or waits (false), so a false return needs something that later
// resumes the script.
class RouteStepBase : public ScriptStep {
public:
    RouteStepBase(const ScriptInstruction& instruction, ScriptContext& context)
        : ScriptStep(instruction)
        , m_context(context)
    {
    }

protected:
    // Asked of the host afresh on each call and not kept, because the session may come and go
    // between steps; callers check for null.
    ScriptRoute* route() const { return m_context.host.route(); }
    // Worked out when the step runs, not when the line is compiled, so it uses the shared
    // parameters and random generator as they stand at that moment.
    gfx::Point point() const
    {
        const auto coordinates = arguments::readCoordinates(name, arguments, m_context.parameters, m_context.random);
        return arguments::mapPoint(name, arguments, coordinates);
    }
    // With an active route the route is calculated again and the step waits for it.
    bool recalculateIfActive() const
    {
        // Without a session or an active route there is no calculation to wait for, so the script
        // goes straight on.
        ScriptRoute* session = route();
        if (!session || !session->hasActiveRoute())
            return true;
        session->recalculateRoute();
        return false;
    }

    ScriptContext& m_context;
};

// One maker serves all step classes. createStep only constructs the step and checks no arguments,
// so a bad argument shows up when the step runs, not while compiling. The caller receives a newly
// allocated step.
template <typename Step>
class RouteCommand : public ScriptCommand {
public:
    explicit RouteCommand(ScriptContext& context) : m_context(context) {}
    ScriptStep* createStep(const ScriptInstruction& instruction) override { return new Step(instruction, m_context); }

private:
    ScriptContext& m_context;
};

class RouteStartStep : public RouteStepBase {
public:
    using RouteStepBase::RouteStepBase;
    bool run() override
    {
        // Read before the session check, so the coordinates are parsed even when there is no
        // session to receive them.
        const gfx::Point start = point();
        ScriptRoute* session = route();
        if (!session)
            return true;
        session->setStartPoint(start);
        if (ScriptMap* map = m_context.host.map())
            map->redraw();
        // The script waits if a route is active or a calculation is running: with no active route,
        // state 4 gives false and state 0 gives true.
        if (session->hasActiveRoute())
            return false;
        const uint32_t state = session->state();
        return state != 4 && state != 5;
    }
};

// goTo, insertViaPoint or appendPoint, by the word.
class RoutePointStep : public RouteStepBase {
public:
    using RouteStepBase::RouteStepBase;
    bool run() override
    {
        const gfx::Point target = point();
        ScriptRoute* session = route();
        if (!session)
            return true;
        // The word kept in the step selects the call. The last branch takes whatever is left,
        // which is routeAdd in the command table; another word mapped to this class would append
        // too.
        if (name == u"routeGoTo")
            session->goTo(target);
        else if (name == u"routeInsert")
            session->insertViaPoint(target);
        else
            session->appendPoint(target);
        return false;
    }
};

class RouteStopStep : public RouteStepBase {
public:
    using RouteStepBase::RouteStepBase;
    bool run() override
    {
        // Clearing starts nothing to wait for, so the step ends at once, with or without a
        // session.
        if (ScriptRoute* session = route())
            session->clearRoute();
        return true;
    }
};

class UseRoutingStep : public RouteStepBase {
public:
    using RouteStepBase::RouteStepBase;
    bool run() override
    {
        const bool roads = arguments::readSwitch(name, arguments);
        IntSetting& style = Settings::instance().RoutingStyle;
        // Style 0 stands for roads and any other value counts as not roads. Switching roads off
        // therefore leaves a style of 2 alone and turns 0 into 1, while switching them on turns
        // both into 0.
        if (roads && style.get() != 0)
            style.set(0);
        else if (!roads && style.get() == 0)
            style.set(1);
        // Reached even when the style was already right, so an active route is recalculated
        // regardless.
        return recalculateIfActive();
    }
};

class UseRouteTypeStep : public RouteStepBase {
public:
    using RouteStepBase::RouteStepBase;
    bool run() override
    {
        int32_t wanted = 0;
        // Any other text, the empty one included, throws before the setting is touched.
        if (arguments == u"short")
            wanted = 4;
        else if (arguments == u"quick")
            wanted = 0;
        else
            throw ScriptFormatException::badFormat(name, arguments);
        EnumSetting& optimization = Settings::instance().RoutingOptimization;
        const int32_t current = optimization.get();
        // An unchanged choice skips the recalculation, unlike the other routing options here.
        if (current == wanted)
            return true;
        optimization.set(current < wanted ? 4 : 0);
        return recalculateIfActive();
    }
};

// routeUseUnpaved, routeUseToll, routeUseUTurns and routeUseFerry: "on" avoids.
class AvoidStep : public RouteStepBase {
public:
    using RouteStepBase::RouteStepBase;
    bool run() override
    {
        const bool avoid = arguments::readSwitch(name, arguments);
        BoolSetting& setting = avoidSetting();
        // Written only on a change, but the recalculation below follows either way.
        if (setting.get() != avoid)
            setting.set(avoid);
        return recalculateIfActive();
    }

private:
    // Returns a reference into the shared settings, so run changes the live value. Ferries are the
    // fallback for a word not matched above.
    BoolSetting& avoidSetting() const
    {
        Settings& settings = Settings::instance();
        if (name == u"routeUseUnpaved")
            return settings.RoutingAvoidUnpavedRoads;
        if (name == u"routeUseToll")
            return settings.RoutingAvoidTollRoads;
        if (name == u"routeUseUTurns")
            return settings.RoutingAvoidUTurns;
        return settings.RoutingAvoidFerryConnections;
    }
};

// Keeps the vehicle-name table of its compilation.
class VehicleStep : public RouteStepBase {
public:
    // The base step copies only the name and arguments, so the table pointer is taken here. The
    // table is not owned and must live as long as the step.
    VehicleStep(const ScriptInstruction& instruction, ScriptContext& context)
        : RouteStepBase(instruction, context)
        , m_vehicles(instruction.vehicles)
    {
    }

    bool run() override
    {
        // A missing table is treated like an unknown vehicle name: both throw and leave the
        // setting alone.
        const int32_t* type = m_vehicles ? m_vehicles->find(arguments) : nullptr;
        if (!type)
            throw ScriptFormatException::badFormat(name, arguments);
        Settings::instance().RoutingVehicle.set(*type);
        return recalculateIfActive();
    }

private:
    const VehicleTable* m_vehicles;
};

class UseJamsStep : public RouteStepBase {
public:
    using RouteStepBase::RouteStepBase;
    bool run() override
    {
        const bool wanted = arguments::readSwitch(name, arguments);
        ScriptRoute* session = route();
        // The session can only toggle, so the call is made just when the setting differs; a second
        // "on" in a row would otherwise switch jams off.
        if (!session || Settings::instance().UseJams.get() == wanted)
            return true;
        session->toggleJams();
        // Switching off needs no new data, so there is no wait.
        if (!wanted)
            return true;
        // With the default move delay of 1500 this waits 15 * 1500 = 22500 ms. The timer has to be
        // set before returning false, as it is what resumes the script.
        m_context.waitFor(jamsWaitDelays * m_context.parameters.moveDelay);
        if (ScriptMap* map = m_context.host.map())
            map->redraw();
        return false;
    }
};

class UpdateJamsStep : public RouteStepBase {
public:
    using RouteStepBase::RouteStepBase;
    bool run() override
    {
        // Needs no session. The wait is a fixed time and does not depend on the service having
        // answered.
        m_context.host.updateJams();
        m_context.waitFor(jamsWaitDelays * m_context.parameters.moveDelay);
        return false;
    }
};

// Keeps the script's name and unit options.
class DataFieldStep : public RouteStepBase {
public:
    // The script name is copied, but the unit options are only pointed to and must outlive the
    // step. They may be null, in which case the dump steps write nothing.
    DataFieldStep(const ScriptInstruction& instruction, ScriptContext& context)
        : RouteStepBase(instruction, context)
        , m_scriptName(instruction.scriptName)
        , m_units(instruction.units)
    {
    }

protected:
    ScriptDataFields& fields() const { return m_context.host.dataFields(); }
    // The id of a field that exists.
    void checkField() const
    {
        // An empty id is reported as a format error, a filled but unknown one as a missing gauge.
        if (arguments.isEmpty())
            throw ScriptFormatException::badFormat(name, arguments);
        if (!fields().exists(arguments))
            throw ScriptFormatException(os::String::format(u"Gauge not found: %ls", arguments));
    }
    // Asking for the path also creates the script's folder, so this can throw os::IOException
    // before anything is written.
    os::Path resultFile(const os::String& fileName) const
    {
        return os::Path(m_context.scriptFolder(m_scriptName), fileName);
    }

    os::String m_scriptName;
    const UnitOptions* m_units;
};

class DumpStep : public DataFieldStep {
public:
    using DataFieldStep::DataFieldStep;
    bool run() override
    {
        if (arguments.isEmpty())
            throw ScriptFormatException::badFormat(name, arguments);
        // The id doubles as the file name, so it has to pass as one before the field is looked up.
        arguments::checkFileName(name, arguments, arguments);
        checkField();
        // The id "speed" goes to "speed.txt" in the script's folder. The suffix is added to a
        // copy, which keeps the id intact for the lookup, and repeated dumps add lines to the same
        // file.
        if (m_units)
            fields().appendLine(arguments, resultFile(os::String(arguments).append(os::String(u".txt"))), *m_units);
        return true;
    }
};

class ResetStep : public DataFieldStep {
public:
    using DataFieldStep::DataFieldStep;
    bool run() override
    {
        checkField();
        // Asked after the existence check, so an unknown id gets its own message, and nothing is
        // reset when either check fails.
        if (!fields().isResettable(arguments))
            throw ScriptFormatException(os::String::format(u"Gauge not resetable: %ls", arguments));
        fields().reset(arguments);
        return true;
    }
};

class DumpAllStep : public DataFieldStep {
public:
    using DataFieldStep::DataFieldStep;
    bool run() override
    {
        // All fields share one file per script, and the arguments are not looked at.
        if (m_units)
            fields().appendAll(resultFile(u"Gauges.txt"), *m_units);
        return true;
    }
};

class ResetAllStep : public DataFieldStep {
public:
    using DataFieldStep::DataFieldStep;
    bool run() override
    {
        // Takes no id, so neither the existence nor the resettable check applies.
        fields().resetAll();
        return true;
    }
};

}

// Finds the word by a linear search and returns a newly allocated command that the caller takes
// over, or null for a word not in the table.
ScriptCommand* createRouteCommand(const os::String& word, ScriptContext& context)
{
    struct Entry {
        const os::Char* word;
        ScriptCommand* (*make)(ScriptContext&);
    };
    // Built once. Words that share a step class, such as the four avoid options, are told apart
    // later by the step's name, so a new word there also needs its branch in that class.
    static const Entry entries[] = {
        {u"dump", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<DumpStep>(c); }},
        {u"reset", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<ResetStep>(c); }},
        {u"dumpAll", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<DumpAllStep>(c); }},
        {u"resetAll", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<ResetAllStep>(c); }},
        {u"routeStart", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<RouteStartStep>(c); }},
        {u"routeGoTo", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<RoutePointStep>(c); }},
        {u"routeInsert", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<RoutePointStep>(c); }},
        {u"routeAdd", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<RoutePointStep>(c); }},
        {u"routeStop", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<RouteStopStep>(c); }},
        {u"useJams", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<UseJamsStep>(c); }},
        {u"updateJams", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<UpdateJamsStep>(c); }},
        {u"useRouting", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<UseRoutingStep>(c); }},
        {u"useRouteType", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<UseRouteTypeStep>(c); }},
        {u"routeUseUnpaved", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<AvoidStep>(c); }},
        {u"routeUseToll", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<AvoidStep>(c); }},
        {u"routeUseUTurns", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<AvoidStep>(c); }},
        {u"routeUseFerry", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<AvoidStep>(c); }},
        {u"vehicle", [](ScriptContext& c) -> ScriptCommand* { return new RouteCommand<VehicleStep>(c); }},
    };
    for (const Entry& entry : entries) {
        if (word == entry.word)
            return entry.make(context);
    }
    return nullptr;
}

}
