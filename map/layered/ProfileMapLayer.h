#pragma once

#include "map/layered/LayerFileHeader.h"
#include "map/layered/MapLayer.h"
#include "map/layered/RouteProfile.h"

#include <cstring>

// The node's elements that the profile allows, read through the layer (so that the profile
// is applied).
uint32_t allowedNodeElements(MapLayer& layer, const RouteProfileState& profile, const LayerNode& node,
    os::Vector<LayerElement>& out);

// A layer seen under a route profile: elements carry their route cost as their time,
// forbidden ones have no direction, a node's element list leaves them out, and hub costs
// are those of the profile. Base is the layer class it reads through.
template <typename Base>
class ProfiledLayer : public Base {
public:
    ProfiledLayer(LayerFileHeader* header, LayerStreams* streams)
        : Base(header, streams)
    {
        m_profile.reset(header->params, header->hasExtraWord ? header->extraWord : 0);
    }

    LayerElement* readElement(uint32_t index, LayerElement& element) override
    {
        Base::readElement(index, element);
        applyRouteProfile(m_profile, element);
        return &element;
    }
    uint32_t nodeElements(const LayerNode& node, os::Vector<LayerElement>& out) override
    {
        return allowedNodeElements(*this, m_profile, node, out);
    }
    // The shared body with the profile mask as the key.
    uint32_t hubCost(uint32_t from, uint32_t to, uint32_t) override
    {
        return MapLayer::hubCost(from, to, m_profile.profileMask);
    }

    // The base layer's key and the profile's words.
    bool routeCostKey(os::Vector<uint32_t>& key) override
    {
        if (!Base::routeCostKey(key))
            return false;
        static_assert(sizeof(RouteProfileState) % sizeof(uint32_t) == 0);
        uint32_t words[sizeof(RouteProfileState) / sizeof(uint32_t)];
        std::memcpy(words, &m_profile, sizeof words);
        return key.append(words, uint32_t(sizeof words / sizeof(uint32_t)));
    }

    RouteProfileState& profile() { return m_profile; }

private:
    RouteProfileState m_profile;
};

// The stored network under a route profile, without caches.
class ProfileMapLayer : public ProfiledLayer<MapLayer> {
public:
    using ProfiledLayer<MapLayer>::ProfiledLayer;
};
