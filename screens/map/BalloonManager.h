#pragma once

#include "os/core/OwnedPtr.h"
#include "screens/map/MapBalloon.h"

class ImageCache;
class Map;
class MapView;
class PlaceRecord;
class Settings;

namespace render {
class MapPainter;
}

namespace ui {
class Control;
}

class MapMarker;

// What the friend balloons need of the friends service: a friend by id, and word when the
// friends change (on the application thread).
class FriendDirectory {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void friendsChanged() = 0;
    };
    virtual ~FriendDirectory() = default;
    virtual bool findFriend(int64_t id, FriendSnapshot& out) = 0;
    virtual void addListener(Listener* listener) = 0;
    virtual void removeListener(Listener* listener) = 0;
};

// The one balloon open over a map: it owns it, shows it in the layer it is given (which
// only shows it), moves it with the map and closes it. A balloon that the manager does not
// accept is deleted at once. While a friend's balloon is open the manager listens to the
// friends: a friend who moves gets a new text, one who went or lost the position closes
// the balloon; no listener outlives the balloon.
class BalloonManager : private FriendDirectory::Listener {
public:
    // With requireFit a balloon that cannot hang at its anchor inside the view is dropped
    // (the map screen's rule).
    BalloonManager(ImageCache& images, bool requireFit)
        : m_requireFit(requireFit)
        , m_cache(images)
    {
    }
    ~BalloonManager() override;
    BalloonManager(const BalloonManager&) = delete;
    BalloonManager& operator=(const BalloonManager&) = delete;

    virtual bool acceptBalloon(const MapBalloon& balloon) const { return !m_requireFit || balloon.fits(); }
    // Replaces the open balloon: the new one when accepted, shown in the layer (may be
    // null); answers it, or null when it was dropped.
    MapBalloon* setBalloon(os::OwnedPtr<MapBalloon> balloon, ui::Control* layer);
    // Deletes the open balloon (taking it out of its layer first).
    void closeBalloon();
    MapBalloon* balloon() const { return m_balloon.get(); }
    // The balloon of a place: a point object of the map is marked on the painter, so that
    // the balloon hangs over its symbol as drawn (unless the anchor is fixed).
    MapBalloon* showPlaceBalloon(Settings& settings, const PlaceRecord& place, bool fixedAnchor,
                                 render::MapPainter& painter, const MapView& view, int32_t viewWidth,
                                 ui::Control* layer);
    // The place whose symbol the painter drew at the pixel, read from the map; false when
    // no symbol lies there or the map cannot say what it is.
    static bool placeAt(Settings& settings, const gfx::Point& pixel, render::MapPainter& painter, Map* map,
                        const MapView& view, PlaceRecord& out);
    // The balloon of the road event the marker holds at its point; null when it holds none
    // (the open balloon is closed either way).
    MapBalloon* showRoadEventBalloon(const MapMarker& marker, const MapView& view, int32_t viewWidth, int64_t now,
                                     ui::Control* layer);
    // The balloon of a friend of the directory; null when the friend is not there, has no
    // position or the balloon does not fit.
    MapBalloon* showFriendBalloon(FriendDirectory& directory, int64_t friendId, const MapView& view,
                                  int32_t viewWidth, ui::Control* layer);
    // A new frame was drawn from the view.
    void updatePosition(const MapView& view, int32_t width, int32_t height);
    // The directory the open friend balloon listens to, null when none.
    FriendDirectory* friendDirectory() const { return m_friends; }

private:
    void friendsChanged() override;
    void stopListening();

    bool m_requireFit;
    ImageCache& m_cache;
    FriendDirectory* m_friends = nullptr;
    // The last view the balloon was placed in, for a friend's new place.
    os::OwnedPtr<MapView> m_view;
    render::MapPainter* m_painter = nullptr;
    os::OwnedPtr<MapBalloon> m_balloon;
};
