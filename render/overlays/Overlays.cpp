/*
 * Draws what lies over the map in a fixed order: track, jams, route line and manoeuvre arrows,
 * with the queued objects before them in a top-down view and after them in a tilted one.
 * drawOverlays() runs the passes and reads settings, position and pictures through
 * overlaySources(). In the tilted view a hook draws the position cursor from inside the object
 * pass, and the apex it leaves behind helps decide whether the flat arrow is added.
 */
#include "gfx/Canvas.h"
#include "map/Map.h"
#include "map/OnlineDataLayer.h"
#include "map/RenderStatistics.h"
#include "os/sys/TickCount.h"
#include "render/overlays/OverlaySources.h"
#include "render/overlays/PositionCursor.h"
#include "render/painter/MapPainter.h"
#include "render/painter/LineEnd.h"
#include "render/view/ScaleLadder.h"

namespace render {

namespace {

OverlaySources defaultSources;
OverlaySources* installedSources = nullptr;

constexpr uint32_t jamsLayerKind = 1;
// At this height and above (a raised road) the flat arrow never covers the cursor.
constexpr int32_t raisedCursorHeight = 5;

// The painter whose scene pass runs the cursor hook.
MapPainter* hookedPainter = nullptr;

// The hook's arguments carry no painter, so drawOverlays() passes itself through hookedPainter for
// the length of the pass.
void drawHookedCursor(SkinStyle& style, int32_t)
{
    if (hookedPainter && hookedPainter->canvas())
        drawPositionCursor(*hookedPainter->canvas(), hookedPainter->mapView(), style.extentRect);
}

}  // namespace

OverlaySources::~OverlaySources() = default;

OverlaySources& overlaySources()
{
    return installedSources ? *installedSources : defaultSources;
}

void setOverlaySources(OverlaySources* sources)
{
    // Null brings the default set back.
    installedSources = sources;
}

ScreenSize MapPainter::overlayScreenSize() const
{
    const ScreenSize size = overlaySources().screenSize();
    if (size.width > 0 && size.height > 0)
        return size;
    return {screenArea.width, screenArea.height};
}

void MapPainter::drawJamsOverlay()
{
    OnlineDataLayer* jams = OnlineDataLayer::forKind(jamsLayerKind);
    if (!jams)
        return;
    if (m_canvas)
        m_canvas->clearMask();
    if (Map* map = overlaySources().globalMap())
        map->drawDetails(*this, jams);
    drawPendingLines();
    if (!m_view.isTilted())
        drawDeferredLineRecords();
}

void MapPainter::drawOverlays(bool withJams, bool withRoute, bool withTrack)
{
    OverlaySources& sources = overlaySources();
    const bool tilted = m_view.tilt != ::topDownTilt();
    // Each pass starts without a cursor: only a cursor drawn in this pass may get the arrow.
    clearCursorApexPointer();
    if (!tilted)
        drawQueuedObjects();
    else if (isCoarseScaleLevel(m_view.level))
        drawDeferredLineRecords();

    uint32_t start = os::tickCount();
    if (withTrack && sources.showTrack())
        drawRecentTrack();
    RenderStatistics::trackRenderingTime = os::tickCount() - start;
    if (withJams && sources.globalMap())
        drawJamsOverlay();
    if (withRoute) {
        start = os::tickCount();
        drawRouteLine();
        RenderStatistics::routesRenderingTime = os::tickCount() - start;
        drawManoeuvreArrows();
    }

    if (tilted) {
        const int32_t height = sources.currentPosition(2).height;
        const bool gpsRuns = sources.gpsHubRunning();
        const bool hooked = gpsRuns && withRoute && m_style;
        if (hooked) {
            m_style->setOverlayHook(height, &drawHookedCursor);
            hookedPainter = this;
        }
        drawQueuedObjects();
        // Taken down at once, so that no later object pass calls back into this painter.
        hookedPainter = nullptr;
        if (m_style)
            m_style->setOverlayHook(0, nullptr);
        const gfx::Point* apex = cursorApexPointer();
        // A height below 0 draws the arrow without a hit test, 0 to 4 needs hitTest() to succeed
        // at the apex, and 5 or more draws none. A picture of 20 by 30 at apex (100, 80) starts at
        // (90, 50), its bottom centre on the apex.
        if (hooked && apex && m_canvas && height < raisedCursorHeight && (height < 0 || m_canvas->hitTest(*apex))) {
            const gfx::Point at = *apex;
            if (ImageRef arrow = sources.picture(u"arr.png")) {
                const os::Canvas& picture = *arrow.canvas();
                picture.bitmap().drawTo(*m_canvas, {at.x - picture.width() / 2, at.y - picture.height()}, 255, true);
            }
        }
    }
    // Comes last, because the lines drawn above index their points in these pools.
    pools().clear();
}

}  // namespace render
