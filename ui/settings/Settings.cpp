/*
 * Builds the single settings object, ties each member to its key and default, and converts a
 * version 0 settings file to the current layout. Start-up must go through initialize first: it
 * builds the object, points the registry at the file, converts inside one batch if needed, and
 * then corrects the zoom limit. The conversion creates short-lived settings under the old keys,
 * copies their values into the list and map members and drops them again. All of this works on the
 * one store held by SettingsRegistry, so the order of location, version check, conversion,
 * discarding and saving matters.
 */
#include "ui/settings/Settings.h"

#include "ui/settings/SettingsRegistry.h"
#include "os/io/IOExceptions.h"
#include "os/text/Locale.h"
#include "os/net/RequestSigner.h"
#include "render/MapScale.h"

#include <memory>
#include <vector>

namespace {

// Null means not built yet or already destroyed. Only instance() fills it and only destroy()
// clears it.
Settings* settingsInstance = nullptr;

// Joins a list's key and a number into an old key. With the format "%ls%u", the name
// MapButtonOpt_GPS and n = 3 give "MapButtonOpt_GPS3".
os::String numbered(const os::Char* format, const os::String& name, uint32_t n)
{
    return os::String::format(format, name, n);
}

// Old keys "<name><n>" (bools) become the elements of the list of the same name.
void convertBoolList(BoolListSetting& list, uint32_t count)
{
    // The work is done in two passes: every old setting is created before the first one is
    // queried. For MapButtonOpt_GPS and a count of 4 these are MapButtonOpt_GPS0 to
    // MapButtonOpt_GPS3, and each number is also the index in the list.
    std::vector<std::unique_ptr<BoolSetting>> old;
    for (uint32_t n = 0; n < count; ++n)
        old.push_back(std::make_unique<BoolSetting>(numbered(u"%ls%u", list.key(), n), false));
    for (uint32_t n = 0; n < count; ++n) {
        // An element whose old key is absent is not set, so it keeps the list's own default. The
        // false passed to the constructor above therefore never reaches the list: MapButtonOpt_GPS
        // has the default true, and a missing MapButtonOpt_GPS2 leaves element 2 at true.
        if (old[n]->isStored())
            list.set(n, old[n]->get());
        // The value has been copied by now, so the old setting can go. It has to be marked before
        // the reset on the next line, which destroys it.
        old[n]->setTransient(true);
        old[n].reset();
    }
}

// Works like convertBoolList, but the format holds the whole old key apart from the number,
// because these keys do not start with the list's name: Gauge_0 belongs to the list Gauges.
void convertStringList(StringListSetting& list, const os::Char* format, uint32_t count)
{
    // Owns the old settings until the second loop releases them one by one. If something throws in
    // between, the vector destroys the rest.
    std::vector<std::unique_ptr<StringSetting>> old;
    for (uint32_t n = 0; n < count; ++n)
        old.push_back(std::make_unique<StringSetting>(os::String::format(format, n), os::String()));
    for (uint32_t n = 0; n < count; ++n) {
        // Only stored strings are copied, so a key that is absent does not put an empty string
        // into the list as if the user had chosen it.
        if (old[n]->isStored())
            list.set(n, old[n]->get());
        old[n]->setTransient(true);
        old[n].reset();
    }
}

// Same two passes for old settings whose default can be written as 0. Old is the type under which
// the old keys are read and must be given explicitly; List is deduced from the argument, and its
// set() has to accept what Old::get() returns.
template <typename Old, typename List>
void convertList(List& list, const os::Char* format, uint32_t count)
{
    std::vector<std::unique_ptr<Old>> old;
    // The 0 only satisfies the constructor. It becomes false for a BoolSetting and is never
    // copied, since the next loop reads stored keys only.
    for (uint32_t n = 0; n < count; ++n)
        old.push_back(std::make_unique<Old>(os::String::format(format, n), 0));
    for (uint32_t n = 0; n < count; ++n) {
        if (old[n]->isStored())
            list.set(n, old[n]->get());
        // As in the other converters, marking comes before destruction and both come after the
        // copy, whether or not the key was stored.
        old[n]->setTransient(true);
        old[n].reset();
    }
}

}

// Builds the object on the heap, so it lives until destroy() is called and not until some point
// during static destruction. The reference is valid for that time only.
Settings& Settings::instance()
{
    if (!settingsInstance)
        settingsInstance = new Settings();
    return *settingsInstance;
}

// May be called when nothing was built, as deleting a null pointer does nothing.
void Settings::destroy()
{
    delete settingsInstance;
    // Without this, a later instance() would return the deleted object. With it, such a call
    // builds a new one.
    settingsInstance = nullptr;
}

// Returns the key by value, so the caller's buffer does not depend on a later change of the
// setting.
os::ByteBuffer Settings::updateServerPublicKey()
{
    const os::ByteBuffer& stored = UpdateServerPublicKey.get();
    // A key of another length would make the signer read past it.
    if (stored.size() == os::RequestSigner::keySize)
        return stored;
    // Reached for an empty stored key as well as for one that is too short or too long. The
    // default is built in the constructor with exactly keySize bytes, so both ways out of this
    // method return a key of that length.
    return UpdateServerPublicKey.defaultValue();
}

// Supplies the default of OptionPA_StreetAddressFormat. It runs once, while the settings object is
// being constructed, so it is static and must not touch any member; a language change after that
// does not alter the default.
int32_t Settings::defaultStreetAddressFormat()
{
    // Language id 0x0419 gives format 1, every other id gives 0. A stored value takes the place of
    // this default.
    return os::Locale::instance()->languageId() == 0x0419 ? 1 : 0;
}

void Settings::initialize(VersionZeroStep extraConversion)
{
    // Comes before any use of the store: the constructor registers the keys, and they have to be
    // known when the file is read.
    Settings& settings = instance();
    SettingsRegistry* registry = SettingsRegistry::instance();
    // The location must be set before the store is used, because the version tested below is that
    // of the file found there.
    registry->setLocation(os::Path(folderName), fileVersion);
    os::SettingsFile& store = registry->store();
    if (store.version() == 0) {
        // Version 0 is what triggers the conversion, so raising it here keeps the next start from
        // converting the same file again once it has been saved.
        store.setVersion(fileVersion);
        // The conversion makes many set() calls. The batch holds back their writes until
        // saveSettings, which both the normal path and the catch block call.
        registry->beginBatch();
        try {
            // The built-in conversion runs first, so the extra step finds the converted lists
            // already filled.
            settings.convertFromVersion0();
            if (extraConversion)
                extraConversion();
            // Must stay last in the block. Both conversion steps still need the old keys, and
            // after this call those that no setting has claimed are gone.
            store.discardUnclaimed();
        } catch (...) {
            // Close the batch so later changes are written again.
            try {
                // A failure to write is swallowed here because the exception that stopped the
                // conversion matters more to the caller.
                saveSettings();
            } catch (const os::IOException&) {
            }
            // Rethrows the conversion's exception, not the IOException: the inner handler has
            // ended, so the outer one is current again.
            throw;
        }
        // Writes the converted values and ends the batch. An IOException from here is not caught
        // and reaches the caller.
        saveSettings();
    }
    // Keep the automatic zoom inside the range of the current scale ladder. Starting from
    // the last level gives the same result as stepping down from any higher value.
    uint32_t level = static_cast<uint32_t>(settings.AutoZoomMax.get());
    // Checked at every start and not just after a conversion, since a file of the current version
    // can hold a level outside the range too.
    if (isBeyondAutoZoomRange(level)) {
        // A negative stored value has turned into a huge unsigned one, for example -1 into
        // 4294967295. Cutting it to the last level first spares the loop below billions of steps.
        if (level > maxScaleLevel())
            level = maxScaleLevel();
        // Stops at the highest level in range at or below the start. This relies on such a level
        // existing, because level is unsigned and would wrap below 0.
        while (isBeyondAutoZoomRange(level))
            --level;
        // Reached only when the stored level was out of range, so a valid choice of the user is
        // not written again.
        settings.AutoZoomMax.set(static_cast<int32_t>(level));
    }
}

// Acts on the store whose location initialize has set, so it belongs after that call. It passes on
// the result of the backup and does not retry.
bool Settings::startCompleted()
{
    return SettingsRegistry::instance()->store().saveBackup();
}

// Runs inside the batch opened by initialize and before unclaimed keys are discarded. The counts
// below are the numbers of old keys looked for; an old key with a higher number is not taken over
// here.
void Settings::convertFromVersion0()
{
    convertBoolList(MapButtonOpt_GPS, 4);
    convertBoolList(MapButtonOpt_KestrunJams, 5);
    convertBoolList(MapButtonOpt_KestrunSMS, 2);
    convertBoolList(MapButtonOpt_Sound, 2);
    convertBoolList(MapButtonOpt_TrackRec, 2);
    // Reads Gauge_0 to Gauge_31 into elements 0 to 31 of Gauges, keeping gaps where a key is
    // absent.
    convertStringList(Gauges, u"Gauge_%u", 32);
    convertStringList(RPGauges, u"RPGauge_%u", 4);

    // Atlases 1 .. Atlases_qm2, always set (defaults for absent keys). A damaged count is
    // kept within what a list holds.
    int32_t atlasCount = Atlases_qm2.get();
    // With 0 the loops below do not run, and the conversion to unsigned never sees a negative
    // number.
    if (atlasCount < 0)
        atlasCount = 0;
    // Atlases are numbered from 1, so the highest index written equals the count and has to stay
    // below maxElements. A count of exactly maxElements is therefore already one too many and is
    // lowered by one.
    if (atlasCount >= static_cast<int32_t>(IntListSetting::maxElements))
        atlasCount = static_cast<int32_t>(IntListSetting::maxElements) - 1;
    {
        // Three parallel vectors: the same position in each belongs to the same atlas.
        std::vector<std::unique_ptr<StringSetting>> names;
        std::vector<std::unique_ptr<StringSetting>> paths;
        std::vector<std::unique_ptr<EnumSetting>> maps;
        // Creates the settings for all atlases before any value is read. Atlas 1 uses
        // Atlas_qm2.1.Name, Atlas_qm2.1.Path and Atlas_qm2.1.Maps.
        for (int32_t i = 1; i <= atlasCount; ++i) {
            uint32_t n = static_cast<uint32_t>(i);
            names.push_back(std::make_unique<StringSetting>(os::String::format(u"Atlas_qm2.%u.Name", n), os::String()));
            paths.push_back(std::make_unique<StringSetting>(os::String::format(u"Atlas_qm2.%u.Path", n), os::String()));
            maps.push_back(std::make_unique<EnumSetting>(os::String::format(u"Atlas_qm2.%u.Maps", n), 0));
        }
        for (uint32_t at = 0; at < names.size(); ++at) {
            // The vectors count from 0 and the atlas lists from 1. With two atlases, positions 0
            // and 1 go to elements 1 and 2, and element 0 is left alone.
            uint32_t index = at + 1;
            // There is no isStored() test here, unlike in the other conversions, so the three
            // lists get an element for every counted atlas and stay in step.
            AtlasName.set(index, names[at]->get());
            AtlasPath.set(index, paths[at]->get());
            AtlasMaps.set(index, maps[at]->get());
            names[at]->setTransient(true);
            paths[at]->setTransient(true);
            maps[at]->setTransient(true);
            names[at].reset();
            paths[at].reset();
            maps[at].reset();
        }
    }

    // Covers Enable_COM0 to Enable_COM19. The number in the key is used unchanged as the list
    // index.
    convertList<BoolSetting>(Enable_COM, u"Enable_COM%u", 20);
    // The old keys lack the final s of the list's key: FindHistoryItem0 becomes element 0 of
    // FindHistoryItems.
    convertList<EnumSetting>(FindHistoryItems, u"FindHistoryItem%u", 6);

    // Each name yields two old keys and then serves as the entry name in both maps, so the
    // spelling must match the old file as well as the names later looked up in BrowserPaths and
    // BrowserFilters.
    static const os::Char* const browserNames[] = {u"folderBrowser", u"DemoTrack",       u"MapFormat",
                                                   u"TrackFormat",   u"WptExportFormat", u"RteExportFormat"};
    std::vector<std::unique_ptr<StringSetting>> folders;
    std::vector<std::unique_ptr<EnumSetting>> filters;
    for (const os::Char* name : browserNames) {
        // The folder was kept under the name with "_Folder" added, the filter under the bare name:
        // DemoTrack_Folder goes to BrowserPaths and DemoTrack to BrowserFilters, both as entry
        // DemoTrack.
        folders.push_back(std::make_unique<StringSetting>(os::String::format(u"%ls_Folder", name), os::String()));
        filters.push_back(std::make_unique<EnumSetting>(os::String(name), 0));
    }
    // folders and filters were filled in the order of browserNames, so one index addresses all
    // three.
    for (uint32_t i = 0; i < folders.size(); ++i) {
        os::String name(browserNames[i]);
        // Folder and filter are tested separately, since a file may hold one without the other. An
        // absent key creates no map entry.
        if (folders[i]->isStored())
            BrowserPaths.set(name, folders[i]->get());
        if (filters[i]->isStored())
            BrowserFilters.set(name, filters[i]->get());
        folders[i]->setTransient(true);
        filters[i]->setTransient(true);
        folders[i].reset();
        filters[i].reset();
    }
}

// Private in the class, so outside code cannot delete the object and has to use destroy().
Settings::~Settings() = default;

// Gives every setting its key and default. The key text is what stands in the file, so changing it
// cuts the setting off from its stored value. Members are constructed in the order of their
// declaration in the class, whatever the order here, so keep the two lists alike. A list or map
// takes one default for its elements. The default of FilterPOI_ZoomMax is computed and lies one
// above the last scale level, and that of UpdateServerPublicKey must be keySize bytes long because
// updateServerPublicKey() falls back on it.
Settings::Settings()
    : SafeExit(u"SafeExit", true, true)
    , ShowLicense(u"ShowLicense", true)
    , LastUsedKestrunVersion(u"LastUsedKestrunVersion", os::String())
    , CurrentProfile(u"CurrentProfile", os::String())
    , SystemLanguage(u"SystemLanguage", 65535)
    , MapLanguage(u"MapLanguage", 65535)
    , Skin(u"Skin", os::String())
    , KeepPowerOn(u"KeepPowerOn", true)
    , KeepBackLightOn(u"KeepBackLightOn", true)
    , DisablePhoneLock(u"DisablePhoneLock", 0)
    , QuitPromptDontAsk(u"QuitPromptDontAsk", false)
    , ShowSafetyWarning(u"ShowSafetyWarning", true)
    , Path(u"Path", os::String())
    , KeepVisible(u"KeepVisible", true, true)
    , MapXc(u"MapXc", 0, true)
    , MapYc(u"MapYc", 0, true)
    , MapZoom(u"MapZoom", 10, true)
    , Map3DVisibilityScale(u"Map3DVisibilityScale", 6)
    , MapTilt(u"MapTilt", 0)
    , MapView(u"MapView", 1)
    , MapOrientation(u"MapOrientation", 1)
    , NightMode(u"NightMode", 3)
    , SmoothZoom(u"SmoothZoom", true)
    , AutoZoom(u"AutoZoom", true)
    , AutoZoomMin(u"AutoZoomMin", 4)
    , AutoZoomMax(u"AutoZoomMax", 12)
    , AutoZoomAverage(u"AutoZoomAverage", 50)
    , FollowObjectTime(u"FollowObjectTime", 5)
    , LockOnRoad(u"LockOnRoad", -1)
    , ShowLanesGauge(u"ShowLanesGauge", true)
    , ShowScrollBar(u"ShowScrollBar", false)
    , HideButtonsTime(u"HideButtonsTime", 0)
    , HideMenuTime(u"HideMenuTime", 10)
    , EnableEvents(u"EnableEvents", true)
    , ShowTrack(u"ShowTrack", true)
    , ShowWaypoints(u"ShowWaypoints", true)
    , ShowMapGauges(u"ShowMapGauges", false)
    , DoAntialiasing(u"DoAntialiasing", true)
    , AntialiasingLevel(u"AntialiasingLevel", 5)
    , Use3dModels(u"Use3dModels", true)
    , DoNewLabels(u"DoNewLabels", true)
    , FastDrawingPolicy(u"FastDrawingPolicy", 2)
    , ClockFormat24H(u"ClockFormat24H", true)
    , KeyBinds(u"KeyBinds", os::ByteBuffer())
    , FindByCoordsLat(u"FindByCoordsLat", 0, true)
    , FindByCoordsLon(u"FindByCoordsLon", 0, true)
    , ShowWeatherOnMap(u"ShowWeatherOnMap", true)
    , MapButtonOpt_Compass(u"MapButtonOpt_Compass", true)
    , MapButtonOpt_Sound(u"MapButtonOpt_Sound", true)
    , MapButtonOpt_GPS(u"MapButtonOpt_GPS", true)
    , MapButtonOpt_Battery(u"MapButtonOpt_Battery", true)
    , MapButtonOpt_TrackRec(u"MapButtonOpt_TrackRec", false)
    , MapButtonOpt_KestrunSMS(u"MapButtonOpt_KestrunSMS", true)
    , MapButtonOpt_KestrunJams(u"MapButtonOpt_KestrunJams", true)
    , MapButtonOpt_Switch3D(u"MapButtonOpt_Switch3D", true)
    , MapButtonOpt_Scale(u"MapButtonOpt_Scale", true)
    , MapButtonOpt_Market(u"MapButtonOpt_Market", true)
    , MapButtonOpt_Weather(u"MapButtonOpt_Weather", true)
    , MapButtonOpt_KestrunEvents(u"MapButtonOpt_KestrunEvents", true)
    , MapButtonOpt_KestrunFriends(u"MapButtonOpt_KestrunFriends", true)
    , MapButtonOpt_Clock(u"MapButtonOpt_Clock", true)
    , MapButtonOpt_Route(u"MapButtonOpt_Route", true)
    , FilterPOI_Enabled(u"FilterPOI_Enabled", true)
    , FilterPOI_ShowLabels(u"FilterPOI_ShowLabels", false)
    , FilterPOI_ZoomMin(u"FilterPOI_ZoomMin", 0)
    , FilterPOI_ZoomMax(u"FilterPOI_ZoomMax", static_cast<int32_t>(maxScaleLevel() + 1))
    , FilterPOI_LabelsVisibleZoomMax(u"FilterPOI_LabelsVisibleZoomMax", 0)
    , MapFileName(u"MapFileName", os::String())
    , DemoMapFileName(u"DemoMapFileName", os::String())
    , Atlases_qm2(u"Atlases_qm2", 0)
    , AtlasName(u"AtlasName", os::String())
    , AtlasPath(u"AtlasPath", os::String())
    , AtlasMaps(u"AtlasMaps", 0)
    , KestrunMapsFolder(u"KestrunMapsFolder", os::String())
    , FindByAddressPage(u"FindByAddressPage", 1)
    , FindByAddressShowKeyboard(u"FindByAddressShowKeyboard", true)
    , FindByAddressMapCRC(u"FindByAddressMapCRC", 0)
    , PAItemName(u"PAItemName", os::String())
    , PAItemSearch(u"PAItemSearch", os::String())
    , PAItemLastName(u"PAItemLastName", os::String())
    , PAItemLastSearch(u"PAItemLastSearch", os::String())
    , FindPAItemData(u"FindPAItemData", os::ByteBuffer())
    , FindPAItemStreet(u"FindPAItemStreet", os::ByteBuffer())
    , FindStreetObjectInfo(u"FindStreetObjectInfo", os::ByteBuffer())
    , FindStreetObjectSearch(u"FindStreetObjectSearch", os::String())
    , FindStreetObjectType(u"FindStreetObjectType", 0)
    , PAMask(u"PAMask", 0)
    , PAVisibleMask(u"PAVisibleMask", 0)
    , PASkipMask(u"PASkipMask", 0)
    , FindType(u"FindType", 0)
    , FindCity(u"FindCity", 0)
    , FindHistoryItems(u"FindHistoryItems", 0)
    , OptionPA_StreetAddressFormat(u"OptionPA_StreetAddressFormat", defaultStreetAddressFormat())
    , RoutingVehicle(u"RoutingVehicle", 2)
    , RoutingStyle(u"RoutingStyle", 0)
    , RoutingOptimization(u"RoutingOptimization", 0)
    , RoutingSpeedMajorHW(u"RoutingSpeedMajorHW", 108)
    , RoutingSpeedPrincipalHW(u"RoutingSpeedPrincipalHW", 93)
    , RoutingSpeedOtherHW(u"RoutingSpeedOtherHW", 72)
    , RoutingSpeedCollector(u"RoutingSpeedCollector", 56)
    , RoutingSpeedResidential(u"RoutingSpeedResidential", 40)
    , RoutingAMN(u"RoutingAMN", 2)
    , OffRouteSensitivity(u"OffRouteSensitivity", 100)
    , RoutingAvoidUTurns(u"RoutingAvoidUTurns", true)
    , RoutingAvoidTollRoads(u"RoutingAvoidTollRoads", false)
    , RoutingAvoidUnpavedRoads(u"RoutingAvoidUnpavedRoads", true)
    , RoutingAvoidFerryConnections(u"RoutingAvoidFerryConnections", true)
    , LoadActiveRoute(u"LoadActiveRoute", true)
    , ShowJams(u"ShowJams", false)
    , UseJams(u"UseJams", false)
    , EnableKestrunJams(u"EnableKestrunJams", false)
    , JamEditExpireMinutes(u"JamEditExpireMinutes", 30)
    , LastSoundVolume(u"LastSoundVolume", 65535)
    , SoundStream(u"SoundStream", -1)
    , SoundDontChange(u"SoundDontChange", true)
    , SoundMute(u"SoundMute", false)
    , VoicePack(u"VoicePack", os::String())
    , ContentServerUrl(u"ContentServerUrl", os::String(u"http://content.kestrun.invalid"))
    , WarnsSoundBroadcast(u"WarnsSoundBroadcast", 10)
    , WarnsSoundType(u"WarnsSoundType", 1)
    , WarnsSoundMute(u"WarnsSoundMute", false)
    , WarnsVisualAlert(u"WarnsVisualAlert", true)
    , WarnsVisualBroadcast(u"WarnsVisualBroadcast", -1)
    , SpeedLimitsSoundType(u"SpeedLimitsSoundType", 1)
    , SpeedLimitsSoundMute(u"SpeedLimitsSoundMute", false)
    , SpeedLimitsSoundBroadcast(u"SpeedLimitsSoundBroadcast", 20)
    , SpeedLimitsVisualAlert(u"SpeedLimitsVisualAlert", true)
    , SpeedLimitsVisualBroadcast(u"SpeedLimitsVisualBroadcast", 10)
    , GpsSource(u"GpsSource", -1)
    , GpsDetectedSources(u"GpsDetectedSources", os::String())
    , GpsEnableExtrapolation(u"GpsEnableExtrapolation", true)
    , GpsDemoSpeed(u"GpsDemoSpeed", 0)
    , GpsDemoStart(u"GpsDemoStart", 0)
    , GpsDemoLoop(u"GpsDemoLoop", true)
    , GpsDemoTrack(u"GpsDemoTrack", os::String())
    , ScanCOMPorts(u"ScanCOMPorts", true)
    , COMPortsBitRate(u"COMPortsBitRate", 0)
    , COMPortsMethod(u"COMPortsMethod", 1)
    , NavigationSystem(u"NavigationSystem", 1)
    , LogCOMPorts(u"LogCOMPorts", false)
    , AutoTurnOnBT(u"AutoTurnOnBT", false)
    , Enable_Protocol_nmea(u"Enable_Protocol_nmea", false)
    , Enable_Protocol_sirf100(u"Enable_Protocol_sirf100", false)
    , Enable_Protocol_garmin(u"Enable_Protocol_garmin", false)
    , Enable_COM(u"Enable_COM", false)
    , LegacyProtocolsConverted(u"LegacyProtocolsConverted", false)
    , FixupClock(u"FixupClock", false)
    , FixupClockThreshold(u"FixupClockThreshold", 1500)
    , FixupTimezone(u"FixupTimezone", false)
    , GPSEpoch(u"GPSEpoch", 1)
    , OptionElevationUnit(u"OptionElevationUnit", 1)
    , OptionDistanceUnit(u"OptionDistanceUnit", 0)
    , OptionAzimuthFormat(u"OptionAzimuthFormat", 0)
    , OptionAreaUnit(u"OptionAreaUnit", 0)
    , OptionPositionFormat(u"OptionPositionFormat", 2)
    , RecordTrack(u"RecordTrack", false)
    , TrackNumber(u"TrackNumber", 0)
    , TracksFormat(u"TracksFormat", 1)
    , TracksFolder(u"TracksFolder", os::String())
    , SelectWayPointDialog(u"SelectWayPointDialog", os::String())
    , BrowserPaths(u"BrowserPaths", os::String())
    , BrowserFilters(u"BrowserFilters", 0)
    , Gauges(u"Gauges", os::String())
    , RPGauges(u"RPGauges", os::String())
    , BigGauges(u"BigGauges", true)
    , BigRoutePoints(u"BigRoutePoints", true)
    , ScreenOrientation(u"ScreenOrientation", 5)
    , SystemScreenOrientation(u"SystemScreenOrientation", 5)
    , Area(u"Area", os::String(u"0 0 0 0 0 0"), true)
    , MaxVAccent(u"MaxVAccent", os::String(u"0"), true)
    , MaxVDecent(u"MaxVDecent", os::String(u"0"), true)
    , MaxSpeed(u"MaxSpeed", os::String(u"0"), true)
    , MaxElevation(u"MaxElevation", os::String(u"-1000"), true)
    , MinElevation(u"MinElevation", os::String(u"100000"), true)
    , Odometer(u"Odometer", os::String(u"0"), true)
    , TripOdometer(u"TripOdometer", os::String(u"0"), true)
    , TripOdometer2(u"TripOdometer2", os::String(u"0"), true)
    , TripTimeMeasured(u"TripTimeMeasured", os::String(u"0"), true)
    , TripTimeMeasured2(u"TripTimeMeasured2", os::String(u"0"), true)
    , TripTimeMoving(u"TripTimeMoving", os::String(u"0"), true)
    , TripTimeMoving2(u"TripTimeMoving2", os::String(u"0"), true)
    , TripTimeStopped(u"TripTimeStopped", os::String(u"0"), true)
    , TripTimeStopped2(u"TripTimeStopped2", os::String(u"0"), true)
    , KbrdCurrentLang(u"KbrdCurrentLang", 0)
    , KbrdLangs(u"KbrdLangs", os::String(u"0409 0419"))
    , KbrdSheetSwitch(u"KbrdSheetSwitch", os::String(u"Qwerty v3"))
    , KbrdSearchLangs(u"KbrdSearchLangs", os::String(u"0409 0419"))
    , KbrdSearchSheetSwitch(u"KbrdSearchSheetSwitch", os::String(u"Qwerty v3"))
    , TCPSessionID(u"TCPSessionID", 0)
    , ServicesHost(u"ServicesHost", os::String(u"services.kestrun.invalid"))
    , ServicesPort(u"ServicesPort", 7390)
    , ServicesCaFile(u"ServicesCaFile", os::String())
    , ServicesClientId(u"ServicesClientId", os::ByteBuffer())
    , CanUseInternetForServices(u"CanUseInternetForServices", 1)
    , CanUseInternetForServicesInRoaming(u"CanUseInternetForServicesInRoaming", 1)
    , InetTrafficInbound(u"InetTrafficInbound", uint64_t(0))
    , InetTrafficOutbound(u"InetTrafficOutbound", uint64_t(0))
    , AutoWeatherUpdate(u"AutoWeatherUpdate", true)
    , WeatherServerUrl(u"WeatherServerUrl", os::String(u"http://weather.kestrun.invalid"))
    , PoiInfoServerUrl(u"PoiInfoServerUrl", os::String(u"http://mobile.kestrun.invalid"))
    , WeatherReferenceUrl(u"WeatherReferenceUrl", os::String(u"https://weather.kestrun.invalid"))
    , KestrunMessageDestination(u"KestrunMessageDestination", os::String())
    , KestrunMessageEnabled(u"KestrunMessageEnabled", true)
    , KestrunMessageShowBalloon(u"KestrunMessageShowBalloon", true)
    , KestrunMessageTransport(u"KestrunMessageTransport", 0)
    , ShowOnlinePOI(u"ShowOnlinePOI", false)
    , FirstPropertiesOpening(u"FirstPropertiesOpening", true)
    , EnableKestrunFriends(u"EnableKestrunFriends", false)
    , FriendsServiceEnabled(u"FriendsServiceEnabled", false)
    , FriendsUserName(u"FriendsUserName", os::String())
    , FriendsToken(u"FriendsToken", os::String())
    , FriendsRT(u"FriendsRT", false)
    , FriendsConfigVersion(u"FriendsConfigVersion", 0)
    , FriendsListCount(u"FriendsListCount", 0)
    , FriendsList(u"FriendsList", os::String())
    , DevicesList(u"DevicesList", os::String())
    , FriendsHideOffline(u"FriendsHideOffline", false)
    , FriendsHideOwnDevices(u"FriendsHideOwnDevices", false)
    , FriendsNewFriendsPrivacy(u"FriendsNewFriendsPrivacy", 1)
    , FriendsShowRegisterButton(u"FriendsShowRegisterButton", true)
    , FriendsUseFakePosition(u"FriendsUseFakePosition", false)
    , FriendsFakePositionX(u"FriendsFakePositionX", 0)
    , FriendsFakePositionY(u"FriendsFakePositionY", 0)
    , FriendsPublishLocation(u"FriendsPublishLocation", false)
    , FriendsShowPublicPeople(u"FriendsShowPublicPeople", false)
    , PositionsExchangeFrequency(u"PositionsExchangeFrequency", 10)
    , DontAskForInstall(u"DontAskForInstall", false)
    , DontAskForUpdate(u"DontAskForUpdate", false)
    , EnableKestrunUpdates(u"EnableKestrunUpdates", true)
    , LastUpdateTimestamp(u"LastUpdateTimestamp", 0)
    , DownloadFolder(u"DownloadFolder", os::String())
    , ForbidGPRSInUpdater(u"ForbidGPRSInUpdater", 1)
    , UpdateRoamingDownload(u"UpdateRoamingDownload", 1)
    , UpdateServerPublicKey(u"UpdateServerPublicKey",
          os::ByteBuffer(os::RequestSigner::keySize, os::RequestSigner::defaultUpdateServerPublicKey))
{
}
