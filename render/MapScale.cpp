#include "render/MapScale.h"

int32_t projectionMode = 0;

uint32_t maxScaleLevel()
{
    return projectionMode == 2 ? 21 : 28;
}

bool isBeyondAutoZoomRange(uint32_t levelIndex)
{
    return levelIndex > (projectionMode == 2 ? 13u : 18u);
}

int32_t topDownTilt()
{
    return 90;
}

int32_t degreesToMapUnits(double degrees)
{
    return int32_t(degrees * 5965232.355555556 + 0.5);
}
