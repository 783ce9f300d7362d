#pragma once

#include "gfx/geometry/Point.h"
#include "map/PlaceRecord.h"
#include "os/core/String.h"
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

// A callout over a point of the map: the text body with its tail pointing at the anchor.
// Its place follows the anchor in the view; it hides while the anchor is out of view.
class MapBalloon : public ui::Control {
public:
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

protected:
    void place();

    gfx::Point m_anchor;
    gfx::Point m_anchorPixel;
    int32_t m_viewWidth = 0;
    os::Vector<os::String> m_lines;
    int32_t m_bodyWidth = 0;
    int32_t m_bodyHeight = 0;
    int32_t m_tailOffset = 0;
    bool m_fits = true;
    bool m_placing = false;
};

// The balloon of a picked place: its name, its street and house or its description. Unless
// its anchor is fixed it hangs over the marked object's symbol as the painter last drew it.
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
