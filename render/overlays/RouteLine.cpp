/*
 * Draws the active route as pieces of road joined by straight connectors. Legs and route points
 * are walked in step, and the point that ends one leg becomes the start of the next leg's
 * connector. Each piece passes through drawRoutePiece, which settles its line type, while
 * setChainMode and endChain bracket the pieces of a leg. Point data lives in the frame's map pool
 * and is addressed by index.
 */
#include "map/OnlineDataLayer.h"
#include "render/overlays/OverlaySources.h"
#include "render/overlays/PositionCursor.h"
#include "render/overlays/RouteSession.h"
#include "render/painter/MapPainter.h"
#include "render/painter/LineEnd.h"

namespace render {

namespace {

constexpr uint16_t connectorType = 272;
constexpr uint16_t roadPieceType = 273;
constexpr uint16_t styledPieceBase = 277;
constexpr uint8_t noStyleByte = 255;
constexpr uint8_t symbolsAlongLine = 0x40;

// A two-point route polyline in the map pool; null when the pool cannot grow.
os::RefPtr<StyledPolyline> connectorLine(PointPools& pools, const gfx::MapPoint& from, const gfx::MapPoint& to,
                                         uint16_t type)
{
    const uint32_t at = pools.map.grow(2);
    if (at == os::npos)
        return nullptr;
    pools.map[at] = from;
    pools.map[at + 1] = to;
    os::RefPtr<StyledPolyline::PointRange> range(new (pools) StyledPolyline::PointRange(pools));
    range->mapIndex = int32_t(at);
    range->count = 2;
    os::RefPtr<StyledPolyline> line(new StyledPolyline);
    line->range = range;
    line->objectType = type;
    return line;
}

}  // namespace

void MapPainter::drawRoutePiece(os::RefPtr<StyledPolyline> piece)
{
    if (!piece || !piece->range || piece->range->count < 2 || !isFrameLine(*piece))
        return;
    if (piece->objectType != connectorType)
        piece->objectType = roadPieceType;
    // A style byte other than 255 overrides either type, even a connector's. It is read as signed:
    // 2 gives type 279, and 254 counts as -2 and gives 275.
    if (piece->styleByte != noStyleByte)
        piece->objectType = uint16_t(styledPieceBase + int32_t(int8_t(piece->styleByte)));
    piece->flags |= symbolsAlongLine;
    drawLine(*piece);
}

bool joinsStartConnector(route::RouteLeg& leg)
{
    return !leg.isCalculated() && route::isValid(leg.points(0));
}

void MapPainter::drawRouteLine()
{
    NavigationSession* session = overlaySources().navigationSession();
    if (!session || !session->hasActiveRoute())
        return;
    OnlineDataLayer* jams = OnlineDataLayer::forKind(1);
    if (jams && !jams->isEnabled())
        jams = nullptr;
    RouteLegCursor legs = session->routeItemCursor();
    route::IteratorPtr<route::RoutePointEx> points = session->routePoints(0);

    route::RoadPosition start;
    bool fromPosition = false;
    bool hasStart = session->startPoint(start);
    // The current position only stands in when no start was set. fromPosition remembers this until
    // the first leg with points has been handled, so only that leg can absorb its connector.
    if (!hasStart && session->makeCurrentPositionPoint(start)) {
        snapCursorToViewCentre(start.point.x, start.point.y, m_view);
        fromPosition = true;
        hasStart = true;
    }
    // Without a start or a position there is nothing to join the first connector to.
    bool hasPrevious = hasStart;
    gfx::MapPoint previous = start.point;

    // The legs' pieces of one frame; their points lie in the frame's map pool.
    route::RouteLines pieces(pools());
    for (; route::isValid(legs) && route::isValid(points); legs->next(), points->next()) {
        const std::shared_ptr<route::RouteLeg>& held = *legs->current();
        const gfx::MapPoint end = points->current()->position;
        // A leg without points is drawn as one straight connector from the previous point to its
        // route point.
        if (!held || !route::isValid(held->points(0))) {
            if (hasPrevious)
                drawRoutePiece(connectorLine(pools(), previous, end, connectorType));
        } else {
            route::RouteLeg& leg = *held;
            pieces.clear();
            // Both ends begin at the route point, so they hold a usable position even if
            // buildLines leaves them alone.
            gfx::MapPoint first = end, last = end;
            uint32_t n = leg.buildLines(*this, first, last, pieces, jams);
            // The count is capped because it indexes pieces below.
            if (n > pieces.size())
                n = pieces.size();
            const bool joined = fromPosition && joinsStartConnector(leg);
            os::RefPtr<StyledPolyline> connector =
                connectorLine(pools(), previous, first, joined ? roadPieceType : connectorType);
            // A joined connector must be drawn after chain mode starts and carry the first piece's
            // style byte, so that it belongs to the same chain. An unjoined one is drawn first,
            // and the chain starts behind it.
            if (joined && n > 0) {
                setChainMode();
                if (connector)
                    connector->styleByte = pieces[0].styleByte;
            }
            if (hasPrevious)
                drawRoutePiece(connector);
            if (n > 0 && !joined)
                setChainMode();
            if (n == 0)
                endChain();
            fromPosition = false;
            if (n > 0) {
                for (uint32_t i = 0; i < n; ++i)
                    drawRoutePiece(os::RefPtr<StyledPolyline>(&pieces[i]));
                endChain();
            }
            // Closes the distance between the leg's last drawn point and the route point itself.
            drawRoutePiece(connectorLine(pools(), last, end, connectorType));
        }
        previous = end;
        hasPrevious = true;
    }
}

}  // namespace render
