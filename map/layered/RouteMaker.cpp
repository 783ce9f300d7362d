/*
 * Turns search results into route objects on demand. A maker either already has its path or runs a
 * search between its stored candidates, and both ways end in the same step, which builds a route
 * over a new stream set and layer. A search result collects entries with such makers, is sorted
 * once filled, and is then read through a cursor. Makers and results take uses of the file,
 * streams and layer on construction and give them back on destruction.
 */
#include "map/layered/RouteMaker.h"

#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/LayeredQm2Map.h"
#include "map/layered/LayeredRouteSetup.h"
#include "map/layered/LayeredRoute.h"

#include <algorithm>

namespace layered {

RouteMaker::RouteMaker(LayerFileHeader& file, LayeredRoadLayer& layer, const RoadRouteEnds& ends,
    const os::Vector<LayerElementRef>& path, uint8_t optionByte)
    : m_file(&file)
    , m_layer(&layer)
    , m_pathMaker(true)
    , m_ends(ends)
    , m_path(path)
    , m_optionByte(optionByte)
{
    holdLayers();
}

RouteMaker::RouteMaker(LayerFileHeader& file, LayeredRoadLayer& layer, const TrafficOptions& options,
    const os::Vector<RoadCandidate>& starts, const os::Vector<RoadCandidate>& destinations, uint8_t optionByte)
    : m_file(&file)
    , m_layer(&layer)
    , m_pathMaker(false)
    , m_options(options)
    , m_starts(starts)
    , m_destinations(destinations)
    , m_optionByte(optionByte)
{
    holdLayers();
}

RouteMaker::~RouteMaker()
{
    // The stream set is fetched first, because releasing the layer may destroy it and leave no way
    // to ask for its streams.
    LayerStreams* streams = m_layer->streams();
    m_layer->releaseUse();
    streams->releaseUse();
    m_file->releaseUse();
}

void RouteMaker::holdLayers()
{
    // The layer reads through the map's stream set, which the map releases on its own.
    m_file->addUse();
    m_layer->streams()->addUse();
    m_layer->addUse();
}

LayeredRoute* RouteMaker::routeOver(const RoadRouteEnds& ends, const os::Vector<LayerElementRef>& path,
    const TrafficOptions* options)
{
    // The route reads through a stream set and a layer of its own; it takes its uses of
    // them and of the file, and these first ones go.
    LayerStreams* streams = new LayerStreams(m_layer->streams()->factory());
    LayeredRoadLayer* layer = new LayeredRoadLayer(m_file, streams);
    // A path maker passes no options, so the new layer keeps the profile it was constructed with.
    if (options)
        setRouteProfile(layer->profile(), m_file->params, *options);
    LayeredRoute* route = new LayeredRoute(m_file, streams, layer, ends, path, m_optionByte);
    layer->releaseUse();
    streams->releaseUse();
    return route;
}

LayeredRoute* RouteMaker::makeRoute()
{
    if (m_pathMaker)
        return routeOver(m_ends, m_path, nullptr);
    LayerRouteContext context(*m_file, *m_layer);
    RoadRouteEnds ends;
    os::Vector<LayerElementRef> path;
    {
        // The setup lives only for this block, so it is gone before the route is built. buildPath
        // has to follow route on the same context, as it reads the graph that call left.
        LayeredRouteSetup setup(m_layer, &m_layer->profile(), &context.core(), m_options, nullptr);
        context.core().compound = 0;
        if (context.route(m_starts, m_destinations, ends) == RoadRouteEnds::none)
            return nullptr;
        context.buildPath(ends, path);
    }
    return routeOver(ends, path, &m_options);
}

uint32_t RouteSearchResult::cheapestTargetCost() const
{
    // All ones serves both as the key of a target and as the starting cost, so a list without
    // targets returns it unchanged.
    uint32_t cheapest = RouteSearchEntry::target;
    for (const RouteSearchEntry& entry : m_entries)
        if (entry.key == RouteSearchEntry::target)
            cheapest = std::min(cheapest, entry.cost);
    return cheapest;
}

RouteSearchResult::RouteSearchResult(LayerFileHeader& file, LayeredRoadLayer& layer, const TrafficOptions& options,
    OnlineDataLayer* traffic, uint8_t optionByte, uint32_t callerWord)
    : m_file(&file)
    , m_layer(&layer)
    , m_options(options)
    , m_traffic(traffic)
    , m_optionByte(optionByte)
    , m_callerWord(callerWord)
{
    m_file->addUse();
    m_layer->streams()->addUse();
    m_layer->addUse();
}

RouteSearchResult::~RouteSearchResult()
{
    m_entries.resize(0);
    LayerStreams* streams = m_layer->streams();
    m_layer->releaseUse();
    streams->releaseUse();
    m_file->releaseUse();
}

void RouteSearchResult::finish()
{
    // Costs 30, 10, 30 become 10 and then the two 30s in their old order. The cursor restarts
    // because its index may now point at another entry.
    std::stable_sort(m_entries.data(), m_entries.data() + m_entries.size(),
        [](const RouteSearchEntry& a, const RouteSearchEntry& b) { return a.cost < b.cost; });
    m_index = 0;
}

}
