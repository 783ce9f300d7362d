#include "map/own/Qm2Map.h"

void Qm2Map::drawDetails(MapPainter&, OnlineDataLayer*) {}
