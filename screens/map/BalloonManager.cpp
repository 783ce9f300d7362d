/*
 * Keeps at most one balloon open over a map and opens balloons for road events, friends and
 * places. The show methods close the open balloon, build the new one and hand it to setBalloon,
 * which tests it, takes ownership and puts it in the layer. A friend's balloon also registers the
 * manager with the directory, so that friendsChanged can refresh it in the last view kept, or
 * close it. closeBalloon undoes all of this: listener, layer, balloon and the painter's selection.
 */
#include "screens/map/BalloonManager.h"

#include "map/FoundObject.h"
#include "map/Map.h"
#include "map/ObjectHitList.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/sys/ApplicationLink.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapView.h"
#include "render/view/ScaleLadder.h"
#include "screens/map/MapMarker.h"
#include "ui/controls/Control.h"
#include "ui/settings/Settings.h"

#include <algorithm>

namespace {

// The objects under a drawn symbol lie within this many metres of its point.
constexpr float symbolRadius = 30.0f;

}  // namespace

BalloonManager::~BalloonManager()
{
    // The directory and the layer hold plain pointers to the manager and its balloon; closing
    // withdraws both before they dangle.
    closeBalloon();
}

MapBalloon* BalloonManager::setBalloon(os::OwnedPtr<MapBalloon> balloon, ui::Control* layer)
{
    // The open balloon goes even when the new one turns out null or refused.
    closeBalloon();
    if (!balloon || !acceptBalloon(*balloon))
        return nullptr;
    m_balloon = std::move(balloon);
    if (layer) {
        ui::Control::addChild(layer, m_balloon.get());
        m_balloon->layout();
    }
    os::requestRedraw(false);
    return m_balloon.get();
}

void BalloonManager::stopListening()
{
    if (m_friends)
        m_friends->removeListener(this);
    m_friends = nullptr;
}

void BalloonManager::closeBalloon()
{
    stopListening();
    if (!m_balloon)
        return;
    // Out of the layer first, so that the layer never holds a freed child.
    if (ui::Control* parent = m_balloon->parent())
        ui::Control::removeChild(parent, m_balloon.get());
    m_balloon.reset();
    if (m_painter && m_painter->labelPlacer)
        m_painter->labelPlacer->clearSelection();
    os::requestRedraw(false);
}

void BalloonManager::updatePosition(const MapView& view, int32_t width, int32_t height)
{
    if (!m_balloon)
        return;
    if (m_friends) {
        // Only a friend's balloon needs the view later, so the copy is made once and then
        // overwritten at each call.
        if (!m_view)
            m_view.reset(new MapView(view));
        else
            *m_view = view;
    }
    m_balloon->updatePosition(view, width, height);
}

MapBalloon* BalloonManager::showRoadEventBalloon(const MapMarker& marker, const MapView& view, int32_t viewWidth,
                                                 int64_t now, ui::Control* layer)
{
    closeBalloon();
    if (marker.isHidden() || !marker.hasRoadEvent())
        return nullptr;
    os::OwnedPtr<MapBalloon> balloon(
        new RoadEventBalloon(m_cache, marker.roadEvent(), marker.roadEventPoint(), view, viewWidth, now));
    return setBalloon(std::move(balloon), layer);
}

MapBalloon* BalloonManager::showFriendBalloon(FriendDirectory& directory, int64_t friendId, const MapView& view,
                                              int32_t viewWidth, ui::Control* layer)
{
    closeBalloon();
    FriendSnapshot friendInfo;
    if (!directory.findFriend(friendId, friendInfo) || !friendInfo.hasPosition)
        return nullptr;
    os::OwnedPtr<MapBalloon> balloon(new FriendBalloon(m_cache, friendInfo, 0, view, viewWidth));
    MapBalloon* kept = setBalloon(std::move(balloon), layer);
    if (kept) {
        // Registered only after setBalloon, because the closeBalloon call in there would drop the
        // listener again.
        m_friends = &directory;
        m_friends->addListener(this);
        m_view.reset(new MapView(view));
    }
    return kept;
}

void BalloonManager::friendsChanged()
{
    auto* balloon = m_balloon && m_balloon->kind() == MapBalloon::friendKind
                        ? static_cast<FriendBalloon*>(m_balloon.get())
                        : nullptr;
    if (!balloon || !m_friends || balloon->listFlag() != 0)
        return;
    FriendSnapshot friendInfo;
    if (!m_friends->findFriend(balloon->friendId(), friendInfo) || !friendInfo.hasPosition) {
        // Deletes what the local balloon pointer refers to and leaves the directory's listeners in
        // the middle of its notification, so nothing may follow but the return.
        closeBalloon();
        return;
    }
    if (m_view)
        balloon->refresh(friendInfo, *m_view);
    os::requestRedraw(false);
}

MapBalloon* BalloonManager::showPlaceBalloon(Settings& settings, const PlaceRecord& place, bool fixedAnchor,
                                             render::MapPainter& painter, const MapView& view, int32_t viewWidth,
                                             ui::Control* layer)
{
    closeBalloon();
    m_painter = &painter;
    // Selected after closeBalloon, which may clear the painter's selection. The second
    // closeBalloon, inside setBalloon, finds no open balloon and returns before it reaches the
    // selection, so the mark made here survives.
    if (!fixedAnchor && place.kind == PlaceRecord::mapObjectKind && place.objectKind == 0)
        painter.selectObject(place.typeCode, place.position, place.levelBits, place.name);
    os::OwnedPtr<MapBalloon> balloon(
        new PlaceBalloon(m_cache, settings, place, fixedAnchor, &painter, view, viewWidth));
    // Placed before setBalloon, so that acceptBalloon judges the balloon where it hangs in this
    // view.
    balloon->updatePosition(view, viewWidth, painter.screenArea.height);
    MapBalloon* kept = setBalloon(std::move(balloon), layer);
    // closeBalloon clears a selection only when it has a balloon to close; after a refusal the
    // mark must be taken off here.
    if (!kept && painter.labelPlacer)
        painter.labelPlacer->clearSelection();
    return kept;
}

bool BalloonManager::placeAt(Settings& settings, const gfx::Point& pixel, render::MapPainter& painter, Map* map,
                             const MapView& view, PlaceRecord& out)
{
    uint16_t type = 0;
    gfx::Point mapPoint;
    uint8_t level = 0;
    if (!map || !painter.findIconAt(pixel, type, mapPoint, level))
        return false;
    ObjectTypeSet types;
    types.addAll();
    try {
        // The scale is clamped before it is narrowed: 300 becomes 255, where the bare cast would
        // wrap to 44.
        const os::OwnedPtr<ObjectHitList> hits(map->findObjectsNear(uint8_t(std::clamp(view.scaleValue(), 0, 255)),
            false, mapPoint.x, mapPoint.y, symbolRadius, types, nullptr, nullptr));
        if (!hits)
            return false;
        hits->setReferencePoint(mapPoint);
        const uint16_t language = uint16_t(settings.MapLanguage.get());
        const bool streetFirst = settings.OptionPA_StreetAddressFormat.get() != 0;
        for (uint32_t i = 0; i < hits->count(); ++i) {
            FoundObject object;
            // Unreadable hits and those of a kind other than 0 are passed over; the first one left
            // names the place.
            if (!hits->item(i, object, MapMarker::objectParts) || object.kind != 0)
                continue;
            out.fromFoundObject(object, PlaceRecord::mapObjectKind, language, false, streetFirst);
            return true;
        }
    } catch (...) {
        // A map that fails here names nothing; the marker's own query tells the user.
    }
    return false;
}
