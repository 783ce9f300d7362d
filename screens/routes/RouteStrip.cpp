#include "screens/routes/RouteStrip.h"

#include "gfx/Canvas.h"
#include "os/core/FastMath.h"
#include "render/style/StyleLookups.h"
#include "screens/map/MapGauge.h"
#include "screens/map/MapOverlaySource.h"
#include "skin/SkinStyle.h"
#include "skin/images/GeneratedPictures.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "ui/widgets/ImageControls.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Edge flags of a band piece: its long sides always, its right end on the last piece and
// its left end on the first.
constexpr uint32_t longEdges = 5;
constexpr uint32_t rightEnd = 2;
constexpr uint32_t leftEnd = 8;

int32_t clampedInt(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min() / 2,
                                       std::numeric_limits<int32_t>::max() / 2));
}

// a * b / c in 64 bits, -1 when c is 0 (the strip's positions of a trip of no length).
int64_t scaled(int64_t a, int64_t b, int64_t c)
{
    return c == 0 ? -1 : a * b / c;
}

uint32_t styleFillColour(SkinStyle* style, uint16_t type)
{
    if (!style)
        return 0;
    if (style->hasLineStyle(styleKey(type, 0)))
        if (PolylineStyleLevel* level = polylineLevelFor(*style, type, 0, nullptr); level && level->lineKindA >= 0)
            return level->evaluated.colourA;
    return routeLineColour(*style);
}

// A band piece from x0 + from to x0 + to (both included), the band's rows, filled and
// edged as the flags say.
void drawPiece(os::Canvas& canvas, int32_t x0, int32_t top, int32_t height, int64_t from, int64_t to, uint32_t fill,
               uint32_t edge, int32_t edgeWidth, uint32_t flags)
{
    if (to < from || height <= 0)
        return;
    const gfx::Rect piece{clampedInt(x0 + from), top, clampedInt(x0 + to + 1), top + height};
    if ((fill >> 24) != 0)
        canvas.fillRect(piece, fill);
    if ((edge >> 24) == 0)
        return;
    const int32_t w = std::min(edgeWidth, height);
    if (flags & 1)
        canvas.fillRect(gfx::Rect{piece.minX, piece.minY, piece.maxX, piece.minY + w}, edge);
    if (flags & 4)
        canvas.fillRect(gfx::Rect{piece.minX, piece.maxY - w, piece.maxX, piece.maxY}, edge);
    if (flags & rightEnd)
        canvas.fillRect(gfx::Rect{std::max(piece.minX, piece.maxX - w), piece.minY, piece.maxX, piece.maxY}, edge);
    if (flags & leftEnd)
        canvas.fillRect(gfx::Rect{piece.minX, piece.minY, std::min(piece.maxX, piece.minX + w), piece.maxY}, edge);
}

}  // namespace

namespace routes {

RouteStrip::RouteStrip(Control* parent, ImageCache& cache, MapOverlaySource& source, bool mapButtonStyle)
    : Control(parent, ui::Align::FillWidth)
    , m_cache(cache)
    , m_source(source)
    , m_mapButtonStyle(mapButtonStyle)
{
    if (mapButtonStyle)
        m_pictures = {namedImage(NamedImage::mb_route_arrow), namedImage(NamedImage::mb_route_point),
                      namedImage(NamedImage::mb_route_end), namedImage(NamedImage::mb_route_gray_route)};
    else
        m_pictures = {namedImage(NamedImage::cursor), namedImage(NamedImage::route_widget_flag_yellow),
                      namedImage(NamedImage::route_widget_flag), namedImage(NamedImage::route_widget_gray_route)};
    updateMarks();
    updateSegments();
}

RouteStrip::~RouteStrip() = default;

int32_t RouteStrip::ownHeight() const
{
    const int32_t flag = ui::pictureSize(m_cache, m_pictures.destination).height;
    return m_mapButtonStyle ? flag : 2 * flag;
}

void RouteStrip::setBounds(gfx::Point origin, ui::ControlSize size)
{
    const int32_t before = width();
    size.height = ownHeight();
    Control::setBounds(origin, size);
    if (width() != before)
        updateSegments();
}

uint16_t RouteStrip::styleIdForLevel(const SkinStyle* style, int32_t level)
{
    if (level < 0)
        return style && style->hasLineStyle(styleKey(plainRouteType, 0)) ? plainRouteType : olderPlainRouteType;
    // Levels come from outside data as a signed byte; the line types stop well before.
    const uint16_t n = uint16_t(std::min(level, 127));
    const uint16_t type = uint16_t(jamRouteBase + n);
    return style && style->hasLineStyle(styleKey(type, 0)) ? type : uint16_t(olderJamRouteBase + n);
}

void RouteStrip::updateMarks()
{
    m_marks.resize(0);
    const uint32_t trip = m_source.tripLength();
    os::Vector<float> distances;
    m_source.routePointDistances(distances);
    for (float value : distances) {
        if (value == 0.0f)
            break;
        // A distance that is no number counts as 0. The route's start (the whole trip
        // still to go, or more) is no via point: its flag would stand on the strip's left end.
        const double metres = std::isfinite(value) ? std::floor(double(value)) : 0.0;
        if (trip > 0 && metres >= double(trip))
            continue;
        m_marks.push_back(int32_t(scaled(10000, int64_t(std::clamp(metres, 0.0, 4294967295.0)), trip)));
    }
}

void RouteStrip::updateSegments()
{
    m_segmentsLength = 0;
    m_segments.resize(0);
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (width() > 0) {
        const int64_t scale = std::max(overlayLogPixel(), 1);
        const int64_t usable = int64_t(width()) -
                               ui::pictureSize(m_cache, namedImage(NamedImage::route_widget_flag)).width + 4 * scale;
        const uint64_t remaining = std::min(m_source.distanceToDestination(), m_source.tripLength());
        // A strip with no room for the band asks for no traffic (and divides by nothing).
        std::vector<route::JamSection> sections;
        uint32_t length = 0;
        if (usable > 0 &&
            m_source.trafficSections(
                uint32_t(std::min<uint64_t>(2 * remaining * 4 * uint64_t(scale) / uint64_t(usable), UINT32_MAX)),
                sections, length)) {
            m_segmentsLength = length;
            for (const route::JamSection& section : sections)
                m_segments.push_back({styleIdForLevel(style.get(), section.trafficClass), section.length});
        }
    }
    if (m_segments.empty()) {
        m_segmentsLength = 1;
        m_segments.push_back({styleIdForLevel(style.get(), -1), 1});
    }
}

void RouteStrip::paint(os::Canvas& canvas)
{
    const gfx::Rect rect = getRect();
    if (rect.maxX <= rect.minX || rect.maxY <= rect.minY)
        return;
    const gfx::Rect previous = canvas.clipRect();
    const gfx::Rect clip = gfx::Rect::intersection(rect, previous);
    if (clip.isEmpty())
        return;
    canvas.setClipRect(clip);
    const ui::ControlSize a = ui::pictureSize(m_cache, m_pictures.marker);
    const ui::ControlSize f = ui::pictureSize(m_cache, m_pictures.destination);
    const uint32_t trip = m_source.tripLength();
    const uint32_t remaining = std::min(trip, m_source.distanceToDestination());
    const int32_t w = rect.maxX - rect.minX;
    const int32_t t = ui::pictureSize(m_cache, m_pictures.driven).height;
    const int32_t yc = m_mapButtonStyle ? f.height / 2 : f.height;
    // The marker stays on the strip: a trip of no length (-1) puts it at the start.
    const int64_t markerRoom = std::max<int64_t>(int64_t(w) - a.width, 0);
    const int64_t xA = std::clamp<int64_t>(scaled(markerRoom, int64_t(trip) - remaining, trip), 0, markerRoom);

    paintTraffic(canvas, xA, trip, remaining);

    const int32_t bandTop = rect.minY + yc - t / 2;
    const gfx::Rect driven{rect.minX, bandTop, clampedInt(int64_t(rect.minX) + a.width / 2 + xA), bandTop + t};
    if (driven.maxX > driven.minX && t > 0)
        drawImageKeyInRect(m_cache, canvas, driven, m_pictures.driven, 255);

    const int64_t flagRoom = std::max<int64_t>(int64_t(w) - f.width, 0);
    for (int32_t mark : m_marks)
        ui::drawPicture(m_cache, canvas, m_pictures.viaPoint,
                        gfx::Point{clampedInt(rect.minX + flagRoom - flagRoom * std::clamp(mark, 0, 10000) / 10000),
                                   rect.minY});
    ui::drawPicture(m_cache, canvas, m_pictures.destination, gfx::Point{clampedInt(rect.minX + flagRoom), rect.minY});
    ui::drawPicture(m_cache, canvas, m_pictures.marker,
                    gfx::Point{clampedInt(rect.minX + xA), rect.minY + yc - a.height / 2});
    canvas.setClipRect(previous);
}

os::Vector<RouteBandPiece> RouteStrip::layOutBand(const os::Vector<RouteStripSegment>& segments,
                                                 uint32_t segmentsLength, uint32_t trip, uint32_t remaining,
                                                 int64_t xA, int64_t tw, int64_t j)
{
    os::Vector<RouteBandPiece> pieces;
    // A strip narrower than its flags has no track to lay a band on.
    if (tw < 0 || segments.empty())
        return pieces;
    // A trip of no length places nothing along the track (every position would be -1):
    // the band is one piece of the first stretch from the track's start to its end.
    if (trip == 0) {
        pieces.push_back({0, tw, segments[0].styleId, longEdges + rightEnd + leftEnd});
        return pieces;
    }
    // Positions stay on the track whatever the figures say.
    auto onTrack = [tw](int64_t x) { return std::clamp<int64_t>(x, 0, tw); };
    xA = onTrack(xA);
    // The stretches that lie wholly behind the car are cut; a route longer than the
    // stretches (legs without traffic data) starts them further right.
    const int64_t skip = std::max<int64_t>(int64_t(trip) - segmentsLength, 0);
    const int64_t cut = std::max<int64_t>(int64_t(segmentsLength) - remaining, 0);
    int64_t acc = 0;
    int64_t x = 0;
    bool first = true;
    for (uint32_t i = 0; i < segments.size(); ++i) {
        const RouteStripSegment& segment = segments[i];
        const int64_t length = segment.length;
        if (acc + length < cut) {
            acc += length;
            continue;
        }
        int64_t xe = onTrack(scaled(length + acc + skip, tw, trip));
        uint32_t edges = longEdges;
        if (!first && xe < x + j + 1) {
            acc += length;
            continue;
        }
        if (!first) {
            pieces.push_back({x, x + j - 1, 0, longEdges});
            x += j;
        } else {
            x = xA;
        }
        const bool last = xe >= tw - j || i + 1 == segments.size();
        if (last) {
            edges += rightEnd;
            xe = tw;
        }
        if (first)
            edges += leftEnd;
        pieces.push_back({x, xe, segment.styleId, edges});
        if (last)
            break;
        x = xe + 1;
        first = false;
        acc += length;
    }
    return pieces;
}

void RouteStrip::paintTraffic(os::Canvas& canvas, int64_t xA, uint32_t trip, uint32_t remaining)
{
    const gfx::Rect rect = getRect();
    const ui::ControlSize a = ui::pictureSize(m_cache, m_pictures.marker);
    const ui::ControlSize f = ui::pictureSize(m_cache, m_pictures.destination);
    const int32_t t = ui::pictureSize(m_cache, m_pictures.driven).height;
    if (t <= 0)
        return;
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const int32_t yc = m_mapButtonStyle ? f.height / 2 : f.height;
    const int32_t top = rect.minY + yc - t / 2;
    const int32_t height = 2 * (t / 2);
    const int32_t x0 = rect.minX + a.width / 2;
    const int64_t tw = int64_t(rect.maxX - rect.minX) - f.width / 2 - a.width / 2;
    const uint32_t plainFill = style ? uint32_t(routeLineColour(*style)) : 0;
    const uint32_t edge = style ? uint32_t(routeLineCasingColour(*style)) : 0;
    const int32_t edgeWidth = std::max(overlayLogPixel() / 2, 1);
    for (const RouteBandPiece& piece : layOutBand(m_segments, m_segmentsLength, trip, remaining, xA, tw, 3 * int64_t(t) / 4))
        drawPiece(canvas, x0, top, height, piece.from, piece.to,
                  piece.styleId ? styleFillColour(style.get(), piece.styleId) : plainFill, edge, edgeWidth, piece.edges);
}

}  // namespace routes
