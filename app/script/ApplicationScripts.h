/*
 * Declares the owner of the script interpreter, which is also the host that the interpreter calls
 * back. The host base is private, so outside code gets at the scripts only through interpreter().
 * Map and route access goes through two adapters that are pointed at the current screen and
 * session on each request.
 */
#pragma once

#include "app/script/ScriptInterpreter.h"
#include "app/script/ScriptTargets.h"
#include "os/core/OwnedPtr.h"

class Application;
class MapScreen;

namespace script {

// The automation scripts of the running application: the interpreter over the map screen,
// the navigation session, the jams service and the dashboard's data fields.
class ApplicationScripts : private ScriptHost {
public:
    // Only a reference is kept, so the application must outlive this object.
    explicit ApplicationScripts(Application& application);
    ~ApplicationScripts() override;
    ApplicationScripts(const ApplicationScripts&) = delete;
    ApplicationScripts& operator=(const ApplicationScripts&) = delete;

    ScriptInterpreter& interpreter() { return *m_interpreter; }

private:
    // Both adapters are completed only in the source file, so code that creates or deletes them
    // belongs there.
    class MapTarget;
    class RouteTarget;

    ScriptMap* map() override;
    ScriptRoute* route() override;
    ScriptDataFields& dataFields() override;
    void updateJams() override;
    int32_t addTimer(uint32_t milliseconds, os::TimerListener* listener) override;
    void removeTimer(int32_t& id) override;
    void deferStepMessage() override;
    void flushDeferredMessages() override;
    void dismissPopup() override;
    void screenSize(int32_t& width, int32_t& height) const override;
    bool isGpsRunning() const override;
    void toggleGps() override;
    os::Path instructionsFolder() const override;
    UnitOptions* createUnitOptions() override;
    void report(const os::String& text) override;
    uint32_t tickCount() const override;
    os::String localTimeText() const override;

    Application& m_application;
    os::OwnedPtr<MapTarget> m_map;
    os::OwnedPtr<RouteTarget> m_route;
    os::OwnedPtr<ScriptDataFields> m_fields;
    // Declared after the members it works through, so that it is also destroyed before them.
    os::OwnedPtr<ScriptInterpreter> m_interpreter;
};

}
