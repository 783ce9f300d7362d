#pragma once

#include "os/core/Vector.h"
#include "skin/images/ImageKey.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;
class MapOverlaySource;
class SkinStyle;

namespace routes {

// One piece of the band as laid out along the track: pixels from and to (both included,
// from the track's start), the line type it is coloured by (0 for a joint between two
// stretches, drawn in the plain route colour) and its edge flags (1 and 4 the long sides,
// 2 the right end, 8 the left end).
struct RouteBandPiece {
    int64_t from = 0;
    int64_t to = 0;
    uint16_t styleId = 0;
    uint32_t edges = 0;
    friend bool operator==(const RouteBandPiece&, const RouteBandPiece&) = default;
};

// One stretch of the band: the line type of the skin's map style it is coloured by, and
// its length in metres.
struct RouteStripSegment {
    uint16_t styleId = 0;
    uint32_t length = 0;
};

// The whole trip as a horizontal bar, left to right: the part already driven in grey, the
// car as a marker, the rest of the route coloured by the traffic on it, flags at the via
// points and at the destination. Its height is its pictures'. It reads the route through
// the overlay source and keeps only the via-point marks and the band's stretches, which
// the route and jam notices rebuild. Application thread only.
class RouteStrip : public ui::Control {
public:
    // Line types of the band: the route without traffic information, the route at jam
    // level n (base + n), and the older types a style may have instead.
    static constexpr uint16_t plainRouteType = 321;
    static constexpr uint16_t jamRouteBase = 325;
    static constexpr uint16_t olderPlainRouteType = 273;
    static constexpr uint16_t olderJamRouteBase = 277;

    // The map screen's pictures (mapButtonStyle) or the route widget's.
    RouteStrip(Control* parent, ImageCache& cache, MapOverlaySource& source, bool mapButtonStyle);
    ~RouteStrip() override;

    // The height is the strip's own; a new width rebuilds the stretches.
    void setBounds(gfx::Point origin, ui::ControlSize size) override;
    void paint(os::Canvas& canvas) override;

    // The via points as ten-thousandths of the trip, measured as their distance left.
    void updateMarks();
    // The band's stretches from the traffic along the legs ahead.
    void updateSegments();

    const os::Vector<int32_t>& marks() const { return m_marks; }
    const os::Vector<RouteStripSegment>& segments() const { return m_segments; }
    uint32_t segmentsLength() const { return m_segmentsLength; }
    // The strip's height: the destination flag's, twice that in the widget's set.
    int32_t ownHeight() const;

    // The band's pieces for the stretches, the trip and the distance left, the marker at
    // xA, a track tw pixels long and joints j pixels wide. A stretch too narrow to show
    // after a joint merges into the next; the last piece drawn ends at tw.
    static os::Vector<RouteBandPiece> layOutBand(const os::Vector<RouteStripSegment>& segments,
                                                 uint32_t segmentsLength, uint32_t trip, uint32_t remaining,
                                                 int64_t xA, int64_t tw, int64_t j);
    // The line type that colours a stretch of the traffic level (-1 none) in the style.
    static uint16_t styleIdForLevel(const SkinStyle* style, int32_t level);

private:
    struct Pictures {
        ImageKey marker;
        ImageKey viaPoint;
        ImageKey destination;
        ImageKey driven;
    };
    void paintTraffic(os::Canvas& canvas, int64_t xA, uint32_t trip, uint32_t remaining);

    ImageCache& m_cache;
    MapOverlaySource& m_source;
    bool m_mapButtonStyle;
    Pictures m_pictures;
    os::Vector<int32_t> m_marks;
    os::Vector<RouteStripSegment> m_segments;
    uint32_t m_segmentsLength = 1;
};

}  // namespace routes
