/*
 * Holds the constant table of map control kinds and reads and writes the user's choice of which
 * ones appear. A query goes from a kind id to its record, then from a state id to a state, and
 * finally through the record's function pointer to the setting. Each record has just one of the
 * two pointers, single or list, and a non-null single is what marks a one-state kind. The table
 * itself stores no choices, so it is built once and shared by all settings objects.
 */
#include "screens/map/MapControlKinds.h"

#include "ui/settings/Settings.h"

namespace {

using N = NamedImage;

MapControlState state(uint32_t id, const os::Char* label, N image, bool shown = true)
{
    return MapControlState{id, shown, image, StaticText{label, nullptr}};
}

// The one state has id 0 and is enabled by default, so the control shows until the user turns it
// off. Leaving list null is fine because the functions below test single first.
MapControlKind oneState(uint32_t id, const os::Char* title, N image, BoolSetting* (*setting)(Settings&))
{
    MapControlKind kind;
    kind.id = id;
    kind.image = image;
    kind.title = StaticText{title, nullptr};
    kind.stateCount = 1;
    kind.states[0] = MapControlState{0, true, N::none, StaticText{}};
    kind.single = setting;
    return kind;
}

// The list must have at least one state and at most maxStates, since the loop fills a fixed array.
// The order counts: the first state is the fallback for an unknown id.
MapControlKind withStates(uint32_t id, const os::Char* title, N image, BoolListSetting* (*setting)(Settings&),
                          std::initializer_list<MapControlState> states)
{
    MapControlKind kind;
    kind.id = id;
    kind.image = image;
    kind.title = StaticText{title, nullptr};
    kind.stateCount = 0;
    for (const MapControlState& s : states)
        kind.states[kind.stateCount++] = s;
    kind.list = setting;
    return kind;
}

// These lambdas capture nothing, so they convert to plain function pointers, and the settings
// object is supplied only when a choice is read or written.
#define KESTRUN_ONE(member) [](Settings& s) -> BoolSetting* { return &s.member; }
#define KESTRUN_LIST(member) [](Settings& s) -> BoolListSetting* { return &s.member; }

const MapControlKind* buildKinds()
{
    // Position and id are independent: the third record has id 4. Stored choices are indexed by
    // state id, so records and states may be reordered, but changing a state's id would attach it
    // to another stored element. The array size is fixed at kindCount, which has to grow with the
    // list.
    static const MapControlKind kinds[MapControlKind::kindCount] = {
        oneState(0, u"Compass", N::mb_compass_0, KESTRUN_ONE(MapButtonOpt_Compass)),
        withStates(1, u"Sound", N::mb_sound_on, KESTRUN_LIST(MapButtonOpt_Sound),
                   {state(0, u"On", N::mb_sound_on), state(1, u"Off", N::mb_sound_off)}),
        withStates(4, u"Kestrun talks", N::mb_sms_none, KESTRUN_LIST(MapButtonOpt_KestrunSMS),
                   {state(0, u"No new messages", N::mb_sms_none), state(1, u"Unread messages", N::mb_sms_unread)}),
        withStates(2, u"GPS", N::mb_satellites_off, KESTRUN_LIST(MapButtonOpt_GPS),
                   {state(0, u"Off", N::mb_satellites_off), state(1, u"No connection", N::mb_satellites_on),
                    state(2, u"Unstable connection", N::mb_satellites_bad),
                    state(3, u"Stable connection", N::mb_satellites_connected)}),
        withStates(5, u"Kestrun jams", N::mb_jam_green, KESTRUN_LIST(MapButtonOpt_KestrunJams),
                   {state(4, u"Turned off", N::mb_jam_disabled), state(0, u"No data", N::mb_jam_red),
                    state(1, u"Outdated data", N::mb_jam_yellow), state(2, u"Loading data", N::mb_jam_load),
                    state(3, u"Up to date data", N::mb_jam_green)}),
        withStates(3, u"Track record", N::mb_record_off, KESTRUN_LIST(MapButtonOpt_TrackRec),
                   {state(0, u"On", N::mb_record_on), state(1, u"Off", N::mb_record_off, false)}),
        withStates(10, u"My Kestrun", N::mb_kestrun_update_running, KESTRUN_LIST(MapButtonOpt_Market),
                   {state(0, u"Nothing is loading now", N::mb_kestrun_update_idle, false),
                    state(1, u"Product is loading", N::mb_kestrun_update_running),
                    state(2, u"Load paused", N::mb_kestrun_update_paused),
                    state(3, u"Product ready to install", N::mb_kestrun_update_install),
                    state(4, u"Load errors", N::mb_kestrun_update_error),
                    state(5, u"Update available", N::mb_kestrun_update_found)}),
        oneState(11, u"Weather", N::mb_weather_none, KESTRUN_ONE(MapButtonOpt_Weather)),
        oneState(12, u"Clock", N::mb_clock, KESTRUN_ONE(MapButtonOpt_Clock)),
        oneState(6, u"Kestrun events", N::mb_event_onmap, KESTRUN_ONE(MapButtonOpt_KestrunEvents)),
        withStates(7, u"Kestrun friends", N::mb_friends_on, KESTRUN_LIST(MapButtonOpt_KestrunFriends),
                   {state(0, u"Turned off", N::mb_friends_off), state(1, u"Turned on", N::mb_friends_on),
                    state(2, u"Friendship request pending", N::mb_friends_having_news_sample),
                    state(3, u"Service is unavailable", N::mb_friends_having_troubles)}),
        oneState(13, u"Route", N::mb_route_icon, KESTRUN_ONE(MapButtonOpt_Route)),
        oneState(8, u"Zoom", N::mb_zoom_in_out_onmap, KESTRUN_ONE(MapButtonOpt_Scale)),
        oneState(9, u"Switch 3D/2D", N::mb_2d_3d_onmap, KESTRUN_ONE(MapButtonOpt_Switch3D)),
    };
    return kinds;
}

#undef KESTRUN_ONE
#undef KESTRUN_LIST

// MapControl::state() answers -1 when a control has no states, and that becomes 0 here. For the
// jams kind 0 is "No data", not the state listed first, which has id 4.
uint32_t stateIndex(int32_t stateId)
{
    return stateId < 0 ? 0u : uint32_t(stateId);
}

}  // namespace

const MapControlKind* mapControlKinds()
{
    static const MapControlKind* kinds = buildKinds();
    return kinds;
}

// Searches by id because the records stand in page order and cannot be indexed with it.
const MapControlKind* MapControlKind::find(uint32_t id)
{
    const MapControlKind* kinds = mapControlKinds();
    for (uint32_t i = 0; i < kindCount; ++i)
        if (kinds[i].id == id)
            return &kinds[i];
    return nullptr;
}

// The result refers into the given kind, so it is valid only as long as that record.
const MapControlState& MapControlKind::stateById(const MapControlKind& kind, uint32_t stateId)
{
    for (uint32_t i = 0; i < kind.stateCount; ++i)
        if (kind.states[i].id == stateId)
            return kind.states[i];
    return kind.states[0];
}

bool MapControlKind::isStateEnabled(Settings& settings, const MapControlKind& kind, int32_t stateId)
{
    // The stored choice is read with the state's default as the fallback. For the jams kind, state
    // 9 does not exist, so the first listed state is taken and element 4 is read.
    const uint32_t id = stateIndex(stateId);
    const MapControlState& s = stateById(kind, id);
    if (kind.single)
        return kind.single(settings)->get(s.defaultEnabled);
    // An id the kind does not have reads the first state's element.
    return kind.list(settings)->get(s.id, s.defaultEnabled);
}

void MapControlKind::setStateEnabled(Settings& settings, const MapControlKind& kind, bool value, int32_t stateId)
{
    const uint32_t id = stateIndex(stateId);
    // A one-state kind has a single value, so the state id is ignored and any id writes it.
    if (kind.single) {
        kind.single(settings)->set(value);
        return;
    }
    // Only the kind's own states have an element: an unknown id changes nothing.
    if (stateById(kind, id).id == id)
        kind.list(settings)->set(id, value);
}

void MapControlKind::setAllStates(Settings& settings, const MapControlKind& kind, bool value)
{
    // Passes each state's id, not the loop index; for the jams kind the first write goes to
    // element 4.
    for (uint32_t i = 0; i < kind.stateCount; ++i)
        setStateEnabled(settings, kind, value, int32_t(kind.states[i].id));
}

void MapControlKind::setStates(Settings& settings, const MapControlKind& kind, const bool* values)
{
    for (uint32_t i = 0; i < kind.stateCount; ++i) {
        // The array is indexed by state id as well. The bound keeps the read inside the maxStates
        // entries, and a state with a larger id would be switched off.
        const uint32_t id = kind.states[i].id;
        setStateEnabled(settings, kind, id < maxStates && values[id], int32_t(id));
    }
}

bool isMapControlEnabled(Settings& settings, int32_t mapControlId, int32_t stateId)
{
    // Negative ids leave before the conversion to unsigned. Both this case and an unknown id
    // answer true, so a control is refused only by a stored or default choice of a known kind.
    if (mapControlId < 0)
        return true;
    const MapControlKind* kind = MapControlKind::find(uint32_t(mapControlId));
    return !kind || MapControlKind::isStateEnabled(settings, *kind, stateId);
}
