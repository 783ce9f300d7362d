#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/String.h"
#include "os/text/DateTime.h"

#include <cstdint>
#include <vector>

class MapView;
class Settings;
struct ScreenSize;

namespace os {
class Canvas;
}

namespace friends {

class FriendsDevice;
class FriendsPositionCache;
class FriendsUser;
class PublicPeople;
class UserDirectory;

// How old a position is, as the marker's badge shows it: under 10 minutes 0 (no badge),
// under an hour 1, under a day 2, else 3. A time in the future counts as very old (the
// difference taken unsigned).
uint32_t positionAgeClass(uint32_t ageSeconds);

// Whether a device's marker is drawn: it has a position, and it is online unless offline
// devices are shown (FriendsHideOffline off in the settings).
bool isDeviceShown(FriendsDevice& device, Settings& settings);
// How many of the user's devices are drawn.
uint32_t countShownDevices(const FriendsUser& user, Settings& settings);

// What one marker shows: the first device's user and device names, its online state, the
// avatar (its picture is kept under the user's id), the number of devices when two or more
// (else -1) and the age class.
struct FriendMarkerLook {
    os::String userName;
    os::String deviceName;
    bool hasDeviceName = false;
    bool online = false;
    bool hasAvatar = false;
    uint32_t avatarKey = 0;
    uint32_t userId = 0;
    int32_t count = -1;
    uint32_t ageClass = 0;
};

// Draws the markers: the sample size the grouping works with, and one marker with its
// bottom centre at a screen point, answering the rectangle drawn.
class FriendMarkerPainter {
public:
    virtual ~FriendMarkerPainter();
    // Before the markers of a draw: whether the view is tilted (markers cast a shadow) and
    // the screen's width.
    virtual void setView(bool tilted, int32_t screenWidth)
    {
        (void)tilted;
        (void)screenWidth;
    }
    // The one-line marker with an avatar picture, online, age class 0.
    virtual void measureSample(int32_t& width, int32_t& height) = 0;
    virtual gfx::Rect placeMarker(os::Canvas& canvas, const gfx::Point& bottomCentre, const FriendMarkerLook& look) = 0;
};

// What a rebuild reads; a missing one gives no markers.
struct FriendsMapSources {
    FriendsPositionCache* cache = nullptr;
    UserDirectory* directory = nullptr;
    PublicPeople* people = nullptr;
};

// One marker of the layer: every device it shows (ascending after a rebuild), and what it
// shows of the first one added.
struct FriendsMapMarker {
    std::vector<int64_t> ids;
    bool online = false;
    int64_t firstId = 0;
    os::String userName;
    os::String deviceName;
    bool showDeviceName = false;
    bool hasAvatar = false;
    uint32_t avatarKey = 0;
    uint32_t userId = 0;
    gfx::Point position;
    gfx::Rect screenRect;
    os::DateTime time;
};

// The devices of friends, of the own account and of public people as markers on a map:
// markers that would overlap at the sample size share one (the first device's look), the
// device of an open friend balloon keeps a marker of its own that takes over those it
// overlaps, and devices whose users are not known yet have them fetched. Application
// thread only; the lookup of users is held only while the devices are copied.
class FriendsMapLayer {
public:
    // The settings say whether offline friends and the user's own devices are left out.
    FriendsMapLayer(FriendMarkerPainter& painter, Settings& settings);

    // Rebuilds first when asked, then draws every marker in order and notes the view.
    void draw(os::Canvas& canvas, const MapView& view, const ScreenSize& screen, const gfx::Point& offset, bool rebuild,
              const FriendsMapSources& sources, const os::DateTime& nowUtc);
    void update(const MapView& view, const ScreenSize& screen, const FriendsMapSources& sources);
    // Forgets the markers, the view and the selection; nothing before the first draw.
    void reset();

    // The topmost marker whose drawn rectangle holds the point (right and bottom edges
    // excluded); null before a draw and after a reset.
    const FriendsMapMarker* markerAt(const gfx::Point& point) const;
    bool idsAt(const gfx::Point& point, std::vector<int64_t>& ids) const;
    bool deviceIdAt(const gfx::Point& point, int64_t& id) const;
    bool markerRectOfDevice(int64_t id, gfx::Rect& rect) const;

    void selectDevice(int64_t id);
    void clearSelection() { m_hasSelection = false; }

    const std::vector<FriendsMapMarker>& markers() const { return m_markers; }
    // The sample rectangle of a marker whose bottom centre is the point.
    gfx::Rect markerRectAt(const gfx::Point& point) const;

private:
    struct Added {
        gfx::Point position;
        os::DateTime time;
        os::String userName;
        os::String deviceName;
        bool showDeviceName = false;
        bool online = false;
        bool hasAvatar = false;
        uint32_t avatarKey = 0;
        uint32_t userId = 0;
        int64_t id = 0;
    };

    static void addToMarker(FriendsMapMarker& marker, const Added& device, const gfx::Rect& rect);
    void addDevice(const MapView& view, const Added& device);
    void addSelectedDevice(const MapView& view, const Added& device);

    FriendMarkerPainter& m_painter;
    Settings& m_settings;
    std::vector<FriendsMapMarker> m_markers;
    bool m_hasView = false;
    int32_t m_markerWidth = 0;
    int32_t m_markerHeight = 0;
    bool m_hasSelection = false;
    int64_t m_selectedId = -1;
};

}
