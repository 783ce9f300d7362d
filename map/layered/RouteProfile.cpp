/*
 * Turns routing options into an access mask and prices or forbids elements under it. The mask is
 * kept twice, in the profile and in its route parameters, and the setters write both together;
 * pricing reads the copy in the parameters. A forbidden element shows as cost 0xFFFFFFFF or as two
 * cleared direction flags.
 */
#include "map/layered/RouteProfile.h"

#include "map/RoadGraphTypes.h"
#include "map/atlas/RouteCostModel.h"

void RouteProfileState::reset(const LayerHeader& header, uint32_t word)
{
    extraWord = word;
    profileMask = defaultMask;
    params.mask = defaultMask;
    params.header = header;
}

void setRouteProfile(RouteProfileState& profile, const LayerHeader& header, uint32_t vehicle, bool b2, bool b3,
    bool b4, bool b5, bool b6, bool b7)
{
    uint32_t mask = 0;
    if (vehicle < 32)
        mask |= 1u << vehicle;
    uint32_t c = 4 * b3 + 2 * b2 + b4;
    if (b5)
        c += 8;
    // Exactly one category bit is set, from 10 to 25: b3 and b4 give c = 5 and bit 15, and adding
    // b5 gives bit 23.
    mask |= 1u << (10 + c);
    if (b6)
        mask |= 0x100;
    if (b7)
        mask |= 0x200;
    profile.profileMask = mask;
    profile.params.mask = mask;
    profile.params.header = header;
}

void setRouteProfile(RouteProfileState& profile, const LayerHeader& header, const TrafficOptions& options)
{
    // Vehicle 1 avoiding tolls with optimization 0 gives 0x2 + 0x800 + 0x100 = 0x902.
    setRouteProfile(profile, header, options.vehicle, options.pedestrianOrBicycle, options.avoidUnpaved, options.avoidTolls, options.avoidFerries,
        options.optimization == 0, options.optimization == 4);
}

void restoreDefaultProfile(RouteProfileState& profile, const LayerHeader& header)
{
    // Unlike reset, this leaves extraWord as it was.
    profile.profileMask = RouteProfileState::defaultMask;
    profile.params.mask = RouteProfileState::defaultMask;
    profile.params.header = header;
}

uint32_t elementRouteCost(const LayerRouteParams& params, uint32_t attribute, uint32_t length)
{
    const uint32_t level = restrictionLevel(params.mask, roadAccessMask(attribute), attribute);
    if (level == RouteCostModel::impassableLevel)
        return 0xFFFFFFFFu;
    uint32_t value = length;
    if (params.mask & 0x100) {
        value = params.travelTime(attribute, length);
        if (value == 0xFFFFFFFFu)
            return value;
    }
    return linkCost(params.header, params.mask, attribute, value, level);
}

void applyRouteProfile(const RouteProfileState& profile, LayerElement& element)
{
    bool forbidden = false;
    if (element.compound) {
        forbidden = restrictionLevel(profile.params.mask, element.mask, 0) == RouteCostModel::impassableLevel;
    } else {
        // Must come before pricing, which reads the attribute. Compound elements skip both and
        // keep their stored time.
        if (profile.extraWord & 0x200)
            element.attribute |= 0x80000000u;
        element.time = elementRouteCost(profile.params, element.attribute, element.length);
        forbidden = element.time == 0xFFFFFFFFu;
    }
    if (forbidden) {
        element.forwardOk = false;
        element.backwardOk = false;
    }
}

bool profileAllows(const RouteProfileState& profile, const ElementMask& mask)
{
    return restrictionLevel(profile.params.mask, mask.mask, mask.attribute) != RouteCostModel::impassableLevel;
}
