/*
 * Runs the layered road network readers over a file made of the fuzzer's bytes. One opened header
 * and one set of streams serve three passes in turn: the reads on a plain layer, the same reads on
 * a directed layer built from it, and the hub route and candidate collection on a cached road
 * layer. An os::Exception counts as a proper refusal of bad data, so only a failed check, a crash
 * or another kind of exception stops the run.
 */
#include "LayerFuzzInput.h"

#include "FuzzCheck.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/DirectedMapLayer.h"
#include "map/layered/HubRoutes.h"
#include "map/layered/MapLayer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Every read of a layer on the first records: nodes, elements, masks, links, details,
// geometry in 2D and 3D, compounds, hubs and junctions. Refusals are MapFormatException.
void readAll(MapLayer& layer)
{
    // The counts come from the input, so they are capped to keep a huge claimed count from making
    // the run endless.
    const uint32_t nodes = std::min(layer.nodeCount(), 64u);
    const uint32_t elements = std::min(layer.elementCount(), 64u);
    gfx::Rect bounds;
    // This call is outside the inner try blocks: a refusal here leaves readAll() and ends the
    // input in the entry point's catch.
    layer.bounds(bounds);
    for (uint32_t i = 0; i < nodes; ++i) {
        // Each record has its own try, so a refused node does not keep the next ones from being
        // read.
        try {
            LayerNode node;
            layer.readNode(i, node);
            os::Vector<LayerElement> list;
            layer.nodeElements(node, list);
            layer.linkedElements(node, list);
        } catch (const os::Exception&) {
        }
    }
    os::Vector<ElementMask> masks;
    try {
        layer.elementMasks(0, elements, masks);
    } catch (const os::Exception&) {
    }
    for (uint32_t i = 0; i < elements; ++i) {
        try {
            LayerElement e;
            layer.readElement(i, e);
            os::Vector<gfx::Point> points;
            layer.elementPoints(e, points);
            os::Vector<gfx::MapPoint> points3;
            layer.elementPoints3D(e, points3);
            ElementDetails details;
            layer.elementDetails(e, details);
            LayerElementRef first;
            LayerElementRef second;
            layer.splitCompound({1, i}, first, second);
            os::Vector<LayerElementRef> refs;
            os::Vector<LayerElementRef> out;
            refs.push_back({0, i});
            layer.expandCompounds(refs, out);
            JunctionInfo info;
            // The partner is the next element, wrapping at the end: the last one pairs with
            // element 0, and a single element with itself. The modulus cannot be zero, since the
            // loop body needs at least one element.
            layer.junctionInfo({1, i}, {0, (i + 1) % elements}, info);
        } catch (const os::Exception&) {
        }
    }
    try {
        os::Vector<uint32_t> hubs;
        layer.hubNodes(hubs);
        for (uint32_t key : {0x104u, 0x105u, 0u})
            layer.hubCost(0, 1, key);
    } catch (const os::Exception&) {
    }
}

// Accepts every hub point and element, with its point as the candidate's.
class AcceptingSearch : public NetworkSearch {
public:
    using NetworkSearch::NetworkSearch;
    // None of the three overrides turns anything away, so the collectors go as far as the data
    // lets them.
    uint32_t costLimit(uint32_t) override { return none; }
    bool acceptsHubPoint(const gfx::Point&, const layered::RoadCandidate&, uint32_t) override { return true; }
    bool fillCandidate(const LayerElement& element, const gfx::Point& point, uint32_t,
        layered::RoadCandidate& out) override
    {
        out.element = element;
        out.query = point;
        return true;
    }
};

// The hub routes from the first hubs and the candidates at the first nodes, through the
// cached road layer.
void collectAll(LayerFileHeader* header, LayerStreams& streams)
{
    // The search refers to the layer, so the inner block ends its life before releaseUse() gives
    // the layer up. The refusals are caught inside the block, which lets control reach that call.
    LayeredRoadLayer* layer = new LayeredRoadLayer(header, &streams);
    {
        AcceptingSearch search(streams, *layer);
        try {
            os::Vector<uint32_t> hubs;
            layer->hubNodes(hubs);
            // The smaller of the two sizes is used, so resize() can only shorten the list. At most
            // 16 origins are then tried, each against the same hubs.
            hubs.resize(std::min(hubs.size(), 16u));
            os::Vector<layered::RoadCandidate> starts;
            starts.push_back(layered::RoadCandidate());
            for (uint32_t origin : hubs)
                collectHubRoutes(search, starts, hubs, 0, origin);
            for (const HubRouteEntry& entry : search.hubRoutes)
                if (!entry.route || static_cast<HubRouteObject*>(entry.route)->ends().empty())
                    fuzz::fail("a hub route without end candidates");
        } catch (const os::Exception&) {
        }
        os::Vector<layered::RoadCandidate> out;
        for (uint32_t node = 0; node < std::min(layer->nodeCount(), 16u); ++node) {
            try {
                // The list of candidates is shared by all the nodes and not cleared here between
                // calls.
                candidatesAtNode(search, node, 0, out);
            } catch (const os::Exception&) {
            }
        }
    }
    layer->releaseUse();
}

}

// A u32 header position, then a file with a layered network block.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::LayerInput input(data, size);
    LayerFileHeader* header = input.open(1033);
    if (!header)
        return 0;
    try {
        LayerStreams streams(*input.source);
        MapLayer layer(header, &streams);
        readAll(layer);
        DirectedMapLayer directed(layer);
        readAll(directed);
        collectAll(header, streams);
    } catch (const os::Exception&) {
    }
    return 0;
}
