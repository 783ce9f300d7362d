// The map screen's frames: when a new frame is needed, the reuse of the previous picture
// for small pans, the screen's part of the frame renderer's stages and the error text over
// the map.
#include "screens/map/MapScreen.h"

#include "map/Map.h"
#include "map/RenderStatistics.h"
#include "os/core/ESEH.h"
#include "os/core/Exception.h"
#include "os/sys/ApplicationLink.h"
#include "os/sys/TickCount.h"
#include "os/text/Translator.h"
#include "render/overlays/OverlaySources.h"
#include "screens/map/MapScreenHost.h"
#include "screens/map/InfoPanels.h"
#include "screens/map/LanesPanel.h"
#include "screens/map/MapGauges.h"
#include "screens/map/RotateRoller.h"
#include "screens/map/RoutePanel.h"
#include "screens/map/StatusBar.h"
#include "render/painter/FrameContext.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

const os::Char* const renderErrorText = u"Internal error while rendering map (the file is probably damaged):\n%ls";

// Views that draw the same frame: centre, level, scale, rotation, tilt, fractional zoom
// and centre pixel.
bool sameView(const MapView& a, const MapView& b)
{
    return a.centerX == b.centerX && a.centerY == b.centerY && a.level == b.level && a.pixels == b.pixels &&
           a.units == b.units && a.rotation == b.rotation && a.tilt == b.tilt && a.zoom == b.zoom &&
           a.centerPixelX == b.centerPixelX && a.centerPixelY == b.centerPixelY;
}

bool is32Bit(const os::Canvas& canvas)
{
    return canvas.isValid() && canvas.format() == os::Canvas::format32;
}

// Copies the source's w x h block at (sx, sy) to (tx, ty) of the target; the block is
// first clipped to both canvases, so nothing outside either is read or written.
void copyBlock(const os::Canvas& source, int32_t sx, int32_t sy, os::Canvas& target, int32_t tx, int32_t ty,
               int32_t w, int32_t h)
{
    if (!is32Bit(source) || !is32Bit(target))
        return;
    auto clipStart = [&](int32_t& s, int32_t& t, int32_t& extent) {
        const int32_t shift = std::max({0, -s, -t});
        s += shift;
        t += shift;
        extent -= shift;
    };
    clipStart(sx, tx, w);
    clipStart(sy, ty, h);
    w = std::min({w, source.width() - sx, target.width() - tx});
    h = std::min({h, source.height() - sy, target.height() - ty});
    if (w <= 0 || h <= 0)
        return;
    const size_t sourceStride = size_t(source.stride()) / 4;
    const size_t targetStride = size_t(target.stride()) / 4;
    const uint32_t* from = source.pixels() + size_t(sy) * sourceStride + size_t(sx);
    uint32_t* to = target.pixels() + size_t(ty) * targetStride + size_t(tx);
    // The two may be one canvas: memmove keeps overlapping rows right.
    if (to > from) {
        for (int32_t row = h; row-- > 0;)
            std::memmove(to + size_t(row) * targetStride, from + size_t(row) * sourceStride, size_t(w) * 4);
    } else {
        for (int32_t row = 0; row < h; ++row)
            std::memmove(to + size_t(row) * targetStride, from + size_t(row) * sourceStride, size_t(w) * 4);
    }
}

gfx::Rect boundsOf(const gfx::Point* points, int n)
{
    gfx::Rect r{points[0].x, points[0].y, points[0].x, points[0].y};
    for (int i = 1; i < n; ++i) {
        r.minX = std::min(r.minX, points[i].x);
        r.minY = std::min(r.minY, points[i].y);
        r.maxX = std::max(r.maxX, points[i].x);
        r.maxY = std::max(r.maxY, points[i].y);
    }
    return r;
}

}  // namespace

uint32_t MapScreen::mapBackground() const
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? uint32_t(style->defaultAreaFill.colour) | 0xFF000000u : 0xFFFFFFFFu;
}

bool MapScreen::isFrameCurrent() const
{
    return sameView(*m_motion.m_liveView, m_lastDrawnView) && m_painter.screenArea.width == m_canvasWidth &&
           m_painter.screenArea.height == m_canvasHeight && SkinStyle::currentVariant() == m_recordedVariant;
}

bool MapScreen::isUpToDate() const
{
    return !m_mapDirty && m_frameComplete && m_motion.m_finger == m_motion.m_reference && isFrameCurrent();
}

void MapScreen::drawMap(os::Canvas& canvas)
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style)
        return;
    if (!renderMapIfNeeded(&canvas)) {
        if (m_mapCanvas)
            copyBlock(*m_mapCanvas, 0, 0, canvas, 0, 0, m_screen.width, m_screen.height);
        else
            canvas.fillRect(0, 0, m_screen.width, m_screen.height, uint32_t(style->colour(0)));
    }
    const bool smooth = m_context.settings.DoAntialiasing.get();
    canvas.setSmoothing(smooth, smooth, antialiasingLevel);
    // The marker's picture over the map, unless a balloon already points at the place.
    if (!m_marker.isHidden() && !m_balloons.balloon())
        m_marker.drawIcon(cache(), canvas, m_motion.m_frameView, 0, 0);
}

void MapScreen::createMapCanvas(const render::ScreenRecord& size)
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style)
        return;
    m_mapCanvas.reset();
    m_canvasWidth = size.width;
    m_canvasHeight = size.height;
    // A canvas larger than a screen can be is refused here rather than by the allocator.
    if (size.width <= 0 || size.height <= 0 || int64_t(size.width) * size.height > maxCanvasPixels)
        return;
    os::OwnedPtr<os::Canvas> canvas(new os::Canvas(os::Canvas::format32, size.width, size.height));
    if (!canvas->isValid())
        return;
    canvas->fill(uint32_t(style->colour(0)));
    m_mapCanvas = std::move(canvas);
}

void MapScreen::deleteMapCanvas()
{
    m_mapCanvas.reset();
}

void MapScreen::invalidateMap()
{
    m_mapDirty = true;
    os::requestRedraw(false);
}

bool MapScreen::renderMapIfNeeded(os::Canvas* canvas)
{
    if (m_screen.width <= 0 || m_screen.height <= 0)
        return false;
    os::Application* application = os::Application::instance();
    if (application && application->topWindow() && application->topWindow() != this)
        return false;
    if (isUpToDate())
        return false;
    if (!m_drawEnabled) {
        m_frameComplete = false;
        return false;
    }
    renderFrame(canvas);
    if (!m_frameComplete || m_motion.m_liveView->differsFrom(m_lastDrawnView))
        os::requestRedraw(false);
    return true;
}

bool MapScreen::decideReuse(const gfx::Point& from, const gfx::Point& to, int32_t& dx, int32_t& dy) const
{
    dx = to.x - from.x;
    dy = to.y - from.y;
    const int64_t w = m_screen.width, h = m_screen.height;
    const int64_t c = std::abs(m_motion.m_frameView.rotationCos);
    const int64_t s = std::abs(m_motion.m_frameView.rotationSin);
    const int64_t ax = std::abs(int64_t(dx)), ay = std::abs(int64_t(dy));
    if (s == 0)
        return ax < w / 2 && ay < h / 2;
    return ax * c + ay * s < (w * c + h * s) / 4 && ay * c + ax * s < (h * c + w * s) / 4;
}

void MapScreen::fillStrips(os::Canvas& canvas, int32_t dx, int32_t dy)
{
    const int32_t w = m_screen.width, h = m_screen.height;
    gfx::Rect a{0, 0, 0, 0};
    if (dy < 0)
        a = gfx::Rect{0, h + dy, w, h};
    else if (dy > 0)
        a = gfx::Rect{0, 0, w, dy};
    const int32_t top = dy > 0 ? dy : 0;
    const int32_t bottom = dy < 0 ? h + dy : h;
    gfx::Rect b{0, top, 0, bottom};
    if (dx < 0)
        b = gfx::Rect{w + dx, top, w, bottom};
    else if (dx > 0)
        b = gfx::Rect{0, top, dx, bottom};
    m_stripA = a;
    m_stripB = b;
    const uint32_t ground = mapBackground();
    // The objects to draw: those that reach a strip widened by a margin, so that a line
    // or an icon standing just outside still paints its part inside.
    const int32_t margin = 24;
    auto mapRectOf = [&](const gfx::Rect& strip) {
        const gfx::Point corners[4] = {
            m_motion.m_frameView.screenToMap(gfx::Point{strip.minX - margin, strip.minY - margin}),
            m_motion.m_frameView.screenToMap(gfx::Point{strip.maxX + margin, strip.minY - margin}),
            m_motion.m_frameView.screenToMap(gfx::Point{strip.maxX + margin, strip.maxY + margin}),
            m_motion.m_frameView.screenToMap(gfx::Point{strip.minX - margin, strip.maxY + margin}),
        };
        return boundsOf(corners, 4);
    };
    const bool hasA = a.maxX > a.minX && a.maxY > a.minY;
    const bool hasB = b.maxX > b.minX && b.maxY > b.minY;
    if (hasA)
        canvas.fillRect(a.minX, a.minY, a.maxX - a.minX, a.maxY - a.minY, ground);
    if (hasB)
        canvas.fillRect(b.minX, b.minY, b.maxX - b.minX, b.maxY - b.minY, ground);
    const gfx::Rect mapA = hasA ? mapRectOf(a) : mapRectOf(b);
    const gfx::Rect mapB = hasB ? mapRectOf(b) : mapA;
    m_painter.setMeridianSplit(mapA, mapB);
}

void MapScreen::presentWhole(os::Canvas& screen)
{
    if (m_mapCanvas)
        copyBlock(*m_mapCanvas, 0, 0, screen, 0, 0, m_screen.width, m_screen.height);
}

void MapScreen::presentShifted(os::Canvas& screen, int32_t dx, int32_t dy)
{
    if (!m_mapCanvas)
        return;
    // The previous picture, moved by the pan, covers all but the strips just drawn.
    const int32_t w = m_screen.width, h = m_screen.height;
    const int32_t sx = std::max(0, -dx), sy = std::max(0, -dy);
    const int32_t tx = std::max(0, dx), ty = std::max(0, dy);
    copyBlock(*m_mapCanvas, sx, sy, screen, tx, ty, w - std::abs(dx), h - std::abs(dy));
    copyBlock(screen, 0, 0, *m_mapCanvas, 0, 0, w, h);
}

os::String MapScreen::renderErrorMessage(Map* map)
{
    os::String name;
    if (map) {
        try {
            map->name(name);
        } catch (...) {
            name = os::String();
        }
    }
    // The map's name is an argument, never a part of the format.
    const os::String format = os::Translator::instance().translate(renderErrorText);
    const uint32_t at = format.find(u"%ls");
    os::String text = format;
    if (at != os::npos) {
        text = format.substr(0, at);
        text.append(name);
        text.append(format.substr(at + 3));
    }
    return text;
}

void MapScreen::showRenderError(os::Canvas& canvas)
{
    const os::String text = renderErrorMessage(globalMap());
    m_errorText = text;
    m_stageFailed = true;
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!canvas.isValid() || !style) {
        // Once per failing map, not once per frame.
        if (!m_errorReported) {
            m_errorReported = true;
            showMessage(u"%ls", text);
        }
        return;
    }
    const int32_t scale = std::max<int32_t>(1, style->pixelScale());
    const gfx::Rect area{4 * scale, 40 * scale, m_screen.width - 4 * scale, m_screen.height - 40 * scale};
    if (area.maxX <= area.minX || area.maxY <= area.minY)
        return;
    if (Font* font = style->font(4))
        font->drawTextInRectOutlined(canvas, text.c_str(), text.length(), area, 0, uint32_t(style->colour(4)) | 0xFF000000u,
                                     0xFFFFFFFFu);
}

void MapScreen::setPatternOrigin(os::Canvas& canvas)
{
    Map* map = globalMap();
    if (!map)
        return;
    const gfx::Rect& bounds = map->rect();
    gfx::Point centre{int32_t((int64_t(bounds.minX) + bounds.maxX) / 2),
                      int32_t((int64_t(bounds.minY) + bounds.maxY) / 2)};
    const MapView& live = *m_motion.m_liveView;
    if (live.isTilted()) {
        // A tilted view shows the map's centre far off or behind the horizon: the anchor is
        // the copy of it, by whole multiples of a small ground patch, that lies in the patch
        // under the view's centre.
        const os::RefPtr<SkinStyle> style = SkinStyle::current();
        const int32_t r = 16 * std::max<int32_t>(1, style ? style->pixelScale() : 1);
        const gfx::Point c = live.centerPixel();
        const gfx::Point corners[4] = {
            live.screenToMap(gfx::Point{c.x - r, c.y - r}),
            live.screenToMap(gfx::Point{c.x + r, c.y - r}),
            live.screenToMap(gfx::Point{c.x + r, c.y + r}),
            live.screenToMap(gfx::Point{c.x - r, c.y + r}),
        };
        const gfx::Rect patch = boundsOf(corners, 4);
        const int64_t w = int64_t(patch.maxX) - patch.minX, h = int64_t(patch.maxY) - patch.minY;
        if (w <= 0 || h <= 0)
            return;
        auto fold = [](int64_t v, int64_t start, int64_t size) {
            const int64_t m = (v - start) % size;
            return start + (m < 0 ? m + size : m);
        };
        const int64_t x = fold(centre.x, patch.minX, w), y = fold(centre.y, patch.minY, h);
        if (x < patch.minX || x > patch.maxX || y < patch.minY || y > patch.maxY)
            return;
        centre = gfx::Point{int32_t(x), int32_t(y)};
    }
    canvas.setPatternOrigin(live.mapToScreen(centre));
}

bool MapScreen::drawingAborted()
{
    // Nothing asks a frame to stop yet but the close, which sets the flag itself.
    return m_aborted;
}

void MapScreen::keepLabelsOffControls()
{
    // The controls drawn over the map: names and icons keep clear of them, so that no label
    // runs under the ruler, the info bars or a button.
    const ui::Control* overMap[] = {m_sound,     m_jams,      m_satellites, m_record,     m_autoPosition, m_zoomIn,
                                    m_zoomOut,   m_view3d,    m_compass,    m_manoeuvre,  m_sms,          m_update,
                                    m_warning,   m_timeLeft,  m_distance,   m_arrival,    m_event,        m_friends,
                                    m_weather,   m_clock,     m_bottomInfo, m_topInfo,    m_scaleBar,     m_speed,
                                    m_progressBar, m_rotateRoller, m_statusBar, m_routeStrip, m_lanes,    m_menu,
                                    m_cursorButton, m_waypointButton};
    for (const ui::Control* control : overMap) {
        if (!isShownOverMap(control))
            continue;
        bool narrow = false;
        // An info bar with a short text is only the plate around it.
        const gfx::Rect box = control == m_topInfo      ? m_topInfo->shownRect(narrow)
                              : control == m_bottomInfo ? m_bottomInfo->shownRect(narrow)
                                                        : control->getRect();
        m_painter.blockLabelsUnderBox(box);
    }
}

bool MapScreen::isShownOverMap(const ui::Control* control) const
{
    if (!control || !m_rootPanel || control->width() <= 0 || control->height() <= 0)
        return false;
    for (const ui::Control* c = control; c; c = c->parent()) {
        if (c->isHidden())
            return false;
        if (c == m_rootPanel)
            return true;
    }
    return false;
}

// The map screen's part of a frame: the strips of a moved picture, the controls the labels
// keep clear of, the plain lines of a quick frame, the road warnings, weather badges and
// road-event markers, and the error text of a failed stage.
class MapScreen::FrameStages final : public render::FrameHost {
public:
    FrameStages(MapScreen& screen, bool reuse, int32_t dx, int32_t dy)
        : m_screen(screen)
        , m_reuse(reuse)
        , m_dx(dx)
        , m_dy(dy)
    {
    }

    ::MapPainter& objectPainter(render::MapPainter& painter) override { return painter; }

    void frameBegun(render::MapPainter&, os::Canvas& canvas) override
    {
        if (m_reuse)
            m_screen.fillStrips(canvas, m_dx, m_dy);
    }

    void labelsAttached(render::MapPainter& painter, os::Canvas& canvas) override
    {
        m_screen.keepLabelsOffControls();
        if (m_screen.m_quick) {
            canvas.getSmoothing(m_lines, m_fills, m_level);
            canvas.setSmoothing(0, 0, m_level);
        }
        painter.setAdaptiveDetail(m_screen.m_quick && m_screen.m_fastDrawingPolicy != 0);
        m_screen.m_stageFailed = false;
        // Fill patterns stay fixed to the map while it moves, so strips and moved picture meet.
        m_screen.setPatternOrigin(canvas);
    }

    void drawWithOverlays(render::MapPainter& painter) override
    {
        if (m_screen.m_host)
            m_screen.m_host->drawRoadWarnings(painter);
    }

    // Whole frames only: the strips of a moved picture keep the badges it has.
    void drawWithLabels(render::MapPainter&, os::Canvas& canvas) override { m_screen.drawWeatherBadges(canvas); }

    // Waypoints and road warnings join here with their layers.
    void drawMarkers(render::MapPainter&, bool quick) override { m_screen.drawRoadEventMarkers(quick); }

    bool frameAborted() override { return m_screen.drawingAborted(); }

    // A stage that reads map data: a fault is reported, a thrown error shows the error text.
    void stageFailed(os::Canvas& canvas) override
    {
        try {
            throw;
        } catch (const os::ESEH& fault) {
            fault.report();
        } catch (const std::exception&) {
            m_screen.showRenderError(canvas);
        } catch (const os::Exception&) {
            m_screen.showRenderError(canvas);
        }
    }

    void stagesDone(render::MapPainter& painter, os::Canvas& canvas) override
    {
        // The error text over everything, then the frame's smoothing and detail back.
        if (m_screen.m_stageFailed)
            m_screen.showRenderError(canvas);
        if (m_screen.m_quick)
            canvas.setSmoothing(m_lines, m_fills, m_level);
        painter.setAdaptiveDetail(false);
        RenderStatistics::mapRenderingTime = painter.msSinceFrameStart();
        if (m_screen.m_quick)
            RenderStatistics::fastRenderingTime = painter.msSinceFrameStart();
        painter.clearMeridianSplit();
    }

private:
    MapScreen& m_screen;
    const bool m_reuse;
    const int32_t m_dx;
    const int32_t m_dy;
    uint8_t m_lines = 0;
    uint8_t m_fills = 0;
    int32_t m_level = 0;
};

void MapScreen::drawRoadEventMarkers(bool quick)
{
    roadevents::RoadEventSource* source = m_host ? m_host->roadEventSource() : nullptr;
    if (!m_context.settings.EnableEvents.get()) {
        m_drawnEvents.resize(0);
        return;
    }
    const bool marked = !m_marker.isHidden() && m_marker.hasRoadEvent();
    const gfx::Point highlight = m_marker.roadEventPoint();
    const int64_t type = marked ? m_marker.roadEvent().kind : 0;
    // A quick frame keeps the points the last full one drew.
    if (quick) {
        if (marked)
            roadevents::drawRoadEventMarker(m_painter, cache(), highlight, type);
        return;
    }
    roadevents::drawRoadEvents(m_drawnEvents, m_painter, cache(), source, marked ? &highlight : nullptr, type);
}

void MapScreen::renderFrame(os::Canvas* canvas)
{
    m_frameComplete = false;
    if (m_mapDirty) {
        m_mapDirty = false;
        m_fullRedraw = true;
    }
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style)
        return;
    MapView& live = *m_motion.m_liveView;
    bool panPending = false;
    gfx::Point from, to;
    if (m_motion.m_finger != m_motion.m_reference) {
        if (m_motion.m_gestureMode == MapMotion::panGesture) {
            from = m_motion.m_reference;
            to = m_motion.m_finger;
            panPending = true;
        }
        m_motion.onMapMovedByUser();
        m_motion.m_reference = m_motion.m_finger;
    }
    const bool sizeChanged = !m_mapCanvas || m_painter.screenArea.width != m_canvasWidth ||
                             m_painter.screenArea.height != m_canvasHeight;
    if (sizeChanged) {
        createMapCanvas(m_screen);
        m_fullRedraw = true;
    }
    if (panPending)
        live.panByScreenDrag(positionStore(), from, to);
    if (sizeChanged)
        live.setScreenSize(screenSize(), m_motion.m_northUp);

    const bool zoomMoving = m_motion.m_frameView.zoomDiffers(live.zoom);
    const bool turnMoving = m_motion.m_frameView.rotationDiffers(live.rotation);
    m_motion.m_frameView.animateTowards(live, screenSize(), m_context.overlays.unitSystem(),
                               m_context.settings.SmoothZoom.get());
    if (zoomMoving && !m_motion.m_frameView.zoomDiffers(live.zoom))
        m_motion.syncFrameZoom(true);
    if (zoomMoving || turnMoving)
        m_fullRedraw = true;
    m_motion.applyZoomAnchor(m_motion.m_frameView, MapViewListener::none());
    const uint8_t variant = SkinStyle::currentVariant();
    m_renderer.updateSky(m_screen.width, m_motion.m_frameView.isTilted(), m_recordedVariant != variant);
    m_recordedVariant = variant;

    gfx::Rect visible;
    m_motion.m_frameView.visibleMapRect(screenSize(), visible);
    const bool anyVisible = visible.maxX > visible.minX && visible.maxY > visible.minY;
    int32_t dx = 0, dy = 0;
    bool reuse = anyVisible && panPending && !m_fullRedraw && m_motion.m_frameView.isPlainTopDown() && canvas &&
                 is32Bit(*canvas) && m_mapCanvas && canvas->width() >= m_screen.width &&
                 canvas->height() >= m_screen.height;
    if (reuse && !decideReuse(from, to, dx, dy))
        reuse = false;
    if (panPending && !reuse)
        m_fullRedraw = true;
    m_lastFrameReused = reuse;
    if (!reuse) {
        m_stripA = gfx::Rect{0, 0, m_screen.width, m_screen.height};
        m_stripB = gfx::Rect{0, 0, 0, 0};
    }

    os::Canvas* target = reuse ? canvas : m_mapCanvas.get();
    const bool smooth = m_context.settings.DoAntialiasing.get();
    const uint32_t ground = mapBackground();
    if (target) {
        target->setSmoothing(smooth, smooth, antialiasingLevel);
        if (!reuse)
            target->fill(ground);
    }

    if (target && anyVisible) {
        m_quick = (m_motion.m_gestureMode != MapMotion::noGesture && panPending) ||
                  m_motion.m_frameView.zoomDiffers(live.zoom) ||
                  m_motion.m_frameView.differsFrom(live);
        Map* map = globalMap();
        render::FrameContext frame(m_pools, map);
        FrameStages stages(*this, reuse, dx, dy);
        render::FrameRequest request;
        request.canvas = target;
        request.view = &m_motion.m_frameView;
        request.map = map;
        request.style = style;
        request.screen = m_screen;
        request.ground = ground;
        request.quick = m_quick;
        request.quickJams = m_fastDrawingPolicy == 2;
        request.incremental = reuse;
        m_frameComplete = m_renderer.drawFrame(frame, stages, request);
    } else {
        m_frameComplete = true;
    }

    if (canvas) {
        if (reuse)
            presentShifted(*canvas, dx, dy);
        else
            presentWhole(*canvas);
    }
    m_frameDrawn = true;
    // The view drawn: while the frame view still moves toward the live view, the next
    // paint finds the frame out of date and draws again.
    m_lastDrawnView = m_motion.m_frameView;
    m_lastFrameSize = screenSize();
    m_motion.m_pinchStarted = false;
    ++m_framesRendered;
    // The open balloon follows its anchor in the view just drawn.
    m_balloons.updatePosition(m_lastDrawnView, m_screen.width, m_screen.height);
    if (m_frameComplete && !reuse)
        m_fullRedraw = false;
    if (!m_firstFrame) {
        m_firstFrame = true;
        ++m_firstFrameNotices;
        if (m_host)
            m_host->onFirstFrame();
    }
}

void MapScreen::fitViewToMap()
{
    Map* map = globalMap();
    MapView& live = *m_motion.m_liveView;
    if (map) {
        gfx::Point centre{live.centerX, live.centerY};
        uint32_t level = uint32_t(std::clamp(live.level, 0, MapMotion::maxLevel));
        bool visible = false;
        try {
            if (m_painter.isFrameActive()) {
                visible = map->isVisibleIn(m_painter, centre, level);
            } else {
                const os::RefPtr<SkinStyle> style = SkinStyle::current();
                render::FrameContext frame(m_pools, map);
                os::Canvas* canvas = m_mapCanvas.get();
                m_painter.beginFrame(frame, canvas, live, style, m_screen);
                m_painter.prepare();
                visible = map->isVisibleIn(m_painter, centre, level);
                m_painter.endFrame();
                m_painter.resetLabels();
            }
        } catch (const os::ESEH& fault) {
            fault.report();
        } catch (const os::Exception&) {
            // A damaged map cannot say where it is; the view stays.
        }
        if (visible) {
            live.setCenter(positionStore(), centre);
            live.setZoom(screenSize(), m_context.overlays.unitSystem(), positionStore(),
                         float(std::min<uint32_t>(level, MapMotion::maxLevel)), 1);
            m_motion.m_frameView = live;
        }
    }
    if (os::Application* application = os::Application::instance())
        application->postMessage(routeRefreshMessage, 0);
    invalidateMap();
}
