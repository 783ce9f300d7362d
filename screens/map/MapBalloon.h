#pragma once

#include "gfx/geometry/Point.h"
#include "map/PlaceRecord.h"
#include "os/core/String.h"
#include "services/cache/RoadEventStore.h"
#include "ui/controls/Control.h"

#include <cstdint>

class MapView;

namespace render {
class MapPainter;
}

// Where a balloon of W x H pixels hangs over its anchor pixel in a view w pixels wide, with
// a tail T pixels wide below its body: the left edge, the top, the tail's offset from the
// left edge, and whether the whole balloon lies in the view with its tail at the anchor.
struct BalloonPlacement {
    int32_t x = 0;
    int32_t y = 0;
    int32_t tailOffset = 0;
    bool fits = true;
};
BalloonPlacement placeBalloon(const gfx::Point& anchor, int32_t width, int32_t height, int32_t viewWidth,
                              int32_t tailWidth);

// The age of a road event, now and created in seconds since 1970: the weeks, days or hours
// with their plural texts, else the minutes (at least 1) with "%d min.".
os::String roadEventAge(int64_t now, int64_t created);

// The text of a road event's balloon: the kind's short name, its age, then the lanes and
// the description on lines of their own when there are any.
os::String roadEventText(const cache::RoadEventInfo& event, int64_t now);

// A callout over a point of the map: a left button, the text body and a right button in one
// row, with the tail below pointing at the anchor. Its place follows the anchor in the
// view; it hides while the anchor is out of view. A click on a part is reported as
// notification 25 (ui::MenuCommandNotification) with the part's number.
class MapBalloon : public ui::Control {
public:
    static constexpr uint32_t partNotification = 25;
    // The width of each button beside the body.
    static constexpr int32_t buttonWidth = 40;
    static constexpr uint32_t roadEventKind = 1;
    static constexpr uint32_t placeKind = 2;
    static constexpr uint32_t friendKind = 3;
    // The body shows at most this many lines.
    static constexpr uint32_t maxLines = 3;
    // The tail's width and height in pixels.
    static constexpr int32_t tailWidth = 20;
    static constexpr int32_t tailHeight = 12;

    MapBalloon(const gfx::Point& anchor, const MapView& view, int32_t viewWidth);

    virtual uint32_t kind() const = 0;
    // The part numbers a click on the left button, the right button and the body reports.
    virtual uint16_t leftCommand() const { return 0; }
    virtual uint16_t rightCommand() const { return 0; }
    virtual uint16_t bodyCommand() const { return 0; }
    // The part under a screen point: its number, false outside the buttons and the body.
    bool partAt(const gfx::Point& point, uint16_t& command) const;
    // Hidden while the anchor is out of the view; laid out again when its pixel moved.
    virtual void updatePosition(const MapView& view, int32_t viewWidth, int32_t viewHeight);
    // The lines the body shows (at most maxLines; longer texts are cut).
    const os::Vector<os::String>& lines() const { return m_lines; }
    void setText(const os::String& text);
    const gfx::Point& anchor() const { return m_anchor; }
    const gfx::Point& anchorPixel() const { return m_anchorPixel; }
    bool fits() const { return m_fits; }
    int32_t tailOffset() const { return m_tailOffset; }
    // The tip of the tail on the screen.
    gfx::Point tailTip() const;

    void layout() override;
    void paint(os::Canvas& canvas) override;
    void onPress(ui::ControlEvent& event) override;
    void onRelease(ui::ControlEvent& event) override;
    void onClick(ui::ControlEvent& event) override;

protected:
    void place();
    // The buttons the kind has beside its body (from its constructor, before setText).
    void setButtons(bool left, bool right);
    int32_t buttonsWidth() const { return m_leftWidth + m_rightWidth; }

    gfx::Point m_anchor;
    gfx::Point m_anchorPixel;
    int32_t m_viewWidth = 0;
    os::Vector<os::String> m_lines;
    int32_t m_bodyWidth = 0;
    int32_t m_leftWidth = buttonWidth;
    int32_t m_rightWidth = buttonWidth;
    int32_t m_bodyHeight = 0;
    int32_t m_tailOffset = 0;
    bool m_fits = true;
    bool m_placing = false;
    // Where the finger went down on the balloon, (-1, -1) when it is not pressed.
    gfx::Point m_pressedPart{-1, -1};
};

// The balloon of a picked place: its name, its street and house or its description. Unless
// its anchor is fixed it hangs over the marked object's symbol as the painter last drew it.
// Its icon and its arrow both report part 0.
class PlaceBalloon final : public MapBalloon {
public:
    PlaceBalloon(const PlaceRecord& place, bool fixedAnchor, const render::MapPainter* painter, const MapView& view,
                 int32_t viewWidth);
    uint32_t kind() const override { return placeKind; }
    void updatePosition(const MapView& view, int32_t viewWidth, int32_t viewHeight) override;
    const PlaceRecord& place() const { return m_place; }
    bool fixedAnchor() const { return m_fixedAnchor; }
    // The text the body shows for the place.
    static os::String bodyText(const PlaceRecord& place);

private:
    PlaceRecord m_place;
    bool m_fixedAnchor;
    const render::MapPainter* m_painter;
};

// The balloon of a road event at a point: accept (part 0), reject (1), the body (2).
class RoadEventBalloon final : public MapBalloon {
public:
    RoadEventBalloon(const cache::RoadEventInfo& event, const gfx::Point& anchor, const MapView& view,
                     int32_t viewWidth, int64_t now);
    uint32_t kind() const override { return roadEventKind; }
    uint16_t rightCommand() const override { return 1; }
    uint16_t bodyCommand() const override { return 2; }
    const cache::RoadEventInfo& event() const { return m_event; }

private:
    cache::RoadEventInfo m_event;
};

// What a friend's balloon shows of the friend.
struct FriendSnapshot {
    int64_t id = 0;
    uint32_t userId = 0;
    os::String name;
    bool online = false;
    bool hasPosition = false;
    gfx::Point position;
};

// The friend's display name and, on a line of its own, "online" or "offline".
os::String friendBalloonText(const FriendSnapshot& friendInfo);

// The balloon of a friend: its avatar (part 0), the body (0) and the arrow (1). listFlag
// says which list the friend came from (0 the friends list).
class FriendBalloon final : public MapBalloon {
public:
    FriendBalloon(const FriendSnapshot& friendInfo, uint32_t listFlag, const MapView& view, int32_t viewWidth);
    uint32_t kind() const override { return friendKind; }
    uint16_t rightCommand() const override { return 1; }
    int64_t friendId() const { return m_friend.id; }
    uint32_t listFlag() const { return m_listFlag; }
    const FriendSnapshot& friendInfo() const { return m_friend; }
    // The friend moved or changed: a new text, the anchor at its position.
    void refresh(const FriendSnapshot& friendInfo, const MapView& view);

private:
    FriendSnapshot m_friend;
    uint32_t m_listFlag;
};
