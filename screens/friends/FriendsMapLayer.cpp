/*
 * Turns device positions into map markers, merges those that would collide on the screen, and
 * finds the marker under a point. update() measures a sample marker, copies the visible devices
 * out of the user directory, groups them by screen rectangle and sorts the result into m_markers.
 * draw() paints that list, rebuilding it only when asked, and replaces each sample rectangle with
 * the one really drawn, which the hit tests then use. A selection is only recorded when made; it
 * changes the grouping at the next update().
 */
#include "screens/friends/FriendsMapLayer.h"

#include "render/view/MapView.h"
#include "services/friends/FriendsData.h"
#include "services/friends/FriendsPositionCache.h"
#include "services/friends/PublicPeople.h"
#include "services/friends/UserDirectory.h"
#include "ui/settings/Settings.h"

#include <algorithm>

namespace friends {

namespace {

// Edges that merely touch do not count: at the same height, x ranges 0 to 40 and 40 to 80 stay
// apart, while 0 to 40 and 39 to 79 overlap.
bool overlaps(const gfx::Rect& a, const gfx::Rect& b)
{
    return a.maxX > b.minX && a.minX < b.maxX && a.maxY > b.minY && a.minY < b.maxY;
}

bool shownWith(FriendsPlace& place, bool online, bool hideOffline)
{
    return place.shownKind() != FriendsPlace::none && (online || !hideOffline);
}

// A template so that the device lists of friends and of public users are counted by the same rule.
template <typename Devices>
uint32_t countShown(const Devices& devices, bool hideOffline)
{
    uint32_t count = 0;
    for (auto* device : devices) {
        if (shownWith(device->place(), device->isOnline(), hideOffline))
            ++count;
    }
    return count;
}

// A device waiting for its user: its id and map point.
struct Unowned {
    int64_t id = 0;
    gfx::Point position;
};

}

FriendMarkerPainter::~FriendMarkerPainter() = default;

// Each limit belongs to the older class: 599 seconds gives 0, 600 gives 1, 3600 gives 2 and 86400
// gives 3.
uint32_t positionAgeClass(uint32_t ageSeconds)
{
    if (ageSeconds < 600)
        return 0;
    if (ageSeconds < 3600)
        return 1;
    if (ageSeconds < 86400)
        return 2;
    return 3;
}

bool isDeviceShown(FriendsDevice& device, Settings& settings)
{
    return shownWith(device.place(), device.isOnline(), settings.FriendsHideOffline.get());
}

uint32_t countShownDevices(const FriendsUser& user, Settings& settings)
{
    return countShown(user.devices(), settings.FriendsHideOffline.get());
}

FriendsMapLayer::FriendsMapLayer(FriendMarkerPainter& painter, Settings& settings)
    : m_painter(painter)
    , m_settings(settings)
{
}

// The same dx is added on both sides, so an odd width is kept whole. With a 41 by 30 sample and
// the point (100, 200), dx is -20 and the rectangle runs from (80, 170) to (121, 200).
gfx::Rect FriendsMapLayer::markerRectAt(const gfx::Point& p) const
{
    const int32_t dx = (-m_markerWidth) / 2;
    return gfx::Rect{p.x + dx, p.y - m_markerHeight, p.x + m_markerWidth + dx, p.y};
}

// An empty id list marks a new marker, which takes its look, position and rectangle from this
// device. Later devices add only their id, so the rectangle does not grow as devices join.
void FriendsMapLayer::addToMarker(FriendsMapMarker& marker, const Added& device, const gfx::Rect& rect)
{
    if (marker.ids.empty()) {
        marker.online = device.online;
        marker.firstId = device.id;
        marker.userName = device.userName;
        marker.deviceName = device.deviceName;
        marker.showDeviceName = device.showDeviceName;
        marker.hasAvatar = device.hasAvatar;
        marker.avatarKey = device.avatarKey;
        marker.userId = device.userId;
        marker.position = device.position;
        marker.screenRect = rect;
        marker.time = device.time;
    }
    marker.ids.push_back(device.id);
}

// The device joins the first overlapping marker in list order, not the nearest. With 40 wide
// markers at one height, devices at x 100, 130 and 150 give two markers: 130 joins 100, but 150
// (130 to 170) is clear of the first rectangle (80 to 120) and starts its own.
void FriendsMapLayer::addDevice(const MapView& view, const Added& device)
{
    const gfx::Rect rect = markerRectAt(view.mapToScreen(device.position));
    auto target = std::find_if(m_markers.begin(), m_markers.end(),
                               [&](const FriendsMapMarker& m) { return overlaps(m.screenRect, rect); });
    if (target == m_markers.end()) {
        m_markers.emplace_back();
        target = m_markers.end() - 1;
    }
    addToMarker(*target, device, rect);
}

// The selected device is added first, so the marker carries its look and firstId. Each marker it
// overlaps is absorbed whole, including devices whose own rectangles would not have touched it.
// Devices added afterwards can still join it through addDevice.
void FriendsMapLayer::addSelectedDevice(const MapView& view, const Added& device)
{
    const gfx::Rect rect = markerRectAt(view.mapToScreen(device.position));
    FriendsMapMarker selected;
    addToMarker(selected, device, rect);
    std::vector<FriendsMapMarker> kept;
    kept.reserve(m_markers.size() + 1);
    for (FriendsMapMarker& marker : m_markers) {
        if (overlaps(marker.screenRect, rect))
            selected.ids.insert(selected.ids.end(), marker.ids.begin(), marker.ids.end());
        else
            kept.push_back(std::move(marker));
    }
    kept.push_back(std::move(selected));
    m_markers = std::move(kept);
}

void FriendsMapLayer::update(const MapView& view, const ScreenSize& screen, const FriendsMapSources& sources)
{
    // Measured before anything else because markerRectAt, and so all the grouping, depends on this
    // size.
    m_painter.measureSample(m_markerWidth, m_markerHeight);
    gfx::Rect visible;
    view.visibleMapRect(screen, visible);
    // Cleared before the sources are checked, so a missing cache or directory leaves no stale
    // markers. A missing people source only skips the fetch at the end.
    m_markers.clear();
    if (!sources.cache || !sources.directory)
        return;

    const bool hideOffline = m_settings.FriendsHideOffline.get();
    const bool hideOwn = m_settings.FriendsHideOwnDevices.get();
    std::vector<int64_t> ids;
    sources.cache->allDeviceIds(ids);

    // Everything the grouping needs is copied while the lookup holds the components'
    // locks; the grouping runs after it is released.
    std::vector<Added> devices;
    std::vector<Unowned> unowned;
    // SIZE_MAX matches no index, so without a visible selected device the loop below takes the
    // ordinary path throughout.
    size_t selectedAt = SIZE_MAX;
    {
        UserLookupRef lookup = sources.directory->lookup();
        for (int64_t id : ids) {
            gfx::Point position;
            if (!sources.cache->positionOf(id, position) || !view.isPointVisible(visible, position))
                continue;
            uint32_t relation = friendRelation;
            LookupDevice device = lookup->findDevice(id, &relation);
            if (!device || (relation == ownRelation && hideOwn))
                continue;
            const LookupUser user = device.owner();
            FriendsPlace& place = *device.place();
            if (!user) {
                // A selected device without a known user is dropped from this rebuild: it is
                // neither merged into a marker nor requested.
                if (!(m_hasSelection && id == m_selectedId))
                    unowned.push_back({id, position});
                continue;
            }
            if (!shownWith(place, device.isOnline(), hideOffline))
                continue;
            Added added;
            added.id = id;
            added.position = place.shownPoint();
            added.time = os::DateTime(int64_t(place.shownTime()));
            added.userName = user.displayName();
            added.deviceName = device.displayName();
            // All of the user's shown devices count, not just those in view, so a friend's device
            // keeps its name on the marker when the second one is off the screen.
            const uint32_t shownDevices = user.friendsUser() ? countShown(user.friendsUser()->devices(), hideOffline)
                                                             : countShown(user.publicUser()->devices(), hideOffline);
            added.showDeviceName = relation == ownRelation || shownDevices >= 2;
            added.online = device.isOnline();
            added.hasAvatar = user.fields().isSet(FriendsUser::avatarField);
            added.avatarKey = user.friendsUser() ? user.friendsUser()->avatarKey()
                                                 : avatarKeyOf(user.fields().field(FriendsUser::avatarField).text);
            added.userId = user.id();
            // Taken before the push, so it is the index this device is about to get.
            if (m_hasSelection && id == m_selectedId)
                selectedAt = devices.size();
            devices.push_back(std::move(added));
        }
    }

    for (size_t i = 0; i < devices.size(); ++i) {
        if (i == selectedAt)
            addSelectedDevice(view, devices[i]);
        else
            addDevice(view, devices[i]);
    }

    std::vector<int64_t> requests;
    std::vector<gfx::Rect> requested;
    // Devices without a user have no name to show, so they never start a marker. One that overlaps
    // a marker is counted there and not fetched. Of the rest, one device per occupied spot is
    // requested: five at the same point give a single request.
    for (const Unowned& device : unowned) {
        const gfx::Rect rect = markerRectAt(view.mapToScreen(device.position));
        auto target = std::find_if(m_markers.begin(), m_markers.end(),
                                   [&](const FriendsMapMarker& m) { return overlaps(m.screenRect, rect); });
        if (target != m_markers.end()) {
            target->ids.push_back(device.id);
            continue;
        }
        if (std::any_of(requested.begin(), requested.end(), [&](const gfx::Rect& r) { return overlaps(r, rect); }))
            continue;
        requested.push_back(rect);
        requests.push_back(device.id);
    }

    // Sorting waits until all ids are in. It can move the first device away from the front, which
    // is why firstId is kept separately. Compared as unsigned, negative ids come after the
    // positive ones.
    for (FriendsMapMarker& marker : m_markers)
        std::sort(marker.ids.begin(), marker.ids.end(),
                  [](int64_t a, int64_t b) { return uint64_t(a) < uint64_t(b); });
    // Markers with a smaller map y are drawn later and so lie on top; markerAt relies on this
    // order. Equal heights keep the grouping order, and the selected marker gets no special place.
    std::stable_sort(m_markers.begin(), m_markers.end(),
                     [](const FriendsMapMarker& a, const FriendsMapMarker& b) { return a.position.y > b.position.y; });

    if (!requests.empty() && sources.people)
        sources.people->fetchUsers(requests);
}

void FriendsMapLayer::draw(os::Canvas& canvas, const MapView& view, const ScreenSize& screen, const gfx::Point& offset,
                           bool rebuild, const FriendsMapSources& sources, const os::DateTime& nowUtc)
{
    if (rebuild)
        update(view, screen, sources);
    m_painter.setView(view.isTilted(), screen.width);
    for (FriendsMapMarker& marker : m_markers) {
        // Computed at each draw, so the badge ages even without a rebuild. A position 5 seconds in
        // the future gives -5, which becomes 4294967291 in the cast below and falls into class 3.
        const int64_t age = int64_t(nowUtc.toTimeT()) - int64_t(marker.time.toTimeT());
        FriendMarkerLook look;
        look.userName = marker.userName;
        if (marker.showDeviceName) {
            look.deviceName = marker.deviceName;
            look.hasDeviceName = true;
        }
        look.online = marker.online;
        look.hasAvatar = marker.hasAvatar;
        look.avatarKey = marker.avatarKey;
        look.userId = marker.userId;
        look.count = marker.ids.size() >= 2 ? int32_t(std::min<size_t>(marker.ids.size(), INT32_MAX)) : -1;
        look.ageClass = positionAgeClass(uint32_t(age));
        gfx::Point at = view.mapToScreen(marker.position);
        at.x += offset.x;
        at.y += offset.y;
        // The offset is already in the point, so the stored rectangle matches what is on the
        // screen and taps are tested against it.
        marker.screenRect = m_painter.placeMarker(canvas, at, look);
    }
    m_hasView = true;
}

// Because nothing happens before the first draw, a selection made earlier than that survives this
// call.
void FriendsMapLayer::reset()
{
    if (!m_hasView)
        return;
    m_markers.clear();
    m_hasView = false;
    m_hasSelection = false;
    m_selectedId = -1;
}

// Walks backwards so that the marker drawn last wins. The pointer refers into m_markers and is
// invalid after the next update() or reset().
const FriendsMapMarker* FriendsMapLayer::markerAt(const gfx::Point& point) const
{
    if (!m_hasView)
        return nullptr;
    for (auto marker = m_markers.rbegin(); marker != m_markers.rend(); ++marker) {
        const gfx::Rect& r = marker->screenRect;
        if (point.x >= r.minX && point.x < r.maxX && point.y >= r.minY && point.y < r.maxY)
            return &*marker;
    }
    return nullptr;
}

// On a hit the caller's list is replaced, not extended; on a miss it is left as it was.
bool FriendsMapLayer::idsAt(const gfx::Point& point, std::vector<int64_t>& ids) const
{
    const FriendsMapMarker* marker = markerAt(point);
    if (!marker)
        return false;
    ids = marker->ids;
    return true;
}

bool FriendsMapLayer::deviceIdAt(const gfx::Point& point, int64_t& id) const
{
    const FriendsMapMarker* marker = markerAt(point);
    if (!marker)
        return false;
    // The device whose look the marker shows, which need not be ids[0] after sorting.
    id = marker->firstId;
    return true;
}

// Also finds a device grouped under another one's look, and then gives the shared marker's
// rectangle. Between update() and the next draw this is the sample rectangle.
bool FriendsMapLayer::markerRectOfDevice(int64_t id, gfx::Rect& rect) const
{
    for (const FriendsMapMarker& marker : m_markers) {
        if (std::find(marker.ids.begin(), marker.ids.end(), id) != marker.ids.end()) {
            rect = marker.screenRect;
            return true;
        }
    }
    return false;
}

// m_hasSelection alone says whether an id is selected; clearSelection leaves the old id in place.
void FriendsMapLayer::selectDevice(int64_t id)
{
    m_hasSelection = true;
    m_selectedId = id;
}

}
