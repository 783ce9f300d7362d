#pragma once

#include "gfx/geometry/Point.h"
#include "map/PlaceRecord.h"
#include "os/core/String.h"
#include "services/cache/RoadEventStore.h"
#include "os/core/OwnedPtr.h"
#include "skin/images/ImageKey.h"
#include "ui/controls/Control.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/PanelButtonBase.h"

#include <cstdint>

class MapView;
class Settings;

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

class ImageCache;

// The text of a balloon on the balloon body pictures (normal and disabled, pressed): at
// most maxLines lines of the style's balloon font, wrapped within the body's maximum width
// and cut below the third line. The body takes the measured size plus its picture's
// paddings, and reports a click itself (notification 1).
class BalloonTextBody : public ui::PanelButtonBase {
public:
    static constexpr uint32_t maxLines = 3;
    // The balloon font in the style's font table.
    static constexpr uint32_t fontIndex = 21;

    BalloonTextBody(ImageCache& images, const os::String& text);
    static BalloonTextBody* forPlace(ImageCache& images, const PlaceRecord& place, bool streetFirst);
    static BalloonTextBody* forRoadEvent(ImageCache& images, const cache::RoadEventInfo& event, int64_t now);

    void setText(const os::String& text);
    // The widest the body may be; the text is wrapped again.
    void setMaxWidth(int32_t width);
    int32_t maxWidth() const { return m_maxWidth; }
    // Takes the measured size whatever it is given.
    void setBounds(gfx::Point origin, ui::ControlSize size) override;
    void paint(os::Canvas& canvas) override;
    const os::Vector<os::String>& lines() const { return m_lines; }
    const os::String& text() const { return m_text; }

private:
    os::String m_text;
    os::Vector<os::String> m_lines;
    int32_t m_maxWidth = 0;
    int32_t m_maxHeight = 0;
};

// The left button of a place balloon on the balloon icon pictures, with the icon of the
// place inside its padding: for place kinds 0 and 5 the style's point icon of the type (the
// unknown-place picture when the style has none), 2 the building picture, 3 the crossroad
// picture, 4 the waypoint symbol picture of the number; no icon for the other kinds.
class PlaceIconButton : public ui::Button {
public:
    PlaceIconButton(ImageCache& images, uint32_t placeKind, uint16_t symbol);
    void paint(os::Canvas& canvas) override;
    uint32_t placeKind() const { return m_placeKind; }
    uint16_t symbol() const { return m_symbol; }
    // Whether the button draws an icon of the style's point types.
    bool showsTypeIcon() const { return m_placeKind == 0 || m_placeKind == 5; }
    // The picture it draws for kinds 2 to 4; null for the others.
    const ImageKey* picture() const { return m_hasPicture ? &m_picture : nullptr; }

private:
    uint32_t m_placeKind;
    uint16_t m_symbol;
    ImageKey m_picture;
    bool m_hasPicture = false;
};

// The left button of a line object's balloon: a sample of the type's line style inside
// the padding, drawn at the zoom of the view it was made in.
class LineSampleButton : public ui::Button {
public:
    LineSampleButton(ImageCache& images, uint16_t type, const MapView& view);
    ~LineSampleButton() override;
    void paint(os::Canvas& canvas) override;
    uint16_t type() const { return m_type; }

private:
    uint16_t m_type;
    os::OwnedPtr<MapView> m_view;
};

// The left button of an area's balloon: a solid rectangle of the style's colour of the
// area type inside the padding.
class AreaColourButton : public ui::Button {
public:
    AreaColourButton(ImageCache& images, uint16_t type);
    void paint(os::Canvas& canvas) override;
    uint16_t type() const { return m_type; }

private:
    uint16_t m_type;
};

// The left button of a friend's balloon: the friend button pictures with the user's avatar
// inside the padding (the no-avatar picture while there is none).
class AvatarButton : public ui::Button {
public:
    AvatarButton(ImageCache& images, uint32_t userId, bool online);
    void setUser(uint32_t userId, bool online);
    void paint(os::Canvas& canvas) override;
    uint32_t userId() const { return m_userId; }

private:
    uint32_t m_userId;
    bool m_online;
};

// The left button of a place balloon by the object's kind (0 point, 1 line, 2 and 3 area,
// 4 a plain button) and the place's kind; null for other object kinds.
ui::Button* createPlaceIconButton(ImageCache& images, uint32_t objectKind, uint32_t placeKind, uint16_t symbol,
                                  const MapView& view);

// A callout over a point of the map: a left button, the text body and a right button in one
// row, with the tail picture below pointing at the anchor. Its place follows the anchor in
// the view; it hides while the anchor is out of view. A click on a part is reported as
// notification 25 (ui::MenuCommandNotification) with the part's number.
class MapBalloon : public ui::Control {
public:
    static constexpr uint32_t partNotification = 25;
    static constexpr uint32_t roadEventKind = 1;
    static constexpr uint32_t placeKind = 2;
    static constexpr uint32_t friendKind = 3;
    // The body shows at most this many lines.
    static constexpr uint32_t maxLines = BalloonTextBody::maxLines;

    MapBalloon(ImageCache& images, const gfx::Point& anchor, const MapView& view, int32_t viewWidth);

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
    const os::Vector<os::String>& lines() const;
    void setText(const os::String& text);
    const gfx::Point& anchor() const { return m_anchor; }
    const gfx::Point& anchorPixel() const { return m_anchorPixel; }
    bool fits() const { return m_fits; }
    int32_t tailOffset() const { return m_tailOffset; }
    // The tip of the tail on the screen.
    gfx::Point tailTip() const;
    ui::Button* leftButton() const { return m_left; }
    ui::Button* rightButton() const { return m_right; }
    BalloonTextBody* body() const { return m_body; }
    ui::Control* tail() const { return m_tail; }
    // The widths of the two buttons' background pictures.
    int32_t buttonsWidth() const { return m_buttonsWidth; }

    void layout() override;
    void handleEvent(ui::ControlEvent& event) override;

protected:
    ImageCache& imageCache() const { return m_cache; }
    // Takes the parts into the balloon (the buttons may be null) and lays it out.
    void build(BalloonTextBody* body, ui::Button* left, ui::Button* right);
    void place();

    gfx::Point m_anchor;
    gfx::Point m_anchorPixel;
    int32_t m_viewWidth = 0;
    int32_t m_tailOffset = 0;
    bool m_fits = true;
    bool m_placing = false;

private:
    ImageCache& m_cache;
    ui::Button* m_left = nullptr;
    ui::Button* m_right = nullptr;
    BalloonTextBody* m_body = nullptr;
    ui::Control* m_tail = nullptr;
    int32_t m_buttonsWidth = 0;
};

// The balloon of a picked place: its name, its street and house or its description. Unless
// its anchor is fixed it hangs over the marked object's symbol as the painter last drew it.
// Its icon and its arrow both report part 0.
class PlaceBalloon final : public MapBalloon {
public:
    PlaceBalloon(ImageCache& images, Settings& settings, const PlaceRecord& place, bool fixedAnchor,
                 const render::MapPainter* painter, const MapView& view, int32_t viewWidth);
    uint32_t kind() const override { return placeKind; }
    void updatePosition(const MapView& view, int32_t viewWidth, int32_t viewHeight) override;
    const PlaceRecord& place() const { return m_place; }
    bool fixedAnchor() const { return m_fixedAnchor; }
    // The text the body shows for the place.
    // streetFirst: the street before the house number (OptionPA_StreetAddressFormat).
    static os::String bodyText(const PlaceRecord& place, bool streetFirst);

private:
    PlaceRecord m_place;
    bool m_fixedAnchor;
    const render::MapPainter* m_painter;
};

// The balloon of a road event at a point: accept (part 0), reject (1), the body (2).
class RoadEventBalloon final : public MapBalloon {
public:
    RoadEventBalloon(ImageCache& images, const cache::RoadEventInfo& event, const gfx::Point& anchor,
                     const MapView& view, int32_t viewWidth, int64_t now);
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
    FriendBalloon(ImageCache& images, const FriendSnapshot& friendInfo, uint32_t listFlag, const MapView& view,
                  int32_t viewWidth);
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
    AvatarButton* m_avatar = nullptr;
};
