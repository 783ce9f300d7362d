#pragma once

#include "ui/settings/ListSettings.h"
#include "ui/settings/ScalarSettings.h"
#include "ui/settings/SettingsMaps.h"

#include <cstdint>

// The application's settings: one typed setting per key, all registered together when the
// object is built, so that every key is known before the settings file is first read.
// Members are named after their keys; read with get(), change with set().
class Settings {
public:
    // The settings folder inside the data folder, and the file version.
    static constexpr const char16_t* folderName = u"Software\\Brask\\Kestrun Navigator";
    static constexpr uint32_t fileVersion = 1;

    // The settings object, built on first call.
    static Settings& instance();
    // A further conversion of a version-0 file, run inside the conversion's open batch
    // before unclaimed keys are discarded (the search history's takes over its items).
    using VersionZeroStep = void (*)();
    // Sets the settings location, converts a settings file of version 0 (with the extra
    // step, when given) and keeps AutoZoomMax inside the automatic-zoom range. Start-up
    // calls it before any setting is read or written.
    static void initialize(VersionZeroStep extraConversion = nullptr);
    // Once start-up has completed: writes the settings file and refreshes its backup copy.
    // False when the copy failed.
    static bool startCompleted();
    // Deletes the settings object (at process exit, after SettingsRegistry::destroy).
    static void destroy();

    bool recordTrack() { return RecordTrack.get(); }
    // The modulus that signed requests to the update server use: the stored one when it
    // has the key's size, else the built-in key.
    os::ByteBuffer updateServerPublicKey();

    // Application, start-up and shut-down.
    BoolSetting SafeExit;
    BoolSetting ShowLicense;
    StringSetting LastUsedKestrunVersion;
    StringSetting CurrentProfile;
    IntSetting SystemLanguage;
    IntSetting MapLanguage;
    StringSetting Skin;
    BoolSetting KeepPowerOn;
    BoolSetting KeepBackLightOn;
    RetiredSetting DisablePhoneLock;
    BoolSetting QuitPromptDontAsk;
    BoolSetting ShowSafetyWarning;
    StringSetting Path;
    // Map screen and map view.
    BoolSetting KeepVisible;
    EnumSetting MapXc;
    EnumSetting MapYc;
    IntSetting MapZoom;
    EnumSetting Map3DVisibilityScale;
    IntSetting MapTilt;
    EnumSetting MapView;
    EnumSetting MapOrientation;
    EnumSetting NightMode;
    BoolSetting SmoothZoom;
    BoolSetting AutoZoom;
    EnumSetting AutoZoomMin;
    EnumSetting AutoZoomMax;
    EnumSetting AutoZoomAverage;
    EnumSetting FollowObjectTime;
    IntSetting LockOnRoad;
    BoolSetting ShowLanesGauge;
    BoolSetting ShowScrollBar;
    EnumSetting HideButtonsTime;
    EnumSetting HideMenuTime;
    BoolSetting EnableEvents;
    BoolSetting ShowTrack;
    BoolSetting ShowWaypoints;
    BoolSetting ShowMapGauges;
    BoolSetting DoAntialiasing;
    RetiredSetting AntialiasingLevel;
    BoolSetting Use3dModels;
    BoolSetting DoNewLabels;
    IntSetting FastDrawingPolicy;
    BoolSetting ClockFormat24H;
    BinarySetting KeyBinds;
    IntSetting FindByCoordsLat;
    IntSetting FindByCoordsLon;
    BoolSetting ShowWeatherOnMap;
    // Map buttons.
    BoolSetting MapButtonOpt_Compass;
    BoolListSetting MapButtonOpt_Sound;
    BoolListSetting MapButtonOpt_GPS;
    BoolListSetting MapButtonOpt_Battery;
    BoolListSetting MapButtonOpt_TrackRec;
    BoolListSetting MapButtonOpt_KestrunSMS;
    BoolListSetting MapButtonOpt_KestrunJams;
    BoolSetting MapButtonOpt_Switch3D;
    BoolSetting MapButtonOpt_Scale;
    BoolListSetting MapButtonOpt_Market;
    BoolSetting MapButtonOpt_Weather;
    BoolSetting MapButtonOpt_KestrunEvents;
    BoolListSetting MapButtonOpt_KestrunFriends;
    BoolSetting MapButtonOpt_Clock;
    BoolSetting MapButtonOpt_Route;
    // Points of interest on the map.
    BoolListSetting FilterPOI_Enabled;
    BoolListSetting FilterPOI_ShowLabels;
    IntListSetting FilterPOI_ZoomMin;
    IntListSetting FilterPOI_ZoomMax;
    IntListSetting FilterPOI_LabelsVisibleZoomMax;
    // Maps and atlases.
    StringSetting MapFileName;
    StringSetting DemoMapFileName;
    IntSetting Atlases_qm2;
    StringListSetting AtlasName;
    StringListSetting AtlasPath;
    IntListSetting AtlasMaps;
    StringSetting KestrunMapsFolder;
    // Search.
    IntSetting FindByAddressPage;
    BoolSetting FindByAddressShowKeyboard;
    IntSetting FindByAddressMapCRC;
    StringListSetting PAItemName;
    StringListSetting PAItemSearch;
    StringListSetting PAItemLastName;
    StringListSetting PAItemLastSearch;
    BinaryListSetting FindPAItemData;
    BinaryListSetting FindPAItemStreet;
    BinarySetting FindStreetObjectInfo;
    StringSetting FindStreetObjectSearch;
    EnumSetting FindStreetObjectType;
    IntSetting PAMask;
    IntSetting PAVisibleMask;
    IntSetting PASkipMask;
    IntSetting FindType;
    IntSetting FindCity;
    IntListSetting FindHistoryItems;
    IntSetting OptionPA_StreetAddressFormat;
    // Routing, guidance and traffic.
    IntSetting RoutingVehicle;
    IntSetting RoutingStyle;
    EnumSetting RoutingOptimization;
    IntSetting RoutingSpeedMajorHW;
    IntSetting RoutingSpeedPrincipalHW;
    IntSetting RoutingSpeedOtherHW;
    IntSetting RoutingSpeedCollector;
    IntSetting RoutingSpeedResidential;
    IntSetting RoutingAMN;
    IntSetting OffRouteSensitivity;
    BoolSetting RoutingAvoidUTurns;
    BoolSetting RoutingAvoidTollRoads;
    BoolSetting RoutingAvoidUnpavedRoads;
    BoolSetting RoutingAvoidFerryConnections;
    BoolSetting LoadActiveRoute;
    BoolSetting ShowJams;
    BoolSetting UseJams;
    BoolSetting EnableKestrunJams;
    IntSetting JamEditExpireMinutes;
    // Sound, voice and warnings.
    IntSetting LastSoundVolume;
    IntSetting SoundStream;
    BoolSetting SoundDontChange;
    BoolSetting SoundMute;
    StringSetting VoicePack;
    // Scheme, host and port of the content server that offers the voice packs.
    StringSetting ContentServerUrl;
    EnumSetting WarnsSoundBroadcast;
    IntSetting WarnsSoundType;
    BoolSetting WarnsSoundMute;
    BoolSetting WarnsVisualAlert;
    EnumSetting WarnsVisualBroadcast;
    IntSetting SpeedLimitsSoundType;
    BoolSetting SpeedLimitsSoundMute;
    EnumSetting SpeedLimitsSoundBroadcast;
    BoolSetting SpeedLimitsVisualAlert;
    EnumSetting SpeedLimitsVisualBroadcast;
    // GPS receiver, clock and demo mode.
    IntSetting GpsSource;
    StringSetting GpsDetectedSources;
    BoolSetting GpsEnableExtrapolation;
    IntSetting GpsDemoSpeed;
    IntSetting GpsDemoStart;
    BoolSetting GpsDemoLoop;
    StringSetting GpsDemoTrack;
    BoolSetting ScanCOMPorts;
    IntSetting COMPortsBitRate;
    IntSetting COMPortsMethod;
    RetiredSetting NavigationSystem;
    BoolSetting LogCOMPorts;
    BoolSetting AutoTurnOnBT;
    BoolSetting Enable_Protocol_nmea;
    BoolSetting Enable_Protocol_sirf100;
    BoolSetting Enable_Protocol_garmin;
    BoolListSetting Enable_COM;
    BoolSetting LegacyProtocolsConverted;
    BoolSetting FixupClock;
    IntSetting FixupClockThreshold;
    BoolSetting FixupTimezone;
    IntSetting GPSEpoch;
    // Units and formats.
    EnumSetting OptionElevationUnit;
    EnumSetting OptionDistanceUnit;
    EnumSetting OptionAzimuthFormat;
    EnumSetting OptionAreaUnit;
    EnumSetting OptionPositionFormat;
    // Tracks, waypoints and file dialogs.
    BoolSetting RecordTrack;
    IntSetting TrackNumber;
    EnumSetting TracksFormat;
    StringSetting TracksFolder;
    StringSetting SelectWayPointDialog;
    SettingsStringMap BrowserPaths;
    SettingsIntMap BrowserFilters;
    // Dashboard, gauges and trip computer.
    StringListSetting Gauges;
    StringListSetting RPGauges;
    BoolSetting BigGauges;
    BoolSetting BigRoutePoints;
    EnumSetting ScreenOrientation;
    EnumSetting SystemScreenOrientation;
    StringSetting Area;
    StringSetting MaxVAccent;
    StringSetting MaxVDecent;
    StringSetting MaxSpeed;
    StringSetting MaxElevation;
    StringSetting MinElevation;
    // Metres as text with one decimal (files of whole metres read the same).
    StringSetting Odometer;
    StringSetting TripOdometer;
    StringSetting TripOdometer2;
    StringSetting TripTimeMeasured;
    StringSetting TripTimeMeasured2;
    StringSetting TripTimeMoving;
    StringSetting TripTimeMoving2;
    StringSetting TripTimeStopped;
    StringSetting TripTimeStopped2;
    // On-screen keyboard.
    IntSetting KbrdCurrentLang;
    StringSetting KbrdLangs;
    StringSetting KbrdSheetSwitch;
    StringSetting KbrdSearchLangs;
    StringSetting KbrdSearchSheetSwitch;
    // Online services, messages and weather.
    IntSetting TCPSessionID;
    // The services server and the CA file its certificate is checked against (empty: the
    // program's default CA bundle); the random installation id of the opening message.
    StringSetting ServicesHost;
    IntSetting ServicesPort;
    StringSetting ServicesCaFile;
    BinarySetting ServicesClientId;
    IntSetting CanUseInternetForServices;
    IntSetting CanUseInternetForServicesInRoaming;
    U64Setting InetTrafficInbound;
    U64Setting InetTrafficOutbound;
    BoolSetting AutoWeatherUpdate;
    // The weather and the online object-information servers (scheme, host and port).
    StringSetting WeatherServerUrl;
    StringSetting PoiInfoServerUrl;
    // The weather provider's site (scheme and host) whose pages the weather page opens.
    StringSetting WeatherReferenceUrl;
    StringSetting KestrunMessageDestination;
    BoolSetting KestrunMessageEnabled;
    BoolSetting KestrunMessageShowBalloon;
    EnumSetting KestrunMessageTransport;
    BoolSetting ShowOnlinePOI;
    BoolSetting FirstPropertiesOpening;
    // Friends service.
    BoolSetting EnableKestrunFriends;
    BoolSetting FriendsServiceEnabled;
    StringSetting FriendsUserName;
    StringSetting FriendsToken;
    BoolSetting FriendsRT;
    IntSetting FriendsConfigVersion;
    IntSetting FriendsListCount;
    StringListSetting FriendsList;
    StringListSetting DevicesList;
    BoolSetting FriendsHideOffline;
    BoolSetting FriendsHideOwnDevices;
    EnumSetting FriendsNewFriendsPrivacy;
    BoolSetting FriendsShowRegisterButton;
    BoolSetting FriendsUseFakePosition;
    EnumSetting FriendsFakePositionX;
    EnumSetting FriendsFakePositionY;
    BoolSetting FriendsPublishLocation;
    BoolSetting FriendsShowPublicPeople;
    IntSetting PositionsExchangeFrequency;
    // Updates and downloads.
    BoolSetting DontAskForInstall;
    BoolSetting DontAskForUpdate;
    BoolSetting EnableKestrunUpdates;
    IntSetting LastUpdateTimestamp;
    StringSetting DownloadFolder;
    IntSetting ForbidGPRSInUpdater;
    IntSetting UpdateRoamingDownload;
    // The 128-byte big-endian modulus of the update server's public key.
    BinarySetting UpdateServerPublicKey;

private:
    Settings();
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    static int32_t defaultStreetAddressFormat();
    void convertFromVersion0();
};
