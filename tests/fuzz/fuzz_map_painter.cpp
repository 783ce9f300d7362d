/*
 * Decodes a byte string into a short drawing session and runs it through one frame of the map
 * painter on a 64 x 64 canvas. The first bytes set the view's zoom, rotation and tilt and the
 * drawing switches; after beginFrame and prepare, each further group of bytes becomes an operation
 * that adds an area, line or point, or fills a polygon directly. The flush, draw and end calls
 * come last, once the operations have handed over their objects. One style, parsed on the first
 * run, serves later runs too, while the view, canvas, painter and pools are made anew for each
 * input.
 */
#include "FuzzCheck.h"

#include "gfx/Canvas.h"
#include "map/StyledPolyline.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"
#include "skin/StyleSource.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Little-endian words from the input; zeros once it runs out.
struct PainterBytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    int32_t half() { return int16_t(uint16_t(byte() | byte() << 8)); }
    bool empty() const { return at >= size; }
};

// Types 0x20 to 0x10F have no polyline entry here, so the operations also use types that the style
// does not list.
const std::string fuzzStyleText = "Kestrun Skin Version 1.8\n"
                                  "polygons\n"
                                  "1 9 -1 40C040 000000 000000 000000 FFFFFF\n"
                                  "A 1F -1 4060C0 FF102030 000000 000000 FFFFFF\n"
                                  "4B 4B -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                                  "polylines\n"
                                  "1 F 0 D solid 8 C08040 1 202020 none FF0000FF\n"
                                  "10 1F 0 D dash 3 0000FF 0 000000 none\n"
                                  "110 11F 0 D solid 6 FF00FF 0 000000 none FF00FF00\n"
                                  "points\n1 1 -1 -1 -1 -1 -1 -1 true true none\n";

os::RefPtr<SkinStyle> fuzzStyle()
{
    static StyleSource source;
    SkinStyleReader reader(fuzzStyleText.data(), fuzzStyleText.data() + fuzzStyleText.size());
    SkinStyle* style = SkinStyle::parse(reader, source);
    os::RefPtr<SkinStyle> held(style);
    // The RefPtr holds its own reference, so the one that came from parse is given back; a null
    // style has none to give back.
    if (style)
        style->release();
    return held;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static os::RefPtr<SkinStyle> style = fuzzStyle();
    if (!style)
        return 0;
    PainterBytes in{data, size};
    const ScreenSize screenSize{64, 64};
    const render::ScreenRecord screen{64, 64, 0};
    MapView view;
    view.setScreenSize(screenSize, true);
    view.setZoom(screenSize, metricUnits, MapViewListener::none(), float(in.byte() % 29) + float(in.byte()) / 256.0f,
                 0);
    // The remainder keeps its sign, so the angle lies between -359 and 359: -400 gives -40.
    view.setRotation(in.half() % 360);
    view.setTilt(screenSize, 20 + in.byte() % 71);
    os::Canvas canvas(os::Canvas::format32, 64, 64);
    canvas.fill(0xFFFFFF);
    // Bits 0 and 1 go to the canvas smoothing and bit 2 to adaptive detail; bit 3 starts the frame
    // with a null canvas.
    const uint8_t smoothing = in.byte();
    canvas.setSmoothing(smoothing & 1, (smoothing >> 1) & 1, 0);
    render::MapPainter painter(screen, nullptr, nullptr);
    painter.setAdaptiveDetail((smoothing & 4) != 0);
    PointPools pools;
    render::FrameContext frame(pools, nullptr);
    painter.beginFrame(frame, (smoothing & 8) ? nullptr : &canvas, view, style, screen);
    painter.prepare();
    // Kept at 1 or more, since a zero unit would collapse every point onto the view's centre.
    const int32_t unit = std::max(view.pixelsToMapUnits(1), 1);
    // Snapped points fall on a 5 x 5 grid of 4 pixels, so that line ends meet at junctions.
    auto coordinate = [&](int32_t centre, bool snapped) {
        if (snapped)
            return int32_t(int64_t(centre) + int64_t(in.byte() % 5 - 2) * 4 * unit);
        // Multiplying before dividing keeps the fraction: 20 with a unit of 3 gives 60 / 8 = 7,
        // where 20 / 8 * 3 would give 6.
        return int32_t(int64_t(centre) + int64_t(in.half()) * unit / 8);
    };
    std::vector<gfx::Point> points;
    for (int ops = 0; ops < 64 && !in.empty(); ++ops) {
        const uint8_t opByte = in.byte();
        // The top bit asks for snapping and the rest picks the operation: 0x83 is operation 3 with
        // snapped points.
        const uint8_t op = (opByte & 0x7F) % 6;
        const bool snapped = (opByte & 0x80) != 0;
        const uint16_t type = uint16_t(in.byte() | (in.byte() & 1) << 8);
        const uint32_t count = in.byte() % 24;
        points.clear();
        for (uint32_t i = 0; i < count; ++i)
            points.push_back({coordinate(view.centerX, snapped), coordinate(view.centerY, snapped)});
        gfx::Rect bounds;
        bounds.setEmpty();
        if (!points.empty())
            bounds.extendByPoints(points.data(), int32_t(points.size()));
        switch (op) {
        case 0:
            painter.setPass(2, 0);
            painter.addArea(type, points.data(), count, bounds, u"Area", nullptr, 0, nullptr, (type & 2) != 0);
            break;
        case 1:
            painter.setPass(1, 0);
            painter.addLine(type, uint8_t(in.byte() % 15), points.data(), count, bounds, in.byte() & 1, LabelCodes{},
                            u"Line", nullptr, 0, nullptr);
            break;
        case 2:
        case 3: {
            painter.setPass(1, 0);
            os::RefPtr<StyledPolyline> line(new StyledPolyline);
            line->objectType = type;
            line->roadClass = uint8_t(in.byte() % 16);
            line->flags = in.byte();
            if (count > 0) {
                gfx::MapPoint* out = line->appendMapPoints(painter.pointPools(), count);
                // Operation 3 stretches the third coordinate 64 times, down to -32768 * 64 =
                // -2097152, which still fits 32 bits.
                for (uint32_t i = 0; out && i < count; ++i)
                    out[i] = {points[i].x, points[i].y, in.half() * ((op == 3) ? 64 : 1)};
            }
            if (in.byte() & 1)
                painter.appendPendingLine(line);
            else
                painter.addLineObject(line, bounds, LabelCodes{}, u"Road", nullptr, 0, nullptr);
            break;
        }
        case 4:
            painter.setPass(0, 0);
            // A count of 0 is passed on by the area and line cases, but this one reads points[0]
            // and so needs a point.
            if (count > 0)
                painter.addPoint(type, points[0], u"Point", nullptr, 0, nullptr, 0);
            break;
        default:
            painter.fillAreaPolygon(CoverageRaster{&canvas, 1 + (type & 63)}, points.data(), count, 0xFF000000u | type,
                type & 1);
            break;
        }
    }
    painter.flushDeferredAreas();
    painter.drawMap();
    painter.drawQueuedObjectsV19();
    painter.endChain();
    painter.endFrame();
    return 0;
}
