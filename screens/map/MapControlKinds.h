#pragma once

#include "skin/images/ImageNameRegistry.h"
#include "ui/StaticText.h"

#include <cstdint>

class BoolSetting;
class BoolListSetting;
class Settings;

// One state of a map control kind: its id (what MapControl::state answers), whether the
// control is shown in it while the user has not chosen, and its picture and name on the
// map buttons page (none for the single state of a one-state kind).
struct MapControlState {
    uint32_t id = 0;
    bool defaultEnabled = true;
    NamedImage image = NamedImage::none;
    StaticText label;
};

// The kinds of map controls whose presence the user chooses, one constant record each, and
// the one query every map control asks before it lets itself be shown. A kind with one
// state keeps its choice in a BoolSetting, a kind with several in a BoolListSetting whose
// element index is the state id (never the state's place in the list).
struct MapControlKind {
    static constexpr uint32_t kindCount = 14;
    static constexpr uint32_t maxStates = 6;

    uint32_t id = 0;
    NamedImage image = NamedImage::none;
    StaticText title;
    uint32_t stateCount = 1;
    MapControlState states[maxStates];
    BoolSetting* (*single)(Settings&) = nullptr;
    BoolListSetting* (*list)(Settings&) = nullptr;

    // The record with the id, or null for an id outside the table.
    static const MapControlKind* find(uint32_t id);
    // The first state with the id; the first state of the list when none has it.
    static const MapControlState& stateById(const MapControlKind& kind, uint32_t stateId);
    // A negative state id counts as 0.
    static bool isStateEnabled(Settings& settings, const MapControlKind& kind, int32_t stateId);
    static void setStateEnabled(Settings& settings, const MapControlKind& kind, bool value, int32_t stateId);
    static void setAllStates(Settings& settings, const MapControlKind& kind, bool value);
    // values[stateId] for every state of the kind (values holds maxStates entries).
    static void setStates(Settings& settings, const MapControlKind& kind, const bool* values);
};

// The fourteen kinds in the order of the map buttons page.
const MapControlKind* mapControlKinds();

// Whether a control of the kind may be shown in the state; an id outside the table is
// never refused, so a control without a kind is never hidden by a choice.
bool isMapControlEnabled(Settings& settings, int32_t mapControlId, int32_t stateId);
