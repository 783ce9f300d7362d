/*
 * Draws a strip control on a plate picture and keeps it in step with the route. The constructor
 * registers the panel for route notices and the destructor ends that. In between, a route change
 * refreshes the strip's marks and segments, and a jam change the segments alone. Bounds,
 * visibility and painting reach the base Control after the panel has fixed its height, asked the
 * settings and narrowed the clip.
 */
#include "screens/map/RoutePanel.h"

#include "gfx/Canvas.h"

#include "screens/map/MapCommandServices.h"
#include "screens/map/MapControlKinds.h"
#include "screens/map/MapGauge.h"
#include "screens/routes/RouteStrip.h"
#include "skin/box/SkinBox.h"
#include "skin/images/GeneratedPictures.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"

#include <algorithm>

RoutePanel::RoutePanel(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source,
                       MapCommandServices& services)
    : Control(parent, ui::Align::FillWidth | ui::Align::Top)
    , m_cache(cache)
    , m_settings(settings)
    , m_services(services)
    , m_strip(new routes::RouteStrip(this, cache, source, true))
{
    m_services.addRouteObserver(this);
}

RoutePanel::~RoutePanel()
{
    m_services.removeRouteObserver(this);
}

void RoutePanel::setBounds(gfx::Point origin, ui::ControlSize size)
{
    size.height = std::max(overlayBox(m_cache, namedImage(NamedImage::mb_route_bg)).naturalHeight, 0);
    Control::setBounds(origin, size);
    // The strip fills the width and stands in the middle of the plate's height.
    const int32_t strip = m_strip->ownHeight();
    // A 60-pixel plate puts a 20-pixel strip 20 below its top; an 80-pixel strip starts 10 above
    // it.
    m_strip->setBounds(gfx::Point{origin.x, origin.y + (size.height - strip) / 2}, ui::ControlSize{size.width, strip});
}

bool RoutePanel::setHidden(bool hidden)
{
    // The panel reads the setting here alone, so a switched setting takes effect at the next call.
    return Control::setHidden(hidden || !isMapControlEnabled(m_settings, mapControlId, -1));
}

void RoutePanel::paint(os::Canvas& canvas)
{
    const gfx::Rect rect = getRect();
    const gfx::Rect previous = canvas.clipRect();
    const gfx::Rect clip = gfx::Rect::intersection(rect, previous);
    if (clip.isEmpty())
        return;
    // A strip taller than the plate is cut at the plate's edges.
    canvas.setClipRect(clip);
    drawImageKeyInRect(m_cache, canvas, rect, namedImage(NamedImage::mb_route_bg), 255);
    Control::paint(canvas);
    canvas.setClipRect(previous);
}

void RoutePanel::routeChanged()
{
    m_strip->updateMarks();
    m_strip->updateSegments();
}

void RoutePanel::jamsChanged()
{
    m_strip->updateSegments();
}
