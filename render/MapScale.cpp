/*
 * Compares ladder levels with limits that are lower in projection mode 2.
 */
#include "render/MapScale.h"

int32_t projectionMode = 4;

bool isBeyondAutoZoomRange(uint32_t levelIndex)
{
    return levelIndex > (projectionMode == 2 ? 13u : 18u);
}

bool isTooCoarseForRoadSnap(int32_t level)
{
    return level > (projectionMode == 2 ? 7 : 9);
}
