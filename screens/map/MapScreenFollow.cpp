// The map screen while the car moves: the map keeps the position on its centre pixel,
// turns by the course, and picks its level from the route ahead and the speed; the view
// modes (2D and 3D, north up and course up) and the arrow keys.
#include "screens/map/MapScreen.h"

#include "os/core/Exception.h"
#include "screens/map/LanesPanel.h"
#include "os/io/IOExceptions.h"
#include "os/sys/ApplicationLink.h"
#include "os/sys/TickCount.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapUnits.h"
#include "render/view/ScaleLadder.h"
#include "screens/map/MapScreenHost.h"
#include "ui/Application.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <cmath>

namespace {

// The speed bands of the automatic zoom, km/h.
constexpr float followSlowSpeed = 20.0f;
constexpr float followMiddleSpeed = 70.0f;
constexpr float followFastSpeed = 120.0f;
// Zoom keys repeat at most this often (ms).
constexpr uint32_t zoomKeyRepeat = 200;

// A setting written while storage cannot take it stays pending; the view changes anyway.
template <typename Setting, typename Value>
void storeQuietly(Setting& setting, Value value)
{
    try {
        setting.set(value);
    } catch (const os::IOException&) {
    }
}

// An answer the following can trust: a position on the map's plane, a speed that is a
// speed, a course that is an angle. Untrusted parts are dropped; false when the position
// itself is unusable, so that the last one stands.
bool trustFollowAnswer(FilteredPosition& answer)
{
    // Only the flag is cleared; the bad number stays in the field, so later code must test the
    // flag before it reads the value. The test refuses NaN, infinities and negative speeds.
    if ((answer.flags & FilteredPosition::validSpeed) && !(std::isfinite(answer.speed) && answer.speed >= 0))
        answer.flags &= ~FilteredPosition::validSpeed;
    if ((answer.flags & FilteredPosition::validDirection) && !std::isfinite(answer.direction))
        answer.flags &= ~FilteredPosition::validDirection;
    if ((answer.flags & FilteredPosition::validCourse) && !std::isfinite(answer.course))
        answer.flags &= ~FilteredPosition::validCourse;
    if ((answer.flags & FilteredPosition::validPosition) &&
        (answer.y < -maxMapLatitude || answer.y > maxMapLatitude))
        return false;
    return true;
}

}  // namespace

// The live view is kept by pointer and used without a null check, so it must outlive this object.
// The frame view is a separate copy that starts equal to it.
MapMotion::MapMotion(MapScreen& screen, MapView& live, Settings& settings)
    : m_owner(screen)
    , m_settings(settings)
    , m_liveView(&live)
    , m_frameView(live)
{
}

// A quiet update still moves the map but does not raise m_newFix, so by itself it does not make
// followPosition pick a new zoom level.
void MapMotion::onPositionUpdated(bool quiet)
{
    if (!quiet)
        m_newFix = true;
    followPosition();
    // The lanes panel takes the session's lane record on every position update; a new lane
    // count lays the screen out again, a new distance only repaints the panel.
    if (m_owner.updateLanes())
        m_owner.refresh();
    else if (m_owner.m_lanes && !m_owner.m_lanes->isHidden())
        m_owner.requestRedraw(false);
}

void MapMotion::followPosition()
{
    MapScreenHost* host = m_owner.m_host;
    FilteredPosition answer = host ? host->followedPosition(FilteredPosition::everything) : FilteredPosition{};
    // Leaving here keeps m_newFix raised, so the automatic zoom waits for the next usable answer
    // instead of being lost.
    if (!trustFollowAnswer(answer))
        return;
    const bool hasPosition = answer.flags & FilteredPosition::validPosition;
    // The flag is used up by one pass: calls without a new fix, such as the one from
    // setMapOrientation, move and turn the map but leave the level alone.
    if (m_newFix) {
        m_newFix = false;
        autoZoom(answer, hasPosition, answer.flags & FilteredPosition::validSpeed);
    }
    Settings& settings = m_settings;
    const bool keepVisible = settings.KeepVisible.get();
    const bool gpsRunning = m_owner.m_host && m_owner.m_host->gpsRunning();
    MapView& live = *m_liveView;
    // The point (0, 0) stands for "no position" from here on, also in m_lastFollowed.
    gfx::Point p{0, 0};
    if (hasPosition) {
        p = gfx::Point{answer.x, answer.y};
        const gfx::Point s = live.mapToScreen(p);
        if (keepVisible && s != live.centerPixel()) {
            // Holding the old point, not the new one, lets slow steps add up: each is measured
            // from the last accepted point until together they reach another pixel.
            live.setCenter(m_owner.positionStore(), p);
        } else if (s == live.mapToScreen(m_lastFollowed)) {
            // Less than a pixel is no movement.
            p = m_lastFollowed;
        }
        // The direction of travel on the road, else the course of the fixes.
        const bool hasDirection = answer.flags & FilteredPosition::validDirection;
        const bool hasCourse = answer.flags & FilteredPosition::validCourse;
        if (keepVisible && gpsRunning && settings.MapOrientation.get() > 0 && (hasDirection || hasCourse)) {
            const float heading = hasDirection ? answer.direction : answer.course;
            // Rounds to the nearest whole angle with halves going up, for negative values too:
            // 89.5 gives 90 and -0.5 gives 0. Changes that round to the current rotation do not
            // turn the map.
            const int32_t angle = int32_t(std::floor(double(heading) + 0.5));
            if (angle != live.rotation)
                setRotation(angle, false);
        }
    }
    if (p != m_lastFollowed) {
        gfx::Rect visible;
        visible.setEmpty();
        live.visibleMapRect(m_owner.screenSize(), visible);
        const bool seen = live.isPointVisible(visible, p);
        // A lost position counts as a change to (0, 0). If the last point was on screen the map
        // must be drawn once more to take it away; on the next pass the points are equal and
        // nothing is redrawn.
        if (seen || (p == gfx::Point{0, 0} && m_lastFollowedVisible))
            m_owner.invalidateMap();
        m_lastFollowedVisible = seen;
    }
    m_lastFollowed = p;
    if (isGpsExtrapolationOn() && gpsRunning) {
        // The stop comes before the drawing check, so with drawing off the timer ends here and a
        // later pass has to start it again.
        m_owner.stopTimer(m_followTimer);
        if (m_owner.m_drawEnabled)
            m_owner.startTimer(m_followTimer, 40);
    }
}

void MapMotion::autoZoom(const FilteredPosition& answer, bool hasPosition, bool hasSpeed)
{
    Settings& settings = m_settings;
    if (!settings.AutoZoom.get() || !settings.KeepVisible.get() || m_browseFlag)
        return;
    // One past the highest level marks a missing proposal, so it loses the minimum below to a real
    // level. With route 7 and speed 5 the result is 5; with route 7 alone it is 7.
    const uint32_t none = maxScaleLevel() + 1;
    int32_t a = 0, b = 0;
    const bool routeOk = hasPosition && routeZoomLevel(answer, a);
    const bool speedOk = hasSpeed && speedZoomLevel(b);
    if (!routeOk && !speedOk)
        return;
    int64_t level = std::min(routeOk ? uint32_t(a) : none, speedOk ? uint32_t(b) : none);
    level = std::max<int64_t>(level, settings.AutoZoomMin.get());
    // The upper limit is applied last and wins when the settings cross: a minimum of 8 with a
    // maximum of 5 gives 5.
    level = std::min<int64_t>(level, settings.AutoZoomMax.get());
    // Settings outside the ladder give its ends.
    level = std::clamp<int64_t>(level, 0, maxScaleLevel());
    if (level == m_liveView->level)
        return;
    m_liveView->setZoom(m_owner.screenSize(), m_owner.overlays().unitSystem(), m_owner.positionStore(),
                        float(level), 0);
    m_owner.refresh();
    os::requestRedraw(false);
}

bool MapMotion::routeZoomLevel(const FilteredPosition& answer, int32_t& level)
{
    if (!m_owner.m_host)
        return false;
    // While the route is being calculated its last level stands in, so the zoom does not jump to
    // the speed's level and back. A stored -1 means that there is no such level yet.
    if (m_owner.m_host->routeCalculating()) {
        level = m_lastRouteLevel;
        return m_lastRouteLevel != -1;
    }
    m_routePoints.resize(0);
    const gfx::Point position{answer.x, answer.y};
    m_routePoints.push_back(position);
    // The position is already in the list, so fewer than two points means that there is nothing
    // ahead to fit.
    if (!m_owner.m_host->routePointsAhead(m_routePoints) || m_routePoints.size() < 2)
        return false;
    // The position was pushed first; reversing puts the points in the opposite order, from the far
    // end back towards it.
    std::reverse(m_routePoints.begin(), m_routePoints.end());
    const gfx::Rect* area = m_freeArea.isEmpty() ? nullptr : &m_freeArea;
    level = m_liveView->levelToFit(m_owner.screenSize(), m_owner.overlays().unitSystem(), m_routePoints.data(),
                                   int32_t(m_routePoints.size()), area, &position);
    m_lastRouteLevel = level;
    return true;
}

bool MapMotion::speedZoomLevel(int32_t& level)
{
    // The level comes from the host's averaged speed, not from the speed in the answer; that one
    // only decides, through hasSpeed in autoZoom, whether this method is asked. Without a host the
    // speed is 0.
    const float reported = m_owner.m_host ? m_owner.m_host->averagedSpeed() : 0.0f;
    // A speed that is no speed leaves the last one.
    if (std::isfinite(reported) && reported >= 0)
        m_lastSpeed = reported;
    Settings& settings = m_settings;
    level = speedLevelFor(m_lastSpeed, settings.AutoZoomMin.get(), settings.AutoZoomMax.get(),
                          settings.AutoZoomAverage.get(), m_liveView->level);
    return true;
}

int32_t MapMotion::speedLevelFor(float speed, int32_t lo, int32_t hi, int32_t average, int32_t current)
{
    // The level at 70 km/h, placed between lo and hi by a percentage and rounded by the added 50.
    // With lo 2, hi 10 and average 50 it is 2 + 450 / 100 = 6. The 64-bit arithmetic keeps extreme
    // settings from overflowing.
    const int64_t mid = int64_t(lo) + (int64_t(int64_t(hi) - lo) * average + 50) / 100;
    const bool lower = !(speed >= followMiddleSpeed);
    const int64_t bandLevel = lower ? lo : mid;
    const int64_t bandTop = lower ? mid : hi;
    const float bandSpeed = lower ? followSlowSpeed : followMiddleSpeed;
    // One width serves both bands, since 20 to 70 and 70 to 120 each span 50 km/h.
    const float bandWidth = followMiddleSpeed - followSlowSpeed;
    const int64_t count = bandTop - bandLevel;
    // Equal ends, such as an average of 0 in the lower band, would make the step below a division
    // by zero.
    if (count == 0)
        return int32_t(std::clamp<int64_t>(bandLevel, INT32_MIN, INT32_MAX));
    const double step = double(bandWidth) / double(count);
    const double offset = std::clamp(double(speed) - bandSpeed, 0.0, double(bandWidth));
    // With levels 2 to 6 in the lower band a step is 12.5 km/h: at 50 km/h the offset 30 holds 2.4
    // steps, which gives level 4. If hi is below lo the step is negative and the levels count
    // down, hence the min and max in the clamp.
    int64_t level = bandLevel + int64_t(std::trunc(offset / step));
    level = std::clamp(level, std::min(bandLevel, bandTop), std::max(bandLevel, bandTop));
    // Hysteresis on the way down: the level drops only in the lower half of the new step. In the
    // same example level 4 covers 45 to 57.5 km/h, so from level 5 the view stays at 52 km/h and
    // goes to 4 at 50, below the middle of 51.25.
    if (level < current && step > 0) {
        const double s0 = bandSpeed + double(level - bandLevel) * step;
        const double s1 = s0 + step;
        if (double(speed) > s0 + (s1 - s0) * 0.5)
            level = current;
    }
    return int32_t(std::clamp<int64_t>(level, INT32_MIN, INT32_MAX));
}

// Shrinks the root panel's rectangle control by control: each covering rectangle cuts a whole band
// off one side, the side chosen so that the largest weighted area remains. The result is what
// routeZoomLevel fits the route into.
void MapMotion::computeFreeArea()
{
    if (!m_owner.m_rootPanel)
        return;
    const gfx::Rect outer = m_owner.m_rootPanel->getRect();
    gfx::Rect free = outer;
    os::Vector<gfx::Rect> covered;
    m_owner.m_rootPanel->collectCoveringRects(nullptr, covered);
    for (const gfx::Rect& rect : covered) {
        if (rect.width() <= 0 || rect.height() <= 0)
            continue;
        gfx::Rect cut;
        // Controls are cut against what is still free, so one that lies in a band already removed
        // costs nothing more.
        if (!gfx::Rect::intersect(cut, rect, free))
            continue;
        const int64_t above = int64_t(cut.minY) - outer.minY, below = int64_t(outer.maxY) - cut.maxY;
        const int64_t left = int64_t(cut.minX) - outer.minX, right = int64_t(outer.maxX) - cut.maxX;
        const int64_t vertical = std::min(above, below), horizontal = std::min(left, right);
        // The weight favours cutting along the edge the control is nearer to. In an 800 x 480
        // panel a button at x 740 to 800, y 200 to 260 touches the right edge, so w is 1.3: left
        // keeps 740 * 480 * 1.3 = 461760 against 160000 above and 176000 below, and maxX becomes
        // 740.
        const double w = vertical < horizontal ? 0.7 : horizontal < vertical ? 1.3 : 1.0;
        const int64_t a = above * outer.width(), b = below * outer.width();
        const int64_t l = int64_t(double(left) * outer.height() * w);
        const int64_t r = int64_t(double(right) * outer.height() * w);
        // Ties go in the order above, left, below, right.
        if (a >= l && a >= b && a >= r)
            free.maxY = cut.minY;
        else if (l >= b && l >= r)
            free.maxX = cut.minX;
        else if (b >= r)
            free.minY = cut.maxY;
        else
            free.minX = cut.maxX;
    }
    // When the controls leave no room, the last usable area stays in force.
    if (free.width() >= 1 && free.height() >= 1)
        m_freeArea = free;
}

void MapMotion::applyZoom(bool changed, bool apply)
{
    if (apply)
        m_liveView->setZoom(m_owner.screenSize(), m_owner.overlays().unitSystem(), m_owner.positionStore(),
                            m_liveView->zoom, 0);
    // invalidateMap marks the picture dirty and forces a new frame; the plain request lets the
    // paint reuse a picture that is still current.
    if (changed || apply)
        m_owner.invalidateMap();
    else
        os::requestRedraw(false);
}

// View modes.

void MapScreen::toggleMapView()
{
    m_motion.setMapView(m_context.settings.MapView.get() == 1 ? 0 : 1);
}

void MapMotion::setMapView(int32_t mode)
{
    Settings& settings = m_settings;
    if (mode == settings.MapView.get())
        return;
    MapView& live = *m_liveView;
    live.setScreenSize(m_owner.screenSize(), m_northUp);
    live.setTilted(m_owner.screenSize(), mode == 1);
    live.updatePerspective(m_owner.screenSize());
    // The setting records what the view took on, not what was asked: a requested tilt of 90 is
    // stored as 0, any other as 1.
    storeQuietly(settings.MapView, live.requestedTilt != 90 ? 1 : 0);
    // Copying the live view makes the change immediate; otherwise the next frame would start from
    // the old view and move towards the new one.
    m_frameView = live;
    m_owner.refresh();
    m_owner.invalidateMap();
}

void MapMotion::setViewTilt(int32_t angle)
{
    MapView& live = *m_liveView;
    live.setTilt(m_owner.screenSize(), angle);
    live.setTilted(m_owner.screenSize(), m_settings.MapView.get() == 1);
    m_frameView = live;
    // With the last drawn view equal to the live one the frame would pass as current, so the
    // invalidation below is what gets the new tilt drawn.
    m_owner.m_lastDrawnView = live;
    m_owner.invalidateMap();
}

void MapMotion::setMapOrientation(int32_t orientation, bool store)
{
    // The setting is written first because followPosition, called below, reads the orientation
    // from the settings and not from the argument.
    if (store)
        storeQuietly(m_settings.MapOrientation, orientation);
    m_northUp = orientation == 0;
    m_owner.m_painter.centred = m_northUp ? 1 : 0;
    // The centre pixel: the middle north up, three quarters down turned by the course.
    if (m_owner.m_shown) {
        m_liveView->setScreenSize(m_owner.screenSize(), m_northUp);
        m_liveView->updatePerspective(m_owner.screenSize());
    }
    if (orientation == 0) {
        turnMap(0, true, false);
    } else {
        setRotation(m_liveView->rotation, false);
        followPosition();
    }
}

void MapMotion::reapplyOrientation()
{
    setMapOrientation(m_settings.MapOrientation.get(), true);
}

void MapMotion::toggleOrientation()
{
    setMapOrientation(m_settings.MapOrientation.get() == 0 ? 1 : 0, true);
}

void MapMotion::cancelDemoAndRotation()
{
    if (m_owner.m_routeDemoRunning)
        m_owner.stopRouteDemo();
    if (m_liveView->rotation != 0)
        turnMap(0, true, false);
}

// The arrow keys.

bool MapScreen::onZoomIn()
{
    // A running simulation gets the first claim on the key, here and in the three handlers below,
    // with 0 to 3 for zoom in, zoom out, previous and next. The key counts as handled in either
    // case.
    if (m_host && m_host->simulationKey(0))
        return true;
    if (MapMotion::zoomKeyRepeats(m_motion.m_lastZoomInKey, m_motion.m_zoomInKeyUsed))
        zoomIn();
    return true;
}

bool MapScreen::onZoomOut()
{
    if (m_host && m_host->simulationKey(1))
        return true;
    if (MapMotion::zoomKeyRepeats(m_motion.m_lastZoomOutKey, m_motion.m_zoomOutKeyUsed))
        zoomOut();
    return true;
}

bool MapMotion::zoomKeyRepeats(uint32_t& lastTick, bool& used)
{
    const uint32_t now = os::tickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms. A refused press leaves lastTick alone, so a held key still zooms every 200 ms, and
    // the used flag lets the first press through whatever the counter shows.
    if (used && now - lastTick < zoomKeyRepeat)
        return false;
    used = true;
    lastTick = now;
    return true;
}

bool MapScreen::onPreviousPage()
{
    if (!(m_host && m_host->simulationKey(2)))
        MainPage::previousPage(pageState);
    return true;
}

bool MapScreen::onNextPage()
{
    if (!(m_host && m_host->simulationKey(3)))
        MainPage::nextPage(pageState);
    return true;
}
