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
#include "screens/map/MapControl.h"
#include "screens/map/MapScreenHost.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/Application.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <algorithm>
#include <cmath>

MapScreenHost::~MapScreenHost() = default;

namespace {

// The one map screen: the statics the rest of the program calls reach it.
MapScreen* g_mapScreen = nullptr;

constexpr uint32_t menuCommand = 22;
constexpr uint8_t backCode = 8;
constexpr uint8_t cancelCode = 3;
constexpr uint32_t noCommand = 0;
constexpr int32_t cursorAction = 14;
constexpr int32_t saveWaypointAction = 19;
constexpr uint32_t captionFont = 22;

ImageKey key(NamedImage image)
{
    return namedImage(image);
}

os::String translated(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

void addToGrid(ui::GridLayout* grid, ui::Control* child, uint32_t column, uint32_t row, uint32_t columnSpan = 1,
               uint32_t rowSpan = 1, bool collapse = false)
{
    ui::GridLayout::addChild(grid, child, column, row, columnSpan, rowSpan, collapse);
}

// A plain control of a fixed size, holding room in a grid.
class SpacerControl : public ui::Control {
public:
    SpacerControl(int32_t width, int32_t height)
        : Control(nullptr, 0)
    {
        setOriginAndSize(gfx::Point{0, 0}, ui::ControlSize{width, height});
    }
};

ui::Control* passThroughControl(ui::Control* parent, uint32_t alignment)
{
    auto* control = new ui::Control(parent, alignment);
    control->setPassThrough(true);
    return control;
}

}  // namespace

MapScreen::MapScreen(MapScreenHost* host)
    : MapPage(pageState, MainPageState::mapPage, translated(u"Map"))
    , m_host(host)
    , m_liveView(&globalMapView())
    , m_painter(m_screen, nullptr, nullptr)
    , m_lastDrawnView(globalMapView())
    , m_frameView(globalMapView())
{
    g_mapScreen = this;
    os::Screen::metrics(nullptr, nullptr, &m_dpi);
}

MapScreen::~MapScreen()
{
    if (os::Application* application = os::Application::instance()) {
        application->removeTimer(m_settleTimer);
        application->removeTimer(m_tickTimer);
        application->removeTimer(m_browseTimer);
        application->removeTimer(m_browseFlagTimer);
    }
    if (g_mapScreen == this)
        g_mapScreen = nullptr;
}

MapScreen* MapScreen::current()
{
    return g_mapScreen;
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

void MapScreen::refitToMapsIfExists()
{
    if (g_mapScreen)
        g_mapScreen->onMapsChanged();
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
    return render::overlaySources().globalMap();
}

// render::MapScreen.

gfx::Rect MapScreen::mapArea() const
{
    return gfx::Rect{0, 0, m_screen.width, m_screen.height};
}

void MapScreen::setView(const MapView& view)
{
    *m_liveView = view;
}

void MapScreen::viewChanged()
{
    m_frameView = *m_liveView;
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
    Settings& settings = Settings::instance();
    MapView& live = *m_liveView;
    setRotation(0, false);
    // Arithmetic shifts: the stored centre is twice the internal coordinate.
    const int32_t x = settings.MapXc.get() >> 1;
    const int32_t y = std::clamp(settings.MapYc.get() >> 1, -int32_t(maxMapLatitude), int32_t(maxMapLatitude));
    live.setCenter(positionStore(), gfx::Point{x, y});
    const int32_t level = std::clamp(settings.MapZoom.get(), 0, maxLevel);
    live.setZoom(screenSize(), 0, positionStore(), float(level), 1);
}

void MapScreen::onShown()
{
    restoreStoredView();
    if (m_host)
        m_host->initMapData();
    // The opposite of the current variant, so that the first tilted frame builds its sky.
    m_recordedVariant = SkinStyle::currentVariant() == 0 ? 1 : 0;
    m_painter.setScreenRecord(m_screen);
    m_painter.pointPictures = m_host ? m_host->pointPictures() : nullptr;
    createMapCanvas(m_screen);
    MapView& live = *m_liveView;
    live.setScreenSize(screenSize(), true);
    Settings& settings = Settings::instance();
    const int32_t tilt = settings.MapTilt.get();
    if (tilt != 0)
        live.setTilt(screenSize(), std::clamp(tilt, 0, 90));
    live.setTilted(screenSize(), settings.MapView.get() == 1);
    live.updatePerspective(screenSize());
    m_fastDrawingPolicy = settings.FastDrawingPolicy.get();
    m_painter.setAdaptiveDetail(m_fastDrawingPolicy != 0);
    m_shown = true;
    m_frameView = live;
    m_lastDrawnView = m_frameView;
    m_mapDirty = true;
    m_drawEnabled = true;
    refresh();
    renderMapIfNeeded(nullptr);
    if (m_host)
        m_host->afterFirstFrame();
    m_firstDrawDone = true;
    // The first frame goes on the screen before any question the held-back messages ask.
    os::requestRedraw(true);
}

void MapScreen::onActivate()
{
    m_drawEnabled = true;
    ui::Screen::onActivate();
    invalidateMap();
}

void MapScreen::onDeactivate()
{
    m_drawEnabled = false;
    ui::Screen::onDeactivate();
}

void MapScreen::onClose()
{
    stopTimer(m_settleTimer);
    stopTimer(m_tickTimer);
    stopTimer(m_browseFlagTimer);
    stopBrowseTimer(false);
    m_aborted = true;
    deleteMapCanvas();
    m_sky.reset();
    m_haze.reset();
    if (m_host)
        m_host->closeMaps();
    SettingsRegistry* registry = SettingsRegistry::instance();
    if (registry) {
        registry->beginBatch();
        Settings::instance().FastDrawingPolicy.set(m_fastDrawingPolicy);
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

void MapScreen::refresh()
{
    bool changed = false;
    if (m_zoomIn) {
        changed |= m_zoomIn->setHidden(m_buttonsHidden);
        m_zoomIn->setDisabled(!canZoomIn());
    }
    if (m_zoomOut) {
        changed |= m_zoomOut->setHidden(m_buttonsHidden);
        m_zoomOut->setDisabled(!canZoomOut());
    }
    if (m_view3d) {
        changed |= m_view3d->setHidden(m_buttonsHidden);
        const bool tilted = m_liveView->isTilted();
        // The button shows the view it switches to.
        m_view3d->setNormalImage(key(tilted ? NamedImage::mb_2d : NamedImage::mb_3d),
                                 key(tilted ? NamedImage::mb_2d_p : NamedImage::mb_3d_p));
    }
    if (m_menu) {
        changed |= m_menu->setHidden(m_buttonsHidden);
        setMenuButton(m_menu);
    }
    if (changed && rootControl())
        rootControl()->layout();
    os::requestRedraw(false);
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
int32_t followObjectMilliseconds()
{
    const int32_t seconds = Settings::instance().FollowObjectTime.get();
    return seconds > 0 ? int32_t(std::min<int64_t>(int64_t(seconds) * 1000, INT32_MAX)) : 0;
}

}

void MapScreen::restartBrowseTimer(bool force)
{
    if (force || m_browseInterval != -1)
        m_browseInterval = followObjectMilliseconds();
    stopBrowseTimer(false);
    if (m_browseInterval > 0)
        startTimer(m_browseTimer, uint32_t(m_browseInterval));
}

void MapScreen::stopBrowseTimer(bool forget)
{
    if (forget)
        m_browseInterval = -1;
    stopTimer(m_browseTimer);
}

void MapScreen::resumeFollowing()
{
    stopBrowseTimer(true);
    m_browse = false;
    Settings& settings = Settings::instance();
    if (!settings.KeepVisible.get())
        settings.KeepVisible.set(true);
    refresh();
}

void MapScreen::setBrowseFlag(bool on)
{
    stopTimer(m_browseFlagTimer);
    if (on) {
        const int32_t interval = followObjectMilliseconds();
        if (interval != 0)
            startTimer(m_browseFlagTimer, uint32_t(interval));
    }
    m_browseFlag = on;
    refresh();
}

void MapScreen::refreshIfButtonChanged()
{
    for (ui::Control* control : m_longLived) {
        auto* mapControl = dynamic_cast<MapControl*>(control);
        if (mapControl && !mapControl->isHidden() && mapControl->needsUpdate()) {
            refresh();
            return;
        }
    }
}

void MapScreen::onTimer(int32_t timerId)
{
    if (timerId >= 0 && timerId == m_settleTimer) {
        stopTimer(m_settleTimer);
        invalidateMap();
        return;
    }
    if (timerId >= 0 && timerId == m_tickTimer) {
        refreshIfButtonChanged();
        return;
    }
    if (timerId >= 0 && timerId == m_browseTimer) {
        resumeFollowing();
        return;
    }
    if (timerId >= 0 && timerId == m_browseFlagTimer) {
        setBrowseFlag(false);
        return;
    }
    MapPage::onTimer(timerId);
}

// Layout.

void MapScreen::createControls()
{
    ImageCache& images = cache();
    auto button = [&](NamedImage normal, NamedImage pressed, NamedImage disabled, uint32_t command = noCommand) {
        auto* made = new MapButton(nullptr, images, key(normal), key(pressed), key(disabled), os::String(), command,
                                   captionFont);
        m_longLived.push_back(made);
        return made;
    };
    auto least = [&](NamedImage normal) {
        auto* made = new MapControl(nullptr, images, key(normal), key(normal));
        made->setHidden(true);
        m_longLived.push_back(made);
        return made;
    };
    m_zoomIn = button(NamedImage::mb_zoom_in, NamedImage::mb_zoom_in_p, NamedImage::mb_zoom_in_d);
    m_zoomOut = button(NamedImage::mb_zoom_out, NamedImage::mb_zoom_out_p, NamedImage::mb_zoom_out_d);
    m_view3d = button(NamedImage::mb_3d, NamedImage::mb_3d_p, NamedImage::mb_3d_d);
    m_menu = button(NamedImage::mb_menu, NamedImage::mb_menu_p, NamedImage::mb_menu, menuCommand);
    setMenuButton(m_menu);
    // The status buttons, gauges and panels whose kinds land later: made once, kept hidden.
    for (NamedImage image : {NamedImage::mb_record_off, NamedImage::mb_satellites_on, NamedImage::mb_sound_on,
                             NamedImage::mb_clock_bg, NamedImage::mb_weather_clear, NamedImage::mb_jam_green,
                             NamedImage::mb_event, NamedImage::mb_friends_off})
        least(image);
    m_compass = least(NamedImage::mb_compass_0);
    for (NamedImage image : {NamedImage::mb_maneuver_gauge, NamedImage::n_warn_default,
                             NamedImage::mb_kestrun_update_idle, NamedImage::mb_time_left_gauge,
                             NamedImage::mb_distance_gauge, NamedImage::mb_arrival_time_gauge,
                             NamedImage::np_bottom_info_bar, NamedImage::np_top_info_bar, NamedImage::mb_speed_gauge,
                             NamedImage::mb_auto_position_off})
        least(image);
    m_cursorButton = new MapButton(nullptr, images, key(NamedImage::cm_onmap), key(NamedImage::cm_onmap_p), ImageKey(),
                                   u"Cursor", noCommand, captionFont);
    m_cursorButton->setHidden(true);
    m_longLived.push_back(m_cursorButton);
    m_waypointButton = new AlternateFaceMapButton(
        nullptr, images, key(NamedImage::cm_create_wp), key(NamedImage::cm_create_wp_p), u"Save WP", noCommand,
        captionFont, key(NamedImage::cm_delete_wp), key(NamedImage::cm_delete_wp_p), u"Remove WP");
    m_waypointButton->setHidden(true);
    m_longLived.push_back(m_waypointButton);
    m_rotationPanel = least(NamedImage::mb_rotate_bg);
    m_balloonLayer = new ui::Control(nullptr, ui::Align::FillBoth);
    m_balloonLayer->setPassThrough(true);
    m_longLived.push_back(m_balloonLayer);
    (void)cursorAction;
    (void)saveWaypointAction;
}

void MapScreen::buildPortrait(ui::Control* panel)
{
    // The zoom column at the right edge, centred in the height.
    auto* column = new ui::GridLayout(panel, 0, 0, ui::Align::Right);
    addToGrid(column, m_zoomIn, 0, 0);
    addToGrid(column, m_view3d, 0, 1);
    addToGrid(column, m_zoomOut, 0, 2);
    // The menu button at the bottom left.
    auto* bottom = new ui::GridLayout(panel, 0, 0, ui::Align::Bottom | ui::Align::Left);
    m_menu->setAlignment(ui::Align::Left | ui::Align::Bottom);
    addToGrid(bottom, m_menu, 0, 0);
}

void MapScreen::buildLandscape(ui::Control* panel)
{
    // The right-hand column from the top: the zoom buttons, then room for the menu button.
    auto* column = new ui::GridLayout(panel, 0, 0, ui::Align::Right | ui::Align::Top | ui::Align::FillHeight);
    auto* spacer = new SpacerControl(0, m_menu ? m_menu->height() : 0);
    addToGrid(column, spacer, 0, 0);
    addToGrid(column, m_zoomIn, 0, 1);
    addToGrid(column, m_view3d, 0, 2);
    addToGrid(column, m_zoomOut, 0, 3);
    auto* bottom = new ui::GridLayout(panel, 0, 0, ui::Align::Bottom | ui::Align::Left);
    m_menu->setAlignment(ui::Align::Left | ui::Align::Bottom);
    addToGrid(bottom, m_menu, 0, 0);
}

void MapScreen::layout(int32_t width, int32_t height)
{
    m_screen = render::ScreenRecord{std::max(width, 0), std::max(height, 0), 0};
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
        ui::Control::addChild(panel, m_balloonLayer);
        if (width < height)
            buildPortrait(panel);
        else
            buildLandscape(panel);
        // The controls of later kinds stay in a hidden holder of the new tree.
        auto* holder = passThroughControl(panel, 0);
        for (ui::Control* control : m_longLived) {
            if (!control->parent() || !control->parent()->isDescendantOf(panel))
                ui::Control::addChild(holder, control);
        }
        holder->setHidden(true);
        m_rootPanel = panel;
        delete previous;
    }
    ui::Screen::layout(width, height);
    m_painter.setScreenRecord(m_screen);
    if (!m_shown)
        return;
    if (m_gesture.active)
        onMultiTouchEnd(-1, -1);
    refresh();
    if (m_screen.width != m_canvasWidth || m_screen.height != m_canvasHeight || !m_mapCanvas) {
        m_liveView->setScreenSize(screenSize(), true);
        m_liveView->updatePerspective(screenSize());
        invalidateMap();
    }
}

void MapScreen::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    if (notification.code == MapControl::clickedNotification) {
        if (sender == m_zoomIn)
            zoomIn();
        else if (sender == m_zoomOut)
            zoomOut();
        else if (sender == m_view3d)
            toggleMapView();
        else if (auto* control = dynamic_cast<MapControl*>(sender); control && sender != m_menu)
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
        setScaleLevel(7, false);
        return true;
    default:
        // The menus (2-4) and the context commands (10-22) land with their screens.
        return false;
    }
}

void MapScreen::toggleMapView()
{
    MapView& live = *m_liveView;
    const bool tilted = !live.isTilted();
    live.setTilted(screenSize(), tilted);
    live.updatePerspective(screenSize());
    // Storage that cannot be written keeps the choice in memory, pending for the next write
    // that succeeds; the view turns over all the same.
    try {
        Settings::instance().MapView.set(tilted ? 1 : 0);
    } catch (const os::IOException&) {
    }
    m_frameView = live;
    refresh();
    invalidateMap();
}
