/*
 * Prepares a shared layer profile and search core for one route search and puts both back to
 * defaults afterwards. The constructor either fixes compound use for the whole search or installs
 * the hook. The hook then chooses it anew at each settled node.
 */
#include "map/layered/LayeredRouteSetup.h"

#include "map/OnlineDataLayer.h"
#include "map/RoadGraphTypes.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/MapLayer.h"
#include "map/layered/RouteProfile.h"

bool CompoundUseHook::settled(uint32_t side, uint32_t, RouteNodeInfo& info, uint32_t)
{
    if (!core)
        return true;
    // With a threshold of 500, a side 0 label at length 500 turns compounds off and one at 501
    // turns them on; a side 1 node always turns them on.
    const uint32_t index = core->labelOf(side, info);
    const bool near = side == 0 && index && core->label(side, index).length <= threshold;
    core->compound = near ? 0 : 1;
    return true;
}

LayeredRouteSetup::LayeredRouteSetup(MapLayer* layer, RouteProfileState* profile, RouteSearchCore* core,
    const TrafficOptions& options, OnlineDataLayer* traffic, OnlineDataLayer* roadEvents)
    : adjuster(nullptr, nullptr, nullptr, nullptr)
    , m_layer(layer)
    , m_profile(profile)
    , m_core(core)
{
    if (!layer || !profile)
        return;
    setRouteProfile(*profile, layer->fileHeader()->params, options);
    if (!core)
        return;
    // An unusable source becomes null, but the adjuster is installed all the same.
    if (!traffic || !traffic->isEnabled() || !options.trafficUsable)
        traffic = nullptr;
    adjuster = TrafficCostAdjuster(traffic, layer, profile, &options);
    core->adjuster = &adjuster;
    if (profile->profileMask & profile->extraWord) {
        core->compound = 0;
        core->hook = nullptr;
    } else if (roadEvents && roadEvents->isEnabled()) {
        hook.threshold = compoundThreshold;
        hook.core = core;
        core->compound = 0;
        core->hook = &hook;
    } else {
        core->compound = 1;
        core->hook = nullptr;
    }
}

LayeredRouteSetup::~LayeredRouteSetup()
{
    if (m_layer && m_profile)
        restoreDefaultProfile(*m_profile, m_layer->fileHeader()->params);
    if (m_core) {
        m_core->hook = nullptr;
        m_core->adjuster = nullptr;
        m_core->compound = 1;
    }
}
