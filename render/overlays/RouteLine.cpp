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
    os::RefPtr<StyledPolyline::PointRange> range(new StyledPolyline::PointRange(pools));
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
    if (piece->styleByte != noStyleByte)
        piece->objectType = uint16_t(styledPieceBase + int32_t(int8_t(piece->styleByte)));
    piece->flags |= symbolsAlongLine;
    drawLine(*piece);
}

void MapPainter::drawRouteLine()
{
    NavigationSession* session = overlaySources().navigationSession();
    if (!session || !session->hasActiveRoute())
        return;
    OnlineDataLayer* jams = OnlineDataLayer::forKind(1);
    if (jams && !jams->isEnabled())
        jams = nullptr;
    IteratorPtr<RouteLeg> legs = session->routeItemCursor();
    IteratorPtr<RoutePoint> points = session->routePoints(0);

    RoadPosition start;
    bool fromPosition = false;
    bool hasStart = session->startPoint(start);
    if (!hasStart && session->makeCurrentPositionPoint(start)) {
        snapCursorToViewCentre(start.point.x, start.point.y, m_view);
        fromPosition = true;
        hasStart = true;
    }
    // Without a start or a position there is nothing to join the first connector to.
    bool hasPrevious = hasStart;
    gfx::MapPoint previous = start.point;

    for (; isValid(legs) && isValid(points); legs->next(), points->next()) {
        const RouteLeg& leg = legs->current();
        const gfx::MapPoint end = points->current().point;
        if (!isValid(leg.pointsFrom(0))) {
            if (hasPrevious)
                drawRoutePiece(connectorLine(pools(), previous, end, connectorType));
        } else {
            RouteLegPieces pieces;
            gfx::MapPoint first = end, last = end;
            uint32_t n = leg.buildLines(m_view, pools(), first, last, pieces, jams);
            if (n > pieces.size())
                n = pieces.size();
            const bool joined = fromPosition && leg.joinsStartConnector();
            os::RefPtr<StyledPolyline> connector =
                connectorLine(pools(), previous, first, joined ? roadPieceType : connectorType);
            if (joined && n > 0) {
                setChainMode();
                if (connector && pieces[0])
                    connector->styleByte = pieces[0]->styleByte;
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
                    drawRoutePiece(pieces[i]);
                endChain();
            }
            drawRoutePiece(connectorLine(pools(), last, end, connectorType));
        }
        previous = end;
        hasPrevious = true;
    }
}

}  // namespace render
