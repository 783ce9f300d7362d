#pragma once

#include <cstdint>

struct LayerHeader;

// The cost rules of road links, shared by the road graphs of the atlas and the layered
// road networks: how the route options' mask restricts a link, and how a restriction level
// prices its cost basis.
//
// Masks share one layout: bits 0-7 one per vehicle type, one mode bit 10 + m (m 0 to 15:
// bit 3 of m "not a ferry", bit 2 "not a motorway", bit 1 "not a toll road", bit 0
// "paved"), bits 8 and 9 two further road properties. An options mask with mode bit j of
// its m set asks to avoid the roads whose m lacks bit j.
namespace RouteCostModel {

constexpr uint32_t impassableLevel = 4;

// The mode bits 10 + m of every m that has bit j (j 0 to 3); 0 for other j.
uint32_t modeFlagMask(uint32_t j);

// 0 free, 1 avoided under the options, 2 closed to the vehicle, 3 a restricted road (bit
// 6 of the attribute word), 4 impassable. An attribute word of 0 (a compound element) is
// passable when its access mask holds every bit of the options.
uint32_t restrictionLevel(uint32_t options, uint32_t accessMask, uint32_t attribute);

// linkCost of the levels 1 to 3, which scale the basis.
uint32_t scaledLinkCost(const LayerHeader& params, uint32_t options, uint32_t attribute, uint32_t basis,
    uint32_t level);

// Levels 2 and 3 multiply the basis by paramC, level 1 by paramA (from parameter version
// 12 road types 26 and 27 get paramB added instead when the options avoid ferries); other
// levels leave it. Products beyond 32 bits saturate. Inline: most links are free.
inline uint32_t linkCost(const LayerHeader& params, uint32_t options, uint32_t attribute, uint32_t basis,
    uint32_t level)
{
    return level - 1 < 3 ? scaledLinkCost(params, options, attribute, basis, level) : basis;
}

// linkCost of one attribute at one level under the options, for every basis at once: the
// cost of basis b is b * multiplier + addend, at most cap. A reader that prices many links
// of few attributes works it out once per attribute and prices each link without a branch.
struct LinkPrice {
    uint32_t multiplier = 1;
    uint32_t addend = 0;
    uint32_t cap = 0xFFFFFFFFu;

    // Neither the product nor the sum can pass 64 bits.
    uint32_t cost(uint32_t basis) const
    {
        const uint64_t c = uint64_t(basis) * multiplier + addend;
        return c > cap ? cap : uint32_t(c);
    }
};

LinkPrice linkPrice(const LayerHeader& params, uint32_t options, uint32_t attribute, uint32_t level);

}

using RouteCostModel::linkCost;
using RouteCostModel::modeFlagMask;
using RouteCostModel::restrictionLevel;
