#include "map/OnlineDataLayer.h"

#include <atomic>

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

OnlineDataLayer* OnlineDataLayer::forMap(uint32_t) { return nullptr; }

bool OnlineDataLayer::elementPathCodes(uint32_t, os::Vector<uint16_t>&) { return false; }

namespace {

std::atomic<bool (*)()> jamsShownQuery{nullptr};

}  // namespace

bool OnlineDataLayer::jamsShownOnMap()
{
    bool (*shown)() = jamsShownQuery.load(std::memory_order_acquire);
    return shown && shown();
}

void OnlineDataLayer::setJamsShownOnMap(bool (*shown)()) { jamsShownQuery.store(shown, std::memory_order_release); }
