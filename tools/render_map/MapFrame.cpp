/*
 * Renders one map frame and keeps what the tool wants to know about it. Changing the view only
 * marks the frame stale; draw does the work, and the frame renderer calls back into this class
 * while it runs, to get the painter for the map objects and to hand over the placed labels. A new
 * frame is not stale, so draw does nothing until showAt or requestRedraw has been called.
 */
#include "MapFrame.h"

#include "LabelDump.h"
#include "ObjectDump.h"
#include "map/Map.h"
#include "render/view/MapUnits.h"

namespace rendermap {

MapFrame::MapFrame(int32_t width, int32_t height)
    : m_screen{width, height, 0}
    , m_canvas(os::Canvas::format32, width, height)
    , m_painter(m_screen, nullptr, nullptr)
{
    m_view.setScreenSize(size(), true);
}

gfx::Rect MapFrame::mapArea() const
{
    return gfx::Rect{0, 0, m_screen.width, m_screen.height};
}

void MapFrame::showAt(double latitude, double longitude, float zoom, int32_t rotation, int32_t tilt)
{
    MapView view = m_view;
    view.setScreenSize(size(), true);
    view.setZoom(size(), 0, MapViewListener::none(), zoom, 0);
    view.setCenter(MapViewListener::none(), gfx::Point{degreesToMapUnits(longitude), degreesToMapUnits(latitude)});
    view.setRotation(rotation);
    view.setTilt(size(), tilt);
    view.updatePerspective(size());
    setView(view);
    viewChanged();
    requestRedraw();
}

void MapFrame::draw(Map& map, const os::RefPtr<SkinStyle>& style, bool dumpCalls)
{
    if (!m_stale)
        return;
    // Cleared before drawing, so a redraw requested during the frame stays pending for the next
    // draw. A frame that throws is not drawn again until someone asks.
    m_stale = false;
    const uint32_t ground = style ? uint32_t(style->defaultAreaFill.colour) : 0xFFFFFFFFu;
    // The top byte is forced to FF for this fill alone; the request below carries the colour as it
    // was read.
    m_canvas.fill(ground | 0xFF000000u);
    if (m_smooth)
        m_canvas.setSmoothing(1, 1, 5);
    const uint8_t variant = SkinStyle::currentVariant();
    m_renderer.updateSky(m_screen.width, m_view.isTilted(), variant != m_skyVariant);
    m_skyVariant = variant;
    // A frame that failed may have left its dump behind.
    m_recorder.reset(dumpCalls ? new ObjectDump(m_painter) : nullptr);

    // Everything the frame's pieces share lives in this context and ends with the frame.
    render::FrameContext frame(m_pools, &map);
    render::FrameRequest request;
    request.canvas = &m_canvas;
    request.view = &m_view;
    request.map = &map;
    request.style = style;
    request.screen = m_screen;
    request.ground = ground;
    request.labels = m_labelsShown;
    m_renderer.drawFrame(frame, *this, request);
    // The results are copied out before the recorder goes. Without dumpCalls the previous dump
    // stays as it was.
    if (m_recorder) {
        m_dump = m_recorder->json();
        m_calls = m_recorder->calls();
        m_recorder.reset();
    }
}

::MapPainter& MapFrame::objectPainter(render::MapPainter& painter)
{
    if (m_recorder)
        return *m_recorder;
    return painter;
}

void MapFrame::drawWithLabels(render::MapPainter& painter, os::Canvas&)
{
    if (m_dumpLabels)
        m_labels = labelJson(painter);
}

// Rethrows the exception being handled, so it may only be called while one is; a bare throw with
// none active ends the program.
void MapFrame::stageFailed(os::Canvas&)
{
    // The tool reports a failed frame as an error of its own.
    throw;
}

double MapFrame::metresPerPixel() const
{
    if (m_view.pixels <= 0)
        return 0.0;
    return double(m_view.flatUnits) / double(m_view.pixels) * double(metresPerMapUnit);
}

}  // namespace rendermap
