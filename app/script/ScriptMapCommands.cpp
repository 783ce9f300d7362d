// The map, view, input, screen and parameter commands of the automation scripts.
#include "app/script/ScriptArguments.h"
#include "app/script/ScriptCommands.h"
#include "app/script/ScriptFormatException.h"
#include "app/script/ScriptStep.h"
#include "app/script/ScriptTargets.h"
#include "gfx/Canvas.h"
#include "gfx/codecs/BmpCodec.h"
#include "os/core/OwnedPtr.h"
#include "os/io/FileOutputStream.h"
#include "screens/map/MapCommand.h"
#include "os/io/FileSystem.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <cmath>

namespace script {

namespace {

// A step that keeps the context it runs in.
class ContextStep : public ScriptStep {
public:
    ContextStep(const ScriptInstruction& instruction, ScriptContext& context)
        : ScriptStep(instruction)
        , m_context(context)
    {
    }

protected:
    ScriptHost& host() const { return m_context.host; }
    ScriptMap* map() const { return m_context.host.map(); }
    // Does nothing while the host has no map, so steps can call it without a check of their own.
    void redraw() const
    {
        if (ScriptMap* target = map())
            target->redraw();
    }
    // The map while it is the top window, for the commands that act as the user's finger.
    ScriptMap* mapOnTop() const
    {
        // Null also when another window covers the map; the tap and drag steps then send no input
        // to it, and their script goes on.
        ScriptMap* target = map();
        return target && target->isOnTop() ? target : nullptr;
    }

    // Held by reference, so the context must outlive its steps. The parameters seen through it at
    // run time are those left by the whole load, not those in force at the step's own line.
    ScriptContext& m_context;
};

// The maker of the steps of one word.
template <typename Step>
class StepCommand : public ScriptCommand {
public:
    explicit StepCommand(ScriptContext& context) : m_context(context) {}
    // The caller owns the step. Its arguments are still plain text here and are parsed in run(),
    // so a bad one ends the script when its step is reached, not the load.
    ScriptStep* createStep(const ScriptInstruction& instruction) override { return new Step(instruction, m_context); }

private:
    ScriptContext& m_context;
};

// Waits for whole seconds. The count is widened to 64 bits before it is multiplied: 4294968
// seconds are 4,294,968,000 ms, which would wrap to 704 ms in 32 bits.
class SleepStep : public ContextStep {
public:
    using ContextStep::ContextStep;
    bool run() override
    {
        m_context.waitFor(uint64_t(arguments::readUnsigned(name, arguments)) * 1000);
        return false;
    }
};

// Centres the map on a point and waits. The text is parsed and checked even when there is no map,
// so a bad line ends the script either way. "rand" is drawn as the step runs, from the forks as
// the last setLatFork and setLonFork of the load left them.
class MoveStep : public ContextStep {
public:
    using ContextStep::ContextStep;
    bool run() override
    {
        const auto coordinates = arguments::readCoordinates(name, arguments, m_context.parameters, m_context.random);
        const gfx::Point point = arguments::mapPoint(name, arguments, coordinates);
        if (ScriptMap* target = map()) {
            target->setCenter(point);
            target->redraw();
        }
        m_context.waitFor(m_context.moveWait(1));
        return false;
    }
};

// Takes "+" or "-" for one step of zoom, or a level to go to. A lone "-" zooms out, but a negative
// number such as "-3" is an error.
class ZoomStep : public ContextStep {
public:
    using ContextStep::ContextStep;
    bool run() override
    {
        ScriptMap* target = map();
        if (arguments == u"+" || arguments == u"-") {
            if (target && arguments == u"+")
                target->zoomIn();
            else if (target)
                target->zoomOut();
            m_context.waitFor(m_context.moveWait(1));
        } else {
            const int32_t level = arguments::readSigned(name, arguments);
            if (level < 0)
                throw ScriptFormatException::badFormat(name, arguments);
            int64_t levels = 0;
            if (target) {
                const int32_t before = target->scaleLevel();
                target->setScaleLevel(level);
                // The level is read back, so the wait follows the change the map really made and
                // not the one asked for: from 5 with an argument of 12, a map that settles at 9
                // gives 4 levels. The 64-bit difference cannot overflow for two 32-bit levels.
                levels = std::abs(int64_t(target->scaleLevel()) - before);
            }
            m_context.waitFor(m_context.moveWait(uint64_t(levels)));
        }
        redraw();
        return false;
    }
};

// The map offers only a toggle, so the present state is compared first; otherwise a second "view3D
// on" would switch the view off again. The switch is read before the map is looked up, so bad text
// is an error without a map too.
class View3DStep : public ContextStep {
public:
    using ContextStep::ContextStep;
    bool run() override
    {
        const bool wanted = arguments::readSwitch(name, arguments);
        ScriptMap* target = map();
        if (target && target->is3DView() != wanted)
            target->toggle3DView();
        return true;
    }
};

// Writes the setting and redraws only on a real change, so repeating the same switch costs
// nothing. The setting is changed even when there is no map to redraw.
class Models3DStep : public ContextStep {
public:
    using ContextStep::ContextStep;
    bool run() override
    {
        const bool wanted = arguments::readSwitch(name, arguments);
        BoolSetting& setting = Settings::instance().Use3dModels;
        if (setting.get() != wanted) {
            setting.set(wanted);
            redraw();
        }
        return true;
    }
};

// Reaches the wanted state through a toggle, as view3D does, so the running state has to be asked
// for first.
class GpsStep : public ContextStep {
public:
    using ContextStep::ContextStep;
    bool run() override
    {
        const bool wanted = arguments::readSwitch(name, arguments);
        if (host().isGpsRunning() != wanted) {
            host().toggleGps();
            redraw();
        }
        return true;
    }
};

// Compares the wanted orientation, 0 for northUp and 1 for trackUp, with the stored setting and
// toggles on a difference. Any other word is an error, whether or not there is a map.
class MapOrientStep : public ContextStep {
public:
    using ContextStep::ContextStep;
    bool run() override
    {
        int32_t wanted = 0;
        if (arguments == u"northUp")
            wanted = 0;
        else if (arguments == u"trackUp")
            wanted = 1;
        else
            throw ScriptFormatException::badFormat(name, arguments);
        ScriptMap* target = map();
        if (target && Settings::instance().MapOrientation.get() != wanted) {
            target->toggleOrientation();
            target->redraw();
        }
        return true;
    }
};

// Presses at the centre of the map and leaves the press open, then lets the next step run at once.
// The length of the hold comes from the script: tapAndHold, "sleep 2" and releaseTap hold for
// about two seconds.
class TapAndHoldStep : public ContextStep {
public:
    using ContextStep::ContextStep;
    bool run() override
    {
        if (ScriptMap* target = mapOnTop()) {
            const gfx::Point centre = target->centerPixel();
            target->press(centre.x, centre.y);
        }
        return true;
    }
};

class ReleaseTapStep : public ContextStep {
public:
    using ContextStep::ContextStep;
    bool run() override
    {
        if (ScriptMap* target = mapOnTop()) {
            // The centre is asked for again, not remembered from the press, as the two steps share
            // no state.
            const gfx::Point centre = target->centerPixel();
            target->release(centre.x, centre.y);
        }
        return true;
    }
};

// Keeps the drag value of its compilation.
class DragStep : public ContextStep {
public:
    // setDragValue acts while compiling, so the value is copied here to give each drag the one set
    // above it. With setDragValue 0.2, drag left, setDragValue 0.5, drag left, the steps keep 0.2
    // and 0.5; read at run time, both would use 0.5.
    DragStep(const ScriptInstruction& instruction, ScriptContext& context)
        : ContextStep(instruction, context)
        , m_dragValue(context.parameters.dragValue)
    {
    }

    bool run() override
    {
        // One axis gets a sign and the other stays 0, so the drag is straight; up and left are
        // negative. The word is checked before the map, so a bad one is an error even while the
        // map is covered.
        int32_t dx = 0, dy = 0;
        if (arguments == u"left")
            dx = -1;
        else if (arguments == u"right")
            dx = 1;
        else if (arguments == u"up")
            dy = -1;
        else if (arguments == u"down")
            dy = 1;
        else
            throw ScriptFormatException(os::String::format(u"Bad format: %ls %ls", name, arguments));
        if (ScriptMap* target = mapOnTop()) {
            int32_t width = 0, height = 0;
            host().screenSize(width, height);
            const gfx::Point centre = target->centerPixel();
            // On a screen 800 wide with a centre at 400 and a drag value of 0.25, "left" ends at
            // 400 - 800 * 0.25 = 200, with the vertical position unchanged.
            target->drag(offset(centre.x, dx * double(width)), offset(centre.y, dy * double(height)), 0);
        }
        m_context.waitFor(m_context.moveWait(1));
        return false;
    }

private:
    // The centre moved by the drag value's share of the side, truncated to whole pixels and
    // kept within reach of the screen whatever the value.
    int32_t offset(int32_t centre, double side) const
    {
        // Truncation goes towards zero: a centre of 101 and a side of -333 at 0.25 give 17.75, so
        // 17. The limit of 16777216 either way keeps the conversion to int32_t defined, even when
        // a huge drag value makes the product infinite.
        const double target = std::trunc(double(centre) + side * m_dragValue);
        constexpr double reach = 1 << 24;
        return int32_t(std::clamp(target, -reach, reach));
    }

    double m_dragValue;
};

// Draws the map into a canvas of screen size that is dropped when the step ends, so the drawing
// work is done but no picture is kept. Without a map there is nothing to do and the script goes
// on.
class CustomDrawStep : public ContextStep {
public:
    using ContextStep::ContextStep;
    bool run() override
    {
        ScriptMap* target = map();
        if (!target)
            return true;
        int32_t width = 0, height = 0;
        host().screenSize(width, height);
        os::Canvas canvas(os::format32, width, height);
        target->drawMap(canvas);
        return true;
    }
};

// Keeps the name of its script, whose results folder the bitmap goes to.
class DumpScreenStep : public ContextStep {
public:
    DumpScreenStep(const ScriptInstruction& instruction, ScriptContext& context)
        : ContextStep(instruction, context)
        , m_scriptName(instruction.scriptName)
    {
    }

    bool run() override
    {
        // Without arguments the local time names the file. The name actually used is the one
        // checked, before the map or the disk is touched.
        const os::String base = arguments.isEmpty() ? host().localTimeText() : arguments;
        arguments::checkFileName(name, arguments, base);
        ScriptMap* target = map();
        if (target)
            target->dismissTransient();
        int32_t width = 0, height = 0;
        host().screenSize(width, height);
        os::Canvas canvas(os::format32, width, height);
        const os::Path file(m_context.scriptFolder(m_scriptName), os::String(base).append(os::String(u".bmp")));
        // Without a map the file is still written, from a canvas nothing was painted on.
        if (target)
            target->paint(canvas);
        // A new image replaces the old file whole, so a smaller one leaves none of its tail.
        const os::Path temporary = os::FileSystem::temporaryFor(file);
        os::OwnedPtr<os::FileOutputStream> stream(os::FileSystem::createTemporary(temporary));
        // close() belongs inside the try block, so that a failure while closing also removes the
        // temporary file and leaves the old image in place. An IOException passed on from here
        // stops the run in ScriptInterpreter::step().
        try {
            os::writeBmp(*stream, canvas.bitmap());
            stream->close();
        } catch (...) {
            // The stream is released before the file is removed, since a file still open may
            // refuse removal; the same holds for the replacement below.
            stream.reset();
            os::FileSystem::remove(temporary, false);
            throw;
        }
        stream.reset();
        os::FileSystem::replaceWithTemporary(temporary, file);
        return true;
    }

private:
    os::String m_scriptName;
};

// Starts or stops the route demo of the map. Only an empty argument is an error; a word other than
// "start" or "stop" passes without effect.
class RouteGuidanceStep : public ContextStep {
public:
    using ContextStep::ContextStep;
    bool run() override
    {
        if (arguments.isEmpty())
            throw ScriptFormatException::badFormat(name, arguments);
        ScriptMap* target = map();
        if (target && arguments == u"start")
            target->startRouteDemo();
        else if (target && arguments == u"stop")
            target->stopRouteDemo();
        return true;
    }
};

// Opens the main menu through the map's own command. Step messages that arrive while it is open
// are turned away by m_running in ScriptInterpreter::step(), and the next step runs once
// runCommand has returned.
class MenuStep : public ContextStep {
public:
    using ContextStep::ContextStep;
    bool run() override
    {
        if (ScriptMap* target = map()) {
            target->resetSelection();
            target->runCommand(Command::MainMenu);
        }
        return true;
    }
};

// The parameter commands act while compiling; their steps do nothing.
class NoStep : public ScriptStep {
public:
    using ScriptStep::ScriptStep;
    bool run() override { return true; }
};

class ParameterCommand : public ScriptCommand {
public:
    explicit ParameterCommand(ScriptContext& context) : m_context(context) {}
    // The value is applied before the step exists, so a bad argument ends the whole load and not
    // just one script. A step is still returned because compileLine stores one for each
    // instruction; a script made only of parameter lines therefore counts as loaded.
    ScriptStep* createStep(const ScriptInstruction& instruction) override
    {
        apply(instruction.name, instruction.arguments, m_context.parameters);
        return new NoStep(instruction);
    }

protected:
    virtual void apply(const os::String& word, const os::String& text, ScriptParameters& parameters) = 0;
    ScriptContext& m_context;
};

// Borrows the coordinate reader to parse two numbers, so the members named latitude and longitude
// are just the first and second value: "55.5, 56.0" is stored as 55.5 and 56.0. mapPoint is not
// called, so its check against the globe does not apply here.
class LatForkCommand : public ParameterCommand {
public:
    using ParameterCommand::ParameterCommand;
    void apply(const os::String& word, const os::String& text, ScriptParameters& parameters) override
    {
        const auto pair = arguments::readCoordinates(word, text, parameters, m_context.random);
        parameters.latitudeFork[0] = pair.latitude;
        parameters.latitudeFork[1] = pair.longitude;
    }
};

// Both numbers are longitudes here: for "37.2, 37.9" the 37.2 arrives in pair.latitude. A "rand"
// in the text draws from the forks set so far.
class LonForkCommand : public ParameterCommand {
public:
    using ParameterCommand::ParameterCommand;
    void apply(const os::String& word, const os::String& text, ScriptParameters& parameters) override
    {
        const auto pair = arguments::readCoordinates(word, text, parameters, m_context.random);
        parameters.longitudeFork[0] = pair.latitude;
        parameters.longitudeFork[1] = pair.longitude;
    }
};

// The value is a share of the screen side: 1 drags by a whole side, and a negative value reverses
// the direction. It reaches only the drag steps compiled after it.
class DragValueCommand : public ParameterCommand {
public:
    using ParameterCommand::ParameterCommand;
    void apply(const os::String& word, const os::String& text, ScriptParameters& parameters) override
    {
        parameters.dragValue = arguments::readDouble(word, text);
    }
};

// Stored while loading, so the last setMoveDelay compiled is the one left in the parameters when
// the first step of the load runs.
class MoveDelayCommand : public ParameterCommand {
public:
    using ParameterCommand::ParameterCommand;
    void apply(const os::String& word, const os::String& text, ScriptParameters& parameters) override
    {
        parameters.moveDelay = arguments::readUnsigned(word, text);
    }
};

}

// Searches the entries for an exact match. Null is no error here: it makes registerAll try
// createRouteCommand next. A new word needs an entry here and a place in
// ScriptCommandTable::words, since only words listed there are registered.
ScriptCommand* createMapCommand(const os::String& word, ScriptContext& context)
{
    struct Entry {
        const os::Char* word;
        ScriptCommand* (*make)(ScriptContext&);
    };
    // The lambdas capture nothing, so they convert to plain function pointers and the table can be
    // shared by all calls; the context comes in as an argument.
    static const Entry entries[] = {
        {u"sleep", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<SleepStep>(c); }},
        {u"move", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<MoveStep>(c); }},
        {u"zoom", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<ZoomStep>(c); }},
        {u"view3D", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<View3DStep>(c); }},
        {u"models3D", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<Models3DStep>(c); }},
        {u"GPS", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<GpsStep>(c); }},
        {u"mapOrient", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<MapOrientStep>(c); }},
        {u"tapAndHold", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<TapAndHoldStep>(c); }},
        {u"releaseTap", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<ReleaseTapStep>(c); }},
        {u"customDraw", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<CustomDrawStep>(c); }},
        {u"dumpScreen", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<DumpScreenStep>(c); }},
        {u"drag", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<DragStep>(c); }},
        {u"routeGuidance", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<RouteGuidanceStep>(c); }},
        {u"menu", [](ScriptContext& c) -> ScriptCommand* { return new StepCommand<MenuStep>(c); }},
        {u"setLatFork", [](ScriptContext& c) -> ScriptCommand* { return new LatForkCommand(c); }},
        {u"setLonFork", [](ScriptContext& c) -> ScriptCommand* { return new LonForkCommand(c); }},
        {u"setDragValue", [](ScriptContext& c) -> ScriptCommand* { return new DragValueCommand(c); }},
        {u"setMoveDelay", [](ScriptContext& c) -> ScriptCommand* { return new MoveDelayCommand(c); }},
    };
    for (const Entry& entry : entries) {
        if (word == entry.word)
            return entry.make(context);
    }
    return nullptr;
}

}
