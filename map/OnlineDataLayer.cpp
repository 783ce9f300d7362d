#include "map/OnlineDataLayer.h"

OnlineDataLayer::~OnlineDataLayer() = default;

bool OnlineDataLayer::elementTime(uint32_t, uint32_t& time)
{
    time = 0;
    return false;
}

bool OnlineDataLayer::isEnabled() { return true; }
