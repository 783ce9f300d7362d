/*
 * Prices a road link in two steps: restrictionLevel weighs the route options against the link's
 * access mask and attribute, and scaledLinkCost turns the resulting level and the cost basis into
 * a cost. linkPrice expresses the same cases as a factor, an addend and a cap, so the two must
 * change together.
 */
#include "map/atlas/RouteCostModel.h"

#include "map/layered/LayerHeader.h"

namespace RouteCostModel {

namespace {

constexpr uint32_t vehicleBits = 0xFF;
constexpr uint32_t propertyBits[] = {0x100, 0x200};
constexpr uint32_t restrictedRoadBit = 0x40;
constexpr uint32_t ferryAvoidance = 0x3FC0000;

uint32_t roadTypeOf(uint32_t attribute)
{
    return (attribute >> 16) & 0xFFF;
}

uint32_t saturate(uint64_t value)
{
    return value > 0xFFFFFFFEu ? 0xFFFFFFFEu : uint32_t(value);
}

}

uint32_t modeFlagMask(uint32_t j)
{
    // Bit 10 + m lies in mask j when bit j of m is set: m = 5 is bit 15, found in masks 0 and 2.
    static constexpr uint32_t masks[] = {0x2AAA800, 0x3333000, 0x3C3C000, 0x3FC0000};
    return j < 4 ? masks[j] : 0;
}

uint32_t restrictionLevel(uint32_t options, uint32_t accessMask, uint32_t attribute)
{
    for (uint32_t bit : propertyBits) {
        if ((options & bit) && !(accessMask & bit))
            return impassableLevel;
    }
    // Without an attribute there are no middle levels: one option bit missing from the access mask
    // bars the link.
    if (attribute == 0)
        return (accessMask & options) == options ? 0 : impassableLevel;
    if (roadTypeOf(attribute) == 22 && !(options & 1))
        return impassableLevel;
    const uint32_t vehicles = options & vehicleBits;
    if ((accessMask & vehicles) != vehicles)
        return 2;
    if (attribute & restrictedRoadBit)
        return 3;
    // One shared mask bit is enough here: option bit 11 is met by access bit 13, as both lie in
    // mask 0.
    for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t mask = modeFlagMask(j);
        if ((options & mask) && !(accessMask & mask))
            return 1;
    }
    return 0;
}

uint32_t scaledLinkCost(const LayerHeader& params, uint32_t options, uint32_t attribute, uint32_t basis,
    uint32_t level)
{
    if (level == 2 || level == 3)
        return saturate(uint64_t(params.paramC) * basis);
    // The impassable level also lands here and costs the plain basis, so callers must exclude such
    // links by level, not by cost.
    if (level != 1)
        return basis;
    const uint32_t type = roadTypeOf(attribute);
    if (params.version > 11 && (type == 26 || type == 27) && (options & ferryAvoidance))
        return saturate(uint64_t(basis) + params.paramB);
    return saturate(uint64_t(params.paramA) * basis);
}

LinkPrice linkPrice(const LayerHeader& params, uint32_t options, uint32_t attribute, uint32_t level)
{
    // The cases of scaledLinkCost, in its order; a scaled cost saturates one below 32 bits.
    constexpr uint32_t saturated = 0xFFFFFFFEu;
    if (level == 2 || level == 3)
        return LinkPrice{params.paramC, 0, saturated};
    if (level != 1)
        return LinkPrice{};
    const uint32_t type = roadTypeOf(attribute);
    if (params.version > 11 && (type == 26 || type == 27) && (options & ferryAvoidance))
        return LinkPrice{1, params.paramB, saturated};
    return LinkPrice{params.paramA, 0, saturated};
}

}
