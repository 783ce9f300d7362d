#pragma once

#include "map/layered/MapLayer.h"

// Every element of the wrapped layer as two directed elements: directed element d is
// element d / 2, even d in its stored direction, odd d against it. A node's elements are
// the directed elements leaving it (nodeElements) or entering it (linkedElements);
// compound elements never appear in those lists. The wrapped layer is not owned.
class DirectedMapLayer : public MapLayer {
public:
    explicit DirectedMapLayer(MapLayer& wrapped);

    uint32_t elementCount() override;
    LayerNode* readNode(uint32_t index, LayerNode& node) override;
    LayerElement* readElement(uint32_t index, LayerElement& element) override;
    uint32_t nodeElements(const LayerNode& node, os::Vector<LayerElement>& out) override;
    uint32_t linkedElements(const LayerNode& node, os::Vector<LayerElement>& out) override;
    uint32_t elementPoints3D(const LayerElement& element, os::Vector<gfx::MapPoint>& out) override;
    uint32_t elementPoints(const LayerElement& element, os::Vector<gfx::Point>& out) override;
    ElementDetails* elementDetails(const LayerElement& element, ElementDetails& details) override;
    uint32_t startNode(const LayerElement& element) override;
    bool routeCostKey(os::Vector<uint32_t>& key) override;

private:
    // The stored element e as directed element for dir (1 = stored direction).
    LayerElement directedCopy(const LayerElement& e, uint32_t dir);
    // Elements ending at the node (L) and the plain elements starting there (O).
    void adjacency(uint32_t node, os::Vector<LayerElement>& ending, os::Vector<LayerElement>& starting);
    LayerElement wrappedElement(const LayerElement& directed);

    MapLayer* m_wrapped;
    uint32_t m_wrappedElementCount;
};
