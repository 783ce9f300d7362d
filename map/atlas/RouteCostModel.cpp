#include "map/atlas/RouteCostModel.h"

#include "map/layered/LayerHeader.h"

namespace RouteCostModel {

namespace {

constexpr uint32_t vehicleBits = 0xFF;
constexpr uint32_t categoryShift = 10;
constexpr uint32_t categoryBits = 0xFFFFu << categoryShift;

// c of the mask's category bit (0 without one). In an element's mask a set bit of c means
// "not a ferry", "not a motorway", ...; in a profile's mask "avoid ferries", ...
uint32_t categoryOf(uint32_t mask)
{
    const uint32_t category = mask & categoryBits;
    if (category == 0)
        return 0;
    uint32_t c = 0;
    while (((category >> categoryShift) >> c) != 1)
        ++c;
    return c;
}

uint32_t saturate(uint64_t value)
{
    return value > 0xFFFFFFFEu ? 0xFFFFFFFEu : uint32_t(value);
}

}

uint32_t routeAccessClass(uint32_t routeMask, uint32_t elementMask, uint32_t attribute)
{
    for (uint32_t bit : {0x100u, 0x200u}) {
        if ((routeMask & bit) && !(elementMask & bit))
            return forbiddenClass;
    }
    if (attribute == 0)
        return (elementMask & routeMask) == routeMask ? 0 : forbiddenClass;
    const uint32_t vehicles = routeMask & vehicleBits;
    if ((elementMask & vehicles) != vehicles)
        return forbiddenClass;
    // An element whose c lacks one of the profile's bits is of an avoided kind.
    const uint32_t avoid = categoryOf(routeMask);
    if (avoid & ~categoryOf(elementMask))
        return 1;
    return 0;
}

uint32_t routeCost(const LayerHeader& header, uint32_t routeMask, uint32_t attribute, uint32_t value,
    uint32_t accessClass)
{
    if (accessClass == 2 || accessClass == 3)
        return saturate(uint64_t(header.paramC) * value);
    if (accessClass != 1)
        return value;
    const uint32_t type = (attribute >> 16) & 0xFFF;
    if (header.version >= 12 && (type == 26 || type == 27) && (routeMask & 0x3FC0000))
        return saturate(uint64_t(value) + header.paramB);
    return saturate(uint64_t(header.paramA) * value);
}

}
