/*
 * Stands in for the application so that a script can run without a screen, a session or real time.
 * FakeScriptHost owns one log and the three recording doubles that append to it, so calls to the
 * map, the route and the fields are kept in the order they came. A test sets the public members,
 * calls run, then reads the log, the reports and the counters. Some calls are only counted, so
 * they leave no entry in the log.
 */
#pragma once

// Recording doubles of what the automation scripts drive (the map screen, the navigation
// session, the data fields), and a host whose clock only moves when its timer is fired.
// Shared by the interpreter's tests, its fuzz target and its benchmark.

#include "app/script/ScriptInterpreter.h"
#include "app/script/ScriptTargets.h"
#include "gfx/Canvas.h"
#include "gps/UnitOptions.h"
#include "nav/NavigationSession.h"
#include "os/sys/TimerListener.h"
#include "screens/map/MapCommand.h"
#include "ui/settings/Settings.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace script_doubles {

// Gives one character for each unit, so the length is kept: a unit of 128 or more becomes '?', and
// a surrogate pair becomes two of them.
inline std::string narrow(const os::String& text)
{
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i)
        out.push_back(text.c_str()[i] < 128 ? char(text.c_str()[i]) : '?');
    return out;
}

// Keeps a reference to the log it is given, so that vector must outlive it. The public members are
// the state its getters answer from, and a test may set them directly.
class RecordingMap : public script::ScriptMap {
public:
    explicit RecordingMap(std::vector<std::string>& log) : m_log(log) {}

    bool isOnTop() const override { return onTop; }
    void setCenter(const gfx::Point& point) override
    {
        center = point;
        m_log.push_back("center " + std::to_string(point.x) + "," + std::to_string(point.y));
    }
    // Counted and not logged, so a test can compare the log without knowing how often the map was
    // redrawn.
    void redraw() override { ++redraws; }
    void zoomIn() override
    {
        // The call is logged even when the level cannot change: at level 0 the entry appears and
        // the level stays 0. Zooming in lowers the level, zooming out raises it.
        m_log.push_back("zoomIn");
        if (level > 0)
            --level;
    }
    void zoomOut() override
    {
        m_log.push_back("zoomOut");
        if (level < maxLevel)
            ++level;
    }
    int32_t scaleLevel() const override { return level; }
    void setScaleLevel(int32_t wanted) override
    {
        m_log.push_back("level " + std::to_string(wanted));
        // A level out of range is logged but not taken. With maxLevel at 28, a call with 29 logs
        // "level 29" and leaves the level as it was; 0 and 28 are both accepted.
        if (wanted >= 0 && wanted <= maxLevel)
            level = wanted;
    }
    uint32_t lastDrawTime() const override { return drawTime; }
    bool is3DView() const override { return tilted; }
    void toggle3DView() override
    {
        tilted = !tilted;
        m_log.push_back("toggle3D");
    }
    void toggleOrientation() override { m_log.push_back("toggleOrientation"); }
    gfx::Point centerPixel() const override { return centrePixel; }
    void press(int32_t x, int32_t y) override { m_log.push_back("press " + std::to_string(x) + "," + std::to_string(y)); }
    void drag(int32_t x, int32_t y, uint32_t flags) override
    {
        m_log.push_back("drag " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(flags));
    }
    void release(int32_t x, int32_t y) override
    {
        m_log.push_back("release " + std::to_string(x) + "," + std::to_string(y));
    }
    void drawMap(os::Canvas& canvas) override
    {
        m_log.push_back("drawMap " + std::to_string(canvas.width()) + "x" + std::to_string(canvas.height()));
    }
    void paint(os::Canvas& canvas) override
    {
        // Fills the whole canvas with one known colour, so the pixels as well as the log show that
        // paint ran.
        canvas.bitmap().fillRectRaw(os::Rect{0, 0, canvas.width(), canvas.height()}, paintColour);
        m_log.push_back("paint");
    }
    void dismissTransient() override { m_log.push_back("dismissTransient"); }
    void resetSelection() override { m_log.push_back("resetSelection"); }
    void runCommand(uint16_t command) override
    {
        m_log.push_back(command == Command::MainMenu ? "mainMenu" : "command " + std::to_string(command));
    }
    void startRouteDemo() override { m_log.push_back("startDemo"); }
    void stopRouteDemo() override { m_log.push_back("stopDemo"); }

    bool onTop = true;
    bool tilted = false;
    int32_t level = 8;
    int32_t maxLevel = 28;
    uint32_t drawTime = 0;
    uint32_t paintColour = 0xFF336699;
    int redraws = 0;
    gfx::Point center{0, 0};
    // What centerPixel answers. It is separate from center, which setCenter writes, so moving the
    // map does not change it.
    gfx::Point centrePixel{240, 400};

private:
    std::vector<std::string>& m_log;
};

// The route calls are only recorded: goTo does not make active true and clearRoute does not make
// it false. A test that needs a route or a session state sets active and sessionState itself.
class RecordingRoute : public script::ScriptRoute {
public:
    explicit RecordingRoute(std::vector<std::string>& log) : m_log(log) {}

    void addObserver(NavigationObserver* added) override
    {
        // Holds one observer, and a new one replaces the old. Adding the same pointer again is not
        // counted, but adding it after a removal is, since the removal set observer to null.
        if (observer != added)
            ++observerAdds;
        observer = added;
    }
    void removeObserver(NavigationObserver* removed) override
    {
        // Removing an observer that is not the current one changes nothing.
        if (observer == removed)
            observer = nullptr;
    }
    bool hasActiveRoute() const override { return active; }
    uint32_t state() const override { return sessionState; }
    void setStartPoint(const gfx::Point& point) override { record("start", point); }
    void goTo(const gfx::Point& point) override { record("goTo", point); }
    void insertViaPoint(const gfx::Point& point) override { record("insert", point); }
    void appendPoint(const gfx::Point& point) override { record("append", point); }
    void clearRoute() override { m_log.push_back("clearRoute"); }
    void recalculateRoute() override { m_log.push_back("recalculate"); }
    // As the session does: both jam switches follow.
    void toggleJams() override
    {
        m_log.push_back("toggleJams");
        // This changes the process-wide settings object, not a member, so the new value outlasts
        // this double and is seen by whatever reads the settings later.
        Settings::instance().UseJams.set(!Settings::instance().UseJams.get());
    }

    bool active = false;
    uint32_t sessionState = 0;
    NavigationObserver* observer = nullptr;
    int observerAdds = 0;

private:
    void record(const char* what, const gfx::Point& point)
    {
        m_log.push_back(std::string(what) + " " + std::to_string(point.x) + "," + std::to_string(point.y));
    }
    std::vector<std::string>& m_log;
};

class RecordingFields : public script::ScriptDataFields {
public:
    explicit RecordingFields(std::vector<std::string>& log) : m_log(log) {}

    bool exists(const os::String& id) const override { return fields.count(narrow(id)) != 0; }
    bool isResettable(const os::String& id) const override
    {
        auto found = fields.find(narrow(id));
        // An unknown id answers false, just as a known field that cannot be reset does; exists
        // tells them apart. By default "altitude" exists but is not resettable.
        return found != fields.end() && found->second;
    }
    // Logged for whatever id comes, without a look at fields, so the entry shows that the caller
    // asked and not that the field exists.
    void reset(const os::String& id) override { m_log.push_back("reset " + narrow(id)); }
    void resetAll() override { m_log.push_back("resetAll"); }
    void appendLine(const os::String& id, const os::Path& file, const UnitOptions&) override
    {
        // Only the file's name is logged, not its folder, and nothing is written to disk.
        m_log.push_back("dump " + narrow(id) + " " + narrow(file.fileName()));
    }
    void appendAll(const os::Path& file, const UnitOptions&) override
    {
        m_log.push_back("dumpAll " + narrow(file.fileName()));
    }

    // Id and whether it is resettable.
    std::map<std::string, bool> fields{{"odometer", true}, {"altitude", false}};

private:
    std::vector<std::string>& m_log;
};

// The application for the interpreter: one timer at a time on a clock of its own, the step
// messages counted as they are flushed.
class FakeScriptHost : public script::ScriptHost {
public:
    // The doubles bind to log here. Members are built in the order of their declaration, so log
    // must stay declared before them.
    FakeScriptHost() : mapDouble(log), routeDouble(log), fieldsDouble(log) {}

    // Null when withMap is false, which lets a test run a script with no map; withRoute does the
    // same for the route.
    script::ScriptMap* map() override { return withMap ? &mapDouble : nullptr; }
    script::ScriptRoute* route() override { return withRoute ? &routeDouble : nullptr; }
    // A test may put its own object in fields; it is not owned here and must outlive its use.
    // Otherwise the recording double answers.
    script::ScriptDataFields& dataFields() override { return fields ? *fields : fieldsDouble; }
    void updateJams() override { log.push_back("updateJams"); }

    int32_t addTimer(uint32_t milliseconds, os::TimerListener* listener) override
    {
        log.push_back("timer " + std::to_string(milliseconds));
        // Ids count up from 1 and are not used again. A second timer takes the place of the first,
        // whose listener is then no longer called.
        timerId = nextId++;
        timerInterval = milliseconds;
        timerListener = listener;
        return timerId;
    }
    void removeTimer(int32_t& id) override
    {
        // A stale id must not disarm the current timer: with timer 2 armed, removing 1 leaves 2
        // running. The caller's id becomes -1 in both cases.
        if (id == timerId)
            timerListener = nullptr;
        id = -1;
    }
    void deferStepMessage() override { ++deferred; }
    void flushDeferredMessages() override
    {
        // A deferred step can be delivered by run only once it has been moved to posted here.
        posted += deferred;
        deferred = 0;
    }
    void dismissPopup() override { ++popupDismissals; }
    void screenSize(int32_t& width, int32_t& height) const override
    {
        width = screenWidth;
        height = screenHeight;
    }
    bool isGpsRunning() const override { return gpsRunning; }
    void toggleGps() override
    {
        gpsRunning = !gpsRunning;
        log.push_back("toggleGps");
    }
    os::Path instructionsFolder() const override { return instructions; }
    // Makes a new object at each call and keeps no pointer to it, so releasing it is up to the
    // caller.
    UnitOptions* createUnitOptions() override { return new UnitOptions(); }
    void report(const os::String& text) override { reports.push_back(narrow(text)); }
    // The clock has 64 bits and the answer 32, so it wraps: a clock of 4294967306 reads as 10. A
    // test can set clock near that point to try the wrap.
    uint32_t tickCount() const override { return uint32_t(clock); }
    os::String localTimeText() const override { return os::String(u"Thu, 17 Dec 2026 10-20-30"); }

    // Fires the armed timer after moving the clock on by its interval; false without one.
    bool fireTimer()
    {
        if (!timerListener)
            return false;
        // The clock moves first, so the listener already sees the new time: from 1000, a timer of
        // 500 fires at 1500. The timer stays armed and fires again on the next call unless the
        // listener removes or replaces it.
        clock += timerInterval;
        timerListener->onTimer(timerId);
        return true;
    }

    // Delivers the step messages and fires the timer until nothing is left or the rounds
    // run out; answers the rounds taken.
    int run(script::ScriptInterpreter& interpreter, int rounds = 10000)
    {
        // The loop does not flush by itself: a step deferred while it runs is delivered only after
        // another call of flushDeferredMessages.
        flushDeferredMessages();
        int taken = 0;
        for (; taken < rounds; ++taken) {
            // Waiting steps go before the timer, so the clock stands still until they are used up.
            // Two posted steps and a timer that removes itself when fired take three rounds, if
            // nothing more is added. An answer equal to rounds may mean that work is left.
            if (posted > 0) {
                --posted;
                interpreter.step();
            } else if (!fireTimer()) {
                break;
            }
        }
        return taken;
    }

    std::vector<std::string> log;
    std::vector<std::string> reports;
    RecordingMap mapDouble;
    RecordingRoute routeDouble;
    RecordingFields fieldsDouble;
    script::ScriptDataFields* fields = nullptr;
    bool withMap = true;
    bool withRoute = true;
    bool gpsRunning = false;
    int32_t screenWidth = 480;
    int32_t screenHeight = 800;
    os::Path instructions;
    uint64_t clock = 1000;
    int deferred = 0;
    int posted = 0;
    int popupDismissals = 0;
    // Keeps the last id after a removal; a null timerListener is what marks that no timer is
    // armed.
    int32_t timerId = -1;
    uint32_t timerInterval = 0;
    os::TimerListener* timerListener = nullptr;
    int32_t nextId = 1;
};

}
