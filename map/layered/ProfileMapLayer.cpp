#include "map/layered/ProfileMapLayer.h"

#include "map/layered/LayerFileHeader.h"

uint32_t allowedNodeElements(MapLayer& layer, const RouteProfileState& profile, const LayerNode& node,
    os::Vector<LayerElement>& out)
{
    os::Vector<ElementMask> masks;
    layer.elementMasks(node.firstElement, node.endElement, masks);
    out.resize(0);
    out.reserve(node.elementCountOfNode < 4096 ? node.elementCountOfNode : 4096);
    for (uint32_t i = 0; i < masks.size(); ++i) {
        if (!profileAllows(profile, masks[i]))
            continue;
        LayerElement e;
        layer.readElement(node.firstElement + i, e);
        out.push_back(e);
    }
    return out.size();
}

ProfileMapLayer::ProfileMapLayer(LayerFileHeader* header, LayerStreams* streams)
    : MapLayer(header, streams)
{
    m_profile.reset(header->params, header->hasExtraWord ? header->extraWord : 0);
}

LayerElement* ProfileMapLayer::readElement(uint32_t index, LayerElement& element)
{
    MapLayer::readElement(index, element);
    applyRouteProfile(m_profile, element);
    return &element;
}

uint32_t ProfileMapLayer::nodeElements(const LayerNode& node, os::Vector<LayerElement>& out)
{
    return allowedNodeElements(*this, m_profile, node, out);
}

uint32_t ProfileMapLayer::hubCost(uint32_t from, uint32_t to, uint32_t)
{
    return MapLayer::hubCost(from, to, m_profile.profileMask);
}
