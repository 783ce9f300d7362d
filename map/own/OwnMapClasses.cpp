/*
 * Pairs each detector kind with a function that builds the matching map class, so that a format
 * entry can hold a plain function pointer and construct the map later from its location. Unmatched
 * kinds give null.
 */
#include "map/own/OwnMapClasses.h"

#include "map/layered/LayeredQm2Map.h"
#include "map/own/Qm2MapV14.h"
#include "map/own/Qm2MapV16.h"
#include "map/own/Qm2MapV18.h"
#include "map/own/Qm2MapV19.h"
#include "map/own/RoutingDataMap.h"
#include "map/tree/TreeMap.h"

#include <new>

namespace {

template <typename T>
Map* createOwnMapOf(const MapLocation& location)
{
    // Null, not an exception, when the allocation of the object fails, so whoever calls the
    // creator has to test the result.
    return new (std::nothrow) T(location);
}

}

MapFormatEntry::Creator ownMapCreator(OwnMapDetector::Kind kind)
{
    switch (kind) {
    case OwnMapDetector::version14:
        return &createOwnMapOf<Qm2MapV14>;
    case OwnMapDetector::version16:
        return &createOwnMapOf<Qm2MapV16>;
    case OwnMapDetector::version18:
        return &createOwnMapOf<Qm2MapV18>;
    case OwnMapDetector::version19:
        return &createOwnMapOf<Qm2MapV19>;
    case OwnMapDetector::spatialTree:
        return &createOwnMapOf<TreeMap>;
    case OwnMapDetector::layered18:
        return &createOwnMapOf<LayeredQm2Map>;
    case OwnMapDetector::layered19:
        return &createOwnMapOf<LayeredQm2MapV19>;
    case OwnMapDetector::routingData:
        return &createOwnMapOf<RoutingDataMap>;
    default:
        return nullptr;
    }
}
