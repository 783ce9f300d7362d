/*
 * Draws the flags at the route's points and fits the view to the whole route.
 * drawRoutePointMarkers computes the visible map rectangle once, draws the start flag, then walks
 * the remaining points; drawFlag does the culling, projection and placing for them all.
 * showWholeRoute works on the global map view and then passes it to the screen.
 */
#include "render/overlays/RouteMarkers.h"

#include "gfx/Canvas.h"
#include "render/MapScreen.h"
#include "render/overlays/OverlaySources.h"
#include "render/overlays/RouteSession.h"
#include "render/view/MapView.h"

namespace render {

namespace {

const char16_t startPicture[] = u"rp_green.png";
const char16_t viaPicture[] = u"rp_yellow.png";
const char16_t destinationPicture[] = u"rp_red.png";

ScreenSize markerScreenSize(const os::Canvas& canvas)
{
    // A source size that is not positive in both directions is replaced by the canvas size.
    const ScreenSize size = overlaySources().screenSize();
    if (size.width > 0 && size.height > 0)
        return size;
    return {canvas.width(), canvas.height()};
}

void drawFlag(os::Canvas& canvas, const gfx::MapPoint& point, const gfx::Rect& visible, const MapView& view,
              const char16_t* name)
{
    // Only the point itself is tested, so a flag disappears with its point even where the picture
    // would still reach into view.
    if (!view.isPointVisible(visible, point.point()))
        return;
    gfx::Point at;
    view.mapToScreen3D(point.x, point.y, point.z, at);
    ImageRef picture = overlaySources().picture(name);
    if (!picture)
        return;
    const os::Canvas& flag = *picture.canvas();
    // A picture 40 pixels high for a point at row 200 covers rows 160 to 199.
    flag.bitmap().drawTo(canvas, {at.x, at.y - flag.height()}, 255, true);
}

}  // namespace

void drawStartMarker(os::Canvas& canvas, const gfx::Rect& visible, const MapView& view)
{
    NavigationSession* session = overlaySources().navigationSession();
    route::RoadPosition start;
    if (session && session->startPoint(start))
        drawFlag(canvas, start.point, visible, view, startPicture);
}

void drawRoutePointMarker(os::Canvas& canvas, const route::RoutePoint& point, const gfx::Rect& visible,
                          const MapView& view, bool isLast)
{
    drawFlag(canvas, point.position, visible, view, isLast ? destinationPicture : viaPicture);
}

void drawRoutePointMarkers(os::Canvas& canvas, const MapView& view)
{
    gfx::Rect visible;
    view.visibleMapRect(markerScreenSize(canvas), visible);
    // The start flag does not depend on an active route, so it is drawn before that check.
    drawStartMarker(canvas, visible, view);
    NavigationSession* session = overlaySources().navigationSession();
    if (!session || !session->hasActiveRoute())
        return;
    route::IteratorPtr<route::RoutePointEx> points = session->routePoints(0);
    while (route::isValid(points)) {
        // The point is copied before the cursor advances, because whether another point follows,
        // and so which flag to use, is known only afterwards.
        const route::RoutePointEx copy = *points->current();
        points->next();
        drawRoutePointMarker(canvas, copy, visible, view, !points->isValid());
    }
}

void showWholeRoute(MapScreen& screen)
{
    OverlaySources& sources = overlaySources();
    NavigationSession* session = sources.navigationSession();
    if (!session || !session->hasActiveRoute())
        return;
    gfx::Rect routeRect;
    if (!session->routeBounds(routeRect))
        return;
    int32_t w = 0, h = 0;
    if (ImageRef flag = sources.picture(startPicture)) {
        w = flag.canvas()->width();
        h = flag.canvas()->height();
    }
    gfx::Rect margin = screen.mapArea();
    // With a 32 by 40 flag, an area of 800 by 480 at the origin shrinks to columns up to 768 and
    // rows from 40. A missing picture leaves the area whole.
    margin.minY += h;
    margin.maxX -= w;
    MapView& view = globalMapView();
    ScreenSize size = sources.screenSize();
    if (size.width <= 0 || size.height <= 0) {
        const gfx::Rect area = screen.mapArea();
        size = {area.maxX, area.maxY};
    }
    // Rotation is reset before the zoom so that the rectangle is fitted to the view as it will be
    // shown.
    view.setRotation(0);
    view.zoomToRect(size, sources.unitSystem(), MapViewListener::none(), routeRect, &margin);
    screen.setView(view);
    screen.viewChanged();
    screen.requestRedraw();
}

}  // namespace render
