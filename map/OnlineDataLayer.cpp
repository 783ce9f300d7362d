#include "map/OnlineDataLayer.h"

OnlineDataLayer::~OnlineDataLayer() = default;

bool OnlineDataLayer::elementTime(uint32_t, uint32_t& time)
{
    time = 0;
    return false;
}

bool OnlineDataLayer::isEnabled() { return true; }

uint32_t OnlineDataLayer::level() const { return 0; }

namespace {

OnlineDataLayer* layersByKind[OnlineDataLayer::kindCount] = {};

}  // namespace

OnlineDataLayer* OnlineDataLayer::forKind(uint32_t kind)
{
    return kind < kindCount ? layersByKind[kind] : nullptr;
}

void OnlineDataLayer::setForKind(uint32_t kind, OnlineDataLayer* layer)
{
    if (kind < kindCount)
        layersByKind[kind] = layer;
}
