/*
 * Keeps the process-wide registry of online data layers, one slot per kind plus one for the joined
 * layer, and two installable functions that answer the jams settings. forKind combines them to
 * choose a layer; the other virtual members here are defaults for layers that do not override
 * them.
 */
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

std::atomic<OnlineDataLayer*> layersByKind[OnlineDataLayer::kindCount] = {};
std::atomic<OnlineDataLayer*> joinedLayer{nullptr};

}  // namespace

OnlineDataLayer* OnlineDataLayer::forKind(uint32_t kind)
{
    switch (kind) {
    case kindAllJams:
        return layersByKind[kindJams].load();
    case kindUserJams: {
        OnlineDataLayer* layer = layersByKind[kindUserJams].load();
        return layer && layer->isEnabled() ? layer : nullptr;
    }
    case kindOnline:
        if (jamsUsedForRouting() || jamsShownOnMap())
            return joinedLayer.load();
        // Going through the user-jam case means that a disabled user layer gives null here too.
        return forKind(kindUserJams);
    default:
        return kind < kindCount ? layersByKind[kind].load() : nullptr;
    }
}

void OnlineDataLayer::setForKind(uint32_t kind, OnlineDataLayer* layer)
{
    // Only the pointer is stored. Kinds from kindCount up, 63 included, are ignored apart from
    // kindOnline.
    if (kind == kindOnline)
        joinedLayer.store(layer);
    else if (kind < kindCount)
        layersByKind[kind] = layer;
}

OnlineDataLayer* OnlineDataLayer::forMap(uint32_t) { return nullptr; }

bool OnlineDataLayer::elementPathCodes(uint32_t, os::Vector<uint16_t>&) { return false; }

namespace {

std::atomic<bool (*)()> jamsShownQuery{nullptr};
std::atomic<bool (*)()> jamsUsedQuery{nullptr};

}  // namespace

bool OnlineDataLayer::jamsUsedForRouting()
{
    // One load serves both the null test and the call, so a function replaced in between cannot
    // slip past the test.
    bool (*used)() = jamsUsedQuery.load(std::memory_order_acquire);
    return used && used();
}

void OnlineDataLayer::setJamsUsedForRouting(bool (*used)()) { jamsUsedQuery.store(used, std::memory_order_release); }

bool OnlineDataLayer::jamsShownOnMap()
{
    bool (*shown)() = jamsShownQuery.load(std::memory_order_acquire);
    return shown && shown();
}

void OnlineDataLayer::setJamsShownOnMap(bool (*shown)()) { jamsShownQuery.store(shown, std::memory_order_release); }
