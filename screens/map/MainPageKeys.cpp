// The key handler of the main pages: a key event becomes the first key action, in
// ascending number, whose bound key has the event's stroke.

#include "screens/map/MainPage.h"

#include "map/route/RoadPosition.h"
#include "os/sys/AppMessage.h"
#include "render/view/MapView.h"
#include "screens/map/KeyBindings.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/MapScreen.h"
#include "ui/Application.h"

namespace {

// The keys that drop a waypoint when held: the action key and Enter.
constexpr uint32_t actionKeyCode = 2;
constexpr uint32_t enterKeyCode = 13;
// Flags bit 3: the event skips the key-hold handling.
constexpr uint32_t noHoldFlag = 8;

// The key actions that are commands of the map's menus: they run through the map's command
// handler, with the command's rule, as the menu entry does.
struct CommandKey {
    int32_t action;
    Command::Id command;
};
constexpr CommandKey commandKeys[] = {
    {24, Command::KeyAssignment}, {25, Command::FindByAddress}, {26, Command::Waypoints},
    {27, Command::History},       {28, Command::NearestPlaces}, {41, Command::ToggleGps},
    {44, Command::ToggleSound},   {49, Command::ToggleJams},    {66, Command::UserMaps},
};

MapCommandServices& servicesOf(const MainPageState& state)
{
    return state.services ? *state.services : MapCommandServices::none();
}

}  // namespace

bool MainPage::onKeyEvent(uint16_t keyWord, bool pressed, uint32_t flags)
{
    const bool handled = handleKey(keyWord, pressed ? 1 : 0, flags);
    if (!pressed)
        hideBalloon();
    return handled;
}

bool MainPage::onCloseKey()
{
    closeNoResult();
    return true;
}

bool MainPage::handleKey(uint16_t keyWord, uint8_t pressed, uint32_t flags)
{
    const uint32_t code = uint32_t(keyWord >> 8);
    os::Application* application = os::Application::instance();
    if (!(flags & noHoldFlag)) {
        const bool holdKey = code == actionKeyCode || code == enterKeyCode;
        if (pressed) {
            onKeyHookDown(keyWord, true, flags);
            if (holdKey) {
                if (m_keyHoldTimer >= 0)
                    return true;
                MapCommandServices& service = servicesOf(m_state);
                if (!service.referencePoint(m_keyHoldX, m_keyHoldY)) {
                    m_keyHoldX = globalMapView().centerX;
                    m_keyHoldY = globalMapView().centerY;
                }
                m_keyHoldAltitude = service.fixAltitude();
                if (application)
                    m_keyHoldTimer = application->addTimer(keyHoldInterval, this);
            }
        } else {
            onKeyHookUp(keyWord, false, flags);
            if (holdKey) {
                if (m_keyHoldTimer >= 0 && application)
                    application->removeTimer(m_keyHoldTimer);
                m_keyHoldTimer = -1;
                if (code == actionKeyCode)
                    return true;
            }
        }
    }
    const KeyBindings* bindings = m_state.keyBindings;
    if (!bindings)
        return false;
    const KeyStroke stroke{code, pressed, flags};
    for (int32_t action = 0; action < KeyBindings::actionCount; ++action) {
        if (!bindings->matches(action, stroke))
            continue;
        bool handled = true;
        if (runKeyAction(action, handled))
            return handled;
    }
    return false;
}

bool MainPage::runKeyAction(int32_t action, bool& handled)
{
    MapCommandServices& service = servicesOf(m_state);
    os::Application* application = os::Application::instance();
    MapScreen* map = m_state.mapScreen;
    // The page actions whose answer is the handler's.
    auto pageAnswer = [&](int32_t code) {
        handled = doPageAction(code);
        return true;
    };
    for (const CommandKey& key : commandKeys) {
        if (key.action != action)
            continue;
        if (map) {
            uint8_t close = 0;
            map->onMenuCommand(key.command, close);
        }
        return true;
    }
    switch (action) {
    case 0:
        return onZoomIn();
    case 1:
        return onZoomOut();
    case 2:
        return onPreviousPage();
    case 3:
        return onNextPage();
    case 4:
        return onCloseKey();
    case 5:
    case 6:
        // The soft keys reach the window as commands.
        return false;
    case 7:
        doPageAction(0);
        return true;
    case 8:
        doPageAction(1);
        return true;
    case 9:
    case 10:
    case 11:
    case 12:
        return pageAnswer(action + 1);
    case 13:
        return pageAnswer(15);
    case 14:
        return pageAnswer(16);
    case 15:
        return pageAnswer(17);
    case 16:
        return pageAnswer(18);
    case 17:
        return pageAnswer(20);
    case 18:
        return pageAnswer(19);
    case 19:
        return pageAnswer(14);
    case 20:
        doPageAction(2);
        return true;
    case 21:
        doPageAction(3);
        return true;
    case 22:
        if (map)
            map->showViewMenu();
        return true;
    case 23:
        doPageAction(4);
        return true;
    case 29:
        MapScreen::bringToFront();
        return true;
    case 30:
        // The route page opens only by its own message.
        return true;
    case 31:
    case 32:
        // Back from the page returns to the page the key was pressed on.
        showPage(m_state, action == 31 ? MainPageState::dashboardPage : MainPageState::satellitesPage,
                 showPageCommand + uint32_t(m_state.currentPage));
        return true;
    case 33:
        nextPage(m_state);
        return true;
    case 34:
        previousPage(m_state);
        return true;
    case 38:
        return true;
    case 39: {
        int32_t x = globalMapView().centerX, y = globalMapView().centerY;
        service.referencePoint(x, y);
        service.createWaypointAt(x, y, service.fixAltitude());
        MapScreen::requestRedraw(false);
        return true;
    }
    case 35:
        // Go!: a route from here to the centre of the map.
        service.useRoutePoint(MapCommandServices::RoutePoint::GoTo,
                              route::RoadPosition::at(gfx::Point{globalMapView().centerX, globalMapView().centerY}));
        return true;
    case 43:
        // Turn off autorouting: a running demo ends, otherwise the route is dropped.
        if (map && map->isRouteDemoRunning()) {
            if (application)
                application->sendMessage(os::AppMessage::stopRouteDemoMessage, 0);
        } else {
            service.clearRoute();
        }
        MapScreen::refreshIfExists();
        return true;
    case 47:
        doPageAction(6);
        return true;
    case 48:
        if (map) {
            const gfx::Point centre = globalMapView().centerPixel();
            map->onMapTap(centre.x, centre.y);
        }
        return true;
    case 50:
        if (map)
            map->resumeFollowing();
        return true;
    case 51:
        MapScreen::onMapMovedIfExists();
        return true;
    case 52:
        doPageAction(7);
        return true;
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
    case 59:
    case 60: {
        if (!map || !application || application->topWindow() != map)
            return true;
        os::ScreenSize size;
        application->screenSize(size);
        const int32_t s = size.height / 10, n = -size.height / 10;
        static const int8_t steps[8][2] = {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}};
        const int8_t* step = steps[action - 53];
        auto scale = [&](int8_t k) { return k > 0 ? s : k < 0 ? n : 0; };
        map->motion().scrollBy(scale(step[0]), scale(step[1]));
        return true;
    }
    case 61:
    case 62:
        // Next via point and avoid go to the application whenever there is a route; it
        // answers them for the route it holds.
        if (service.hasActiveRoute() && application)
            application->sendMessage(action == 61 ? os::AppMessage::rerouteMessage : os::AppMessage::userJamMessage, 0);
        return true;
    case 63:
        service.quit(0, 1);
        return true;
    case 64:
        doPageAction(5);
        return true;
    case 67:
        return pageAnswer(9);
    default:
        // 36, 37, 40, 42, 45, 46, 65: the other parts' entry points.
        service.runKeyAction(action);
        return true;
    }
}
