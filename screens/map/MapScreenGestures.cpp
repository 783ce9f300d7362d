// The map screen's answers to the finger and to the zoom buttons: panning, the turn by a
// swipe along the bottom band, the two-finger pinch and the one-level zoom steps.
#include "screens/map/MapScreen.h"

#include "os/core/FastMath.h"
#include "os/sys/ApplicationLink.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/ScaleLadder.h"
#include "screens/map/MapControl.h"
#include "screens/map/RotateRoller.h"
#include "ui/Application.h"
#include "ui/settings/Settings.h"

#include <cmath>
#include <cstdlib>

namespace {

// A mostly horizontal first move in the bottom band turns the map.
constexpr double turnShare = 0.93;

int32_t wrapAngle(int32_t angle)
{
    angle %= 360;
    return angle < 0 ? angle + 360 : angle;
}

}  // namespace

// A touch brings the hidden buttons back; its release starts their auto-hide again. The
// controls still get the press.
bool MapScreen::onPointerDownFirst(int32_t, int32_t)
{
    stopTimer(m_hideButtonsTimer);
    m_buttonsHiddenAtPress = m_buttonsHidden;
    showButtons();
    return false;
}

bool MapScreen::onPointerUpFirst(int32_t, int32_t)
{
    restartHideTimers();
    return false;
}

bool MapScreen::onPointerDownLast(int32_t x, int32_t y)
{
    m_finger = m_reference = gfx::Point{x, y};
    const int32_t band = m_menu ? m_menu->height() : 0;
    m_gestureMode = y >= m_screen.height - band ? bottomBandPress : panGesture;
    return true;
}

int32_t MapScreen::decideBottomBandGesture(int32_t dx, int32_t dy, int32_t dpi)
{
    const double d = std::sqrt(double(dx) * dx + double(dy) * dy);
    // One millimetre in pixels.
    if (d < double(int64_t(std::max(dpi, 0)) * 10 / 254) || d == 0.0)
        return bottomBandPress;
    return std::abs(dx) / d > turnShare ? turnGesture : panGesture;
}

bool MapScreen::onPointerMoveLast(int32_t x, int32_t y, uint32_t)
{
    if (m_gestureMode == noGesture)
        return false;
    if (x == m_reference.x && y == m_reference.y)
        return true;
    if (m_gestureMode == bottomBandPress) {
        m_gestureMode = decideBottomBandGesture(x - m_reference.x, y - m_reference.y, m_dpi);
        if (m_gestureMode == bottomBandPress)
            return true;
    }
    if (m_gestureMode == turnGesture) {
        const double unit = m_screen.width > 0 ? double(m_screen.width) / 360.0 : 1.0;
        const int32_t steps = std::min(4, int32_t(std::floor(std::abs(x - m_reference.x) / unit)));
        const int32_t step = steps + 1;
        const int32_t angle = x < m_reference.x ? m_liveView->rotation - step : m_liveView->rotation + step;
        turnMap(angle, true, true);
    }
    stopTimer(m_settleTimer);
    m_finger = gfx::Point{x, y};
    os::requestRedraw(false);
    startTimer(m_settleTimer, settleInterval);
    return true;
}

bool MapScreen::onPointerUpLast(int32_t x, int32_t y)
{
    if (m_gestureMode == noGesture)
        return true;
    // A press that never moved is a tap on the map.
    if (m_finger == m_reference && x == m_reference.x && y == m_reference.y &&
        (m_gestureMode == panGesture || m_gestureMode == bottomBandPress)) {
        m_gestureMode = noGesture;
        stopTimer(m_settleTimer);
        return onMapTap(x, y);
    }
    if (x != m_reference.x || y != m_reference.y)
        m_finger = gfx::Point{x, y};
    // Moves and the release may all arrive before the next frame: the pan they ask for is
    // made here, or it would be lost with the gesture mode.
    if (m_gestureMode == panGesture && m_finger != m_reference) {
        m_liveView->panByScreenDrag(positionStore(), m_reference, m_finger);
        m_reference = m_finger;
        onMapMovedByUser();
    }
    m_gestureMode = noGesture;
    setRotation(m_liveView->rotation, m_handTurned);
    if (m_settleTimer != -1) {
        stopTimer(m_settleTimer);
        invalidateMap();
    }
    return true;
}

bool MapScreen::onMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    m_finger = m_reference;
    cancelPress();
    os::Application* application = os::Application::instance();
    if (application && application->topWindow() && application->topWindow() != this)
        return true;
    hideBalloon();
    showButtons();
    restartHideTimers();
    m_pinchStarted = true;
    PinchGesture::Screen screen{m_screen.width, m_screen.height, m_dpi};
    m_gesture.setReference(*m_liveView, m_liveView->centerPixel(), screen);
    m_gesture.begin(*m_liveView, x1, y1, x2, y2);
    m_gestureMode = bottomBandPress;
    setRotation(m_liveView->rotation, false);
    return true;
}

bool MapScreen::onMultiTouchMove(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!m_gesture.active)
        onMultiTouchBegin(x1, y1, x2, y2);
    if (!m_gesture.active || !m_gesture.update(*m_liveView, x1, y1, x2, y2))
        return true;
    MapView& live = *m_liveView;
    m_zoomAnchorSet = true;
    m_anchorMap = m_gesture.pinchCentre;
    m_anchorScreen = live.mapToScreen(m_anchorMap);
    if (m_gestureMode == bottomBandPress && wrapAngle(m_gesture.pinchRotation) != wrapAngle(live.rotation))
        m_gestureMode = turnGesture;
    turnMap(m_gesture.pinchRotation, true, true);
    live.setZoom(screenSize(), render::overlaySources().unitSystem(), positionStore(),
                 std::clamp(m_gesture.pinchZoom, 0.0f, float(maxLevel)), 0);
    live.setCenter(positionStore(), m_gesture.pinchCentre);
    m_frameView = live;
    onMapMovedByUser();
    os::requestRedraw(false);
    return true;
}

int32_t MapScreen::levelAfterPinch(float zoom, bool growing)
{
    if (!std::isfinite(zoom))
        return 0;
    zoom = std::clamp(zoom, 0.0f, float(maxLevel));
    int32_t level = int32_t(std::floor(zoom));
    if (float(level) != zoom && growing)
        ++level;
    return std::min(level, maxLevel);
}

bool MapScreen::onMultiTouchEnd(int32_t x, int32_t y)
{
    m_reference = m_finger = gfx::Point{x, y};
    if (!m_gesture.active)
        return true;
    if (Settings::instance().AutoZoom.get())
        setBrowseFlag(true);
    MapView& live = *m_liveView;
    const int32_t units = render::overlaySources().unitSystem();
    m_frameView.setZoom(screenSize(), units, MapViewListener::none(), std::clamp(m_gesture.pinchZoom, 0.0f, float(maxLevel)), 0);
    applyZoomAnchor(m_frameView, MapViewListener::none());
    const int32_t level = levelAfterPinch(m_gesture.pinchZoom, m_gesture.growing);
    live.setZoom(screenSize(), units, positionStore(), float(level), 1);
    m_gestureMode = (x != -1 && y != -1) ? panGesture : noGesture;
    turnMap(m_gesture.pinchRotation, true, true);
    live.setCenter(positionStore(), m_gesture.pinchCentre);
    m_gesture.end();
    invalidateMap();
    finishZoomChange(false);
    return true;
}

void MapScreen::setRotation(int32_t angle, bool handTurned)
{
    m_liveView->setRotation(wrapAngle(angle));
    m_handTurned = handTurned;
    const bool shown = handTurned && m_gestureMode == turnGesture;
    setRotateRollerShown(shown);
}

void MapScreen::setRotateRollerShown(bool shown)
{
    if (!m_rotateRoller)
        return;
    m_rotateRoller->angle = uint32_t(m_liveView->rotation);
    if (!m_rotateRoller->setHidden(!shown))
        return;
    // The strip takes its place (or gives it back) before the refresh hides the controls
    // it covers.
    if (ui::Control* root = rootControl())
        root->layout();
    refresh();
}

void MapScreen::turnMap(int32_t angle, bool redraw, bool handTurned)
{
    setRotation(angle, handTurned);
    if (redraw)
        m_frameView.setRotation(m_liveView->rotation);
    os::requestRedraw(false);
}

void MapScreen::panByPixels(const gfx::Point& from, const gfx::Point& to)
{
    m_liveView->panByScreenDrag(positionStore(), from, to);
    onMapMovedByUser();
    os::requestRedraw(false);
}

void MapScreen::onMapMovedByUser()
{
    m_browse = true;
    restartBrowseTimer(true);
    m_browsePending = true;
    Settings& settings = Settings::instance();
    if (settings.KeepVisible.get()) {
        settings.KeepVisible.set(false);
        refresh();
    }
}

bool MapScreen::canZoomIn() const
{
    return m_liveView->level != 0;
}

bool MapScreen::canZoomOut() const
{
    return m_liveView->level < int32_t(maxScaleLevel());
}

void MapScreen::zoomIn()
{
    if (canZoomIn()) {
        syncFrameZoom(false);
        setScaleLevel(m_liveView->level - 1, false);
    } else {
        syncFrameZoom(true);
    }
    if (!Settings::instance().KeepVisible.get())
        restartBrowseTimer(true);
}

void MapScreen::zoomOut()
{
    if (canZoomOut()) {
        syncFrameZoom(false);
        setScaleLevel(m_liveView->level + 1, false);
    } else {
        syncFrameZoom(true);
    }
    if (!Settings::instance().KeepVisible.get())
        restartBrowseTimer(true);
}

void MapScreen::setScaleLevel(int32_t level, bool keepFrame)
{
    if (level < 0 || level > int32_t(maxScaleLevel()) || level == m_liveView->level)
        return;
    if (Settings::instance().AutoZoom.get())
        setBrowseFlag(true);
    MapView& live = *m_liveView;
    const bool globeBefore = live.isGlobe();
    live.setZoom(screenSize(), render::overlaySources().unitSystem(), positionStore(), float(level), 1);
    if (globeBefore || live.isGlobe())
        m_zoomAnchorSet = false;
    applyZoomAnchor(live, positionStore());
    finishZoomChange(keepFrame);
}

void MapScreen::applyZoomAnchor(MapView& view, MapViewListener& listener)
{
    if (!m_zoomAnchorSet)
        return;
    const gfx::Point p = view.mapToScreen(m_anchorMap);
    view.panByScreenDrag(listener, p, m_anchorScreen);
}

void MapScreen::finishZoomChange(bool keepFrame)
{
    refresh();
    if (!keepFrame && m_frameView.zoomDiffers(m_liveView->zoom)) {
        os::requestRedraw(false);
        return;
    }
    syncFrameZoom(true);
    os::requestRedraw(false);
}

void MapScreen::syncFrameZoom(bool clearAnchor)
{
    m_frameView.setZoom(screenSize(), render::overlaySources().unitSystem(), MapViewListener::none(),
                        m_liveView->zoom, 0);
    applyZoomAnchor(m_frameView, MapViewListener::none());
    if (clearAnchor)
        m_zoomAnchorSet = false;
}
