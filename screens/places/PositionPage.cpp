/*
 * Shows a map around a target point and lets the user move, zoom and act on the place found there.
 * The constructor builds the controls, and onNotify turns their clicks into zoom steps, a fresh
 * pick, the route command or the properties page. A window that is to close gets its result word
 * first, then the close call. The functions at the end run the page modally, then read its result,
 * target and zoom to decide what the main map takes over. The friend variant also listens for
 * friend changes and recentres itself until the map is touched.
 */
#include "screens/places/PositionPage.h"

#include "os/sys/ApplicationLink.h"
#include "os/text/Translator.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "screens/map/MapScreen.h"
#include "screens/places/InfoMapButton.h"
#include "screens/places/MiniMapView.h"
#include "screens/places/ObjectPropertiesPage.h"
#include "screens/search/PlaceLists.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImagePanel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace places {

namespace {

constexpr uint32_t pageZoomLevel = 4;
// The same command number as ObjectPropertiesPage::goCommand; the two have to stay equal.
constexpr int32_t goToCursorCommand = 18;

os::String positionText(const char16_t* english)
{
    return os::Translator::instance().translate(english);
}

ui::Button* zoomButton(ImageCache& cache, NamedImage normal, NamedImage pressed, NamedImage disabled)
{
    return new ui::Button(nullptr, cache, os::String(), namedImage(normal), &namedImage(pressed), &namedImage(disabled),
                          46);
}

// Has to run before the page opens, while the main map's centre is still where the user left it.
// With the GPS running the start is left alone.
void startAtMainCentre(const os::String& name)
{
    PlaceServices& services = placeServices();
    if (services.gpsRunning())
        return;
    const MapView& main = globalMapView();
    services.setDefaultStartPoint(gfx::Point{main.centerX, main.centerY}, name);
}

// The main map takes the page's target and zoom, with the cursor there.
void carryToMainMap(const PositionPage& page, const PlaceRecord* place)
{
    // The global view is moved first and on its own, so it follows the target even when there is
    // no map screen to update.
    MapView& main = globalMapView();
    main.setCenter(MapViewListener::none(), page.targetPoint());
    MapScreen* screen = page.context().mapScreen;
    if (!screen)
        return;
    // Works on a copy that goes back through setView. Level and zoom get the same whole number, so
    // a page left at zoom 3.4 hands over 3 for both.
    MapView view = screen->view();
    view.setCenter(MapViewListener::none(), page.targetPoint());
    view.level = page.mapLevel();
    view.zoom = float(page.mapLevel());
    screen->setView(view);
    screen->setCursorAt(page.targetPoint(), 0.0f, place);
    if (place)
        screen->showPlaceBalloon(*place, false);
    page.context().settings.KeepVisible.set(false);
    screen->motion().applyZoom(true, true);
    MapScreen::requestRedraw(false);
}

}  // namespace

// The opening type is remembered apart from the place, because onShown drops the place while
// showProperties still compares later picks with that type.
PositionPage::PositionPage(const screens::PageContext& page, const os::String& title, const gfx::Point& point,
                           float markerRadius, uint32_t zoomLevel, const PlaceRecord* place, bool selectMode)
    : SoftKeyDialog(title, true, selectMode, true)
    , m_page(page)
    , m_point(point)
    , m_radius(markerRadius)
    , m_zoomLevel(zoomLevel)
    , m_openedType(place ? place->typeCode : noType)
    , m_selectMode(selectMode)
{
    if (place) {
        m_place = *place;
        m_hasPlace = true;
    }
    // Comes last because it reads the place, point, radius and mode set above.
    buildBody();
}

PositionPage::~PositionPage() = default;

void PositionPage::buildBody()
{
    auto* column = new ui::FlowPanel(client(), 0, ui::Align::FillBoth);
    auto* frame = new ui::ImagePanel(nullptr, cache(), namedImage(NamedImage::map_body), true);
    frame->setAlignment(ui::Align::FillBoth);
    ui::LayoutPanel::add(column, frame);
    m_map = new PositionMapView(frame, m_page.settings, m_page.overlays);
    m_map->setAlignment(ui::Align::FillBoth);
    auto* zoom = new ui::FlowPanel(m_map, 0, ui::Align::Right);
    m_zoomIn = zoomButton(cache(), NamedImage::mb_zoom_in, NamedImage::mb_zoom_in_p, NamedImage::mb_zoom_in_d);
    m_zoomOut = zoomButton(cache(), NamedImage::mb_zoom_out, NamedImage::mb_zoom_out_p, NamedImage::mb_zoom_out_d);
    ui::LayoutPanel::add(zoom, nullptr);
    ui::LayoutPanel::add(zoom, m_zoomIn);
    ui::LayoutPanel::add(zoom, m_zoomOut);
    ui::LayoutPanel::add(zoom, nullptr);

    auto* row = new ui::RowPanel(nullptr, 0, ui::Align::FillWidth);
    m_goRow = row;
    ui::LayoutPanel::add(column, row);
    m_go = new ui::Button(nullptr, cache(), positionText(u"Go!"), namedImage(NamedImage::cm_go_to_map),
                          &namedImage(NamedImage::cm_go_to_map_p), 46);
    ui::LayoutPanel::add(row, m_go);
    m_caption = new InfoMapButton(nullptr, cache());
    ui::LayoutPanel::add(row, m_caption);
    // When a position is being selected, neither "Go!" nor the place caption is offered; the right
    // soft key confirms the choice.
    row->setHidden(m_selectMode);

    m_map->setZoomLevel(float(m_zoomLevel));
    m_map->setCenter(m_point);
    m_map->setTarget(m_point, m_radius, place());
    if (m_hasPlace)
        m_map->showPlaceBalloon(m_place);
    m_caption->showPlace(place());
    updateZoomButtons(mapLevel());
}

const gfx::Point& PositionPage::targetPoint() const
{
    return m_map->target();
}

// Rounds because the zoom can lie between two levels: 3.4 counts as level 3, and 3.5 as level 4.
int32_t PositionPage::mapLevel() const
{
    return int32_t(std::lround(m_map->view().zoom));
}

void PositionPage::onShown()
{
    SoftKeyDialog::onShown();
    m_point = targetPoint();
    // A negative level is raised to 0 before the conversion; as an unsigned number, -1 would
    // become 4294967295.
    m_zoomLevel = uint32_t(std::max(mapLevel(), 0));
    // From here on the place on record is what pickPlace finds under the target, not the one the
    // caller opened the page with.
    m_hasPlace = false;
    if (!m_map->arePlacesCurrent())
        pickPlace();
}

// Only the first entry of the refreshed list is considered. If it has no type or is of kind 1, the
// page counts as having no place, even when later entries would qualify. The record is copied, so
// it survives the next refresh of the map's list.
void PositionPage::pickPlace()
{
    m_map->refreshPlaces();
    const std::vector<PlaceRecord>& under = m_map->places();
    m_hasPlace = !under.empty() && under.front().typeCode != noType && under.front().kind != 1;
    m_place = m_hasPlace ? under.front() : PlaceRecord();
    m_caption->showPlace(place());
}

// Keeps its own copy, so the caller's pattern may go away afterwards. Null removes the pattern,
// and showProperties then uses the map's places.
void PositionPage::setNamePattern(const CharPattern* pattern)
{
    m_pattern.reset(pattern ? new CharPattern(*pattern) : nullptr);
}

void PositionPage::showProperties()
{
    if (!m_map->arePlacesCurrent())
        pickPlace();
    Map* map = m_page.overlays.globalMap();
    std::vector<PlaceRecord> list;
    // Similar places are searched only while the picked place still has the type the page was
    // opened with. A page opened without a place never gets here, since pickPlace rejects places
    // without a type.
    if (m_pattern && m_hasPlace && m_place.typeCode == m_openedType) {
        // The narrow search around the place is a test: only when it finds something does the wide
        // one run, centred on the target. If it finds nothing, the list stays empty and the map's
        // own places are used below.
        search::findSimilarObjectsNear(m_page.settings, map, m_place.position, 5.0f, m_place, m_pattern.get(), 1, list);
        if (!list.empty())
            search::findSimilarObjectsNear(m_page.settings, map, m_map->target(), 5000.0f, m_place, m_pattern.get(),
                                           10, list);
    }
    if (list.empty()) {
        // A copy, so that marking and sorting leave the map's list as it is. The first entry is
        // marked before the sort, because sorting may move it away from the front.
        list = m_map->places();
        if (list.empty())
            return;
        list.front().tapped = 1;
        std::sort(list.begin(), list.end(), search::PlaceDistanceOrder(list.front().partA, list.front().partB));
    }
    uint32_t shown = 0;
    // The properties page keeps a reference to the list, which therefore has to stay unchanged
    // until this call returns.
    const int32_t result = showObjectProperties(m_page, list, targetPoint(), 0, &shown);
    // The index check guards the access to the list. A result that fits neither branch, such as
    // going back, leaves this page open as it was.
    if (result == accepted && shown < list.size()) {
        m_place = list[shown];
        m_hasPlace = true;
        m_map->setCenter(m_place.position);
        m_map->setTarget(m_place.position, m_radius, &m_place);
        setDialogResult(accepted);
        close(unwindToMap);
    } else if (result == toMap) {
        setDialogResult(toMap);
        close(unwindToMap);
    }
}

// Levels fall as the map comes nearer, so zooming in ends at 0 and zooming out at the map's
// highest level.
void PositionPage::updateZoomButtons(int32_t level)
{
    m_zoomIn->setDisabled(level <= 0);
    m_zoomOut->setDisabled(level >= int32_t(m_map->highestLevel()));
}

// The wanted zoom is worked out on a copy of the view, and the animation leads from the current
// view to it. The buttons are set for the level aimed at, without waiting for the animation to
// arrive there.
void PositionPage::zoomTo(int32_t level)
{
    MapView target = m_map->view();
    target.setZoom(m_map->viewSize(), m_page.overlays.unitSystem(), MapViewListener::none(), float(level), 0);
    m_map->setAnimation(
        os::OwnedPtr<MapViewAnimation>(new MapViewMoveTo(m_map->view(), *m_map, m_page.settings, m_page.overlays, m_map->viewSize(), 0,
                                       target)));
    updateZoomButtons(level);
}

void PositionPage::zoomIn()
{
    // The level is read from the map, since pinching changes it too. At level 4 a step leads to 3;
    // at 0 only the buttons are brought up to date.
    const int32_t level = mapLevel();
    if (level <= 0) {
        updateZoomButtons(level);
        return;
    }
    zoomTo(level - 1);
}

void PositionPage::zoomOut()
{
    const int32_t level = mapLevel();
    if (level >= int32_t(m_map->highestLevel())) {
        updateZoomButtons(level);
        return;
    }
    zoomTo(level + 1);
}

// The route goes to the place's own position rather than the target, except for object kinds 1 and
// 2, where the target itself is used. If the map screen refuses the command, the page stays open
// and picks its place again. The main map is centred on the target in either case.
void PositionPage::onGo()
{
    gfx::Point destination = targetPoint();
    if (m_hasPlace && m_place.objectKind != 1 && m_place.objectKind != 2)
        destination = m_place.position;
    MapScreen* screen = m_page.mapScreen;
    if (screen) {
        screen->setCursorAt(destination, 0.0f, place());
        if (screen->executeContextCommand(goToCursorCommand)) {
            setDialogResult(toMap);
            close(unwindToMap);
        } else {
            m_map->markChanged();
            pickPlace();
        }
    }
    globalMapView().setCenter(MapViewListener::none(), targetPoint());
}

void PositionPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    // Handled ahead of the general path and passed to Dialog directly, so SoftKeyDialog does not
    // act on this click. Selecting closes this page alone with 0; otherwise the windows unwind
    // down to the map.
    if (notification.code == ui::ControlNotification::clicked && sender == rightButton()) {
        Dialog::onNotify(sender, notification);
        setDialogResult(accepted);
        close(m_selectMode ? 0 : unwindToMap);
        return;
    }
    SoftKeyDialog::onNotify(sender, notification);
    if (!sender)
        return;
    if (notification.code == ui::ControlNotification::clicked) {
        if (sender == m_go) {
            onGo();
        } else if (sender == m_map) {
            m_hasPlace = false;
            pickPlace();
        } else if (sender == m_zoomIn) {
            zoomIn();
        } else if (sender == m_zoomOut) {
            zoomOut();
        }
    } else if (notification.code == InfoMapButton::mapButtonClicked && sender == m_caption) {
        showProperties();
    }
}

bool PositionPage::onMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    m_map->beginPinch(x1, y1, x2, y2);
    return true;
}

bool PositionPage::onMultiTouchMove(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    m_map->movePinch(x1, y1, x2, y2);
    return true;
}

bool PositionPage::onMultiTouchEnd(int32_t x, int32_t y)
{
    m_map->endPinch(x, y);
    // The buttons are refreshed only now, once the fingers have settled on a zoom, and not on
    // every move.
    updateZoomButtons(mapLevel());
    return true;
}

FriendPositionPage::FriendPositionPage(const screens::PageContext& page, const os::String& title, int64_t friendId,
                                       int64_t secondId, const gfx::Point& point)
    : PositionPage(page, title, point, 0.0f, pageZoomLevel, nullptr, false)
    , m_friendId(friendId)
    , m_secondId(secondId)
{
    // The destructor takes the page off again through placeServices(), so the installed services
    // must not be exchanged while the page is open; the removal would reach a different object.
    placeServices().addFriendsWatcher(this);
}

FriendPositionPage::~FriendPositionPage()
{
    placeServices().removeFriendsWatcher(this);
}

// Touching the page ends the following, so that a later friend update does not pull the map away
// from where the user has moved it.
bool FriendPositionPage::onPointerDown(int32_t x, int32_t y)
{
    m_follow = false;
    return PositionPage::onPointerDown(x, y);
}

// Recentres and picks again only while following and when a position is known. The redraw is
// requested regardless, because the change may concern other friends on the map.
void FriendPositionPage::onFriendsChanged()
{
    gfx::Point position;
    if (m_follow && placeServices().friendPosition(m_friendId, m_secondId, position)) {
        map()->setCenter(position);
        pickPlace();
    }
    map()->markChanged();
    os::requestRedraw(false);
}

int32_t showMyRoutePage(const screens::PageContext& context, const gfx::Point& point, float markerRadius,
                        const PlaceRecord* place, const CharPattern* namePattern,
                        os::OwnedPtr<PoiTypeMatcher> matcher)
{
    startAtMainCentre(place ? place->name : os::String());
    PositionPage page(context, positionText(u"My route"), point, markerRadius, pageZoomLevel, place, false);
    page.setNamePattern(namePattern);
    if (matcher)
        page.map()->setPoiMatcher(std::move(matcher));
    context.modal.runModal(page);
    const int32_t result = page.dialogResult();
    // Going back stores the target as the last coordinates, with latitude from y and longitude
    // from x. Accepting moves the main map instead. After toMap neither happens, as the route
    // command has already dealt with the map screen.
    if (result == ui::Dialog::cancelled) {
        Settings& settings = context.settings;
        settings.FindByCoordsLat.set(page.targetPoint().y);
        settings.FindByCoordsLon.set(page.targetPoint().x);
    } else if (result == ui::Dialog::accepted) {
        carryToMainMap(page, page.place());
    }
    return result;
}

// The point is overwritten even when the user cancels, so callers have to check the return value
// before using it.
bool selectPosition(const screens::PageContext& context, gfx::Point& point, uint32_t zoomLevel)
{
    startAtMainCentre(os::String());
    PositionPage page(context, positionText(u"Select position"), point, -1.0f, zoomLevel, nullptr, true);
    context.modal.runModal(page);
    point = page.targetPoint();
    return page.dialogResult() == ui::Dialog::accepted;
}

void showFriendPosition(const screens::PageContext& context, int64_t friendId, int64_t secondId,
                        const os::String& title, const gfx::Point& point)
{
    startAtMainCentre(os::String());
    FriendPositionPage page(context, title, friendId, secondId, point);
    context.modal.runModal(page);
    // Going back also moves the main map to the target here, unlike on the route page; only a
    // finished route command leaves it alone.
    if (page.dialogResult() != ui::Dialog::toMap)
        carryToMainMap(page, nullptr);
}

}  // namespace places
