#pragma once

#include "map/layered/MapLayer.h"
#include "map/layered/RouteProfile.h"

// The stored network seen under a route profile: elements carry their route cost as their
// time, forbidden ones have no direction, and a node's element list leaves them out.
class ProfileMapLayer : public MapLayer {
public:
    ProfileMapLayer(LayerFileHeader* header, LayerStreams* streams);

    LayerElement* readElement(uint32_t index, LayerElement& element) override;
    uint32_t nodeElements(const LayerNode& node, os::Vector<LayerElement>& out) override;
    // The shared body with the profile mask as the key.
    uint32_t hubCost(uint32_t from, uint32_t to, uint32_t key) override;

    RouteProfileState& profile() { return m_profile; }

private:
    RouteProfileState m_profile;
};

// The node's elements that the profile allows, read through the layer (so that the profile
// is applied), shared by the profile and the routing layers.
uint32_t allowedNodeElements(MapLayer& layer, const RouteProfileState& profile, const LayerNode& node,
    os::Vector<LayerElement>& out);
