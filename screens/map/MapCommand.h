#pragma once

#include "os/sys/AppMessage.h"
#include "ui/menus/MenuCommand.h"

#include <cstdint>

// The commands of the map's menus, quick menus, return paths and keys, by id: the one list
// that the menus fill their entries with and the map's command handlers switch on. The
// ids are those the stored key bindings and the pages' return commands carry.
struct Command {
    enum Id : uint16_t {
        // The route menus' entries that the application runs as its messages of the same id.
        StartRouteDemo = os::AppMessage::startRouteDemoMessage,  // Demo route
        StopRouteDemo = os::AppMessage::stopRouteDemoMessage,  // Stop demo
        NextViaPoint = os::AppMessage::rerouteMessage,  // Go Next Via Point
        Avoid = os::AppMessage::userJamMessage,  // Avoid
        MapSettings = 0x1000,  // settings menu Map: the map settings
        NavigationSettings = 0x1001,  // settings menu Navigation
        GuidanceSettings = 0x1002,  // route-guidance menu Settings: the navigation settings, closing the menu
        RegionalSettings = 0x1003,  // settings menu Regional settings
        OnlineServicesSettings = 0x1004,  // settings menu Online services
        InterfaceSettings = 0x1005,  // settings menu Interface
        TrackSettings = 0x1007,  // settings menu Tracks
        SystemSettings = 0x1008,  // settings menu System
        ApplicationUpdate = 0x1009,  // the application update page
        AlertsSettings = 0x100A,  // settings menu Alerts
        NightSkin = 0x100C,  // view menu Night skin
        DaySkin = 0x100D,  // view menu Day skin
        AutoSkin = 0x100E,  // view menu Auto
        RoutePlan = 0x1010,  // route menu Route plan
        StopGuidance = 0x1011,  // route-guidance menu Stop Route Guidance
        RouteWidget = 0x1012,  // a press on the route menu's route widget
        EditRoute = 0x1013,  // route menu Edit route
        ShowRoute = 0x1014,  // Show route: the whole route on the map
        RecalculateRoute = 0x1015,  // the route calculated again
        ImportRoute = 0x1016,  // route menu Import
        ExportRoute = 0x1017,  // route menu Export
        KeyAssignment = 0x1018,  // the key assignment page
        KeyAssignmentList = 0x1019,  // the key assignment page's list
        PoiFilter = 0x101A,  // settings menu POI filter
        UserMaps = 0x101B,  // settings menu User maps
        FindByAddress = 0x101C,  // find menu By Address
        NearestPlaces = 0x101D,  // find menu Nearest Places
        FindByCoordinates = 0x101E,  // find menu By coordinates
        History = 0x101F,  // find menu History
        Favorites = 0x1020,  // find menu Favorites
        Waypoints = 0x1021,  // find menu Waypoints
        MainMenu = 0x1023,  // the main menu
        FindMenu = 0x1024,  // main menu Find
        FindMenuAgain = 0x1025,  // the find menu, as Find does
        Market = 0x1026,  // main menu My Kestrun
        SettingsMenu = 0x1027,  // main menu Settings, on its first page
        RouteMenu = 0x1028,  // main menu Route
        Exit = 0x1029,  // main menu Exit
        Profiles = 0x102A,  // settings menu Profiles
        OnTheMap = 0x102C,  // find menu On the map
        BackToSettingsMenu = 0x102D,  // a page's way back to the settings menu
        ShowMap = 0x102E,  // the menus' Map button; a page's way back to the map
        MapPageCommand = 0x102F,  // main page 1: the map
        DashboardPage = 0x1030,  // settings menu Dashboard: main page 2
        SatellitesPage = 0x1031,  // main page 3: the satellites
        WeatherPage = 0x1032,  // main page 4: the weather
        PreviousMenuPage = ui::MenuCommand::PreviousPage,  // an icon menu's previous page
        FindFriends = 0x1035,  // find menu Friends
        NorthUp = 0x1036,  // view menu North Up
        TrackUp = 0x1037,  // view menu Track Up
        PlainView = 0x1038,  // view menu Plain view (2D)
        PanoramicView = 0x1039,  // view menu Panoramic view (3D)
        ToggleJams = 0x103A,  // jams menu Turn on / Turn off
        ToggleSound = 0x103B,  // sound menu Sound on / Sound off
        SoundSettings = 0x103C,  // sound menu Settings
        JamsSettings = 0x103D,  // jams menu Settings
        UpdateJamsNow = 0x103E,  // jams menu Update now
        JamsInformation = 0x103F,  // jams menu Information
        GpsSettings = 0x1041,  // GPS menu Settings
        ToggleGps = 0x1042,  // GPS menu GPS on / GPS off
        ClockFormat = 0x1043,  // clock menu 12 / 24 hour format
        UpdateAll = 0x1044,  // update menu Update all
        AllProducts = 0x1045,  // update menu All products
        MyProducts = 0x1046,  // update menu My products
        ProductUpdates = 0x1047,  // update menu Updates
        InstallUpdate = 0x1048,  // update menu Install
        PauseDownload = 0x1049,  // update menu Pause
        ResumeDownload = 0x104A,  // update menu Resume
        CancelDownload = 0x104B,  // update menu Cancel download
        DownloadDetails = 0x104C,  // update menu Details
        PauseProgramUpdate = 0x104D,  // the program update's pause
        ResumeProgramUpdate = 0x104E,  // the program update's resume
        InstallProgramUpdate = 0x104F,  // the program update's install
        CancelProgramUpdate = 0x1050,  // the program update's cancel
        ProgramUpdateDetails = 0x1051,  // the program update's dialog
        CheckProgramUpdate = 0x1052,  // the program update's check now
        ToggleFriends = 0x1053,  // friends menu Turn on / Turn off
        FindFriendByLogin = 0x1054,  // friends menu Find friends
        FriendshipRequests = 0x1055,  // friends menu Friendship requests
        FriendsList = 0x1056,  // friends menu Friends
        FriendsSettings = 0x1057,  // friends menu Settings
        TalkList = 0x1058,  // the talks
    };

    // Every id of the list, in ascending order.
    static constexpr Id all[] = {
        StartRouteDemo, StopRouteDemo, NextViaPoint, Avoid, MapSettings, NavigationSettings, GuidanceSettings, RegionalSettings, OnlineServicesSettings, InterfaceSettings,
        TrackSettings, SystemSettings, ApplicationUpdate, AlertsSettings, NightSkin, DaySkin, AutoSkin, RoutePlan,
        StopGuidance, RouteWidget, EditRoute, ShowRoute, RecalculateRoute, ImportRoute, ExportRoute, KeyAssignment,
        KeyAssignmentList, PoiFilter, UserMaps, FindByAddress, NearestPlaces, FindByCoordinates, History, Favorites,
        Waypoints, MainMenu, FindMenu, FindMenuAgain, Market, SettingsMenu, RouteMenu, Exit, Profiles, OnTheMap,
        BackToSettingsMenu, ShowMap, MapPageCommand, DashboardPage, SatellitesPage, WeatherPage, PreviousMenuPage,
        FindFriends, NorthUp, TrackUp, PlainView, PanoramicView, ToggleJams, ToggleSound, SoundSettings, JamsSettings,
        UpdateJamsNow, JamsInformation, GpsSettings, ToggleGps, ClockFormat, UpdateAll, AllProducts, MyProducts,
        ProductUpdates, InstallUpdate, PauseDownload, ResumeDownload, CancelDownload, DownloadDetails, PauseProgramUpdate,
        ResumeProgramUpdate, InstallProgramUpdate, CancelProgramUpdate, ProgramUpdateDetails, CheckProgramUpdate,
        ToggleFriends, FindFriendByLogin, FriendshipRequests, FriendsList, FriendsSettings, TalkList,
    };
};
