// The route widget's strip at 480 pixels with the built-in skin ("RouteStrip/ours"): its
// stretches rebuilt from 60 traffic sections along the legs ahead (updateSegments) and the
// strip painted (band pieces with their joints and edges, the driven part, two via-point
// flags, the destination flag and the car). Beside it ("RouteStrip/pixman") pixman fills
// the same band pieces and their two long edges as plain rectangles in the route's colours
// on the same buffer, laid out once before the run. The ratio is time ours / time pixman.
#include "gfx/Canvas.h"
#include "render/style/StyleLookups.h"
#include "screens/map/MapOverlaySource.h"
#include "support/NullMapOverlaySource.h"
#include "screens/routes/RouteStrip.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/widgets/ImageControls.h"

#include "BenchSkin.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int32_t stripWidth = 480;

// A 60 km trip with 45 km left, via points at 40 and 20 km from the end, and 60 sections
// of traffic of levels -1 to 3 with lengths from 150 m to 1,850 m.
class TrafficSource : public NullMapOverlaySource {
public:
    TrafficSource()
    {
        uint32_t total = 0;
        for (int32_t i = 0; i < 60; ++i) {
            const uint32_t length = 150 + uint32_t((i * 37) % 18) * 100;
            m_sections.push_back({int8_t(i % 5 - 1), length});
            total += length;
        }
        m_total = total;
    }
    bool hasActiveRoute() override { return true; }
    uint32_t tripLength() override { return m_total; }
    uint32_t distanceToDestination() override { return m_total * 3 / 4; }
    void routePointDistances(os::Vector<float>& out) override
    {
        out.resize(0);
        for (float d : {float(m_total), 40000.0f, 20000.0f, 0.0f})
            out.push_back(d);
    }
    bool trafficSections(uint32_t, std::vector<route::JamSection>& sections, uint32_t& length) override
    {
        sections.insert(sections.end(), m_sections.begin(), m_sections.end());
        length = m_total;
        return true;
    }

private:
    std::vector<route::JamSection> m_sections;
    uint32_t m_total = 0;
};

struct Strip : BenchSkin {
    Strip()
        : BenchSkin("route-strip")
    {
        SkinStyle::setVariant(true);
        strip = std::make_unique<routes::RouteStrip>(nullptr, cache, source, false);
        strip->setBounds(gfx::Point{0, 8}, ui::ControlSize{stripWidth, 0});
        layOutPeer();
    }

    // The rectangles and colours the strip's band is made of, as pixman will fill them.
    void layOutPeer()
    {
        os::RefPtr<SkinStyle> style = SkinStyle::current();
        const ui::ControlSize a = ui::pictureSize(cache, namedImage(NamedImage::cursor));
        const ui::ControlSize f = ui::pictureSize(cache, namedImage(NamedImage::route_widget_flag));
        const int32_t t = ui::pictureSize(cache, namedImage(NamedImage::route_widget_gray_route)).height;
        const uint32_t trip = source.tripLength();
        const uint32_t remaining = source.distanceToDestination();
        const int64_t xA = int64_t(stripWidth - a.width) * (trip - remaining) / trip;
        const int64_t tw = stripWidth - f.width / 2 - a.width / 2;
        const int32_t top = 8 + f.height - t / 2;
        const int32_t x0 = a.width / 2;
        const uint32_t edge = uint32_t(routeLineCasingColour(*style));
        for (const routes::RouteBandPiece& piece : routes::RouteStrip::layOutBand(
                 strip->segments(), strip->segmentsLength(), trip, remaining, xA, tw, 3 * int64_t(t) / 4)) {
            const int32_t minX = int32_t(x0 + piece.from), maxX = int32_t(x0 + piece.to + 1);
            const uint32_t fill = uint32_t(routeLineColour(*style));
            rects.push_back({minX, top, maxX, top + t, fill});
            rects.push_back({minX, top, maxX, top + 1, edge});
            rects.push_back({minX, top + t - 1, maxX, top + t, edge});
        }
    }

    struct Fill {
        int32_t minX, minY, maxX, maxY;
        uint32_t colour;
    };
    TrafficSource source;
    std::unique_ptr<routes::RouteStrip> strip;
    std::vector<Fill> rects;
};

Strip& strip()
{
    static Strip instance;
    return instance;
}

void BM_StripOurs(benchmark::State& state)
{
    Strip& s = strip();
    os::Canvas canvas(os::Canvas::format32, stripWidth, 96);
    for (auto _ : state) {
        s.strip->updateSegments();
        s.strip->paint(canvas);
        benchmark::ClobberMemory();
    }
    state.counters["segments"] = double(s.strip->segments().size());
}

void BM_StripPixman(benchmark::State& state)
{
    Strip& s = strip();
    os::Canvas canvas(os::Canvas::format32, stripWidth, 96);
    uint32_t* bits = canvas.row(0);
    const int stride = int(canvas.row(1) - canvas.row(0));
    for (auto _ : state) {
        for (const Strip::Fill& r : s.rects)
            pixman_fill(bits, stride, 32, r.minX, r.minY, r.maxX - r.minX, r.maxY - r.minY, r.colour);
        benchmark::ClobberMemory();
    }
    state.counters["rects"] = double(s.rects.size());
}

}  // namespace

BENCHMARK(BM_StripOurs)->Name("RouteStrip/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StripPixman)->Name("RouteStrip/pixman")->Unit(benchmark::kMicrosecond);
