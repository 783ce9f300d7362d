#include "render/FrameRenderer.h"

#include "map/Map.h"
#include "map/RenderStatistics.h"
#include "os/core/ScopedLock.h"
#include "render/overlays/OverlaySources.h"
#include "render/overlays/PositionCursor.h"
#include "render/overlays/RouteMarkers.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"

namespace render {

FrameHost::~FrameHost() = default;

FrameRenderer::FrameRenderer(MapPainter& painter)
    : m_painter(painter)
{
}

template <typename Stage>
void FrameRenderer::guarded(FrameHost& host, os::Canvas& canvas, Stage stage)
{
    try {
        stage();
    } catch (...) {
        host.stageFailed(canvas);
    }
}

bool FrameRenderer::drawFrame(FrameContext& frame, FrameHost& host, const FrameRequest& request)
{
    os::Canvas& canvas = *request.canvas;
    m_painter.beginFrame(frame, &canvas, *request.view, request.style, request.screen);
    m_painter.mutableSettings().backgroundColour = request.ground & 0xFFFFFF;
    m_painter.mutableSettings().uiScale = request.style ? request.style->pixelScale() : 1;
    host.frameBegun(m_painter, canvas);
    m_painter.prepare();
    m_painter.attachLabelPlacer();
    host.labelsAttached(m_painter, canvas);
    m_rimDrawn = false;

    // A stage that stops the frame still draws the view's own overlays.
    auto finish = [&](bool complete) {
        drawViewOverlays(frame, canvas);
        host.stagesDone(m_painter, canvas);
        m_painter.endFrame();
        m_painter.resetLabels();
        return complete;
    };
    ::MapPainter& objects = host.objectPainter(m_painter);
    if (Map* map = request.map)
        guarded(host, canvas, [&] { map->draw(objects, nullptr); });
    {
        os::ScopedLock locked(RenderStatistics::lock);
        ++RenderStatistics::mapRenderings;
    }
    // While the map moves: the objects and the overlays (the jams only when asked), and of
    // the labels only the selected object's.
    if (request.quick || host.frameAborted()) {
        guarded(host, canvas, [&] {
            objects.drawMap();
            m_painter.drawOverlays(request.quickJams, true, true);
            host.drawWithOverlays(m_painter);
        });
        guarded(host, canvas, [&] { m_painter.drawSelectedLabel(); });
        guarded(host, canvas, [&] { host.drawMarkers(m_painter, true); });
        return finish(false);
    }
    guarded(host, canvas, [&] { objects.drawMap(); });
    guarded(host, canvas, [&] {
        m_painter.drawOverlays(true, true, true);
        host.drawWithOverlays(m_painter);
    });
    if (host.frameAborted())
        return finish(false);
    drawGlobeRimOnce(frame, canvas);
    // The strips of a moved picture keep the labels the picture has, and what goes with them.
    if (!request.incremental) {
        if (request.labels) {
            const uint32_t start = m_painter.msSinceFrameStart();
            guarded(host, canvas, [&] { m_painter.placeLabels(); });
            RenderStatistics::labelsRenderingTime = m_painter.msSinceFrameStart() - start;
        }
        if (host.frameAborted())
            return finish(false);
        guarded(host, canvas, [&] { host.drawWithLabels(m_painter, canvas); });
    } else if (host.frameAborted()) {
        return finish(false);
    }
    guarded(host, canvas, [&] { host.drawMarkers(m_painter, false); });
    if (host.frameAborted())
        return finish(false);
    return finish(true);
}

void FrameRenderer::drawGlobeRimOnce(const FrameContext& frame, os::Canvas& canvas)
{
    if (m_rimDrawn)
        return;
    m_rimDrawn = true;
    // A context of its own: the pools are emptied around the rim, as after the overlays.
    const FrameContext rim(frame.pools(), frame.map());
    drawGlobeRim(rim, m_rim, canvas, m_painter.mapView());
}

void FrameRenderer::drawViewOverlays(const FrameContext& frame, os::Canvas& canvas)
{
    // The route's flags, then the sky over a tilted view, or the globe's rim and the
    // position in a flat one.
    const MapView& view = m_painter.mapView();
    drawRoutePointMarkers(canvas, view);
    if (view.isTilted()) {
        if (m_sky && m_haze)
            drawSky(canvas, m_sky.get(), m_haze.get(), m_skyTop, view);
        return;
    }
    drawGlobeRimOnce(frame, canvas);
    if (overlaySources().gpsHubRunning()) {
        gfx::Rect cursor;
        drawPositionCursor(canvas, view, cursor);
    }
}

void FrameRenderer::updateSky(int32_t width, bool tilted, bool rebuild)
{
    if (!rebuild && m_sky && m_haze && m_sky->width() == width)
        return;
    m_sky.reset();
    m_haze.reset();
    if (tilted)
        buildSkyBitmaps(m_sky, m_haze, m_skyTop, os::format32, width);
}

void FrameRenderer::releaseSky()
{
    m_sky.reset();
    m_haze.reset();
}

}  // namespace render
