#pragma once

#include "map/layered/MapLayer.h"

#include <cstdint>

class TrafficOptions;

// The route profile a layer prices its elements under: the access mask built from the
// routing options and the route parameters (that mask and the layer parameters). The
// profile layer and the caching routing layer each hold one.
struct RouteProfileState {
    static constexpr uint32_t defaultMask = 0x104;

    // From the file header (0 when it has none).
    uint32_t extraWord = 0;
    uint32_t profileMask = defaultMask;
    LayerRouteParams params;

    // Mask 0x104 and the header's parameters.
    void reset(const LayerHeader& header, uint32_t extraWord);
};

// Rebuilds the mask from zero: bit vehicle (none from 32), category bit 10 + c with
// c = 4 x b3 + 2 x b2 + b4 (+ 8 with b5), bit 8 = b6, bit 9 = b7; the parameters get the
// mask and a fresh copy of the header's layer parameters.
void setRouteProfile(RouteProfileState& profile, const LayerHeader& header, uint32_t vehicle, bool b2, bool b3,
    bool b4, bool b5, bool b6, bool b7);
// The profile of a route search's options.
void setRouteProfile(RouteProfileState& profile, const LayerHeader& header, const TrafficOptions& options);
// Back to 0x104.
void restoreDefaultProfile(RouteProfileState& profile, const LayerHeader& header);

// The route cost of a plain element, 0xFFFFFFFF when the profile forbids it: its travel
// time under bit 8 of the mask, else its length, priced by its access class.
uint32_t elementRouteCost(const LayerRouteParams& params, uint32_t attribute, uint32_t length);
// Applies the profile to a read element: a forbidden element loses both direction flags;
// a plain one gets its route cost as its time.
void applyRouteProfile(const RouteProfileState& profile, LayerElement& element);
// Whether the profile lets an element of the mask pair be used.
bool profileAllows(const RouteProfileState& profile, const ElementMask& mask);
