#pragma once

#include "gfx/Canvas.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "gps/PositionFilter.h"
#include "map/PointPools.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/sys/AppMessage.h"
#include "os/sys/TimerListener.h"
#include "render/FrameRenderer.h"
#include "render/MapScreen.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapView.h"
#include "screens/PageContext.h"
#include "screens/friends/FriendMarker.h"
#include "screens/friends/FriendsMapLayer.h"
#include "screens/map/BalloonManager.h"
#include "screens/map/KeyBindings.h"
#include "screens/map/MapButtonHost.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/MapCommandTable.h"
#include "screens/map/MainPageState.h"
#include "screens/map/MapMarker.h"
#include "screens/map/MapMotion.h"
#include "screens/map/MapPage.h"
#include "screens/map/NoticeBalloons.h"
#include "screens/map/PinchGesture.h"
#include "screens/map/StatusBar.h"
#include "screens/map/WeatherBadges.h"
#include "screens/roadevents/RoadEventMarkers.h"

#include <cstdint>
#include <optional>

class Map;
class MapButton;
class MapControl;
class MapScreenHost;
class AlternateFaceMapButton;
class MapProgressBar;
class RotateRoller;
class InfoBar;
class LanesPanel;
class MapOverlaySource;
class RoutePanel;
class SpeedGauge;
class StatusClock;

namespace friends {
struct FriendsItem;
}

namespace ui {
class GridLayout;
class PopupMenu;
}

// The record of the main pages lives before the pages themselves, so that the map
// screen can hand its own record to its MainPage base.
struct MapScreenPageState {
    MainPageState pageState;
};

// The map screen: the interactive map under its buttons, gauges and panels, the window the
// application shows first and keeps for its whole life. It draws the global map (the atlas
// the application opened) into an off-screen canvas through its painter, redraws only the
// uncovered strips while the map is dragged a little, and keeps its controls. Its MapMotion
// keeps the view, follows the finger (pan, a swipe along the bottom band turns the map, two
// fingers pinch and turn) and the position, and zooms by one level for the buttons. One map
// screen exists at a time; the statics reach it.
//
// Frames: a paint renders a new frame only when the view, the size, the style or the map
// changed (renderMapIfNeeded); an unchanged view copies the last frame. A pan of a top-down
// view by less than half the viewport (a quarter of the rotated extent in a turned view)
// moves the previous picture and draws the two strips it uncovers. A stage that throws
// shows the error text over the map and the later stages still run.
class MapScreen : private MapScreenPageState, public MapPage, public render::MapScreen, public MapButtonHost {
public:
    static constexpr uint32_t tickInterval = 1000;
    // The host message that refits the view when the maps changed.
    static constexpr int32_t routeRefreshMessage = os::AppMessage::routingSettingsMessage;
    // The message that closes the top screen: on the map screen it ends the application.
    static constexpr int32_t quitMessage = -4;
    // Posted when the map screen comes back on top and no map is open.
    static constexpr int32_t noMapMessage = os::AppMessage::atlasListMessage;
    // The smoothing level the drawing uses (a setting that always holds 5).
    static constexpr int32_t antialiasingLevel = 5;
    // Larger map canvases are refused: 16 times a 1280 x 1024 screen.
    static constexpr int64_t maxCanvasPixels = int64_t(1280) * 1024 * 16;

    // The settings come from the context, and so do the pictures and the modal run of the
    // pages the screen opens over itself.
    MapScreen(const screens::PageContext& context, MapScreenHost* host);
    ~MapScreen() override;

    // The map screen while it exists, else null.
    static MapScreen* current();
    // The point a page about "here" starts from: the map cursor while it is shown, else
    // position when there is one, else the point at the middle of the map (the screen's
    // view, or the program's view without a screen).
    static gfx::Point referencePoint(const std::optional<gfx::Point>& position = std::nullopt);
    static void requestRedraw(bool immediate);
    static void refreshIfExists();
    static void bringToFront();
    // A manual move of the map, as by a drag.
    static void onMapMovedIfExists();
    // The friends' devices, users or positions changed: the friends layer regroups at the
    // next paint.
    static void friendsChangedIfExists();

    // Window and Screen.
    bool closesOnUnwind() override { return false; }
    void onCreate() override;
    void onClose() override;
    void onShown() override;
    void onActivate() override;
    void onDeactivate() override;
    bool onMessage(int32_t id, uintptr_t payload) override;
    void layout(int32_t width, int32_t height) override;
    bool onMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    bool onMultiTouchMove(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    bool onMultiTouchEnd(int32_t x, int32_t y) override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    // Back and Cancel are not the map's: the application then asks whether to quit.
    bool onCommand(uint16_t command) override;
    uint32_t longPressDelay() override { return 300; }
    void onTimer(int32_t timerId) override;

    // MainPage.
    void drawPage(os::Canvas& canvas) override
    {
        drawMap(canvas);
        drawFriends(canvas);
    }
    bool onPointerDownFirst(int32_t x, int32_t y) override;
    bool onPointerUpFirst(int32_t x, int32_t y) override;
    bool onPointerDownLast(int32_t x, int32_t y) override;
    bool onPointerMoveLast(int32_t x, int32_t y, uint32_t flags) override;
    bool onPointerUpLast(int32_t x, int32_t y) override;
    bool doPageAction(int32_t action) override;
    void onKeyHookDown(uint16_t key, bool pressed, uint32_t flags) override;
    void onKeyHookUp(uint16_t key, bool pressed, uint32_t flags) override;

    // render::MapScreen.
    gfx::Rect mapArea() const override;
    const MapView& view() const override { return *m_motion.m_liveView; }
    void setView(const MapView& view) override;
    void viewChanged() override;
    void requestRedraw() override;

    // Drawing.
    void drawMap(os::Canvas& canvas);
    void invalidateMap();

    // The open map set changed.
    void onMapsChanged();
    void refresh();
    // The map's progress (slots 31-34): on the map's own bar while the map screen is the
    // top window, else in the screen's progress overlay; each call after showProgress
    // goes where it went.
    void showProgress(const os::String& caption, const os::String& title, uint8_t* cancelled) override;
    void setProgressValue(int32_t value, uint8_t* aborted) override;
    void setProgressText(const os::String& text) override;
    void hideProgress() override;
    // The application messages that reach the map screen: 2 refreshes, 20 starts the route
    // demo, 21 stops it, 22 restarts it; 49 redraws. Answers whether it took the message.
    bool onMapMessage(int32_t message, int32_t value);
    bool startRouteDemo();
    bool stopRouteDemo();
    // What the overlays read: the host's, or the source that shows nothing.
    MapOverlaySource& overlaySource() const;
    // The map follows again (the end of browsing).
    void resumeFollowing() override;
    bool isRouteDemoRunning() const { return m_routeDemoRunning; }
    // Set by the application's route demo when it starts and ends.
    void setRouteDemoRunning(bool on) { m_routeDemoRunning = on; }

    // The view, the gestures and the following of the position.
    MapMotion& motion() { return m_motion; }
    const MapMotion& motion() const { return m_motion; }

    // The zoom buttons: one level in or out.
    void zoomIn() override;
    void zoomOut() override;
    // The close key: the marker or hint goes; else the map follows again.
    bool onCloseKey() override;
    void toggleMapView() override;

    // The arrow keys: the keyboard GPS simulation first, else zoom and page steps.
    bool onZoomIn() override;
    bool onZoomOut() override;
    bool onPreviousPage() override;
    bool onNextPage() override;

    // Taps on the map, the marker and the balloons (see MapScreenMarker.cpp). A tap on a
    // drawn symbol opens its place balloon; elsewhere the marker takes the point and looks
    // for the objects there.
    bool onMapTap(int32_t x, int32_t y);
    void setCursorAt(const gfx::Point& point, float tolerance, const PlaceRecord* record);
    MapBalloon* showPlaceBalloon(const PlaceRecord& place, bool fixedAnchor);
    void closeMapBalloon();
    // Hints and message balloons show only while the map screen is the top window.
    void showHint(int32_t anchorX, int32_t anchorY, const os::String& text) override;
    void showMessageBalloon(int32_t anchorX, int32_t anchorY, ui::Control* content, ui::Control* focus) override;
    MapMarker& marker() { return m_marker; }
    // What holds the waypoint (the cursor) lets it go before it is destroyed.
    void forgetWaypoint(const Waypoint* waypoint);
    BalloonManager& balloonManager() { return m_balloons; }
    MapMarker::Context markerContext() const;

    // Commands of the menus, the quick menus, the pages, the bound keys and the automation
    // scripts (see MapScreenCommands.cpp): refused when the command table's rule says no,
    // else the map page's part, then the map screen's own; then a refresh.
    void onMenuCommand(uint16_t command, uint8_t& close) override;
    // The quick menus of the map buttons, their items built for the current state.
    void showViewMenu() override;
    void showSoundMenu() override;
    void showJamsMenu() override;
    void showFriendsMenu() override;
    void showGpsMenu() override;
    void showUpdateMenu(int32_t state) override;
    // The context commands on the marker's point (10, 14-22); false when refused.
    bool executeContextCommand(int32_t command);
    // MapButtonHost: what the round buttons read and ask for.
    MapButtonServices& buttonServices() override;
    const MapView& buttonView() const override { return *m_motion.m_liveView; }
    void requestButtonRedraw() override { requestRedraw(false); }
    // The services the buttons read; none until the application sets them.
    void setButtonServices(MapButtonServices* services) { m_buttonServices = services; }
    // The services the commands reach; none until the application sets them.
    void setCommandServices(MapCommandServices* services) { pageState.services = services; }
    KeyBindings& keyBindings() { return m_keyBindings; }
    // Set when the GPS was switched on for a route; Stop Route Guidance switches it back.
    uint8_t autoGps = 0;
    // Set when the user switched GPS off to choose a start point.
    uint8_t gpsOffForStart = 0;

    // The painter the application sets up, and how many frames it has drawn.
    render::MapPainter& painter() { return m_painter; }
    uint32_t framesRendered() const { return m_framesRendered; }

private:
    friend class MapMotion;
    friend class MapScreenTestPeer;
    class ErrorGuard;
    class FrameStages;

    // What the tests look at and drive (through MapScreenTestPeer).

    // Nothing asks for a new frame: the map is not dirty, the last frame ran to its end, no
    // pan waits and the frame is current. A paint then only copies the last frame.
    bool isUpToDate() const;
    // Moves the live view onto the open maps when the map set can say where they are.
    void fitViewToMap();
    // Keeps the focus where it is; with no control focused it goes to the default control
    // (the menu button, which like every map control declines it). Answers the focused
    // control, or null.
    ui::Control* ensureFocus();
    void hideButtons();
    void showButtons();
    void setRotateRollerShown(bool shown);
    // Users of the one-second tick: the timer runs while there is at least one; each tick
    // refreshes the screen when a shown map control reports a change of its state.
    void addTickUser();
    void removeTickUser();
    int32_t tickUsers() const { return m_tickUsers; }
    int32_t tickTimer() const { return m_tickTimer; }
    bool onLongPress(int32_t x, int32_t y);
    MapBalloon* showRoadEventBalloon();
    MapBalloon* showFriendBalloon(int64_t friendId);
    // A part of the open balloon was clicked (notification 25 with its number).
    void onBalloonPart(MapBalloon& balloon, uint16_t part);
    // The line of one notice, the friend's name as an argument; empty for an item that is
    // no notice.
    static os::String friendshipNoticeText(const friends::FriendsItem& item);
    friends::FriendsMapLayer* friendsLayer() const { return m_friendsLayer.get(); }
    // The weather badges of a complete frame (see MapScreenWeather.cpp) and where the last
    // frame put them.
    void drawWeatherBadges(os::Canvas& canvas);
    const std::vector<gfx::Rect>& weatherBadges() const { return m_weatherBadges; }
    WeatherRequestBackoff& weatherBackoff() { return m_weatherBackoff; }
    void showClockMenu();
    void fillJamsMenu(ui::PopupMenu& menu);
    void fillFriendsMenu(ui::PopupMenu& menu);
    void fillUpdateMenu(ui::PopupMenu& menu, int32_t state);
    // The skin mode the view menu offers next from the applied mode and the one before it,
    // 0 for none.
    static int32_t nextNightMode(int32_t applied, int32_t previous, bool dayVariantShown);
    os::Canvas* mapCanvas() const { return m_mapCanvas.get(); }
    bool frameComplete() const { return m_frameComplete; }
    bool lastFrameReused() const { return m_lastFrameReused; }
    // The rows of the last frame that were drawn: all of them, or the two strips.
    const gfx::Rect& stripA() const { return m_stripA; }
    const gfx::Rect& stripB() const { return m_stripB; }
    uint32_t firstFrameNotices() const { return m_firstFrameNotices; }
    // The last error text drawn over the map (empty when the last frame had none).
    const os::String& errorText() const { return m_errorText; }
    MapButton* zoomInButton() const { return m_zoomIn; }
    MapButton* zoomOutButton() const { return m_zoomOut; }
    MapButton* viewButton() const { return m_view3d; }
    MapButton* menuButtonControl() const { return m_menu; }
    MapButton* cursorButton() const { return m_cursorButton; }
    AlternateFaceMapButton* waypointButton() const { return m_waypointButton; }
    RotateRoller* rotateRoller() const { return m_rotateRoller; }
    MapProgressBar* progressBar() const { return m_progressBar; }
    StatusBar* statusBar() const { return m_statusBar; }
    SpeedGauge* speedGauge() const { return m_speed; }
    MapControl* manoeuvrePanel() const { return m_manoeuvre; }
    InfoBar* topInfoBar() const { return m_topInfo; }
    InfoBar* bottomInfoBar() const { return m_bottomInfo; }
    LanesPanel* lanesPanel() const { return m_lanes; }
    RoutePanel* routePanel() const { return m_routeStrip; }
    MapControl* timeLeftGauge() const { return m_timeLeft; }
    MapControl* distanceGauge() const { return m_distance; }
    MapControl* arrivalGauge() const { return m_arrival; }
    MapControl* warningSign() const { return m_warning; }
    MapControl* statusClock() const { return m_clock; }
    ui::Control* spacerA() const { return m_spacerA; }
    ui::Control* spacerB() const { return m_spacerB; }
    ui::Control* spacerC() const { return m_spacerC; }
    ui::Control* scaleRuler() const { return m_scaleBar; }
    // The twenty buttons and panels in their field order (null where a kind is missing).
    os::Vector<MapControl*> mapControls() const;
    bool buttonsHidden() const { return m_buttonsHidden; }
    bool isNotOnTop() const { return m_notOnTop; }
    int32_t hideButtonsTimer() const { return m_hideButtonsTimer; }
    int32_t contextActionsTimer() const { return m_contextActionsTimer; }
    ui::Control* rootPanel() const { return m_rootPanel; }
    ui::Control* balloonLayer() const { return m_balloonLayer; }
    // Every long-lived control, in creation order.
    const os::Vector<ui::Control*>& longLivedControls() const { return m_longLived; }

    // The screen's own steps.

    // The host's notices, or none.
    NoticeServices& noticeServices();
    void createMapCanvas(const render::ScreenRecord& size);
    void deleteMapCanvas();
    bool renderMapIfNeeded(os::Canvas* canvas);
    void renderFrame(os::Canvas* canvas);
    bool isFrameCurrent() const;
    // The buttons auto-hide (HideButtonsTime) and the context actions (HideMenuTime).
    void restartHideTimers();
    // Takes the session's lanes into the lanes panel (at every position and refresh);
    // answers whether the panel needs a new layout.
    bool updateLanes();
    void refreshIfButtonChanged();
    void bringToFrontNow();
    // A tap on a group marker opens the list of the people behind it; a tap on a marker
    // of one device opens its balloon. False when the tap missed the markers, or the one
    // device is not a friend's.
    bool tapFriendMarker(int32_t x, int32_t y);
    // Confirms (reject false) or rejects the road event of the open road-event balloon;
    // the cursor actions close either way.
    void answerRoadEvent(bool reject);
    // Message 45 and activation: the next friendship notice in a balloon at the friends
    // button, while the map is on top and the button shows.
    void showFriendshipNotices();
    // The friends' markers over the map picture (see MapScreenFriends.cpp), while the
    // friends service is turned on; the layer answers taps on them.
    void drawFriends(os::Canvas& canvas);
    // The road-event markers of the map: drawn by the full frames (with the marker's event
    // first), the marker's event alone in quick ones; the points drawn last answer taps.
    void drawRoadEventMarkers(bool quick);
    // The drawn marker under a tap, with its event; false for none.
    bool roadEventMarkerAt(const gfx::Point& tap, gfx::Point& at, cache::RoadEventInfo& event);
    // What the command table's rules read now.
    commandtable::Context commandContext();
    void fillViewMenu(ui::PopupMenu& menu);
    void fillSoundMenu(ui::PopupMenu& menu);
    void fillClockMenu(ui::PopupMenu& menu);
    void fillGpsMenu(ui::PopupMenu& menu);
    void closeCursorActions();
    static int32_t contextCommandId(int32_t command) { return command == 10 ? 14 : command; }
    static bool isContextCommandAllowed(int32_t command, bool markerHidden)
    {
        return !markerHidden || command == 21 || command == 22;
    }
    // Message 55 and activation: the next message notice at the messages button, when the
    // talks can receive, the KestrunMessageShowBalloon setting is on and the button shows.
    void showMessageNotices();
    // "Internal error while rendering map ...", translated, with the map's name.
    static os::String renderErrorMessage(Map* map);

    ScreenSize screenSize() const { return {m_screen.width, m_screen.height}; }
    MapViewListener& positionStore() const;
    Map* globalMap() const;
    // What the map drawing reads of the application: the opened atlas, the distance unit.
    render::OverlaySources& overlays() const { return m_context.overlays; }
    void restoreStoredView();
    void createControls();
    void buildCommon(ui::Control* panel, ui::GridLayout*& rotationRow, ui::GridLayout*& contextActions);
    void buildPortrait(ui::Control* panel, ui::GridLayout* rotationRow, ui::GridLayout* contextActions);
    void buildLandscape(ui::Control* panel, ui::GridLayout* rotationRow, ui::GridLayout* contextActions);
    // Sizes the spacers; true when the scale's room changed.
    bool sizeSpacers();
    bool sizeScaleSpacer();
    // In landscape: whether the last shown route gauge reaches down to the menu button (or
    // off the screen), in which case it gives way (until the next layout).
    bool routeGaugesOverflow();
    // The control survives a layout: a long-lived one or inside one, not in the balloon.
    bool outlivesLayout(const ui::Control* control) const;
    bool isPortraitScreen() const { return m_screen.width < m_screen.height; }
    int32_t menuButtonHeight() const;
    void showRenderError(os::Canvas& canvas);
    // Blocks the label cells under the controls shown over the map (after the placer is attached).
    void keepLabelsOffControls();
    bool isShownOverMap(const ui::Control* control) const;
    bool drawingAborted();
    void setPatternOrigin(os::Canvas& canvas);
    bool decideReuse(const gfx::Point& from, const gfx::Point& to, int32_t& dx, int32_t& dy) const;
    void fillStrips(os::Canvas& canvas, int32_t dx, int32_t dy);
    void presentShifted(os::Canvas& screen, int32_t dx, int32_t dy);
    void presentWhole(os::Canvas& screen);
    void startTimer(int32_t& id, uint32_t interval);
    void stopTimer(int32_t& id);
    void updateTickTimer();
    uint32_t mapBackground() const;
    void useMarkerPoint(MapCommandServices::RoutePoint use);
    bool useMarkerAsStart();
    void runQuickMenu(const os::Char* title, void (MapScreen::*fill)(ui::PopupMenu&));
    bool opensRouteMenu(const ui::Control* sender) const;
    bool routeDemoRunning() const override { return m_routeDemoRunning; }
    // "On the map": the map in front with the cursor at its centre and the places there
    // picked, so that the user chooses from the cursor's actions or moves it on.
    void pickOnMap() override;

    screens::PageContext m_context;
    MapScreenHost* m_host;
    MapButtonServices* m_buttonServices = nullptr;
    bool m_shown = false;
    bool m_routeDemoRunning = false;
    int32_t m_canvasWidth = 0;
    int32_t m_canvasHeight = 0;
    uint8_t m_recordedVariant = 0;
    os::OwnedPtr<os::Canvas> m_mapCanvas;
    // The live and frame views, the gestures and the following.
    MapMotion m_motion;
    render::ScreenRecord m_screen;
    PointPools m_pools;
    render::MapPainter m_painter;
    // The frame's stages in their order; it keeps the sky pictures and the globe's rim.
    render::FrameRenderer m_renderer{m_painter};

    ui::Control* m_rootPanel = nullptr;
    ui::Control* m_balloonLayer = nullptr;
    os::Vector<ui::Control*> m_longLived;
    // The twenty buttons and panels, in the order the refresh and the tick look at them.
    MapControl* m_sound = nullptr;
    MapControl* m_jams = nullptr;
    MapControl* m_satellites = nullptr;
    MapControl* m_record = nullptr;
    MapControl* m_autoPosition = nullptr;
    MapButton* m_zoomIn = nullptr;
    MapButton* m_zoomOut = nullptr;
    MapButton* m_view3d = nullptr;
    MapControl* m_compass = nullptr;
    MapControl* m_manoeuvre = nullptr;
    MapControl* m_sms = nullptr;
    MapControl* m_update = nullptr;
    MapControl* m_warning = nullptr;
    MapControl* m_timeLeft = nullptr;
    MapControl* m_distance = nullptr;
    MapControl* m_arrival = nullptr;
    MapControl* m_event = nullptr;
    MapControl* m_friends = nullptr;
    MapControl* m_weather = nullptr;
    MapControl* m_clock = nullptr;
    // The bars, gauges and panels placed around the map.
    InfoBar* m_bottomInfo = nullptr;
    InfoBar* m_topInfo = nullptr;
    ui::Control* m_scaleBar = nullptr;
    // The room under the scale, and in portrait the block beside the menu button.
    ui::Control* m_scaleSpacer = nullptr;
    ui::Control* m_bottomActions = nullptr;
    SpeedGauge* m_speed = nullptr;
    MapProgressBar* m_progressBar = nullptr;
    RotateRoller* m_rotateRoller = nullptr;
    StatusBar* m_statusBar = nullptr;
    RoutePanel* m_routeStrip = nullptr;
    LanesPanel* m_lanes = nullptr;
    MapButton* m_menu = nullptr;
    MapButton* m_cursorButton = nullptr;
    AlternateFaceMapButton* m_waypointButton = nullptr;
    // The landscape spacers, remade by each layout (null in the portrait arrangement).
    ui::Control* m_spacerA = nullptr;
    ui::Control* m_spacerB = nullptr;
    ui::Control* m_spacerC = nullptr;
    // How many route gauges the layout has room for (three unless a short screen drops some).
    uint32_t m_routeGaugeRoom = 3;
    bool m_notOnTop = false;
    bool m_gpsSwitchedByDemo = false;
    int32_t m_hideButtonsTimer = -1;
    int32_t m_contextActionsTimer = -1;

    bool m_frameComplete = false;
    bool m_mapDirty = true;
    bool m_firstDrawDone = false;
    bool m_fullRedraw = true;
    bool m_firstFrame = false;
    bool m_drawEnabled = false;
    bool m_lastFrameReused = false;
    bool m_frameDrawn = false;
    bool m_stageFailed = false;
    os::String m_errorText;
    MapView m_lastDrawnView;
    ScreenSize m_lastFrameSize;
    uint8_t m_lastFrameVariant = 0xFF;
    bool m_buttonsHidden = false;
    bool m_buttonsHiddenAtPress = false;
    int32_t m_tickTimer = -1;
    int32_t m_tickUsers = 0;
    // The status clock's use of the tick.
    class ClockTick final : public ClockTimer {
    public:
        explicit ClockTick(MapScreen& screen) : m_screen(screen) {}
        void addClockUser() override { m_screen.addTickUser(); }
        void removeClockUser() override { m_screen.removeTickUser(); }

    private:
        MapScreen& m_screen;
    };
    ClockTick m_clockTick{*this};
    gfx::Rect m_stripA;
    gfx::Rect m_stripB;
    uint32_t m_framesRendered = 0;
    uint32_t m_firstFrameNotices = 0;
    uint32_t m_mapChanges = 0;
    int32_t m_fastDrawingPolicy = 2;
    bool m_quick = false;
    bool m_aborted = false;
    bool m_errorReported = false;

    // The marker and the one balloon over the map; the manager owns the balloon, the
    // balloon layer only shows it.
    MapMarker m_marker;
    BalloonManager m_balloons{cache(), true};
    // Where the friends and message notices show: over their buttons, in the map's balloon.
    class NoticeHost final : public NoticeBalloonHost {
    public:
        explicit NoticeHost(MapScreen& screen) : m_screen(screen) {}
        NoticeServices& noticeServices() override { return m_screen.noticeServices(); }
        int32_t balloonScreenWidth() const override { return m_screen.m_screen.width; }
        void showMessageBalloon(int32_t anchorX, int32_t anchorY, ui::Control* content, ui::Control* focus) override
        {
            m_screen.showMessageBalloon(anchorX, anchorY, content, focus);
        }
        void hideNoticeBalloon() override { m_screen.hideBalloon(); }

    private:
        MapScreen& m_screen;
    };
    NoticeHost m_noticeHost{*this};

    std::vector<gfx::Rect> m_weatherBadges;
    roadevents::DrawnRoadEvents m_drawnEvents;
    WeatherRequestBackoff m_weatherBackoff;

    // The friends layer, made at its first paint; it regroups after a new frame or a
    // friends notice.
    os::OwnedPtr<friends::SkinFriendMarkerPainter> m_friendMarkers;
    os::OwnedPtr<friends::FriendsMapLayer> m_friendsLayer;
    bool m_friendsRebuild = true;
    uint32_t m_friendsFrame = 0;


    KeyBindings m_keyBindings;
};
