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

// C++ gives a remainder the sign of the dividend, so a negative angle needs the second step: -10
// stays -10 after the division and becomes 350, while 725 becomes 5. The result is within 0 to
// 359.
int32_t wrapAngle(int32_t angle)
{
    angle %= 360;
    return angle < 0 ? angle + 360 : angle;
}

}  // namespace

// The finger on the map and the two-finger pinch: the motion decides the gesture.
bool MapScreen::onPointerDownLast(int32_t x, int32_t y) { return m_motion.pointerDown(x, y); }
bool MapScreen::onPointerMoveLast(int32_t x, int32_t y, uint32_t) { return m_motion.pointerMove(x, y); }
bool MapScreen::onPointerUpLast(int32_t x, int32_t y) { return m_motion.pointerUp(x, y); }
bool MapScreen::onMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return m_motion.pinchBegin(x1, y1, x2, y2);
}
bool MapScreen::onMultiTouchMove(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return m_motion.pinchMove(x1, y1, x2, y2);
}
bool MapScreen::onMultiTouchEnd(int32_t x, int32_t y) { return m_motion.pinchEnd(x, y); }

// A touch brings the hidden buttons back; its release starts their auto-hide again. The
// controls still get the press.
bool MapScreen::onPointerDownFirst(int32_t, int32_t)
{
    stopTimer(m_hideButtonsTimer);
    // Read before showButtons() runs, so the press remembers the state the finger found.
    m_buttonsHiddenAtPress = m_buttonsHidden;
    showButtons();
    return false;
}

bool MapScreen::onPointerUpFirst(int32_t, int32_t)
{
    restartHideTimers();
    return false;
}

bool MapMotion::pointerDown(int32_t x, int32_t y)
{
    // Equal points mean that the finger has not moved; pointerUp() relies on this to tell a tap
    // from a drag.
    m_finger = m_reference = gfx::Point{x, y};
    const int32_t band = m_owner.m_menu ? m_owner.m_menu->height() : 0;
    // Without a menu the band has no height, so a press on the screen itself starts as a pan. In
    // the band the choice between turn and pan waits for the first real move.
    m_gestureMode = y >= m_owner.m_screen.height - band ? bottomBandPress : panGesture;
    return true;
}

int32_t MapMotion::decideBottomBandGesture(int32_t dx, int32_t dy, int32_t dpi)
{
    // Widening to double before multiplying keeps the squares of long moves from overflowing 32
    // bits.
    const double d = std::sqrt(double(dx) * dx + double(dy) * dy);
    // One millimetre in pixels.
    if (d < double(int64_t(std::max(dpi, 0)) * 10 / 254) || d == 0.0)
        return bottomBandPress;
    // The share is the cosine of the slope. A move of 30 by 10 pixels gives about 0.95 and turns
    // the map; 30 by 15 gives about 0.89 and pans it.
    return std::abs(dx) / d > turnShare ? turnGesture : panGesture;
}

bool MapMotion::pointerMove(int32_t x, int32_t y)
{
    if (m_gestureMode == noGesture)
        return false;
    if (x == m_reference.x && y == m_reference.y)
        return true;
    if (m_gestureMode == bottomBandPress) {
        m_gestureMode = decideBottomBandGesture(x - m_reference.x, y - m_reference.y, m_dpi);
        // Still under a millimetre: m_finger keeps its place and the next move is judged again
        // from the same reference.
        if (m_gestureMode == bottomBandPress)
            return true;
    }
    if (m_gestureMode == turnGesture) {
        // Pixels for one degree when the screen width stands for a full circle; a width not yet
        // known falls back to one pixel.
        const double unit = m_owner.m_screen.width > 0 ? double(m_owner.m_screen.width) / 360.0 : 1.0;
        // The distance from the reference sets how far this one event turns the map, from 1 to 5
        // degrees. On a screen 720 wide a unit is 2 pixels, so 5 pixels away gives 2 steps and a
        // turn of 3 degrees. The reference is not moved here, so each further event adds its own
        // turn.
        const int32_t steps = std::min(4, int32_t(std::floor(std::abs(x - m_reference.x) / unit)));
        const int32_t step = steps + 1;
        const int32_t angle = x < m_reference.x ? m_liveView->rotation - step : m_liveView->rotation + step;
        turnMap(angle, true, true);
    }
    // Stopping and starting the timer on each move makes the interval count from the latest one. A
    // pan is only recorded here through m_finger.
    m_owner.stopTimer(m_settleTimer);
    m_finger = gfx::Point{x, y};
    os::requestRedraw(false);
    m_owner.startTimer(m_settleTimer, settleInterval);
    return true;
}

bool MapMotion::pointerUp(int32_t x, int32_t y)
{
    if (m_gestureMode == noGesture)
        return true;
    // A press that never moved is a tap on the map.
    if (m_finger == m_reference && x == m_reference.x && y == m_reference.y &&
        (m_gestureMode == panGesture || m_gestureMode == bottomBandPress)) {
        m_gestureMode = noGesture;
        m_owner.stopTimer(m_settleTimer);
        return m_owner.onMapTap(x, y);
    }
    if (x != m_reference.x || y != m_reference.y)
        m_finger = gfx::Point{x, y};
    // Moves and the release may all arrive before the next frame: the pan they ask for is
    // made here, or it would be lost with the gesture mode.
    if (m_gestureMode == panGesture && m_finger != m_reference) {
        m_liveView->panByScreenDrag(m_owner.positionStore(), m_reference, m_finger);
        // The drag up to this point is now in the view; moving the reference keeps it from being
        // applied twice.
        m_reference = m_finger;
        onMapMovedByUser();
    }
    // Must come before setRotation(), which shows the roller only in turn mode; this way the
    // release hides it.
    m_gestureMode = noGesture;
    setRotation(m_liveView->rotation, m_handTurned);
    if (m_settleTimer != -1) {
        m_owner.stopTimer(m_settleTimer);
        m_owner.invalidateMap();
    }
    return true;
}

bool MapMotion::pinchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Drops any pan not yet applied, so the first finger's drag does not mix with the pinch.
    m_finger = m_reference;
    m_owner.cancelPress();
    os::Application* application = os::Application::instance();
    // With another window on top the touch is consumed but no pinch becomes active.
    if (application && application->topWindow() && application->topWindow() != &m_owner)
        return true;
    m_owner.hideBalloon();
    m_owner.showButtons();
    m_owner.restartHideTimers();
    m_pinchStarted = true;
    PinchGesture::Screen screen{m_owner.m_screen.width, m_owner.m_screen.height, m_dpi};
    m_gesture.setReference(*m_liveView, m_liveView->centerPixel(), screen);
    m_gesture.begin(*m_liveView, x1, y1, x2, y2);
    // Here the band mode means "not decided yet": pinchMove() changes it to a turn once the
    // fingers rotate.
    m_gestureMode = bottomBandPress;
    setRotation(m_liveView->rotation, false);
    return true;
}

bool MapMotion::pinchMove(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // A pinch that was not begun earlier gets another try on each move; the check below is needed
    // because the try can be refused again.
    if (!m_gesture.active)
        m_owner.onMultiTouchBegin(x1, y1, x2, y2);
    if (!m_gesture.active || !m_gesture.update(*m_liveView, x1, y1, x2, y2))
        return true;
    MapView& live = *m_liveView;
    m_zoomAnchorSet = true;
    m_anchorMap = m_gesture.pinchCentre;
    // Taken before the turn, zoom and centring below, so the screen point belongs to the view as
    // it was. applyZoomAnchor() uses the pair later.
    m_anchorScreen = live.mapToScreen(m_anchorMap);
    // Both angles are wrapped first, so that -10 and 350 count as the same and do not start a
    // turn.
    if (m_gestureMode == bottomBandPress && wrapAngle(m_gesture.pinchRotation) != wrapAngle(live.rotation))
        m_gestureMode = turnGesture;
    turnMap(m_gesture.pinchRotation, true, true);
    live.setZoom(m_owner.screenSize(), m_owner.overlays().unitSystem(), m_owner.positionStore(),
                 std::clamp(m_gesture.pinchZoom, 0.0f, float(maxLevel)), 0);
    live.setCenter(m_owner.positionStore(), m_gesture.pinchCentre);
    // The frame view follows the live one exactly while the fingers move.
    m_frameView = live;
    onMapMovedByUser();
    os::requestRedraw(false);
    return true;
}

int32_t MapMotion::levelAfterPinch(float zoom, bool growing)
{
    // NaN would pass through the clamp, and converting it to an integer is undefined.
    if (!std::isfinite(zoom))
        return 0;
    zoom = std::clamp(zoom, 0.0f, float(maxLevel));
    int32_t level = int32_t(std::floor(zoom));
    // Rounds in the direction of the pinch: 3.4 becomes 4 when growing and 3 otherwise, while an
    // exact 3.0 stays 3.
    if (float(level) != zoom && growing)
        ++level;
    return std::min(level, maxLevel);
}

bool MapMotion::pinchEnd(int32_t x, int32_t y)
{
    // A finger left on the glass pans from here, without a jump from the old reference.
    m_reference = m_finger = gfx::Point{x, y};
    if (!m_gesture.active)
        return true;
    if (m_settings.AutoZoom.get())
        setBrowseFlag(true);
    MapView& live = *m_liveView;
    const int32_t units = m_owner.overlays().unitSystem();
    // The frame view keeps the fractional zoom of the fingers, while the live view below goes to a
    // whole level. Its changes go to the empty listener, not to the position store.
    m_frameView.setZoom(m_owner.screenSize(), units, MapViewListener::none(),
                        std::clamp(m_gesture.pinchZoom, 0.0f, float(maxLevel)), 0);
    applyZoomAnchor(m_frameView, MapViewListener::none());
    const int32_t level = levelAfterPinch(m_gesture.pinchZoom, m_gesture.growing);
    live.setZoom(m_owner.screenSize(), units, m_owner.positionStore(), float(level), 1);
    // A coordinate of -1 means no finger remains. The mode is set before turnMap() so that the
    // roller is hidden.
    m_gestureMode = (x != -1 && y != -1) ? panGesture : noGesture;
    turnMap(m_gesture.pinchRotation, true, true);
    live.setCenter(m_owner.positionStore(), m_gesture.pinchCentre);
    m_gesture.end();
    m_owner.invalidateMap();
    finishZoomChange(false);
    return true;
}

void MapMotion::setRotation(int32_t angle, bool handTurned)
{
    m_liveView->setRotation(wrapAngle(angle));
    m_handTurned = handTurned;
    const bool shown = handTurned && m_gestureMode == turnGesture;
    m_owner.setRotateRollerShown(shown);
}

void MapScreen::setRotateRollerShown(bool shown)
{
    if (!m_rotateRoller)
        return;
    // Updated even when the visibility stays the same, so a shown roller follows the turn.
    m_rotateRoller->angle = uint32_t(m_motion.m_liveView->rotation);
    if (!m_rotateRoller->setHidden(!shown))
        return;
    // The strip takes its place (or gives it back) before the refresh hides the controls
    // it covers.
    if (ui::Control* root = rootControl())
        root->layout();
    refresh();
}

void MapMotion::turnMap(int32_t angle, bool redraw, bool handTurned)
{
    setRotation(angle, handTurned);
    // Copies the live angle, which setRotation() has already wrapped. Without this the frame view
    // keeps its old angle.
    if (redraw)
        m_frameView.setRotation(m_liveView->rotation);
    os::requestRedraw(false);
}

void MapMotion::panByPixels(const gfx::Point& from, const gfx::Point& to)
{
    m_liveView->panByScreenDrag(m_owner.positionStore(), from, to);
    onMapMovedByUser();
    os::requestRedraw(false);
}

void MapMotion::onMapMovedByUser()
{
    m_browse = true;
    restartBrowseTimer(true);
    m_browsePending = true;
    Settings& settings = m_settings;
    // Written only while it is on, so a long drag does not refresh the controls on each move.
    if (settings.KeepVisible.get()) {
        settings.KeepVisible.set(false);
        m_owner.refresh();
    }
}

bool MapMotion::canZoomIn() const
{
    // Level 0 is the closest view; higher levels show more of the map.
    return m_liveView->level != 0;
}

bool MapMotion::canZoomOut() const
{
    return m_liveView->level < int32_t(maxScaleLevel());
}

void MapScreen::zoomIn()
{
    if (m_motion.canZoomIn()) {
        // Brings the frame view to the current zoom before the level changes, keeping the anchor
        // for the step that follows. At the end of the range the anchor is dropped instead.
        m_motion.syncFrameZoom(false);
        m_motion.setScaleLevel(m_motion.m_liveView->level - 1, false);
    } else {
        m_motion.syncFrameZoom(true);
    }
    if (!m_context.settings.KeepVisible.get())
        m_motion.restartBrowseTimer(true);
}

void MapScreen::zoomOut()
{
    if (m_motion.canZoomOut()) {
        m_motion.syncFrameZoom(false);
        m_motion.setScaleLevel(m_motion.m_liveView->level + 1, false);
    } else {
        m_motion.syncFrameZoom(true);
    }
    if (!m_context.settings.KeepVisible.get())
        m_motion.restartBrowseTimer(true);
}

void MapMotion::setScaleLevel(int32_t level, bool keepFrame)
{
    if (level < 0 || level > int32_t(maxScaleLevel()) || level == m_liveView->level)
        return;
    if (m_settings.AutoZoom.get())
        setBrowseFlag(true);
    MapView& live = *m_liveView;
    // Read before setZoom(), since the step may enter or leave the globe; in either case the
    // anchor is given up and the call below does nothing.
    const bool globeBefore = live.isGlobe();
    live.setZoom(m_owner.screenSize(), m_owner.overlays().unitSystem(), m_owner.positionStore(), float(level), 1);
    if (globeBefore || live.isGlobe())
        m_zoomAnchorSet = false;
    applyZoomAnchor(live, m_owner.positionStore());
    finishZoomChange(keepFrame);
}

void MapMotion::applyZoomAnchor(MapView& view, MapViewListener& listener)
{
    if (!m_zoomAnchorSet)
        return;
    // After a zoom the anchored map point lands elsewhere, and the drag brings it back. If it was
    // at 100, 200 and is now at 130, 220, the view is dragged by -30, -20.
    const gfx::Point p = view.mapToScreen(m_anchorMap);
    view.panByScreenDrag(listener, p, m_anchorScreen);
}

void MapMotion::finishZoomChange(bool keepFrame)
{
    m_owner.refresh();
    // While the zooms differ, the frame view and the anchor are left as they are for the coming
    // frames. Otherwise, or with keepFrame, the frame view takes the live zoom at once and the
    // anchor ends.
    if (!keepFrame && m_frameView.zoomDiffers(m_liveView->zoom)) {
        os::requestRedraw(false);
        return;
    }
    syncFrameZoom(true);
    os::requestRedraw(false);
}

void MapMotion::syncFrameZoom(bool clearAnchor)
{
    m_frameView.setZoom(m_owner.screenSize(), m_owner.overlays().unitSystem(), MapViewListener::none(),
                        m_liveView->zoom, 0);
    // The anchor has to be applied before it may be cleared below.
    applyZoomAnchor(m_frameView, MapViewListener::none());
    if (clearAnchor)
        m_zoomAnchorSet = false;
}
