#include "screens/map/MapScreen.h"

#include "map/Map.h"
#include "os/core/ESEH.h"
#include "os/core/Exception.h"
#include "os/io/IOExceptions.h"
#include "os/sys/ApplicationLink.h"
#include "os/sys/Screen.h"
#include "os/text/Translator.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapUnits.h"
#include "render/view/ScaleLadder.h"
#include "nav/LaneModel.h"
#include "screens/map/InfoPanels.h"
#include "screens/map/LanesPanel.h"
#include "screens/map/ManeuverPanel.h"
#include "screens/map/MapButtons.h"
#include "screens/map/MapControl.h"
#include "screens/map/RotateRoller.h"
#include "screens/map/RoutePanel.h"
#include "screens/map/ScaleRuler.h"
#include "screens/map/ServiceButtons.h"
#include "screens/map/MapGauges.h"
#include "screens/map/MapOverlaySource.h"
#include "screens/map/StatusBar.h"
#include "screens/map/WarningSignPanel.h"
#include "screens/map/MapScreenHost.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/Application.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/MenuButtonList.h"

#include <algorithm>
#include <cmath>

MapScreenHost::~MapScreenHost() = default;

MapButtonServices& MapScreen::buttonServices()
{
    return m_buttonServices ? *m_buttonServices : MapButtonServices::none();
}

namespace {

// The one map screen: the statics the rest of the program calls reach it.
MapScreen* g_mapScreen = nullptr;

constexpr uint8_t backCode = 8;
constexpr uint8_t cancelCode = 3;
constexpr uint32_t noCommand = 0;
constexpr int32_t cursorAction = 14;
constexpr int32_t saveWaypointAction = 19;
constexpr uint32_t captionFont = 22;
constexpr uint32_t routeGaugeValueFont = 25;

ImageKey key(NamedImage image)
{
    return namedImage(image);
}

os::String translated(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// The traffic-jams layer's texts at a shown jams button.
void showJamsInfo(MapControl* button, MapButtonServices& services)
{
    auto* jams = static_cast<JamsButton*>(button);
    os::String status, detail;
    if (jams && !jams->isHidden() && services.dataLayerTexts(jams->layerKind, status, detail))
        jams->showInfo(status, detail);
}

void addToGrid(ui::GridLayout* grid, ui::Control* child, uint32_t column, uint32_t row, uint32_t columnSpan = 1,
               uint32_t rowSpan = 1, bool collapse = false)
{
    ui::GridLayout::addChild(grid, child, column, row, columnSpan, rowSpan, collapse);
}

// A plain control of a fixed size, holding room in a grid.
class SpacerControl : public ui::Control {
public:
    SpacerControl(int32_t width, int32_t height, uint32_t alignment = 0)
        : Control(nullptr, alignment)
    {
        resize(width, height);
    }
    void resize(int32_t width, int32_t height) { setOriginAndSize(origin(), ui::ControlSize{width, height}); }
};

// A pass-through control that takes a given size before a grid places it.
class SizedHolder : public ui::Control {
public:
    using Control::Control;
    void setBoundsOnly(gfx::Point origin, ui::ControlSize size) { setOriginAndSize(origin, size); }
};

// A row across its cell holding the control centred between two fillers; the control
// takes room only while shown.
ui::GridLayout* centredRow(ui::Control* control)
{
    auto* row = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth | ui::Align::Bottom);
    control->setAlignment(0);
    addToGrid(row, new ui::Control(nullptr, ui::Align::FillWidth), 0, 0, 1, 1, true);
    addToGrid(row, control, 1, 0, 1, 1, true);
    addToGrid(row, new ui::Control(nullptr, ui::Align::FillWidth), 2, 0, 1, 1, true);
    return row;
}

SizedHolder* passThroughControl(ui::Control* parent, uint32_t alignment)
{
    auto* control = new SizedHolder(parent, alignment);
    control->setPassThrough(true);
    return control;
}

}  // namespace

MapScreen::MapScreen(const screens::PageContext& context, MapScreenHost* host)
    : MapPage(context.settings, pageState, MainPageState::mapPage, translated(u"Map"))
    , m_context(context)
    , m_host(host)
    , m_motion(*this, globalMapView(), context.settings)
    , m_painter(m_screen, nullptr, nullptr)
    , m_lastDrawnView(globalMapView())
    , m_keyBindings(&m_context.settings.KeyBinds)
{
    g_mapScreen = this;
    pageState.keyBindings = &m_keyBindings;
    pageState.mapScreen = this;
    m_context.mapScreen = this;
    os::Screen::metrics(nullptr, nullptr, &m_motion.m_dpi);
}

MapScreen::~MapScreen()
{
    // The controls outlive this part of the screen; the clock must not reach its timer.
    if (auto* clock = dynamic_cast<StatusClock*>(m_clock))
        clock->forgetTimer();
    // The balloon goes before the controls that show it.
    m_balloons.closeBalloon();
    if (os::Application* application = os::Application::instance()) {
        application->removeTimer(m_hideButtonsTimer);
        application->removeTimer(m_motion.m_followTimer);
        application->removeTimer(m_contextActionsTimer);
        application->removeTimer(m_motion.m_settleTimer);
        application->removeTimer(m_tickTimer);
        application->removeTimer(m_motion.m_browseTimer);
        application->removeTimer(m_motion.m_browseFlagTimer);
    }
    if (g_mapScreen == this)
        g_mapScreen = nullptr;
}

MapScreen* MapScreen::current()
{
    return g_mapScreen;
}

gfx::Point MapScreen::referencePoint(const std::optional<gfx::Point>& position)
{
    MapScreen* screen = current();
    if (screen && !screen->marker().isHidden())
        return screen->marker().point();
    if (position)
        return *position;
    const MapView& view = screen ? screen->view() : globalMapView();
    return view.screenToMap(view.centerPixel());
}

void MapScreen::requestRedraw(bool immediate)
{
    os::requestRedraw(immediate);
}

void MapScreen::refreshIfExists()
{
    if (g_mapScreen)
        g_mapScreen->refresh();
}

void MapScreen::bringToFront()
{
    if (g_mapScreen)
        g_mapScreen->bringToFrontNow();
}

void MapScreen::bringToFrontNow()
{
    os::Application* application = os::Application::instance();
    Window* top = application ? application->topWindow() : nullptr;
    if (top && top != this && !top->isClosed())
        top->close(-2);
}

MapViewListener& MapScreen::positionStore() const
{
    return m_host ? m_host->positionStore() : MapViewListener::none();
}

Map* MapScreen::globalMap() const
{
    return m_context.overlays.globalMap();
}

// render::MapScreen.

gfx::Rect MapScreen::mapArea() const
{
    return gfx::Rect{0, 0, m_screen.width, m_screen.height};
}

void MapScreen::setView(const MapView& view)
{
    *m_motion.m_liveView = view;
}

void MapScreen::viewChanged()
{
    m_motion.m_frameView = *m_motion.m_liveView;
    invalidateMap();
}

void MapScreen::requestRedraw()
{
    os::requestRedraw(false);
}

// Life cycle.

void MapScreen::onCreate()
{
    if (ui::Control* root = rootControl())
        root->layout();
}

void MapScreen::restoreStoredView()
{
    Settings& settings = m_context.settings;
    MapView& live = *m_motion.m_liveView;
    m_motion.setRotation(0, false);
    // Arithmetic shifts: the stored centre is twice the internal coordinate.
    const int32_t x = settings.MapXc.get() >> 1;
    const int32_t y = std::clamp(settings.MapYc.get() >> 1, -int32_t(maxMapLatitude), int32_t(maxMapLatitude));
    live.setCenter(positionStore(), gfx::Point{x, y});
    const int32_t level = std::clamp(settings.MapZoom.get(), 0, MapMotion::maxLevel);
    live.setZoom(screenSize(), 0, positionStore(), float(level), 1);
}

void MapScreen::onShown()
{
    restoreStoredView();
    if (m_host)
        m_host->initMapData();
    // Before any key reaches the main pages.
    m_keyBindings.initKeyNames();
    // The opposite of the current variant, so that the first tilted frame builds its sky.
    m_recordedVariant = SkinStyle::currentVariant() == 0 ? 1 : 0;
    m_painter.setScreenRecord(m_screen);
    m_painter.pointPictures = m_host ? m_host->pointPictures() : nullptr;
    createMapCanvas(m_screen);
    MapView& live = *m_motion.m_liveView;
    Settings& settings = m_context.settings;
    // A map turned by the course draws its centre three quarters of the way down.
    m_motion.m_northUp = settings.MapOrientation.get() == 0;
    m_painter.centred = m_motion.m_northUp ? 1 : 0;
    live.setScreenSize(screenSize(), m_motion.m_northUp);
    const int32_t tilt = settings.MapTilt.get();
    if (tilt != 0)
        live.setTilt(screenSize(), std::clamp(tilt, 0, 90));
    live.setTilted(screenSize(), settings.MapView.get() == 1);
    live.updatePerspective(screenSize());
    m_fastDrawingPolicy = settings.FastDrawingPolicy.get();
    m_painter.setAdaptiveDetail(m_fastDrawingPolicy != 0);
    m_shown = true;
    // GPS comes on at start once a source has been chosen; without one it is tried again
    // after the first frame.
    const bool gpsDeferred = settings.ScanCOMPorts.get() && settings.GpsSource.get() == -1;
    if (settings.ScanCOMPorts.get() && !gpsDeferred && m_host)
        m_host->turnGpsOn();
    m_motion.m_frameView = live;
    m_lastDrawnView = m_motion.m_frameView;
    m_mapDirty = true;
    m_drawEnabled = true;
    refresh();
    renderMapIfNeeded(nullptr);
    if (gpsDeferred && settings.GpsSource.get() != -1 && m_host)
        m_host->turnGpsOn();
    if (m_host)
        m_host->afterFirstFrame();
    m_firstDrawDone = true;
    // The first frame goes on the screen before any question the held-back messages ask.
    os::requestRedraw(true);
}

void MapScreen::onActivate()
{
    os::Application* application = os::Application::instance();
    // Back on top without a map: the application offers the atlas choice.
    if (!globalMap() && m_firstDrawDone && application)
        application->postMessage(noMapMessage, 0);
    const bool onTop = application && application->topWindow() == this;
    if (onTop)
        m_motion.restartBrowseTimer(false);
    m_drawEnabled = true;
    ui::Screen::onActivate();
    showButtons();
    restartHideTimers();
    m_motion.computeFreeArea();
    refresh();
    if (m_motion.isGpsExtrapolationOn() && m_host && m_host->gpsRunning())
        m_motion.followPosition();
    // Notices that came while another window was on top.
    showFriendshipNotices();
    showMessageNotices();
    invalidateMap();
}

void MapScreen::onDeactivate()
{
    m_drawEnabled = false;
    ui::Screen::onDeactivate();
    // A gesture under way ends as if the fingers were lifted.
    if (m_motion.m_gesture.active) {
        onMultiTouchEnd(-1, -1);
    } else if (m_motion.m_gestureMode != MapMotion::noGesture) {
        if (m_motion.m_gestureMode == MapMotion::panGesture && m_motion.m_finger != m_motion.m_reference) {
            m_motion.m_liveView->panByScreenDrag(positionStore(), m_motion.m_reference, m_motion.m_finger);
            m_motion.m_reference = m_motion.m_finger;
            m_motion.onMapMovedByUser();
        }
        m_motion.m_gestureMode = MapMotion::noGesture;
        stopTimer(m_motion.m_settleTimer);
    }
    // The frame view takes the live view: no animation waits for the return.
    if (m_motion.m_frameView.differsFrom(*m_motion.m_liveView)) {
        m_motion.m_frameView = *m_motion.m_liveView;
        m_motion.syncFrameZoom(true);
        m_motion.m_frameView.setRotation(m_motion.m_liveView->rotation);
    }
    hideBalloon();
    os::Application* application = os::Application::instance();
    if (application && application->topWindow() == this)
        m_motion.stopBrowseTimer(false);
    stopTimer(m_tickTimer);
}

void MapScreen::onClose()
{
    stopRouteDemo();
    stopTimer(m_hideButtonsTimer);
    stopTimer(m_motion.m_followTimer);
    stopTimer(m_contextActionsTimer);
    stopTimer(m_motion.m_settleTimer);
    stopTimer(m_tickTimer);
    stopTimer(m_motion.m_browseFlagTimer);
    m_motion.stopBrowseTimer(false);
    m_aborted = true;
    deleteMapCanvas();
    m_renderer.releaseSky();
    if (m_host)
        m_host->closeMaps();
    SettingsRegistry* registry = SettingsRegistry::instance();
    if (registry) {
        registry->beginBatch();
        m_context.settings.FastDrawingPolicy.set(m_fastDrawingPolicy);
        // Storage that cannot be written was reported when it failed first; the close goes on.
        try {
            saveSettings();
        } catch (const os::IOException&) {
        }
    }
    MapPage::onClose();
}

void MapScreen::onMapsChanged()
{
    ++m_mapChanges;
    fitViewToMap();
}

MapOverlaySource& MapScreen::overlaySource() const
{
    MapOverlaySource* source = m_host ? m_host->overlaySource() : nullptr;
    return source ? *source : MapOverlaySource::empty();
}

bool MapScreen::updateLanes()
{
    if (!m_lanes)
        return false;
    const LaneModel* lanes = overlaySource().laneGuidance();
    static const LaneModel noLanes;
    m_lanes->setLanes(lanes ? *lanes : noLanes);
    return m_lanes->needsLayout();
}

os::Vector<MapControl*> MapScreen::mapControls() const
{
    os::Vector<MapControl*> controls;
    for (MapControl* control :
         {m_sound, m_jams, m_satellites, m_record, m_autoPosition, static_cast<MapControl*>(m_zoomIn),
          static_cast<MapControl*>(m_zoomOut), static_cast<MapControl*>(m_view3d), m_compass, m_manoeuvre, m_sms,
          m_update, m_warning, m_timeLeft, m_distance, m_arrival, m_event, m_friends, m_weather, m_clock})
        controls.push_back(control);
    return controls;
}

void MapScreen::refresh()
{
    Settings& settings = m_context.settings;
    MapScreenHost* host = m_host;
    const bool noRoute = !(host && host->routeShown()) && !m_routeDemoRunning;
    const bool noFix = !(host && host->hasFix());
    const bool rotationShown = m_rotateRoller && !m_rotateRoller->isHidden();
    const bool progressShown = m_progressBar && m_progressBar->isShownFlag();
    const bool markerSet = !m_marker.isHidden();
    const bool waypointAtMarker = false;
    const bool routeGaugesHidden = noRoute || (isPortraitScreen() && (markerSet || rotationShown));
    const bool positionValid = host && host->positionValid();
    const bool gpsRunning = host && host->gpsRunning();
    const bool hidden = m_buttonsHidden;

    bool changed = false;
    auto set = [&changed](ui::Control* control, bool hide) {
        if (control)
            changed |= control->setHidden(hide);
    };
    for (ui::Control* control : {static_cast<ui::Control*>(m_sound), static_cast<ui::Control*>(m_weather),
                                 static_cast<ui::Control*>(m_clock), static_cast<ui::Control*>(m_jams),
                                 static_cast<ui::Control*>(m_satellites), static_cast<ui::Control*>(m_record),
                                 static_cast<ui::Control*>(m_friends)})
        set(control, hidden);
    if (m_menu) {
        set(m_menu, hidden);
        setMenuButton(m_menu);
    }
    set(m_compass, hidden);
    set(m_topInfo, noRoute || progressShown);
    set(m_routeStrip, noRoute || progressShown);
    uint32_t gaugeIndex = 0;
    for (ui::Control* gauge : {m_timeLeft, m_distance, m_arrival})
        set(gauge, routeGaugesHidden || gaugeIndex++ >= m_routeGaugeRoom);
    set(m_speed, noFix && noRoute);
    set(m_warning, noFix || !(host && host->hasRoadWarning()));
    set(m_cursorButton, hidden || !markerSet || rotationShown);
    if (m_waypointButton) {
        set(m_waypointButton, !markerSet || rotationShown);
        m_waypointButton->standardFace = !waypointAtMarker;
    }
    set(m_event, hidden || !settings.EnableEvents.get());
    if (m_bottomInfo) {
        const bool h = !isPortraitScreen() && (markerSet || m_motion.m_gestureMode == MapMotion::turnGesture);
        const bool lockOnRoad = settings.LockOnRoad.get() != 0;
        set(m_bottomInfo, noRoute ? (h || !gpsRunning || !lockOnRoad) : h);
    }
    set(m_autoPosition, !(positionValid && (m_motion.m_browse || (!settings.KeepVisible.get() && gpsRunning))));
    set(m_sms, hidden);
    set(m_update, hidden);
    set(m_manoeuvre, noRoute);
    if (m_zoomIn) {
        set(m_zoomIn, hidden);
        m_zoomIn->setDisabled(!m_motion.canZoomIn());
    }
    if (m_zoomOut) {
        set(m_zoomOut, hidden);
        m_zoomOut->setDisabled(!m_motion.canZoomOut());
    }
    set(m_view3d, hidden);
    set(m_progressBar, !progressShown);
    if (m_statusBar)
        changed |= m_statusBar->updateVisibility();
    if (m_lanes) {
        updateLanes();
        set(m_lanes, m_lanes->laneImages().size() < 2 || markerSet || !settings.ShowLanesGauge.get());
        changed |= !m_lanes->isHidden() && m_lanes->needsLayout();
    }

    changed |= sizeSpacers();
    if (changed && rootControl()) {
        // Twice: a grid nested in a grid is measured by the size it had before its own
        // children appeared or went, so the second pass places the outer cells anew.
        rootControl()->layout();
        rootControl()->layout();
        // The scale's room follows the bottom block's new height.
        if (sizeScaleSpacer())
            rootControl()->layout();
    }
    while (rootControl() && routeGaugesOverflow()) {
        rootControl()->layout();
        rootControl()->layout();
    }
    ensureFocus();
    os::requestRedraw(false);
}

bool MapScreen::routeGaugesOverflow()
{
    if (isPortraitScreen())
        return false;
    MapControl* last = nullptr;
    uint32_t shown = 0;
    for (MapControl* gauge : {m_timeLeft, m_distance, m_arrival}) {
        if (gauge && !gauge->isHidden()) {
            last = gauge;
            ++shown;
        }
    }
    // The gauges keep their least height, so a short screen cannot share its height
    // among all three above the menu button at the bottom of their column.
    const int32_t limit = m_menu && !m_menu->isHidden() ? m_menu->getRect().minY : m_screen.height;
    if (!last || last->getRect().maxY <= limit)
        return false;
    m_routeGaugeRoom = shown - 1;
    last->setHidden(true);
    return true;
}

ui::Control* MapScreen::ensureFocus()
{
    if (ui::Control* focused = focusedControl())
        return focused;
    // The cursor button takes the place of the menu button while the map marker shows; the
    // marker lands with the picked objects.
    if (m_menu)
        setFocus(m_menu);
    return focusedControl();
}

bool MapScreen::outlivesLayout(const ui::Control* control) const
{
    // The screen's balloon goes with every layout, whatever holds it.
    const ui::Control* shown = balloon();
    if (shown && (control == shown || control->isDescendantOf(shown)))
        return false;
    for (const ui::Control* kept : m_longLived)
        if (control == kept || control->isDescendantOf(kept))
            return true;
    return false;
}

// Progress on the map.

void MapScreen::showProgress(const os::String& caption, const os::String& title, uint8_t* cancelled)
{
    (void)title;
    os::Application* application = os::Application::instance();
    m_notOnTop = application && application->topWindow() && application->topWindow() != this;
    if (m_notOnTop) {
        // The overlay of a covered map carries no title.
        MapPage::showProgress(caption, os::String(), cancelled);
        return;
    }
    if (!m_progressBar)
        return;
    m_progressBar->reset(caption);
    refresh();
    os::requestRedraw(true);
}

void MapScreen::setProgressValue(int32_t value, uint8_t* aborted)
{
    if (m_notOnTop) {
        MapPage::setProgressValue(value, aborted);
        return;
    }
    if (!m_progressBar)
        return;
    const bool wasShown = m_progressBar->isShownFlag();
    if (!m_progressBar->setValue(value))
        return;
    if (wasShown != m_progressBar->isShownFlag())
        refresh();
    os::requestRedraw(true);
}

void MapScreen::setProgressText(const os::String& text)
{
    if (m_notOnTop) {
        MapPage::setProgressText(text);
        return;
    }
    if (!m_progressBar)
        return;
    m_progressBar->setText(text);
    os::requestRedraw(true);
}

void MapScreen::hideProgress()
{
    if (m_notOnTop) {
        MapPage::hideProgress();
        return;
    }
    if (!m_progressBar)
        return;
    m_progressBar->hide();
    refresh();
    os::requestRedraw(true);
}

// Messages.

bool MapScreen::onMapMessage(int32_t message, int32_t)
{
    switch (message) {
    case os::AppMessage::refreshMapMessage:
        refresh();
        return true;
    case os::AppMessage::startRouteDemoMessage:
        if (startRouteDemo()) {
            refresh();
            resumeFollowing();
        }
        return true;
    case os::AppMessage::stopRouteDemoMessage:
    case os::AppMessage::restartRouteDemoMessage:
        // A fault of the drive (21) or the end of the route (22) ends the demo.
        if (stopRouteDemo()) {
            // The GPS that the demo switched off comes back with the application's toggle.
            m_gpsSwitchedByDemo = false;
            refresh();
        }
        return true;
    case os::AppMessage::currentWeatherMessage:
        os::requestRedraw(false);
        return true;
    default:
        return false;
    }
}

bool MapScreen::onMessage(int32_t id, uintptr_t payload)
{
    if (MainPage::openPage(m_context, pageState, id, payload, *this, *this, m_host ? m_host->gpsHub() : nullptr))
        return true;
    switch (id) {
    case quitMessage:
        // Closing the map screen ends the application: it goes without the exit question.
        if (m_host)
            m_host->quitWithoutAsking();
        return true;
    case os::AppMessage::jamsStateMessage:
        // Jams: the button shows its state after the refresh, and with value 1 the
        // layer's texts.
        refresh();
        if (payload == 1)
            showJamsInfo(m_jams, buttonServices());
        return true;
    case os::AppMessage::updatesFoundMessage:
    case os::AppMessage::updateReadyMessage:
        // Updates found, an update ready to install: the hint at a shown update button,
        // then the screen's own handling.
        refresh();
        if (auto* update = static_cast<UpdateButton*>(m_update); update && !update->isHidden())
            update->showHint(
                translated(id == os::AppMessage::updatesFoundMessage ? u"Updates available" : u"Ready to install"));
        break;
    case os::AppMessage::friendshipNoticesMessage:
        showFriendshipNotices();
        for (MapControl* button : {m_friends})
            if (button && !button->isHidden())
                os::requestRedraw(false);
        return true;
    case os::AppMessage::smsFailedMessage:
        // Sending failed: the shown SMS button offers to try again.
        if (m_sms && !m_sms->isHidden()) {
            const gfx::Point at = servicebuttons::centreOf(*m_sms);
            showHint(at.x, at.y, translated(u"Failed to send Kestrun.SMS. Try again?"));
        }
        return true;
    case os::AppMessage::jamsInformationMessage:
    case os::AppMessage::reportTooSoonMessage:
    case os::AppMessage::newTalkMessage:
        // The hints of the SMS, jams and friends buttons: only on a shown button (the SMS
        // and friends hints come with their services).
        for (MapControl* button : {m_sms, m_jams, m_friends})
            if (button && !button->isHidden())
                os::requestRedraw(false);
        if (id == os::AppMessage::jamsInformationMessage)
            showJamsInfo(m_jams, buttonServices());
        if (id == os::AppMessage::reportTooSoonMessage && m_jams && !m_jams->isHidden())
            static_cast<JamsButton*>(m_jams)->showInfo(translated(u"You can't send info to server too often."),
                                                       os::String());
        if (id == os::AppMessage::newTalkMessage)
            showMessageNotices();
        return true;
    case os::AppMessage::currentWeatherMessage:
        os::requestRedraw(false);
        return true;
    default:
        break;
    }
    return MapPage::onMessage(id, payload);
}

bool MapMotion::isGpsExtrapolationOn() const
{
    return m_settings.GpsEnableExtrapolation.get();
}

bool MapScreen::startRouteDemo()
{
    // The application's demo drive asks "Turn off GPS?" while GPS runs and gives a GPS it
    // switched off back when the route has no items.
    if (!m_host || m_routeDemoRunning)
        return false;
    m_routeDemoRunning = m_host->startRouteDemo();
    return m_routeDemoRunning;
}

bool MapScreen::stopRouteDemo()
{
    if (!m_routeDemoRunning)
        return false;
    m_routeDemoRunning = false;
    if (m_host)
        m_host->endRouteDemo();
    m_motion.stopBrowseTimer(false);
    return true;
}

// Auto-hide of the buttons and the context actions.

void MapScreen::restartHideTimers()
{
    Settings& settings = m_context.settings;
    stopTimer(m_hideButtonsTimer);
    const int64_t hideButtons = int64_t(settings.HideButtonsTime.get()) * 1000;
    if (hideButtons > 0)
        startTimer(m_hideButtonsTimer, uint32_t(std::min<int64_t>(hideButtons, INT32_MAX)));
    stopTimer(m_contextActionsTimer);
    const int64_t hideMenu = int64_t(settings.HideMenuTime.get()) * 1000;
    if (hideMenu > 0)
        startTimer(m_contextActionsTimer, uint32_t(std::min<int64_t>(hideMenu, INT32_MAX)));
}

void MapScreen::hideButtons()
{
    m_buttonsHidden = true;
    stopTimer(m_contextActionsTimer);
    // The cursor's actions close with the map marker; without one the refresh hides the
    // buttons.
    refresh();
}

void MapScreen::showButtons()
{
    if (!m_buttonsHidden)
        return;
    m_buttonsHidden = false;
    refresh();
}

void MapMotion::scheduleFollow()
{
    if (m_followTimer < 0)
        m_owner.startTimer(m_followTimer, 40);
}

void MapScreen::onKeyHookDown(uint16_t, bool, uint32_t)
{
    stopTimer(m_hideButtonsTimer);
    m_buttonsHiddenAtPress = m_buttonsHidden;
    showButtons();
}

void MapScreen::onKeyHookUp(uint16_t, bool, uint32_t)
{
    restartHideTimers();
}

// Timers.

void MapScreen::startTimer(int32_t& id, uint32_t interval)
{
    os::Application* application = os::Application::instance();
    if (!application)
        return;
    application->removeTimer(id);
    id = application->addTimer(interval, static_cast<os::TimerListener*>(this));
}

void MapScreen::stopTimer(int32_t& id)
{
    if (os::Application* application = os::Application::instance())
        application->removeTimer(id);
    id = -1;
}

void MapScreen::addTickUser()
{
    ++m_tickUsers;
    updateTickTimer();
}

void MapScreen::removeTickUser()
{
    if (m_tickUsers > 0)
        --m_tickUsers;
    updateTickTimer();
}

void MapScreen::updateTickTimer()
{
    if (m_tickUsers == 0)
        stopTimer(m_tickTimer);
    else if (m_tickTimer < 0)
        startTimer(m_tickTimer, 1000);
}

namespace {

// FollowObjectTime in milliseconds, 0 for none; negative stored values count as none.
int32_t followObjectMilliseconds(Settings& settings)
{
    const int32_t seconds = settings.FollowObjectTime.get();
    return seconds > 0 ? int32_t(std::min<int64_t>(int64_t(seconds) * 1000, INT32_MAX)) : 0;
}

}

void MapMotion::restartBrowseTimer(bool force)
{
    if (force || m_browseInterval != -1)
        m_browseInterval = followObjectMilliseconds(m_settings);
    stopBrowseTimer(false);
    if (m_browseInterval > 0)
        m_owner.startTimer(m_browseTimer, uint32_t(m_browseInterval));
}

void MapMotion::stopBrowseTimer(bool forget)
{
    if (forget)
        m_browseInterval = -1;
    m_owner.stopTimer(m_browseTimer);
}

void MapScreen::resumeFollowing()
{
    hideBalloon();
    m_motion.stopBrowseTimer(true);
    m_motion.m_browse = false;
    Settings& settings = m_context.settings;
    if (!settings.KeepVisible.get())
        settings.KeepVisible.set(true);
    refresh();
    if (m_motion.m_handTurned && settings.MapOrientation.get() == 0)
        m_motion.setRotation(0, false);
    if (m_host && m_host->gpsRunning())
        m_motion.followPosition();
}

void MapMotion::setBrowseFlag(bool on)
{
    m_owner.stopTimer(m_browseFlagTimer);
    if (on) {
        const int32_t interval = followObjectMilliseconds(m_settings);
        if (interval != 0)
            m_owner.startTimer(m_browseFlagTimer, uint32_t(interval));
    }
    m_browseFlag = on;
    m_owner.refresh();
}

void MapScreen::refreshIfButtonChanged()
{
    for (MapControl* mapControl : mapControls()) {
        if (mapControl && !mapControl->isHidden() && mapControl->needsUpdate()) {
            refresh();
            return;
        }
    }
}

void MapScreen::onTimer(int32_t timerId)
{
    if (timerId >= 0 && timerId == m_hideButtonsTimer) {
        // Only over the map itself: a window above it keeps the buttons for its return.
        os::Application* application = os::Application::instance();
        Window* top = application ? application->topWindow() : nullptr;
        if (!top || top == this) {
            stopTimer(m_hideButtonsTimer);
            hideButtons();
        }
        return;
    }
    if (timerId >= 0 && timerId == m_motion.m_followTimer) {
        stopTimer(m_motion.m_followTimer);
        m_motion.followPosition();
        return;
    }
    if (timerId >= 0 && timerId == m_contextActionsTimer) {
        // The cursor's context actions close (they come with the map marker).
        stopTimer(m_contextActionsTimer);
        return;
    }
    if (timerId >= 0 && timerId == m_motion.m_settleTimer) {
        stopTimer(m_motion.m_settleTimer);
        invalidateMap();
        return;
    }
    if (timerId >= 0 && timerId == m_tickTimer) {
        refreshIfButtonChanged();
        return;
    }
    if (timerId >= 0 && timerId == m_motion.m_browseTimer) {
        resumeFollowing();
        return;
    }
    if (timerId >= 0 && timerId == m_motion.m_browseFlagTimer) {
        m_motion.setBrowseFlag(false);
        return;
    }
    MapPage::onTimer(timerId);
}

// Layout.

void MapScreen::createControls()
{
    ImageCache& images = cache();
    auto keep = [&](auto* made) {
        m_longLived.push_back(made);
        return made;
    };
    MapButtonHost& buttons = *this;
    m_zoomIn = keep(new ZoomInButton(nullptr, images, m_context.settings, buttons));
    m_zoomOut = keep(new ZoomOutButton(nullptr, images, m_context.settings, buttons));
    m_view3d = keep(new ViewModeButton(nullptr, images, m_context.settings, buttons));
    m_menu = keep(new MenuMapButton(nullptr, images, m_context.settings));
    setMenuButton(m_menu);
    m_record = keep(new TrackRecordButton(nullptr, images, m_context.settings, buttons));
    m_satellites = keep(new SatellitesButton(nullptr, images, m_context.settings, buttons,
                        m_host ? m_host->gpsHub() : nullptr));
    m_sound = keep(new SoundButton(nullptr, images, m_context.settings, buttons));
    MapOverlaySource& source = overlaySource();
    m_clock = keep(new StatusClock(nullptr, images, m_context.settings, source, &m_clockTick));
    m_weather = keep(new WeatherButton(nullptr, images, m_context.settings, buttons));
    m_jams = keep(new JamsButton(nullptr, images, m_context.settings, buttons, JamsButton::trafficLayer));
    m_event = keep(new RoadEventButton(nullptr, images, m_context.settings, buttons));
    m_friends = keep(new FriendsButton(nullptr, images, m_context.settings, buttons));
    m_compass = keep(new CompassButton(nullptr, images, m_context.settings, buttons));
    m_manoeuvre = keep(new ManeuverPanel(nullptr, images, m_context.settings, source));
    m_warning = keep(new WarningSignPanel(nullptr, images, m_context.settings, source));
    if (m_host && m_host->smsAllowed())
        m_sms = keep(new MessagesButton(nullptr, images, m_context.settings, buttons));
    m_update = keep(new UpdateButton(nullptr, images, m_context.settings, buttons));
    m_timeLeft = keep(new TimeLeftGauge(nullptr, images, m_context.settings, source, routeGaugeValueFont));
    m_distance = keep(new DistanceGauge(nullptr, images, m_context.settings, source, routeGaugeValueFont));
    m_arrival = keep(new ArrivalTimeGauge(nullptr, images, m_context.settings, source, routeGaugeValueFont));
    m_bottomInfo = keep(new BottomInfoBar(nullptr, images, m_context.settings, source));
    m_topInfo = keep(new TopInfoBar(nullptr, images, source));
    m_speed = keep(new SpeedGauge(nullptr, images, source, m_host ? m_host->gpsHub() : nullptr));
    m_lanes = keep(new LanesPanel(nullptr, images));
    m_lanes->setHidden(true);
    m_scaleBar = keep(new ScaleRuler(nullptr, images, m_motion.m_liveView, m_context.overlays));
    m_progressBar = keep(new MapProgressBar(nullptr, images));
    m_autoPosition = keep(new AutoPositionButton(nullptr, images, m_context.settings, buttons));
    m_autoPosition->setAlignment(ui::Align::Top);
    m_cursorButton = keep(new MapButton(nullptr, images, m_context.settings, key(NamedImage::cm_onmap),
                          key(NamedImage::cm_onmap_p),
                                        ImageKey(), u"Cursor", noCommand, captionFont));
    m_cursorButton->setAlignment(ui::Align::FillWidth);
    m_waypointButton = keep(new AlternateFaceMapButton(
        nullptr, images, m_context.settings, key(NamedImage::cm_create_wp), key(NamedImage::cm_create_wp_p), u"Save WP", noCommand,
        captionFont, key(NamedImage::cm_delete_wp), key(NamedImage::cm_delete_wp_p), u"Remove WP"));
    m_waypointButton->setAlignment(ui::Align::FillWidth);
    m_rotateRoller = keep(new RotateRoller(nullptr, images));
    m_routeStrip = keep(new RoutePanel(nullptr, images, m_context.settings, source, services()));
    m_routeStrip->setHidden(true);
    m_balloonLayer = keep(passThroughControl(nullptr, ui::Align::FillBoth));
    (void)cursorAction;
    (void)saveWaypointAction;
    refresh();
}

int32_t MapScreen::menuButtonHeight() const
{
    return m_menu ? m_menu->height() : 0;
}

void MapScreen::buildCommon(ui::Control* panel, ui::GridLayout*& rotationRow, ui::GridLayout*& contextActions)
{
    // The scale above the room of the menu button, at the bottom.
    auto* scale = new ui::GridLayout(panel, 0, 0, ui::Align::Bottom);
    m_scaleBar->setAlignment(0);
    addToGrid(scale, m_scaleBar, 0, scale->rowCount());
    m_scaleSpacer = new SpacerControl(0, menuButtonHeight());
    addToGrid(scale, m_scaleSpacer, 0, scale->rowCount());
    // The rotation strip centred at the bottom between two fillers.
    rotationRow = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth | ui::Align::Bottom);
    addToGrid(rotationRow, new ui::Control(nullptr, ui::Align::FillWidth), 0, 0, 1, 1, true);
    addToGrid(rotationRow, m_rotateRoller, 1, 0, 1, 1, true);
    addToGrid(rotationRow, new ui::Control(nullptr, ui::Align::FillWidth), 2, 0, 1, 1, true);
    // The cursor's context actions side by side.
    contextActions = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth | ui::Align::Bottom);
    addToGrid(contextActions, m_cursorButton, 0, 0, 1, 1, true);
    addToGrid(contextActions, m_waypointButton, 1, 0, 1, 1, true);
}

void MapScreen::buildPortrait(ui::Control* panel, ui::GridLayout* rotationRow, ui::GridLayout* contextActions)
{
    using namespace ui::Align;
    m_spacerA = m_spacerB = m_spacerC = nullptr;
    // The top block: status bar, progress, route strip; below them the manoeuvre and speed
    // column at the left and the top info bar with the warnings beside it.
    auto* top = new ui::GridLayout(panel, 0, 0, FillBoth);
    addToGrid(top, m_statusBar, 0, 0, 2, 1, true);
    m_progressBar->setAlignment(m_progressBar->getAlignment() | Top);
    addToGrid(top, m_progressBar, 0, 1, 2, 1, true);
    addToGrid(top, m_routeStrip, 0, 2, 2, 1, true);
    m_topInfo->setAlignment(m_topInfo->getAlignment() | Top);
    m_speed->setAlignment(Left | Top);
    auto* gauges = new ui::FlowPanel(nullptr, 0, FillWidth | Top);
    gauges->setAlignment(FillHeight);
    ui::LayoutPanel::add(gauges, m_manoeuvre, true);
    ui::LayoutPanel::add(gauges, m_speed, false);
    ui::LayoutPanel::add(gauges, nullptr, false);
    addToGrid(top, gauges, 0, 3);
    auto* holder = passThroughControl(nullptr, FillWidth | Top);
    holder->setBoundsOnly(gfx::Point{0, 0}, m_manoeuvre->size());
    addToGrid(top, holder, 1, 3);
    auto* info = new ui::GridLayout(holder, 0, 0, FillBoth);
    addToGrid(info, m_topInfo, 0, 0, 2, 1, true);
    auto* autoPosition = new ui::FlowPanel(nullptr, 0, FillBoth);
    ui::LayoutPanel::add(autoPosition, m_autoPosition, false);
    ui::LayoutPanel::add(autoPosition, nullptr, false);
    addToGrid(info, autoPosition, 0, 1, 1, 2);
    m_warning->setAlignment(Right | Bottom);
    addToGrid(info, m_warning, 1, 2, 1, 1, true);
    // The zoom column at the right edge, below half the speed gauge's height.
    auto* columnHolder = new ui::GridLayout(nullptr, 0, 0, FillBoth | Left | Top);
    auto* column = new ui::GridLayout(nullptr, 0, 0, FillBoth | Right | Bottom);
    addToGrid(column, new SpacerControl(0, m_speed->height() / 2), 1, 0);
    m_event->setAlignment(Right);
    addToGrid(column, m_event, 1, 1);
    for (MapButton* zoom : {m_zoomIn, m_view3d, m_zoomOut})
        zoom->setAlignment(Right);
    addToGrid(column, m_zoomIn, 1, 2);
    addToGrid(column, m_view3d, 1, 3);
    addToGrid(column, m_zoomOut, 1, 4);
    addToGrid(column, nullptr, 1, column->rowCount());
    addToGrid(column, nullptr, 0, 0, 1, column->rowCount());
    addToGrid(columnHolder, column, 0, columnHolder->rowCount(), std::max<uint32_t>(columnHolder->columnCount(), 1));
    addToGrid(top, columnHolder, 1, 4);
    // The bottom block: the context actions, the route gauges and the rotation strip beside
    // the menu button, over the bottom info bar.
    auto* routeGauges = new ui::GridLayout(nullptr, 0, 0, FillWidth | Bottom | Left);
    uint32_t gaugeColumn = 0;
    for (MapControl* gauge : {m_timeLeft, m_distance, m_arrival}) {
        gauge->setAlignment(FillWidth);
        addToGrid(routeGauges, gauge, gaugeColumn++, 0, 1, 1, true);
    }
    auto* actions = new ui::GridLayout(nullptr, 0, 0, FillWidth | Bottom);
    addToGrid(actions, contextActions, 0, 0, 1, 1, true);
    addToGrid(actions, routeGauges, 0, 1, 1, 1, true);
    addToGrid(actions, rotationRow, 0, 2, 1, 1, true);
    // The lanes centred above the bottom info bar, taking room only while shown.
    auto* bottom = new ui::GridLayout(panel, 0, 0, FillWidth | Bottom);
    addToGrid(bottom, centredRow(m_lanes), 0, 0, 2, 1, true);
    m_bottomInfo->setAlignment(m_bottomInfo->getAlignment() | FillWidth | Bottom);
    addToGrid(bottom, m_bottomInfo, 0, 1, 2, 1, true);
    m_menu->setAlignment(Left | Bottom);
    addToGrid(bottom, m_menu, 0, 2, 1, 1, true);
    addToGrid(bottom, actions, 1, 2);
    m_bottomActions = actions;
}

void MapScreen::buildLandscape(ui::Control* panel, ui::GridLayout* rotationRow, ui::GridLayout* contextActions)
{
    using namespace ui::Align;
    m_bottomActions = nullptr;
    // The left column: the status bar, the manoeuvre panel beside progress, route strip and
    // top info bar, then the speed and route gauges.
    auto* left = new ui::GridLayout(panel, 0, 0, FillBoth | Left | Top);
    addToGrid(left, m_statusBar, 0, 0, 1, 1, true);
    m_progressBar->setAlignment(m_progressBar->getAlignment() | Top);
    m_topInfo->setAlignment(m_topInfo->getAlignment() | Top);
    auto* bars = new ui::GridLayout(nullptr, 0, 0, FillWidth | Left | Top);
    addToGrid(bars, m_progressBar, 0, 0, 1, 1, true);
    addToGrid(bars, m_routeStrip, 0, 1, 1, 1, true);
    addToGrid(bars, m_topInfo, 0, 2, 1, 1, true);
    auto* topBlock = new ui::GridLayout(left, 0, 0, FillWidth | Left | Top);
    addToGrid(topBlock, m_manoeuvre, 0, 0, 1, 1, true);
    addToGrid(topBlock, bars, 1, 0);
    addToGrid(left, topBlock, 0, 1, 1, 1, true);
    // The right-hand column from below the status bar: warnings, events, the zoom buttons
    // and room for the menu button.
    auto* right = new ui::GridLayout(panel, 0, 0, FillHeight | Top | Right);
    m_spacerA = new SpacerControl(0, 0);
    auto next = [&](ui::Control* child, bool collapse) { addToGrid(right, child, 0, right->rowCount(), 1, 1, collapse); };
    next(m_spacerA, false);
    next(m_warning, false);
    if (m_event) {
        m_event->setAlignment(FillHeight | Right);
        next(m_event, true);
    }
    for (MapButton* zoom : {m_zoomIn, m_view3d, m_zoomOut}) {
        zoom->setAlignment(FillHeight | Right);
        next(zoom, false);
    }
    next(new SpacerControl(0, menuButtonHeight()), false);
    // The auto-position button centred across the top, below the whole top block.
    auto* centre = new ui::GridLayout(panel, 0, 0, FillWidth | Top);
    m_spacerB = new SpacerControl(0, 0);
    addToGrid(centre, m_spacerB, 0, 0);
    addToGrid(centre, new ui::Control(nullptr, FillWidth), 1, 0, 3, 1);
    addToGrid(centre, new ui::Control(nullptr, FillWidth), 1, 1);
    addToGrid(centre, m_autoPosition, 2, 1, 1, 1, true);
    addToGrid(centre, new ui::Control(nullptr, FillWidth), 3, 1);
    auto* gauges = new ui::GridLayout(left, 0, 0, FillBoth | Bottom | Left);
    m_speed->setAlignment(Left | Top);
    addToGrid(gauges, m_speed, 0, 0, 1, 1, true);
    uint32_t row = 1;
    for (MapControl* gauge : {m_timeLeft, m_distance, m_arrival}) {
        gauge->setAlignment(FillHeight | Left | Top);
        addToGrid(gauges, gauge, 0, row++, 1, 1, true);
    }
    m_spacerC = new SpacerControl(0, 0, FillWidth);
    m_spacerC->setPassThrough(true);
    addToGrid(gauges, m_spacerC, 0, 4, 2, 1);
    addToGrid(left, gauges, 0, 2, 1, 1, true);
    // The bottom: the menu button beside the context actions, the bottom info bar and the
    // rotation strip, with the lanes above them, right of the menu button's room.
    auto* actions = new ui::GridLayout(nullptr, 0, 0, FillWidth | Bottom);
    m_bottomInfo->setAlignment(m_bottomInfo->getAlignment() | FillWidth | Bottom);
    for (ui::Control* child : {static_cast<ui::Control*>(centredRow(m_lanes)), static_cast<ui::Control*>(contextActions),
                               static_cast<ui::Control*>(m_bottomInfo), static_cast<ui::Control*>(rotationRow)})
        addToGrid(actions, child, 0, actions->rowCount(), 1, 1, true);
    auto* bottom = new ui::GridLayout(panel, 0, 0, FillWidth | Bottom);
    m_menu->setAlignment(Left | Bottom);
    addToGrid(bottom, m_menu, 0, 0, 1, 1, true);
    addToGrid(bottom, actions, 1, 0);
}

bool MapScreen::sizeSpacers()
{
    auto shownHeight = [](const ui::Control* control) {
        return control && !control->isHidden() ? control->height() : 0;
    };
    if (m_spacerA && m_spacerB) {
        int32_t h = shownHeight(m_statusBar) + shownHeight(m_routeStrip);
        static_cast<SpacerControl*>(m_spacerA)->resize(0, h);
        h += shownHeight(m_topInfo) + shownHeight(m_progressBar);
        const int32_t w = m_speed && !m_speed->isHidden() ? m_speed->width() : 0;
        static_cast<SpacerControl*>(m_spacerB)->resize(w, h);
    }
    if (m_spacerC)
        static_cast<SpacerControl*>(m_spacerC)->resize(0, m_menu && !m_menu->isHidden() ? menuButtonHeight() : 0);
    return sizeScaleSpacer();
}

bool MapScreen::sizeScaleSpacer()
{
    if (!m_scaleSpacer)
        return false;
    // In portrait the bottom info bar runs across the screen above the menu button's row, so
    // the scale stands above the bar while it shows; that row is as high as the menu button
    // or the block beside it, whichever is higher.
    int32_t h = menuButtonHeight();
    if (m_bottomActions && m_bottomInfo && !m_bottomInfo->isHidden())
        h = std::max(h, m_bottomActions->height()) + m_bottomInfo->height();
    if (m_scaleSpacer->height() == h)
        return false;
    static_cast<SpacerControl*>(m_scaleSpacer)->resize(0, h);
    return true;
}

void MapScreen::layout(int32_t width, int32_t height)
{
    m_screen = render::ScreenRecord{std::max(width, 0), std::max(height, 0), 0};
    m_routeGaugeRoom = 3;
    // The focus comes back after the turn when it sat on a control that outlives the tree.
    ui::Control* refocus = focusedControl();
    if (refocus && !outlivesLayout(refocus))
        refocus = nullptr;
    // Nothing may point into the tree that is about to go.
    cancelPress();
    clearFocus();
    deleteBalloon();
    ui::Control* root = rootControl();
    if (root) {
        if (!m_zoomIn)
            createControls();
        ui::Control* previous = m_rootPanel;
        ui::Control* panel = passThroughControl(root, ui::Align::FillBoth);
        // The balloons lie under every grid and are offered events after them.
        ui::Control::addChild(panel, m_balloonLayer);
        m_statusBar = new StatusBar(nullptr, cache());
        // The indicators in their fixed order, the clock last, so it stands rightmost.
        for (MapControl* button : {m_compass, m_sound, m_sms, m_friends, m_satellites, m_jams, m_record, m_update,
                                   m_weather, m_clock})
            m_statusBar->addItem(button);
        ui::GridLayout* rotationRow = nullptr;
        ui::GridLayout* contextActions = nullptr;
        buildCommon(panel, rotationRow, contextActions);
        if (isPortraitScreen())
            buildPortrait(panel, rotationRow, contextActions);
        else
            buildLandscape(panel, rotationRow, contextActions);
        m_statusBar->updateVisibility();
        // Every long-lived control sits in the new tree before the old one goes.
        for (ui::Control* control : m_longLived) {
            if (!control->isDescendantOf(panel)) {
                ui::Control::addChild(panel, control);
                control->setHidden(true);
            }
        }
        m_rootPanel = panel;
        sizeSpacers();
        delete previous;
        clearFocus();
        if (refocus)
            setFocus(refocus);
        ensureFocus();
    }
    ui::Screen::layout(width, height);
    // A second pass: nested grids take the sizes their children reached in the first, and
    // the scale's room the bottom block's height.
    sizeScaleSpacer();
    if (rootControl())
        rootControl()->layout();
    m_painter.setScreenRecord(m_screen);
    m_motion.computeFreeArea();
    if (!m_shown)
        return;
    if (m_motion.m_gesture.active)
        onMultiTouchEnd(-1, -1);
    refresh();
    if (m_screen.width != m_canvasWidth || m_screen.height != m_canvasHeight || !m_mapCanvas) {
        m_motion.m_liveView->setScreenSize(screenSize(), m_motion.m_northUp);
        m_motion.m_liveView->updatePerspective(screenSize());
        invalidateMap();
    }
}

// The route gauges and the manoeuvre panel open the map screen's own "Route" popup menu.
bool MapScreen::opensRouteMenu(const ui::Control* sender) const
{
    return sender && (sender == m_timeLeft || sender == m_distance || sender == m_arrival || sender == m_manoeuvre);
}

void MapScreen::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    if (notification.code == MapBalloon::partNotification && sender && sender == m_balloons.balloon()) {
        const auto& part = static_cast<const ui::MenuCommandNotification&>(notification);
        onBalloonPart(*m_balloons.balloon(), part.command);
        return;
    }
    if (notification.code == MapControl::clickedNotification) {
        if (sender == m_menu)
            openMainMenu();
        else if (sender == m_clock)
            showClockMenu();
        else if (opensRouteMenu(sender))
            openRouteGuidanceMenu();
        else if (auto* control = dynamic_cast<MapControl*>(sender))
            control->activate();
        return;
    }
    MapPage::onNotify(sender, notification);
}

bool MapScreen::onCommand(uint16_t command)
{
    const uint8_t code = uint8_t(command >> 8);
    if (code == backCode || code == cancelCode)
        return false;
    return MapPage::onCommand(command);
}

bool MapScreen::doPageAction(int32_t action)
{
    switch (action) {
    case 0:
        zoomIn();
        return true;
    case 1:
        zoomOut();
        return true;
    case 5:
        invalidateMap();
        return true;
    case 6:
        toggleMapView();
        return true;
    case 7:
        m_motion.setScaleLevel(7, false);
        return true;
    case 2:
        openMainMenu();
        return true;
    case 3:
        backToFindMenu = 0;
        openFindMenu();
        return true;
    case 4:
        openRouteMenu();
        return true;
    default:
        if (action >= 10 && action <= 22)
            return executeContextCommand(action);
        return false;
    }
}

