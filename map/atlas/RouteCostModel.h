#pragma once

#include <cstdint>

struct LayerHeader;

// The route cost model of the layered road networks: how a route profile's access mask
// classes an element, and how a class prices its travel value.
//
// Masks share one layout: bits 0-7 one per vehicle type, one category bit 10 + c (c 0 to
// 15: bit 3 of c "not a ferry", bit 2 "not a motorway", bit 1 "not a toll road", bit 0
// "paved"), bits 8 and 9 two further road properties.
namespace RouteCostModel {

constexpr uint32_t forbiddenClass = 4;

// 0 usable, 1 usable but avoided under the profile, 4 forbidden. A compound element
// (attribute 0) is usable when its mask holds every bit of the route mask.
uint32_t routeAccessClass(uint32_t routeMask, uint32_t elementMask, uint32_t attribute);

// Classes 2 and 3 multiply by paramC, class 1 by paramA (from version 12 element types 26
// and 27 get paramB added instead when the mask has a category bit from 8 up); others
// leave the value.
uint32_t routeCost(const LayerHeader& header, uint32_t routeMask, uint32_t attribute, uint32_t value,
    uint32_t accessClass);

}

using RouteCostModel::routeAccessClass;
using RouteCostModel::routeCost;
