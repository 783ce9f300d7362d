/*
 * Connects the script interpreter to the running application by implementing the host interface it
 * calls. For map and route commands, map() and route() fetch the current screen or session, put it
 * into a reusable adapter and return that adapter, or null when there is nothing to act on. The
 * adapters then forward each command to the screen or session. The remaining methods go to the
 * application, its online services, the host services or the system clock.
 */
#include "app/script/ApplicationScripts.h"

#include "app/script/DashboardFields.h"

#include "app/Application.h"
#include "app/OnlineServices.h"
#include "app/ContentFolders.h"
#include "app/HostServices.h"
#include "gps/UnitOptions.h"
#include "map/RenderStatistics.h"
#include "map/route/RoadPosition.h"
#include "nav/NavigationSession.h"
#include "os/sys/TickCount.h"
#include "os/text/DateTime.h"
#include "screens/map/MapScreen.h"
#include "services/jams/JamsService.h"

namespace script {

// Adapter from script map commands to a MapScreen. Its methods, apart from isOnTop, use m_screen
// without a null check, so they may be called only on a pointer that map() has just returned as
// non-null.
class ApplicationScripts::MapTarget : public ScriptMap {
public:
    explicit MapTarget(Application& application) : m_application(application) {}
    void use(MapScreen* screen) { m_screen = screen; }

    bool isOnTop() const override { return m_application.topWindow() == m_screen; }
    void setCenter(const gfx::Point& point) override
    {
        // The centre is changed on a copy of the view; the screen takes it over only through
        // setView.
        MapView view = m_screen->view();
        view.setCenter(MapViewListener::none(), point);
        m_screen->setView(view);
    }
    void redraw() override
    {
        m_screen->invalidateMap();
        m_screen->requestRedraw();
    }
    void zoomIn() override { m_screen->zoomIn(); }
    void zoomOut() override { m_screen->zoomOut(); }
    int32_t scaleLevel() const override { return m_screen->view().level; }
    void setScaleLevel(int32_t level) override { m_screen->motion().setScaleLevel(level, false); }
    uint32_t lastDrawTime() const override { return RenderStatistics::mapRenderingTime.load(); }
    // The tilt asked for counts, also while the view is still turning towards it.
    bool is3DView() const override { return m_screen->view().requestedTilt != 90 || m_screen->view().tilt != 90; }
    void toggle3DView() override { m_screen->toggleMapView(); }
    void toggleOrientation() override { m_screen->motion().toggleOrientation(); }
    gfx::Point centerPixel() const override { return m_screen->view().centerPixel(); }
    void press(int32_t x, int32_t y) override { m_screen->onPointerDownLast(x, y); }
    void drag(int32_t x, int32_t y, uint32_t flags) override { m_screen->onPointerMoveLast(x, y, flags); }
    void release(int32_t x, int32_t y) override { m_screen->onPointerUpLast(x, y); }
    void drawMap(os::Canvas& canvas) override { m_screen->drawMap(canvas); }
    void paint(os::Canvas& canvas) override { m_screen->paint(canvas); }
    void dismissTransient() override
    {
        // One call dismisses one thing. With both a balloon and a visible marker, the first call
        // closes the balloon and the second hides the marker; with neither, nothing is redrawn.
        if (m_screen->balloonManager().balloon()) {
            m_screen->closeMapBalloon();
            return;
        }
        if (m_screen->marker().isHidden())
            return;
        m_screen->marker().setHidden(true);
        m_screen->refresh();
        m_screen->requestRedraw();
    }
    void resetSelection() override
    {
        m_screen->closeMapBalloon();
        m_screen->marker().clearPicked();
        m_screen->painter().clearSelectedLabel();
        m_screen->refresh();
    }
    void runCommand(uint16_t command) override
    {
        // onMenuCommand needs a variable for its close flag; the result is not used here.
        uint8_t close = 0;
        m_screen->onMenuCommand(command, close);
    }
    void startRouteDemo() override { m_screen->startRouteDemo(); }
    void stopRouteDemo() override { m_screen->stopRouteDemo(); }

private:
    Application& m_application;
    MapScreen* m_screen = nullptr;
};

// Adapter from script route commands to a NavigationSession. As with MapTarget, m_session is
// unchecked and must have been set by route(). Points are converted to road positions before they
// reach the session.
class ApplicationScripts::RouteTarget : public ScriptRoute {
public:
    void use(NavigationSession* session) { m_session = session; }

    void addObserver(NavigationObserver* observer) override { m_session->addObserver(observer); }
    void removeObserver(NavigationObserver* observer) override { m_session->removeObserver(observer); }
    bool hasActiveRoute() const override { return m_session->hasActiveRoute(); }
    uint32_t state() const override { return m_session->state(); }
    void setStartPoint(const gfx::Point& point) override { m_session->setStartPoint(route::RoadPosition::at(point), true); }
    void goTo(const gfx::Point& point) override { m_session->goTo(route::RoadPosition::at(point)); }
    void insertViaPoint(const gfx::Point& point) override { m_session->insertViaPoint(route::RoadPosition::at(point)); }
    void appendPoint(const gfx::Point& point) override { m_session->appendPoint(route::RoadPosition::at(point)); }
    void clearRoute() override { m_session->clearRoute(); }
    void recalculateRoute() override { m_session->recalculateRoute(); }
    void toggleJams() override { m_session->toggleJams(); }

private:
    NavigationSession* m_session = nullptr;
};

ApplicationScripts::ApplicationScripts(Application& application)
    : m_application(application)
    , m_map(new MapTarget(application))
    , m_route(new RouteTarget)
    , m_fields(new DashboardFields)
{
    // Created last, because it receives this object as its host and the adapters and fields must
    // exist before it can ask for them.
    m_interpreter.reset(new ScriptInterpreter(*this));
}

ApplicationScripts::~ApplicationScripts()
{
    // The interpreter goes first, while the adapters, fields and application reference that it
    // reaches through this host are still in place.
    m_interpreter.reset();
}

ScriptMap* ApplicationScripts::map()
{
    MapScreen* screen = m_application.mapScreen();
    // Set even when the screen is null, so the adapter does not keep a pointer to an earlier
    // screen. The same adapter is returned each time, and a later call redirects pointers handed
    // out before.
    m_map->use(screen);
    return screen ? m_map.get() : nullptr;
}

ScriptRoute* ApplicationScripts::route()
{
    NavigationSession* session = m_application.navigationSession();
    m_route->use(session);
    return session ? m_route.get() : nullptr;
}

ScriptDataFields& ApplicationScripts::dataFields()
{
    return *m_fields;
}

void ApplicationScripts::updateJams()
{
    OnlineServices* online = m_application.online();
    // Both the online services and the jams service may be absent; the update is then skipped
    // silently.
    jams::JamsService* service = online ? online->jamsServiceOnAppThread() : nullptr;
    if (!service)
        return;
    // A running service is only asked for fresh data; one that is not running is started instead.
    if (service->isStarted())
        service->refresh();
    else
        service->start();
}

int32_t ApplicationScripts::addTimer(uint32_t milliseconds, os::TimerListener* listener)
{
    return m_application.addTimer(milliseconds, listener);
}

// The id goes on by reference, so a change the application makes to it reaches the caller's
// variable.
void ApplicationScripts::removeTimer(int32_t& id)
{
    m_application.removeTimer(id);
}

void ApplicationScripts::deferStepMessage()
{
    m_application.deferMessage(Application::scriptStepMessage, 0);
}

void ApplicationScripts::flushDeferredMessages()
{
    m_application.flushDeferredMessages();
}

void ApplicationScripts::dismissPopup()
{
    m_application.dismissPopup();
}

void ApplicationScripts::screenSize(int32_t& width, int32_t& height) const
{
    width = appScreenSize.width;
    height = appScreenSize.height;
}

bool ApplicationScripts::isGpsRunning() const
{
    return m_application.isGpsRunning();
}

void ApplicationScripts::toggleGps()
{
    m_application.toggleGps(true);
}

os::Path ApplicationScripts::instructionsFolder() const
{
    const os::Path maps = ContentFolders::mapsFolder();
    // The folder is a sibling of the maps folder: with maps in /data/Maps the result is
    // /data/Instructions. Without a valid maps folder the path is empty, which callers have to
    // check.
    return maps.isValid() ? os::Path(maps.parentPath(), os::String(u"Instructions")) : os::Path();
}

UnitOptions* ApplicationScripts::createUnitOptions()
{
    // No pointer is kept here, so the caller owns the new object and must delete it.
    return new UnitOptions();
}

void ApplicationScripts::report(const os::String& text)
{
    HostServices::instance().textSink().send(text);
}

uint32_t ApplicationScripts::tickCount() const
{
    return os::tickCount();
}

os::String ApplicationScripts::localTimeText() const
{
    // Hours, minutes and seconds are joined by hyphens, as in 14-07-09, so the text has no colons.
    return os::DateTime::now(false).format(u"%a, %d %b %Y %H-%M-%S");
}

}
