/*
 * Turns the input bytes into up to 96 label operations on one map frame, places the labels, checks
 * the resulting records and draws them. LabelBytes feeds each choice in turn: first the zoom and
 * tilt, then for each operation a kind, a text, an id and a list of points. The frame follows a
 * fixed order: begin, prepare, attach the placer, add labels, place, check, look up an icon, draw,
 * end. The style, the picture source and the canvas are built once and shared by later inputs,
 * while the view, pools and painter are new for each input.
 */
#include "FuzzCheck.h"

#include "gfx/Canvas.h"
#include "render/labels/LabelPlacer.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"
#include "skin/StyleSource.h"
#include "skin/style/SkinStyleReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Little-endian words from the input; zeros once it runs out.
struct LabelBytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    int32_t half() { return int16_t(uint16_t(byte() | byte() << 8)); }
    int32_t word() { return int32_t(uint32_t(half() & 0xFFFF) | uint32_t(half()) << 16); }
    bool empty() const { return at >= size; }
};

// The first points entry spans 2F00 to 2FFF, which covers each type made below as 0x2F00 | byte,
// and 0x2F01, from which the label style is taken.
const std::string labelStyleText = "Kestrun Skin Version 1.8\n"
                                   "polygons\n1 9 -1 40C040 000000 000000 000000 FFFFFF\n"
                                   "polylines\n1 F 0 D solid 8 C08040 1 202020 none\n"
                                   "points\n"
                                   "2F00 2FFF 0 0 -1 -1 1 1 true true point 202020 FFFFFF\n"
                                   "100 1FF 0 0 -1 -1 -1 -1 false false big 202020 FFFFFF\n";

os::RefPtr<SkinStyle> labelFuzzStyle()
{
    static StyleSource source;
    source.files["Font.ttf"] = readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    source.files["FontBD.ttf"] = readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    source.numbers.push_back(0);
    source.numbers.push_back(1);
    SkinStyleReader reader(labelStyleText.data(), labelStyleText.data() + labelStyleText.size());
    SkinStyle* style = SkinStyle::parse(reader, source);
    os::RefPtr<SkinStyle> held(style);
    // The RefPtr holds its own reference, so the one that came with the parsed style is given back
    // here. A failed parse returns an empty pointer, and the fuzz target then returns at once.
    if (style)
        style->release();
    return held;
}

// Pictures of the sizes the input asks for, at most 64 x 64.
class SizedPictures final : public render::PointPictureSource {
public:
    ImageRef picture(int32_t first, int32_t second) const override
    {
        // The mask keeps the side within 0 to 63, even for negative numbers. For example, 5 and 1
        // give 35 + 13 = 48, a picture of 48 x 25; a side of 0 gives an empty reference, so
        // lookups without a picture are tried too.
        const int32_t side = (first * 7 + second * 13) & 63;
        if (side == 0)
            return ImageRef();
        CachedImage* image = new CachedImage(side, side / 2 + 1);
        image->canvas.bitmap().fillRect(gfx::Rect{0, 0, side, side / 2 + 1}, 0xFF808080);
        return ImageRef::adopt(image);
    }
};

// A name from the input: up to 80 units, surrogates and all.
std::u16string labelText(LabelBytes& in)
{
    const uint32_t n = in.byte() % 81;
    std::u16string text;
    // A first byte divisible by 4 makes a surrogate from 0xD800 to 0xDFF8, often unpaired: a next
    // byte of 128 gives 0xDC00. Other bytes give 'A' to 'z'. No unit is ever 0, so c_str() carries
    // the whole text.
    for (uint32_t i = 0; i < n; ++i)
        text.push_back(char16_t(in.byte() % 4 == 0 ? 0xD800 + in.byte() * 8 : 'A' + in.byte() % 58));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static os::RefPtr<SkinStyle> style = labelFuzzStyle();
    static SizedPictures pictures;
    if (!style)
        return 0;
    LabelBytes in{data, size};
    const ScreenSize screenSize{480, 800};
    const render::ScreenRecord screen{480, 800, 0};
    MapView view;
    view.setScreenSize(screenSize, true);
    view.setZoom(screenSize, metricUnits, MapViewListener::none(), float(in.byte() % 21), 0);
    // An odd byte gives 90; an even one takes a second byte for 30 to 89.
    view.setTilt(screenSize, (in.byte() & 1) ? 90 : 30 + in.byte() % 60);
    static os::Canvas canvas(os::Canvas::format32, 480, 800);
    render::MapPainter painter(screen, nullptr, nullptr);
    painter.pointPictures = &pictures;
    PointPools pools;
    render::FrameContext frame(pools, nullptr);
    painter.beginFrame(frame, &canvas, view, style, screen);
    painter.prepare();
    painter.attachLabelPlacer();
    render::LabelPlacer& placer = *painter.labelPlacer;
    // At least 1, since a unit of 0 would put every near coordinate on the centre.
    const int32_t unit = std::max(view.pixelsToMapUnits(1), 1);
    // One byte value in eight gives a coordinate from the full 32-bit range; the others stay near
    // the view's centre. With centre 1000, unit 5 and a half of -100 the result is 500. The sum is
    // made in 64 bits, so it cannot overflow before it is narrowed.
    auto mapCoordinate = [&](int32_t centre) {
        return (in.byte() & 7) == 0 ? in.word() : int32_t(int64_t(centre) + int64_t(in.half()) * unit);
    };
    auto screenCoordinate = [&]() { return (in.byte() & 7) == 0 ? in.word() : in.half(); };
    std::vector<std::u16string> keptTexts;
    keptTexts.reserve(64);
    std::vector<gfx::Point> points;
    for (int ops = 0; ops < 96 && !in.empty(); ++ops) {
        const uint8_t op = in.byte() % 7;
        const std::u16string text = labelText(in);
        const uint32_t id = in.byte();
        // 0 to 11 points, so empty and single-point lines reach the placer as well.
        const uint32_t count = in.byte() % 12;
        points.clear();
        const bool inMap = op == 0 || op == 3;
        for (uint32_t i = 0; i < count; ++i)
            points.push_back(inMap ? gfx::Point{mapCoordinate(view.centerX), mapCoordinate(view.centerY)}
                                   : gfx::Point{screenCoordinate(), screenCoordinate()});
        const LabelStyle labelStyle = pointLabelStyle(*style, 0x2F01, view);
        switch (op) {
        case 0: {
            const uint16_t type = uint16_t(0x2F00 | in.byte());
            painter.addPoint(type, {mapCoordinate(view.centerX), mapCoordinate(view.centerY)}, text.c_str(), nullptr,
                             id, nullptr, in.byte() & 1);
            break;
        }
        case 1:
            keptTexts.push_back(text);
            placer.addTextLabel(screenCoordinate(), screenCoordinate(), keptTexts.back().c_str(), in.byte() & 1);
            break;
        case 2: {
            render::LabelTextInfo info;
            info.numberKind = 1 + in.byte() % 6;
            info.splitIndex = int32_t(in.byte() % 8) - 1;
            // Halved limits keep the width within an int32_t: 1073741823 + 1073741824 is exactly
            // INT32_MAX.
            const gfx::Rect wide{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
            placer.addLineLabel(view, nullptr, uint16_t(in.byte()), 1, info, id, 1, points.data(), count, wide,
                                &labelStyle, text.c_str());
            break;
        }
        case 3:
            placer.addAreaLabel(view, nullptr, 1, 1, id, points.data(), count, in.byte() & 1, labelStyle, screenSize,
                                text.c_str());
            break;
        case 4:
            placer.addRoadNameLabel(nullptr, uint16_t(in.byte()), in.byte() % 25, id, points.data(), count,
                                    text.c_str(), &labelStyle);
            break;
        case 5:
            placer.blockPolyline(points.data(), count, in.half());
            break;
        default:
            painter.selectObject(uint16_t(0x2F00 | in.byte()), {mapCoordinate(view.centerX), mapCoordinate(view.centerY)},
                                 in.byte(), os::String(text.c_str()));
            break;
        }
    }
    // Placing comes after the last operation and before the checks, which read the placer's
    // records.
    painter.placeLabels();
    for (const render::LabelRecord& record : placer.records())
        if (record.textHeight() < 0)
            fuzz::fail("a label height below 0");
    // The count is tested first, so the terminator is read only at an index inside the text field.
    for (const render::LineLabelRecord& record : placer.lineRecords())
        if (record.glyphCount >= render::LineLabelRecord::textRoom || record.text[record.glyphCount] != 0)
            fuzz::fail("a road name past its field");
    uint16_t type = 0;
    gfx::Point at;
    uint8_t level = 0;
    // The point may lie far off the screen, and the answer is not checked: the call only has to
    // return.
    painter.findIconAt({int32_t(in.half()), int32_t(in.half())}, type, at, level);
    painter.drawPlainLabels();
    painter.drawSelectedLabel();
    painter.endFrame();
    return 0;
}
