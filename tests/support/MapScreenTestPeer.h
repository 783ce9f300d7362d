/*
 * Passes a test's calls straight on to a MapScreen, with no state or checks of its own. The
 * methods are static and are given the screen to act on, except for two that work from their
 * arguments alone. Those that take the screen as const read from it; the others run one of its
 * steps or give access that can change it. A test runs a step and then reads the outcome through
 * the getters, which return what the screen hands back, null pointers included.
 */
#pragma once

#include "screens/map/MapScreen.h"

// What the tests see of the map screen beyond what the program uses: its controls and
// panels, the state of its frames, timers and tick, and the steps the tests drive
// one at a time (the buttons' hiding, the balloons, the quick menus' items).
class MapScreenTestPeer {
public:
    static bool isUpToDate(const MapScreen& screen) { return screen.isUpToDate(); }
    static void fitViewToMap(MapScreen& screen) { screen.fitViewToMap(); }
    // Takes the screen as non-const, unlike the getters of controls below, so a test that only
    // wants to look should not use it as a plain read.
    static ui::Control* ensureFocus(MapScreen& screen) { return screen.ensureFocus(); }
    static void hideButtons(MapScreen& screen) { screen.hideButtons(); }
    static void showButtons(MapScreen& screen) { screen.showButtons(); }
    static void setRotateRollerShown(MapScreen& screen, bool shown) { screen.setRotateRollerShown(shown); }
    // The peer undoes nothing by itself: a test that adds a user has to remove it again before it
    // counts on tickUsers for its next case.
    static void addTickUser(MapScreen& screen) { screen.addTickUser(); }
    static void removeTickUser(MapScreen& screen) { screen.removeTickUser(); }
    static int32_t tickUsers(const MapScreen& screen) { return screen.tickUsers(); }
    static int32_t tickTimer(const MapScreen& screen) { return screen.tickTimer(); }
    static bool onLongPress(MapScreen& screen, int32_t x, int32_t y) { return screen.onLongPress(x, y); }
    // The pointer comes back unchecked, while onBalloonPart takes its balloon by reference, so a
    // test must rule out null before it passes the result on.
    static MapBalloon* showRoadEventBalloon(MapScreen& screen) { return screen.showRoadEventBalloon(); }
    static MapBalloon* showFriendBalloon(MapScreen& screen, int64_t friendId)
    {
        return screen.showFriendBalloon(friendId);
    }
    // The part number is 16 bits wide, so a larger value is cut down on the way in: 65537 arrives
    // as 1.
    static void onBalloonPart(MapScreen& screen, MapBalloon& balloon, uint16_t part)
    {
        screen.onBalloonPart(balloon, part);
    }
    // Needs no screen, so the text can be tested from a hand-made item alone.
    static os::String friendshipNoticeText(const friends::FriendsItem& item)
    {
        return MapScreen::friendshipNoticeText(item);
    }
    static friends::FriendsMapLayer* friendsLayer(const MapScreen& screen) { return screen.friendsLayer(); }
    static void drawWeatherBadges(MapScreen& screen, os::Canvas& canvas) { screen.drawWeatherBadges(canvas); }
    // A reference, not a copy: a test that compares the badges before and after another
    // drawWeatherBadges has to copy the vector first.
    static const std::vector<gfx::Rect>& weatherBadges(const MapScreen& screen) { return screen.weatherBadges(); }
    // The reference is not const, so a test can change the screen's back-off through it as well as
    // read it.
    static WeatherRequestBackoff& weatherBackoff(MapScreen& screen) { return screen.weatherBackoff(); }
    static void showClockMenu(MapScreen& screen) { screen.showClockMenu(); }
    // The menu belongs to the caller here and in the two fill methods below, so a test can look
    // through its items after the call without having the screen show it.
    static void fillJamsMenu(MapScreen& screen, ui::PopupMenu& menu) { screen.fillJamsMenu(menu); }
    static void fillFriendsMenu(MapScreen& screen, ui::PopupMenu& menu) { screen.fillFriendsMenu(menu); }
    // The state is an argument, so a test can go through the menu's variants without bringing
    // about a real update.
    static void fillUpdateMenu(MapScreen& screen, ui::PopupMenu& menu, int32_t state)
    {
        screen.fillUpdateMenu(menu, state);
    }
    // The result depends on no screen object, so a table of applied mode, previous mode and day
    // variant can be run through it directly.
    static int32_t nextNightMode(int32_t applied, int32_t previous, bool dayVariantShown)
    {
        return MapScreen::nextNightMode(applied, previous, dayVariantShown);
    }
    static os::Canvas* mapCanvas(const MapScreen& screen) { return screen.mapCanvas(); }
    static bool frameComplete(const MapScreen& screen) { return screen.frameComplete(); }
    static bool lastFrameReused(const MapScreen& screen) { return screen.lastFrameReused(); }
    // Both strips come back as references; keep copies by value to compare one frame's strips with
    // those of the next.
    static const gfx::Rect& stripA(const MapScreen& screen) { return screen.stripA(); }
    static const gfx::Rect& stripB(const MapScreen& screen) { return screen.stripB(); }
    static uint32_t firstFrameNotices(const MapScreen& screen) { return screen.firstFrameNotices(); }
    static const os::String& errorText(const MapScreen& screen) { return screen.errorText(); }
    static MapButton* zoomInButton(const MapScreen& screen) { return screen.zoomInButton(); }
    static MapButton* zoomOutButton(const MapScreen& screen) { return screen.zoomOutButton(); }
    static MapButton* viewButton(const MapScreen& screen) { return screen.viewButton(); }
    static MapButton* menuButtonControl(const MapScreen& screen) { return screen.menuButtonControl(); }
    static MapButton* cursorButton(const MapScreen& screen) { return screen.cursorButton(); }
    static AlternateFaceMapButton* waypointButton(const MapScreen& screen) { return screen.waypointButton(); }
    static RotateRoller* rotateRoller(const MapScreen& screen) { return screen.rotateRoller(); }
    static MapProgressBar* progressBar(const MapScreen& screen) { return screen.progressBar(); }
    static StatusBar* statusBar(const MapScreen& screen) { return screen.statusBar(); }
    static SpeedGauge* speedGauge(const MapScreen& screen) { return screen.speedGauge(); }
    static MapControl* manoeuvrePanel(const MapScreen& screen) { return screen.manoeuvrePanel(); }
    static InfoBar* topInfoBar(const MapScreen& screen) { return screen.topInfoBar(); }
    static InfoBar* bottomInfoBar(const MapScreen& screen) { return screen.bottomInfoBar(); }
    static LanesPanel* lanesPanel(const MapScreen& screen) { return screen.lanesPanel(); }
    static RoutePanel* routePanel(const MapScreen& screen) { return screen.routePanel(); }
    static MapControl* timeLeftGauge(const MapScreen& screen) { return screen.timeLeftGauge(); }
    static MapControl* distanceGauge(const MapScreen& screen) { return screen.distanceGauge(); }
    static MapControl* arrivalGauge(const MapScreen& screen) { return screen.arrivalGauge(); }
    static MapControl* warningSign(const MapScreen& screen) { return screen.warningSign(); }
    static MapControl* statusClock(const MapScreen& screen) { return screen.statusClock(); }
    static ui::Control* spacerA(const MapScreen& screen) { return screen.spacerA(); }
    static ui::Control* spacerB(const MapScreen& screen) { return screen.spacerB(); }
    static ui::Control* spacerC(const MapScreen& screen) { return screen.spacerC(); }
    static ui::Control* scaleRuler(const MapScreen& screen) { return screen.scaleRuler(); }
    // Returned by value, so later changes to the screen's list do not show in it, but the pointers
    // inside are still the screen's controls and must not be used after those are gone.
    static os::Vector<MapControl*> mapControls(const MapScreen& screen) { return screen.mapControls(); }
    static bool buttonsHidden(const MapScreen& screen) { return screen.buttonsHidden(); }
    static bool isNotOnTop(const MapScreen& screen) { return screen.isNotOnTop(); }
    static int32_t hideButtonsTimer(const MapScreen& screen) { return screen.hideButtonsTimer(); }
    static int32_t contextActionsTimer(const MapScreen& screen) { return screen.contextActionsTimer(); }
    static ui::Control* rootPanel(const MapScreen& screen) { return screen.rootPanel(); }
    static ui::Control* balloonLayer(const MapScreen& screen) { return screen.balloonLayer(); }
    // Unlike mapControls this is a reference, so it must not be kept longer than the screen.
    static const os::Vector<ui::Control*>& longLivedControls(const MapScreen& screen)
    {
        return screen.longLivedControls();
    }
};
