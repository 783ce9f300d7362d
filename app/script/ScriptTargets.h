#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstdint>

class NavigationObserver;
class UnitOptions;

namespace os {
class Canvas;
class TimerListener;
}

namespace script {

// What the scripts reach of the map screen. The host hands it out only while the map
// screen exists; every call runs on the application thread.
class ScriptMap {
public:
    virtual ~ScriptMap() = default;

    // Whether the map screen is the top window (the input commands act only then).
    virtual bool isOnTop() const = 0;
    virtual void setCenter(const gfx::Point& point) = 0;
    // Marks the map for drawing and asks for a redraw.
    virtual void redraw() = 0;
    virtual void zoomIn() = 0;
    virtual void zoomOut() = 0;
    virtual int32_t scaleLevel() const = 0;
    // Ignores a negative level, one above the last and the current one.
    virtual void setScaleLevel(int32_t level) = 0;
    // How long the latest drawing of the map took, in milliseconds.
    virtual uint32_t lastDrawTime() const = 0;
    virtual bool is3DView() const = 0;
    virtual void toggle3DView() = 0;
    virtual void toggleOrientation() = 0;
    virtual gfx::Point centerPixel() const = 0;
    virtual void press(int32_t x, int32_t y) = 0;
    virtual void drag(int32_t x, int32_t y, uint32_t flags) = 0;
    virtual void release(int32_t x, int32_t y) = 0;
    // The map alone, or the whole screen with its controls.
    virtual void drawMap(os::Canvas& canvas) = 0;
    virtual void paint(os::Canvas& canvas) = 0;
    // Closes the balloon, or hides the marker.
    virtual void dismissTransient() = 0;
    // Closes the balloon and forgets the picked object.
    virtual void resetSelection() = 0;
    // Runs a command of the map's menus (Command) through the map's command handler, with
    // its rule: one that opens a menu or page returns when it has closed.
    virtual void runCommand(uint16_t command) = 0;
    virtual void startRouteDemo() = 0;
    virtual void stopRouteDemo() = 0;
};

// The navigation session as the route commands use it.
class ScriptRoute {
public:
    virtual ~ScriptRoute() = default;

    // Appends the observer unless it is listed already.
    virtual void addObserver(NavigationObserver* observer) = 0;
    virtual void removeObserver(NavigationObserver* observer) = 0;
    virtual bool hasActiveRoute() const = 0;
    // 4 and 5 while a calculation runs.
    virtual uint32_t state() const = 0;
    // Points in map units; the road position made of them carries nothing else.
    virtual void setStartPoint(const gfx::Point& point) = 0;
    virtual void goTo(const gfx::Point& point) = 0;
    virtual void insertViaPoint(const gfx::Point& point) = 0;
    virtual void appendPoint(const gfx::Point& point) = 0;
    virtual void clearRoute() = 0;
    virtual void recalculateRoute() = 0;
    virtual void toggleJams() = 0;
};

// The dashboard's data fields, looked up by id through their groups.
class ScriptDataFields {
public:
    virtual ~ScriptDataFields() = default;

    virtual bool exists(const os::String& id) const = 0;
    virtual bool isResettable(const os::String& id) const = 0;
    virtual void reset(const os::String& id) = 0;
    virtual void resetAll() = 0;
    // Append "title TAB value TAB unit" lines to the file; file errors pass as
    // os::IOException.
    virtual void appendLine(const os::String& id, const os::Path& file, const UnitOptions& units) = 0;
    virtual void appendAll(const os::Path& file, const UnitOptions& units) = 0;
};

// The application as the interpreter sees it. Everything is called on the application
// thread. The map and the route are null while they do not exist.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    virtual ScriptMap* map() = 0;
    virtual ScriptRoute* route() = 0;
    virtual ScriptDataFields& dataFields() = 0;
    // Asks the traffic-jams service to update now (nothing without one).
    virtual void updateJams() = 0;

    virtual int32_t addTimer(uint32_t milliseconds, os::TimerListener* listener) = 0;
    virtual void removeTimer(int32_t& id) = 0;
    // Keeps the interpreter's step message back until the deferred messages are flushed.
    virtual void deferStepMessage() = 0;
    virtual void flushDeferredMessages() = 0;
    virtual void dismissPopup() = 0;

    virtual void screenSize(int32_t& width, int32_t& height) const = 0;
    virtual bool isGpsRunning() const = 0;
    // Toggles the GPS and remembers the choice.
    virtual void toggleGps() = 0;
    // The folder the scripts are read from.
    virtual os::Path instructionsFolder() const = 0;
    // The unit options for data-field lines, built from the settings of the moment.
    virtual UnitOptions* createUnitOptions() = 0;
    // A line for whoever watches the program (the host's text output).
    virtual void report(const os::String& text) = 0;
    virtual uint32_t tickCount() const = 0;
    // The local time as file-name text, for dumpScreen without a name.
    virtual os::String localTimeText() const = 0;
};

}
