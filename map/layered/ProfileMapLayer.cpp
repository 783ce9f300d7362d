/*
 * Tests a node's elements by their masks first, so that only the allowed ones are read through the
 * layer.
 */
#include "map/layered/ProfileMapLayer.h"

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
        // Masks run parallel to the node's range: masks[i] belongs to element firstElement + i.
        LayerElement e;
        layer.readElement(node.firstElement + i, e);
        out.push_back(e);
    }
    return out.size();
}
