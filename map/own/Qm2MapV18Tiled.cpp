/*
 * Overrides detail drawing with an empty body, so it paints nothing.
 */
#include "map/own/Qm2MapV18Tiled.h"

Qm2MapV18Tiled::Qm2MapV18Tiled(const MapLocation& location)
    : Qm2MapV18(location)
{
}

Qm2MapV18Tiled::~Qm2MapV18Tiled() = default;

void Qm2MapV18Tiled::drawDetails(MapPainter&, OnlineDataLayer*) {}
