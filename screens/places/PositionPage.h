#pragma once

#include "screens/PageContext.h"
#include "gfx/geometry/Point.h"
#include "map/PlaceRecord.h"
#include "map/common/CharPattern.h"
#include "search/PoiTypeMatcher.h"
#include "os/core/OwnedPtr.h"
#include "screens/places/PlaceServices.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>

namespace ui {
class Button;
}

namespace places {

class InfoMapButton;
class PositionMapView;

// The page of a small map around one point: "My route" (Back and Map, a "Go!" row that
// routes to the target), "Select position" (Cancel and Ok, a tap picks the point) and the
// friend's position. When it closes, its caller carries the map's state to the main map.
// Result words: 0 cancelled, 1 accepted (Ok, Map), 2 gone to the map ("Go!").
class PositionPage : public ui::SoftKeyDialog {
public:
    static constexpr int32_t unwindToMap = -2;
    static constexpr uint16_t noType = 0xFFFF;

    PositionPage(const screens::PageContext& page, const os::String& title, const gfx::Point& point,
                 float markerRadius, uint32_t zoomLevel, const PlaceRecord* place, bool selectMode);
    ~PositionPage() override;

    void onShown() override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    bool onMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    bool onMultiTouchMove(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    bool onMultiTouchEnd(int32_t x, int32_t y) override;
    uint32_t longPressDelay() override { return 300; }

    void zoomIn();
    void zoomOut();
    void updateZoomButtons(int32_t level);
    // The first place under the target, unless it has no type or is a street.
    void pickPlace();
    // The properties page of the places at the target: the similar places of the search
    // that found the place, else the places under the cursor.
    void showProperties();
    void setNamePattern(const CharPattern* pattern);

    const gfx::Point& targetPoint() const;
    int32_t mapLevel() const;
    PositionMapView* map() const { return m_map; }
    ui::Button* goButton() const { return m_go; }
    InfoMapButton* captionButton() const { return m_caption; }
    ui::Button* zoomInButton() const { return m_zoomIn; }
    ui::Button* zoomOutButton() const { return m_zoomOut; }
    const PlaceRecord* place() const { return m_hasPlace ? &m_place : nullptr; }
    bool isSelectMode() const { return m_selectMode; }
    const screens::PageContext& context() const { return m_page; }

private:
    void buildBody();
    void onGo();
    // Animates the map to the level.
    void zoomTo(int32_t level);

    screens::PageContext m_page;
    gfx::Point m_point;
    float m_radius;
    uint32_t m_zoomLevel;
    PlaceRecord m_place;
    bool m_hasPlace = false;
    uint16_t m_openedType;
    bool m_selectMode;
    os::OwnedPtr<CharPattern> m_pattern;
    PositionMapView* m_map = nullptr;
    ui::Control* m_goRow = nullptr;
    ui::Button* m_go = nullptr;
    InfoMapButton* m_caption = nullptr;
    ui::Button* m_zoomIn = nullptr;
    ui::Button* m_zoomOut = nullptr;
};

// The friend's page: the map follows the friend until the user touches it.
class FriendPositionPage : public PositionPage, public FriendsWatcher {
public:
    FriendPositionPage(const screens::PageContext& page, const os::String& title, int64_t friendId, int64_t secondId,
                       const gfx::Point& point);
    ~FriendPositionPage() override;

    bool onPointerDown(int32_t x, int32_t y) override;
    void onFriendsChanged() override;
    void stopFollowing() { m_follow = false; }
    bool isFollowing() const { return m_follow; }

private:
    int64_t m_friendId;
    int64_t m_secondId;
    bool m_follow = true;
};

// "My route" for the point and its place (or none), with the name pattern and the category
// that found the place (each or both none; the category goes to the page's map). Back
// remembers the target in FindByCoordsLat and FindByCoordsLon; Map centres the main map on
// it at the page's zoom.
int32_t showMyRoutePage(const screens::PageContext& page, const gfx::Point& point, float markerRadius,
                        const PlaceRecord* place, const CharPattern* namePattern,
                        os::OwnedPtr<PoiTypeMatcher> matcher = {});
// "Select position": point receives the target either way; true only for Ok.
bool selectPosition(const screens::PageContext& page, gfx::Point& point, uint32_t zoomLevel);
void showFriendPosition(const screens::PageContext& page, int64_t friendId, int64_t secondId,
                        const os::String& title, const gfx::Point& point);

}  // namespace places
