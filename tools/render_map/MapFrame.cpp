#include "MapFrame.h"

#include "LabelDump.h"
#include "ObjectDump.h"
#include "map/Map.h"
#include "render/overlays/OverlaySources.h"
#include "render/overlays/PositionCursor.h"
#include "render/overlays/RouteMarkers.h"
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
    m_stale = false;
    const uint32_t ground = style ? uint32_t(style->defaultAreaFill.colour) : 0xFFFFFFFFu;
    m_canvas.fill(ground | 0xFF000000u);
    if (m_smooth)
        m_canvas.setSmoothing(1, 1, 5);

    // Everything the frame's pieces share lives in this context and ends with the frame.
    render::FrameContext frame(m_pools, &map);
    m_painter.beginFrame(frame, &m_canvas, m_view, style, m_screen);
    m_painter.mutableSettings().backgroundColour = ground & 0xFFFFFF;
    m_painter.mutableSettings().uiScale = style ? style->pixelScale() : 1;
    m_painter.prepare();
    m_painter.attachLabelPlacer();
    if (dumpCalls) {
        ObjectDump dump(m_painter);
        map.draw(dump, nullptr);
        dump.drawMap();
        m_dump = dump.json();
        m_calls = dump.calls();
    } else {
        map.draw(m_painter, nullptr);
        m_painter.drawMap();
    }
    // The overlays over the map (with the lines filed by height), the labels over them,
    // then the route's flags and, in the flat view, the position cursor.
    m_painter.drawOverlays(true, true, true);
    if (m_labelsShown)
        m_painter.placeLabels();
    if (m_dumpLabels)
        m_labels = labelJson(m_painter);
    drawSurroundings(frame);
    render::drawRoutePointMarkers(m_canvas, m_view);
    if (!m_view.isTilted() && render::overlaySources().gpsHubRunning()) {
        gfx::Rect cursor;
        render::drawPositionCursor(m_canvas, m_view, cursor);
    }
    m_painter.endFrame();
    m_painter.resetLabels();
}

void MapFrame::drawSurroundings(const render::FrameContext& frame)
{
    if (m_view.isTilted()) {
        const uint8_t variant = SkinStyle::currentVariant();
        if (!m_sky || m_skyWidth != m_screen.width || m_skyVariant != variant) {
            render::buildSkyBitmaps(m_sky, m_haze, m_skyTop, os::format32, m_screen.width);
            m_skyWidth = m_screen.width;
            m_skyVariant = variant;
        }
        render::drawSky(m_canvas, m_sky.get(), m_haze.get(), m_skyTop, m_view);
        return;
    }
    render::drawGlobeRim(frame, m_rim, m_canvas, m_view);
}

double MapFrame::metresPerPixel() const
{
    if (m_view.pixels <= 0)
        return 0.0;
    return double(m_view.flatUnits) / double(m_view.pixels) * double(metresPerMapUnit);
}

}  // namespace rendermap
