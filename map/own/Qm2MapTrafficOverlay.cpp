/*
 * Draws the traffic layer by sending a visitor over the map's road elements, with the 3D walk for
 * a tilted view at a level that is not coarse and the flat walk otherwise.
 */
#include "map/own/Qm2Map.h"

#include "map/MapPainter.h"
#include "map/own/TrafficOverlay.h"

void Qm2Map::drawDetails(MapPainter& painter, OnlineDataLayer* layer)
{
    if (!layer || !painter.view())
        return;
    const MapPainterView& view = *painter.view();
    if (view.tilt() != MapPainterView::topDownTilt && !view.isCoarseLevel(view.levelIndex())) {
        TrafficOverlayVisitor3D visitor(painter, *layer, trafficSide());
        walkRoadElements3D(&visitor, 0);
    } else {
        TrafficOverlayVisitor visitor(painter, *layer, trafficSide());
        walkRoadElements(&visitor, 0);
    }
}
