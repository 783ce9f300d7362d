/*
 * Renders a map into an off-screen canvas when it is marked dirty, copies that canvas at each
 * paint, and moves map views with timers. A paint clears the mark and calls render, which sets up
 * the frame and runs the drawing steps behind a fault guard, then closes the frame and adds the
 * marker. The animations change a view they do not own and report each step to their owner, who
 * decides what to redraw.
 */
#include "screens/map/RouteMapPanel.h"

#include "gfx/Canvas.h"
#include "map/Map.h"
#include "os/core/ESEH.h"
#include "os/core/Exception.h"
#include "os/core/FaultScope.h"
#include "render/overlays/OverlaySources.h"
#include "render/painter/FrameContext.h"
#include "screens/map/MapMarker.h"
#include "skin/SkinStyle.h"
#include "ui/Application.h"
#include "ui/settings/Settings.h"

RouteMapPanel::RouteMapPanel(Control* parent, Map* map)
    : Control(parent, ui::Align::FillBoth)
    , m_map(map)
    , m_painter(m_screen, nullptr, nullptr)
{
}

RouteMapPanel::~RouteMapPanel() = default;

void RouteMapPanel::setBounds(gfx::Point origin, ui::ControlSize size)
{
    // Compared before the base call, while width and height still hold the old size. A mere move
    // needs no new render, since paint copies the canvas to the current origin.
    if (size.width != width() || size.height != height())
        m_dirty = true;
    Control::setBounds(origin, size);
}

void RouteMapPanel::showBalloon(ui::Control* balloon)
{
    if (!balloon)
        return;
    closeBalloon();
    Control::addChild(this, balloon);
    balloon->layout();
    m_balloon = balloon;
    m_dirty = true;
    os::requestRedraw(false);
}

void RouteMapPanel::closeBalloon()
{
    if (!m_balloon)
        return;
    ui::Control* balloon = m_balloon;
    // Cleared before the delete, so isCurrentBalloon no longer matches a control that is being
    // destroyed.
    m_balloon = nullptr;
    delete balloon;
    m_dirty = true;
}

void RouteMapPanel::runRenderSteps(void* self)
{
    // The guarded call passes a single pointer, so the canvas and the fast flag travel through
    // members that render sets beforehand.
    auto* panel = static_cast<RouteMapPanel*>(self);
    panel->renderSteps(*panel->m_canvas, panel->m_fastFrame);
}

void RouteMapPanel::renderSteps(os::Canvas& target, bool fast)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const ScreenSize size{width(), height()};
    m_view.setScreenSize(size, true);
    m_screen = render::ScreenRecord{size.width, size.height, 0};
    m_painter.beginFrame(*m_frame, &target, m_view, style, m_screen);
    // Tells render that the frame needs closing, even when a later step faults.
    m_frameBegun = true;
    m_painter.mutableSettings().uiScale = style->pixelScale();
    m_painter.prepare();
    m_painter.attachLabelPlacer();
    m_painter.setAdaptiveDetail(fast);
    try {
        if (m_map)
            m_map->draw(m_painter, nullptr);
        m_painter.drawMap();
        // The route over the map; its point marks only in a full frame.
        m_painter.drawOverlays(false, true, !fast && showRouteMarks);
        if (m_hook)
            m_hook(m_hookContext);
        if (fast)
            m_painter.drawSelectedLabel();
        else
            m_painter.placeLabels();
    } catch (const os::Exception&) {
        // Bad map data ends the drawing; what was drawn stays.
    }
}

void RouteMapPanel::render()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || width() <= 0 || height() <= 0)
        return;
    if (!m_canvas || m_canvas->width() != width() || m_canvas->height() != height()) {
        // The old canvas is released before the new one is made. If that fails, paint has nothing
        // to copy, and the next attempt waits until the panel is marked dirty again.
        m_canvas.reset();
        os::OwnedPtr<os::Canvas> canvas(new os::Canvas(os::Canvas::format32, width(), height()));
        if (!canvas->isValid())
            return;
        m_canvas = std::move(canvas);
    }
    ++m_renders;
    m_canvas->fill(uint32_t(style->colour(0)));
    m_fastFrame = moving != 0 || dragging;
    uint8_t lines = 0, fills = 0;
    int32_t profile = 0;
    // The canvas outlives this frame, so the smoothing a fast frame turns off has to be put back
    // below, or later full frames would lack it too.
    m_canvas->getSmoothing(lines, fills, profile);
    if (m_fastFrame)
        m_canvas->setSmoothing(0, 0, profile);
    // The frame's record lives outside the fault scope: a fault leaves the frames inside it
    // without their destructors.
    render::FrameContext frame(m_pools, m_map);
    m_frame = &frame;
    m_frameBegun = false;
    try {
        os::callWithFaultTranslation(&RouteMapPanel::runRenderSteps, this);
    } catch (const os::ESEH& fault) {
        ++m_caughtFaults;
        if (os::Application* application = os::Application::instance())
            application->reportStructuredException(fault);
    }
    // Runs after a caught fault as well, but only when beginFrame had returned, so that an
    // unopened frame is not closed.
    if (m_frameBegun) {
        m_painter.setAdaptiveDetail(false);
        m_painter.endFrame();
        m_painter.resetLabels();
    }
    // The frame is a local of this method, so the pointer must not outlast it.
    m_frame = nullptr;
    if (m_fastFrame)
        m_canvas->setSmoothing(lines, fills, profile);
    // The target's marker over the map, under the balloon.
    if (showMarker) {
        os::Application* application = os::Application::instance();
        if (ImageCache* cache = application ? application->imageCache() : nullptr)
            drawMarkerIcon(*cache, *m_canvas, m_view, markedPoint, 0, 0);
    }
    // The balloon is placed over the view; it hides while it has no place.
    if (m_balloon && !m_balloon->isHidden())
        m_balloon->layout();
}

void RouteMapPanel::paint(os::Canvas& canvas)
{
    if (m_dirty) {
        // Cleared before rendering, so a mark set during the render survives until the next paint.
        m_dirty = false;
        render();
    }
    if (m_canvas)
        m_canvas->bitmap().drawTo(canvas, origin(), 255, false);
    // Children go straight onto the target after the map copy, which keeps the balloon out of the
    // off-screen picture.
    for (uint32_t i = 0; i < childCount(); ++i)
        if (ui::Control* c = child(i); c && !c->isHidden())
            c->paint(canvas);
}

// Animations.

MapViewAnimationOwner::~MapViewAnimationOwner() = default;

MapViewAnimation::MapViewAnimation(MapView& view, MapViewAnimationOwner& owner, const ScreenSize& screen)
    : m_view(view)
    , m_owner(owner)
    , m_screen(screen)
{
}

MapViewAnimation::~MapViewAnimation()
{
    // The timer was registered with this object as its listener, so it must go first.
    stopTimer();
}

void MapViewAnimation::stopTimer()
{
    if (m_timerId < 0)
        return;
    if (os::Application* application = os::Application::instance())
        application->removeTimer(m_timerId);
    m_timerId = -1;
}

void MapViewAnimation::restartTimer(uint32_t interval)
{
    // Keeps at most one timer per animation. Without an application the id stays -1 and no steps
    // run.
    stopTimer();
    if (os::Application* application = os::Application::instance())
        m_timerId = application->addTimer(interval, this);
}

void MapViewAnimation::onTimer(int32_t timerId)
{
    // Drops a tick from a timer that was already stopped or replaced.
    if (timerId < 0 || timerId != m_timerId)
        return;
    const bool finished = step();
    if (finished)
        stopTimer();
    // Told last, once a finished timer is gone, and no member is used afterwards.
    m_owner.animationProgressed(finished);
}

MapViewMoveTo::MapViewMoveTo(MapView& view, MapViewAnimationOwner& owner, Settings& settings,
                             render::OverlaySources& overlays, const ScreenSize& screen, uint32_t speed,
                             const MapView& target)
    : MapViewAnimation(view, owner, screen)
    , stepParameter(speed)
    , target(target)
    , m_settings(settings)
    , m_overlays(overlays)
{
}

void MapViewMoveTo::start()
{
    // A view already at its target gets no timer, so the owner receives no finished call in that
    // case.
    if (m_view.differsFrom(target))
        restartTimer(stepInterval);
}

bool MapViewMoveTo::step()
{
    m_view.animateTowards(target, m_screen, m_overlays.unitSystem(),
                          m_settings.SmoothZoom.get());
    return !m_view.differsFrom(target);
}

MapViewFollowPoint::MapViewFollowPoint(MapView& view, MapViewAnimationOwner& owner, Settings& settings,
                                       render::OverlaySources& overlays, const ScreenSize& screen, uint32_t speed,
                                       const MapView& target, const gfx::Point* followed)
    : MapViewMoveTo(view, owner, settings, overlays, screen, speed, target)
    , m_followed(followed)
{
}

bool MapViewFollowPoint::step()
{
    if (!m_followed)
        return MapViewMoveTo::step();
    gfx::Rect visible;
    m_view.visibleMapRect(m_screen, visible);
    // Copied once, so the pixel before and after the step belongs to the same point even if the
    // followed position changes.
    const gfx::Point point = *m_followed;
    const bool shown = point.x >= visible.minX && point.x < visible.maxX && point.y >= visible.minY &&
                       point.y < visible.maxY;
    if (!shown)
        return MapViewMoveTo::step();
    const gfx::Point pixel = m_view.mapToScreen(point);
    // Its result is ignored because the drag below changes the view again, so the target is
    // compared afterwards. If the step takes the point from pixel x 100 to 112, the drag brings it
    // back by 12.
    MapViewMoveTo::step();
    const gfx::Point moved = m_view.mapToScreen(point);
    // Back onto the pixel it had; the pan's stored position is not the panel's to keep.
    m_view.panByScreenDrag(MapViewListener::none(), moved, pixel);
    return !m_view.differsFrom(target);
}
