/*
 * Decides how a map command looks in a menu and whether it can be chosen. A constant table keeps,
 * by command id, two faces (a caption with its pictures) and an optional condition; the conditions
 * read route, friends, jams and page state through the context passed in. The add functions pick a
 * face by index, give up if it is blank, then evaluate the condition and hand the menu a finished
 * disabled flag. That flag reflects the state at the moment of the call, since nothing is kept
 * here between calls.
 */
#include "screens/map/MapCommandTable.h"

#include "screens/map/MapCommandServices.h"
#include "screens/map/MapMenus.h"
#include "ui/menus/PopupMenu.h"

#include <algorithm>
#include <iterator>

namespace commandtable {

namespace {

using Page = MapCommandServices::Page;

// Condition of the address and nearest-places searches. The search by coordinates has none, so it
// stays enabled without an open map.
bool mapOpen(const Context& c)
{
    return c.services.isMapOpen();
}

// Only state 1 (online) passes: while connecting (0) or off (2), the friend search, requests and
// list are disabled. ToggleFriends and FriendsSettings carry no condition, so they stay usable
// offline.
bool friendsOnline(const Context& c)
{
    return c.services.friendsState() == 1;
}

// Needs just an active route, complete or not, so the plan, edit, recalculate and export commands
// stay enabled while routeNotReady still holds.
bool hasRoute(const Context& c)
{
    return c.services.hasActiveRoute();
}

// A running demo counts even without an active route, which keeps StopGuidance and ShowRoute
// enabled during it; the services are then not asked.
bool routeOrDemo(const Context& c)
{
    return c.demoRunning || c.services.hasActiveRoute();
}

// Stricter than hasRoute: an active route that is incomplete or runs on a direct line fails. No
// row names this condition itself; canAvoid and canStartDemo build on it, so a change here reaches
// both.
bool routeReady(const Context& c)
{
    return c.services.hasActiveRoute() && !c.services.routeNotReady();
}

// The ready route is tested first, so the services are asked about the optimisation only when
// there is a route to avoid something on.
bool canAvoid(const Context& c)
{
    return routeReady(c) && !c.services.avoidImpossible();
}

// Takes the demo flag the opposite way to demoRuns, so for one context the start and stop entries
// cannot both be enabled.
bool canStartDemo(const Context& c)
{
    return routeReady(c) && !c.demoRunning;
}

bool demoRuns(const Context& c)
{
    return c.demoRunning;
}

// A single leg leads straight to the destination and leaves no via point to go on to: a count of 1
// disables the entry, a count of 2 enables it.
bool hasNextViaPoint(const Context& c)
{
    return c.services.hasActiveRoute() && c.services.routeLegCount() > 1;
}

// Existence is tested first, so the on state is asked only of a layer that is there. ToggleJams
// does without this condition, because it has to work while the layer is off.
bool jamsOn(const Context& c)
{
    return c.services.jamsLayerExists() && c.services.jamsLayerOn();
}

// Guards the 3D view alone; PlainView has no condition, so the way back to 2D stays open when
// tilting is not allowed.
bool tiltAllowed(const Context& c)
{
    return c.tiltAllowed;
}

// Like the three conditions after it, asks whether the program has the page behind the entry. A
// missing page disables the item but does not remove it, because only a blank face does that.
bool marketHome(const Context& c)
{
    return c.services.offersPage(Page::MarketHome);
}

bool allProducts(const Context& c)
{
    return c.services.offersPage(Page::AllProducts);
}

bool myProducts(const Context& c)
{
    return c.services.offersPage(Page::MyProducts);
}

bool productUpdates(const Context& c)
{
    return c.services.offersPage(Page::ProductUpdates);
}

// The blank face: a row uses it to say that the command has no entry in that look. faceOf also
// returns it by reference, so it has to outlive the calls and cannot be a local there.
constexpr Face none{nullptr, nullptr, nullptr, nullptr};

// Ascending by id.
const Row rows[] = {
    {Command::StartRouteDemo,
     {{u"Demo route", u"sm_route_demo.png", u"sm_route_demo_p.png", u"sm_route_demo_d.png"},
      {u"Demo route", u"pm_start_demo.png", u"pm_start_demo_p.png", u"pm_start_demo_d.png"}},
     canStartDemo},
    {Command::StopRouteDemo, {none, {u"Stop demo", u"pm_navigation_off.png", u"pm_navigation_off_p.png", nullptr}},
     demoRuns},
    {Command::NextViaPoint,
     {none, {u"Go Next Via Point", u"pm_next_point.png", u"pm_next_point_p.png", u"pm_next_point_d.png"}},
     hasNextViaPoint},
    {Command::Avoid,
     {{u"Avoid", u"sm_route_avoid.png", u"sm_route_avoid_p.png", u"sm_route_avoid_d.png"},
      {u"Avoid", u"pm_jam_1km.png", u"pm_jam_1km_p.png", u"pm_jam_1km_d.png"}},
     canAvoid},
    {Command::MapSettings, {{u"Map", u"sm_map.png", u"sm_map_p.png", nullptr}, none}, nullptr},
    {Command::NavigationSettings, {{u"Navigation", u"sm_navigation.png", u"sm_navigation_p.png", nullptr}, none},
     nullptr},
    {Command::GuidanceSettings, {none, {u"Settings", u"pm_navigation.png", u"pm_navigation_p.png", nullptr}}, nullptr},
    {Command::RegionalSettings,
     {{u"Regional settings", u"sm_regional_sett.png", u"sm_regional_sett_p.png", nullptr}, none}, nullptr},
    {Command::OnlineServicesSettings,
     {{u"Online services", u"sm_on_line_services.png", u"sm_on_line_services_p.png", nullptr}, none}, nullptr},
    {Command::InterfaceSettings,
     {{u"Interface", u"sm_interface_settings.png", u"sm_interface_settings_p.png", nullptr}, none}, nullptr},
    {Command::TrackSettings, {{u"Tracks", u"sm_track_settings.png", u"sm_track_settings_p.png", nullptr}, none},
     nullptr},
    {Command::SystemSettings, {{u"System", u"sm_dev_power_opt.png", u"sm_dev_power_opt_p.png", nullptr}, none},
     nullptr},
    {Command::ApplicationUpdate, {none, none}, nullptr},
    {Command::AlertsSettings, {{u"Alerts", u"sm_warns.png", u"sm_warns_p.png", nullptr}, none}, nullptr},
    {Command::NightSkin, {none, {u"Night skin", u"sm_mode_night.png", u"sm_mode_night_p.png", nullptr}}, nullptr},
    {Command::DaySkin, {none, {u"Day skin", u"sm_mode_day.png", u"sm_mode_day_p.png", nullptr}}, nullptr},
    {Command::AutoSkin, {none, {u"Auto", u"sm_mode_auto.png", u"sm_mode_auto_p.png", nullptr}}, nullptr},
    {Command::RoutePlan, {{u"Route plan", u"sm_plan_route.png", u"sm_plan_route_p.png", u"sm_plan_route_d.png"}, none},
     hasRoute},
    {Command::StopGuidance,
     {none, {u"Stop Route Guidance", u"pm_navigation_off.png", u"pm_navigation_off_p.png", u"pm_navigation_off_d.png"}},
     routeOrDemo},
    {Command::RouteWidget, {none, none}, nullptr},
    {Command::EditRoute, {{u"Edit route", u"sm_edit_route.png", u"sm_edit_route.png", u"sm_edit_route_d.png"}, none},
     hasRoute},
    {Command::ShowRoute,
     {{u"Show route", u"sm_route_menu_show_route.png", u"sm_route_menu_show_route_p.png",
       u"sm_route_menu_show_route_d.png"},
      {u"Show route", u"pm_show_route.png", u"pm_show_route_p.png", nullptr}},
     routeOrDemo},
    {Command::RecalculateRoute, {none, none}, hasRoute},
    {Command::ImportRoute, {{u"Import", u"sm_route_import.png", u"sm_route_import_p.png", u"sm_route_import.png"}, none},
     nullptr},
    {Command::ExportRoute,
     {{u"Export", u"sm_route_export.png", u"sm_route_export_p.png", u"sm_route_export_d.png"}, none}, hasRoute},
    {Command::KeyAssignment, {none, none}, nullptr},
    {Command::KeyAssignmentList, {none, none}, nullptr},
    {Command::PoiFilter, {{u"POI filter", u"sm_poi_filter.png", u"sm_poi_filter_p.png", nullptr}, none}, nullptr},
    {Command::UserMaps, {{u"User maps", u"sm_open_atlas.png", u"sm_open_atlas_p.png", nullptr}, none}, nullptr},
    {Command::FindByAddress,
     {{u"By Address", u"sm_find_by_address.png", u"sm_find_by_address_p.png", u"sm_find_by_address_d.png"}, none},
     mapOpen},
    {Command::NearestPlaces,
     {{u"Nearest Places", u"sm_find_nearest.png", u"sm_find_nearest_p.png", u"sm_find_nearest_d.png"}, none},
     mapOpen},
    {Command::FindByCoordinates,
     {{u"By coordinates", u"sm_find_by_coord.png", u"sm_find_by_coord_p.png", nullptr}, none}, nullptr},
    {Command::History, {{u"History", u"sm_find_history.png", u"sm_find_history_p.png", nullptr}, none}, nullptr},
    {Command::Favorites, {{u"Favorites", u"sm_find_favorities.png", u"sm_find_favorities_p.png", nullptr}, none},
     nullptr},
    {Command::Waypoints, {{u"Waypoints", u"sm_waypoints.png", u"sm_waypoints_p.png", nullptr}, none}, nullptr},
    {Command::MainMenu, {none, none}, nullptr},
    {Command::FindMenu, {{u"Find", u"sm_find.png", u"sm_find_p.png", nullptr}, none}, nullptr},
    {Command::FindMenuAgain, {none, none}, nullptr},
    // Without a market the entry stays, disabled (the skin has no disabled picture of it).
    {Command::Market, {{u"My Kestrun", u"sm_market.png", u"sm_market_p.png", nullptr}, none}, marketHome},
    {Command::SettingsMenu, {{u"Settings", u"sm_settings.png", u"sm_settings_p.png", nullptr}, none}, nullptr},
    {Command::RouteMenu, {{u"Route", u"sm_navigation.png", u"sm_navigation_p.png", nullptr}, none}, nullptr},
    {Command::Exit, {none, none}, nullptr},
    {Command::Profiles, {{u"Profiles", u"sm_profile.png", u"sm_profile_p.png", nullptr}, none}, nullptr},
    {Command::OnTheMap, {{u"On the map", u"sm_map_page.png", u"sm_map_page_p.png", nullptr}, none}, nullptr},
    {Command::BackToSettingsMenu, {none, none}, nullptr},
    {Command::ShowMap, {none, none}, nullptr},
    {Command::MapPageCommand, {none, none}, nullptr},
    {Command::DashboardPage, {{u"Dashboard", u"sm_gauges_page.png", u"sm_gauges_page_p.png", nullptr}, none}, nullptr},
    {Command::SatellitesPage,
     {none, {u"Satellites", u"pm_satellites_page.png", u"pm_satellites_page_p.png", nullptr}}, nullptr},
    {Command::WeatherPage, {none, none}, nullptr},
    {Command::PreviousMenuPage, {none, none}, nullptr},
    {Command::FindFriends,
     {{u"Friends", u"sm_friends_search.png", u"sm_friends_search_p.png", u"sm_friends_search_d.png"}, none},
     friendsOnline},
    {Command::NorthUp, {none, {u"North Up", u"sm_north_up.png", u"sm_north_up_p.png", nullptr}}, nullptr},
    {Command::TrackUp, {none, {u"Track Up", u"sm_route_up.png", u"sm_route_up_p.png", nullptr}}, nullptr},
    {Command::PlainView, {none, {u"Plain view (2D)", u"sm_2d_view.png", u"sm_2d_view_p.png", nullptr}}, nullptr},
    {Command::PanoramicView,
     {none, {u"Panoramic view (3D)", u"sm_3d_view.png", u"sm_3d_view_p.png", u"sm_3d_view_d.png"}}, tiltAllowed},
    {Command::ToggleJams,
     {{u"Turn on", u"sm_jam_on.png", u"sm_jam_on_p.png", nullptr},
      {u"Turn off", u"sm_jam_off.png", u"sm_jam_off_p.png", nullptr}},
     nullptr},
    {Command::ToggleSound,
     {{u"Sound on", u"pm_sound_on.png", u"pm_sound_on_p.png", nullptr},
      {u"Sound off", u"pm_sound_off.png", u"pm_sound_off_p.png", nullptr}},
     nullptr},
    {Command::SoundSettings, {none, {u"Settings", u"pm_sound_options.png", u"pm_sound_options_p.png", nullptr}},
     nullptr},
    {Command::JamsSettings, {none, {u"Settings", u"pm_settings.png", u"pm_settings_p.png", nullptr}}, nullptr},
    {Command::UpdateJamsNow,
     {none, {u"Update now", u"pm_reload_jam.png", u"pm_reload_jam_p.png", u"pm_reload_jam_d.png"}}, jamsOn},
    {Command::JamsInformation, {none, {u"Information", u"pm_info.png", u"pm_info_p.png", u"pm_info_d.png"}}, jamsOn},
    {Command::GpsSettings, {none, {u"Settings", u"pm_gps_settings.png", u"pm_gps_settings_p.png", nullptr}}, nullptr},
    {Command::ToggleGps,
     {{u"GPS on", u"pm_satellites_on.png", u"pm_satellites_on_p.png", nullptr},
      {u"GPS off", u"pm_satellites_off.png", u"pm_satellites_off_p.png", nullptr}},
     nullptr},
    {Command::ClockFormat,
     {{u"24 hour format", u"pm_clock_format.png", u"pm_clock_format_p.png", nullptr},
      {u"12 hour format", u"pm_clock_format.png", u"pm_clock_format_p.png", nullptr}},
     nullptr},
    {Command::UpdateAll, {none, {u"Update all", u"np_update_now.png", u"np_update_now_p.png", nullptr}}, nullptr},
    {Command::AllProducts, {none, {u"All products", u"pm_market_map.png", u"pm_market_map_p.png", nullptr}},
     allProducts},
    {Command::MyProducts, {none, {u"My products", u"pm_market_my_prod.png", u"pm_market_my_prod_p.png", nullptr}},
     myProducts},
    {Command::ProductUpdates, {none, {u"Updates", u"pm_market_updates.png", u"pm_market_updates_p.png", nullptr}},
     productUpdates},
    {Command::InstallUpdate,
     {none, {u"Install", u"pm_kestrun_update_install.png", u"pm_kestrun_update_install_p.png", nullptr}}, nullptr},
    {Command::PauseDownload,
     {none, {u"Pause", u"pm_kestrun_update_pause.png", u"pm_kestrun_update_pause_p.png", nullptr}}, nullptr},
    {Command::ResumeDownload,
     {none, {u"Resume", u"pm_kestrun_update_resume.png", u"pm_kestrun_update_resume_p.png", nullptr}}, nullptr},
    {Command::CancelDownload,
     {none, {u"Cancel download", u"pm_kestrun_update_cancel.png", u"pm_kestrun_update_cancel_p.png", nullptr}},
     nullptr},
    {Command::DownloadDetails,
     {none, {u"Details", u"pm_kestrun_update_details.png", u"pm_kestrun_update_details_p.png", nullptr}}, nullptr},
    {Command::PauseProgramUpdate, {none, none}, nullptr},
    {Command::ResumeProgramUpdate, {none, none}, nullptr},
    {Command::InstallProgramUpdate, {none, none}, nullptr},
    {Command::CancelProgramUpdate, {none, none}, nullptr},
    {Command::ProgramUpdateDetails, {none, none}, nullptr},
    {Command::CheckProgramUpdate, {none, none}, nullptr},
    {Command::ToggleFriends,
     {{u"Turn on", u"pm_friends_on.png", u"pm_friends_on_p.png", nullptr},
      {u"Turn off", u"pm_friends_off.png", u"pm_friends_off_p.png", nullptr}},
     nullptr},
    {Command::FindFriendByLogin,
     {none, {u"Find friends", u"pm_friends_find.png", u"pm_friends_find_p.png", u"pm_friends_find_d.png"}},
     friendsOnline},
    {Command::FriendshipRequests,
     {none,
      {u"Friendship requests", u"pm_friends_request.png", u"pm_friends_request_p.png", u"pm_friends_request_d.png"}},
     friendsOnline},
    {Command::FriendsList, {none, {u"Friends", u"pm_friends.png", u"pm_friends_p.png", u"pm_friends_d.png"}},
     friendsOnline},
    {Command::FriendsSettings,
     {none, {u"Settings", u"pm_friends_settings.png", u"pm_friends_settings_p.png", u"pm_friends_settings_d.png"}},
     nullptr},
    {Command::TalkList, {none, none}, nullptr},
};

// Stops the build when a command is added to the list without a row, or the reverse. Only the
// counts are compared: a duplicated or misplaced row still passes, so the ascending order has to
// be kept by hand.
static_assert(std::size(rows) == std::size(Command::all), "one row per command");

}  // namespace

// Returns a pointer into the static table, which stays valid for the whole run, or null for an id
// without a row.
const Row* find(uint16_t id)
{
    const Row* end = std::end(rows);
    // Binary search for the first row whose id is not below the wanted one, correct only while the
    // rows ascend. For 0x1006, which has no row, it lands on TrackSettings (0x1007).
    const Row* row = std::lower_bound(std::begin(rows), end, id, [](const Row& r, uint16_t v) { return r.id < v; });
    // The end test has to come first: for 0x1059, above the last row's 0x1058, the search gives
    // end, which must not be read. The id test then rejects a mere neighbour, as for 0x1006.
    return row != end && row->id == id ? row : nullptr;
}

// Permissive by default: an id without a row and a row without a condition both count as enabled,
// so a new command that depends on some state needs its condition entered in the table.
bool isEnabled(uint16_t id, const Context& context)
{
    const Row* row = find(id);
    // The order of the tests keeps a null row or a null condition from being used. MapSettings
    // stops at its null condition and is enabled; StopRouteDemo goes on to demoRuns.
    return !row || !row->enabled || row->enabled(context);
}

namespace {

// What the index means depends on the row: Avoid has the same caption with different pictures at 0
// and 1, while ToggleSound has "Sound on" at 0 and "Sound off" at 1, so the caller picks by the
// current state.
const Face& faceOf(Command::Id id, int32_t face)
{
    const Row* row = find(id);
    // The range test guards the two-element array: an index of -1 or 2 gives the blank face, as an
    // unknown id does, so callers need no null check.
    return row && face >= 0 && face < 2 ? row->faces[face] : none;
}

}  // namespace

void addIconItem(MenuScreen& menu, Command::Id id, const Context& context, int32_t face, bool forceDisabled)
{
    const Face& f = faceOf(id, face);
    // Exit, for example, is blank in both faces: no item is added and no condition is evaluated.
    if (!f.caption)
        return;
    // forceDisabled can only take an entry away: true wins over the table and skips the condition,
    // false leaves the decision to isEnabled.
    menu.addItem(f.caption, f.image, f.pressed, f.disabled, id, forceDisabled || !isEnabled(id, context));
}

void addPopupItem(ui::PopupMenu& menu, Command::Id id, const Context& context, int32_t face, bool forceDisabled)
{
    const Face& f = faceOf(id, face);
    // MapSettings has a caption at face 0 only, so asking for its face 1 adds nothing to the
    // pop-up.
    if (!f.caption)
        return;
    // The qualified name reaches the map menus' helper, which takes finished pictures and a flag,
    // whereas the function of that name here takes a command and a context.
    mapmenus::addPopupItem(menu, f.caption, f.image, f.pressed, f.disabled, id,
                           forceDisabled || !isEnabled(id, context));
}

// For entries whose caption the caller makes up at run time: pictures and condition still come
// from the row, and its own caption is ignored. There is no forceDisabled, so the table alone
// decides.
void addPopupItemText(ui::PopupMenu& menu, Command::Id id, const os::String& caption, const Context& context,
                      int32_t face)
{
    const Face& f = faceOf(id, face);
    // Tests the picture instead of the caption, since the caption comes from the caller; the blank
    // face has no picture either, so it is still skipped.
    if (!f.image)
        return;
    mapmenus::addPopupItemText(menu, caption, f.image, f.pressed, f.disabled, id, !isEnabled(id, context));
}

}  // namespace commandtable
