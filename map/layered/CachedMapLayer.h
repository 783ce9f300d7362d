#pragma once

#include "map/layered/LayerRecordCache.h"
#include "map/layered/MapLayer.h"
#include "map/layered/ProfileMapLayer.h"
#include "map/layered/RouteProfile.h"

#include <cstdint>

namespace os {
class LowMemoryHandler;
}

// A map layer with bounded caches of decoded nodes, elements, details, names and geometry
// in front of six operations. Every cached read holds the mutex of the layer's registered
// low-memory handler with its busy count raised, so a flush from another thread waits
// for it and never frees a record in use; the flush empties all six caches.
class CachedMapLayer : public MapLayer {
public:
    static constexpr uint32_t nodeCacheSize = 2048;
    static constexpr uint32_t detailsCacheSize = 8192;
    static constexpr uint32_t elementCacheSize = 8192;
    static constexpr uint32_t nameCacheSize = 1024;
    static constexpr uint32_t geometryBuckets = 2048;
    static constexpr uint32_t geometryBudget = 196608;
    static constexpr uint32_t geometry3DBudget = 262144;

    CachedMapLayer(LayerFileHeader* header, LayerStreams* streams);
    ~CachedMapLayer() override;

    LayerNode* readNode(uint32_t index, LayerNode& node) override;
    LayerElement* readElement(uint32_t index, LayerElement& element) override;
    uint32_t elementPoints3D(const LayerElement& element, os::Vector<gfx::MapPoint>& out) override;
    uint32_t elementPoints(const LayerElement& element, os::Vector<gfx::Point>& out) override;
    ElementDetails* elementDetails(const LayerElement& element, ElementDetails& details) override;
    void nameIn(int32_t nameRef, uint16_t language, os::String& text) override;

    // Empties every cache (the low-memory handler's release; the byte count is ignored).
    void flush(size_t bytes);

    os::LowMemoryHandler* handler() const { return m_handler; }
    uint32_t cachedNodes() const { return m_nodes.count(); }
    uint32_t cachedElements() const { return m_elements.count(); }
    uint32_t cachedNames() const { return m_names.count(); }
    uint32_t cachedGeometry() const { return m_points.count(); }
    uint32_t cachedGeometry3D() const { return m_points3D.count(); }

private:
    class Busy;

    LayerRecordCache<LayerNode> m_nodes;
    // Kept without their two names, which come from the name cache.
    LayerRecordCache<ElementDetails> m_details;
    LayerRecordCache<LayerElement> m_elements;
    LayerRecordCache<os::String> m_names;
    LayerArrayCache<gfx::Point> m_points;
    LayerArrayCache<gfx::MapPoint> m_points3D;
    os::LowMemoryHandler* m_handler = nullptr;
};

// A cached layer bound to a route profile: every element it hands out carries the route
// cost and usability of the profile; the cached record keeps the stored values.
class RoutingMapLayer : public ProfiledLayer<CachedMapLayer> {
public:
    using ProfiledLayer<CachedMapLayer>::ProfiledLayer;
};

// The road layer a layered map creates, shared with its route objects by a use count.
class LayeredRoadLayer : public RoutingMapLayer {
public:
    LayeredRoadLayer(LayerFileHeader* header, LayerStreams* streams);

    void addUse() { ++m_useCount; }
    // The last release deletes the layer.
    void releaseUse();
    uint32_t useCount() const { return m_useCount; }

private:
    uint32_t m_useCount = 1;
};
