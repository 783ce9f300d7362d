// The road-event markers of one 480 x 800 frame at a zoom that declutters (level 10), over
// 5,000 events spread at random over the visible area with random types: drawRoadEvents
// ("Declutter/ours": the occupied boxes in grid cells of one box, a centre tested against
// its own cell's boxes, the marker pictures drawn, the drawn points recorded), against the same pass with the occupied boxes kept in grid
// buckets of half a box ("Declutter/grid": a centre is looked up in the nine buckets
// around it). Both draw the same pictures through the same painter and keep the same
// markers; the ratio is time ours / time grid.
#include "gfx/Canvas.h"
#include "map/PointPools.h"
#include "render/painter/FrameContext.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "screens/roadevents/RoadEventMarkers.h"
#include "screens/roadevents/RoadEventSource.h"
#include "screens/roadevents/RoadEventTypes.h"

#include "BenchSkin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr uint32_t eventCount = 5000;
constexpr int32_t declutteringLevel = 10;
const render::ScreenRecord benchScreen{480, 800, 0};

struct Event {
    int32_t x;
    int32_t y;
    roadevents::RoadEventInfo info;
};

class VectorSource final : public roadevents::RoadEventSource {
public:
    explicit VectorSource(const std::vector<Event>& events)
        : m_events(events)
    {
    }
    bool report(const roadevents::RoadEventReport&) override { return false; }
    bool canSendReport() override { return false; }
    void eventsInRect(const gfx::Rect& rect, const roadevents::RoadEventVisit& visit) override
    {
        for (const Event& e : m_events)
            if (gfx::Rect::contains(rect, gfx::Point{e.x, e.y}))
                visit(e.x, e.y, e.info);
    }

private:
    const std::vector<Event>& m_events;
};

// A frame over the built-in skin with the events of the visible area.
struct Scene {
    Scene()
    {
        const ScreenSize size{benchScreen.width, benchScreen.height};
        view.setScreenSize(size, true);
        view.setZoom(size, metricUnits, MapViewListener::none(), float(declutteringLevel), 0);
        view.setCenter(MapViewListener::none(), gfx::Point{100000000, 500000000});
        frame.emplace(pools, nullptr);
        painter.beginFrame(*frame, &canvas, view, SkinStyle::current(), benchScreen);
        painter.prepare();
        std::mt19937 random(91);
        std::uniform_int_distribution<int32_t> px(0, benchScreen.width - 1), py(0, benchScreen.height - 1);
        std::uniform_int_distribution<int32_t> type(1, 4);
        for (uint32_t i = 0; i < eventCount; ++i) {
            const gfx::Point p = view.screenToMap(gfx::Point{px(random), py(random)});
            Event e{p.x, p.y, roadevents::newRoadEventInfo(0)};
            e.info.kind = type(random);
            events.push_back(e);
        }
    }
    ~Scene()
    {
        painter.endFrame();
        painter.resetLabels();
    }

    BenchSkin skin{"road-event-markers"};
    MapView view;
    os::Canvas canvas{os::Canvas::format32, benchScreen.width, benchScreen.height};
    PointPools pools;
    std::optional<render::FrameContext> frame;
    render::MapPainter painter{benchScreen, nullptr, nullptr};
    std::vector<Event> events;
};

Scene& scene()
{
    static Scene made;
    return made;
}

void BM_Declutter_ours(benchmark::State& state)
{
    Scene& s = scene();
    VectorSource source(s.events);
    roadevents::DrawnRoadEvents drawn;
    for (auto _ : state) {
        roadevents::drawRoadEvents(drawn, s.painter, s.skin.cache, &source, nullptr, 0);
        benchmark::DoNotOptimize(drawn.size());
    }
    state.counters["markers"] = double(drawn.size());
}
BENCHMARK(BM_Declutter_ours)->Name("Declutter/ours")->Unit(benchmark::kMicrosecond);

// The same pass with grid buckets of half a box: a box is 3w x 3h around its centre, so
// the centres whose box holds a point lie in the 3 x 3 buckets around the point's.
class GridDeclutter {
public:
    GridDeclutter(int32_t halfWidth, int32_t halfHeight)
        : m_cellW(std::max(halfWidth, 1))
        , m_cellH(std::max(halfHeight, 1))
        , m_columns(benchScreen.width / m_cellW + 3)
        , m_rows(benchScreen.height / m_cellH + 3)
        , m_buckets(size_t(m_columns) * size_t(m_rows))
    {
    }
    void clear()
    {
        for (std::vector<gfx::Point>& bucket : m_buckets)
            bucket.clear();
    }
    // True when the point lies in no box so far; its box is then added.
    bool take(const gfx::Point& s)
    {
        const int32_t column = cell(s.x, m_cellW, m_columns), row = cell(s.y, m_cellH, m_rows);
        for (int32_t r = std::max(row - 1, 0); r <= std::min(row + 1, m_rows - 1); ++r)
            for (int32_t c = std::max(column - 1, 0); c <= std::min(column + 1, m_columns - 1); ++c)
                for (const gfx::Point& centre : m_buckets[size_t(r) * size_t(m_columns) + size_t(c)])
                    if (centre.x - m_cellW <= s.x && s.x < centre.x + m_cellW && centre.y - m_cellH <= s.y &&
                        s.y < centre.y + m_cellH)
                        return false;
        m_buckets[size_t(row) * size_t(m_columns) + size_t(column)].push_back(s);
        return true;
    }

private:
    static int32_t cell(int32_t v, int32_t size, int32_t count)
    {
        // One bucket of margin on each side; points beyond it share the edge buckets.
        return std::clamp(v / size + 1, 0, count - 1);
    }
    int32_t m_cellW;
    int32_t m_cellH;
    int32_t m_columns;
    int32_t m_rows;
    std::vector<std::vector<gfx::Point>> m_buckets;
};

void BM_Declutter_grid(benchmark::State& state)
{
    Scene& s = scene();
    const os::Canvas* pictures[4] = {};
    ImageRef held[4];
    for (int32_t type = 1; type <= 4; ++type) {
        held[type - 1] = s.skin.cache.get(roadevents::roadEventMarkerPicture(type));
        pictures[type - 1] = held[type - 1].canvas();
    }
    const int32_t w = pictures[0] ? pictures[0]->width() : 0, h = pictures[0] ? pictures[0]->height() : 0;
    GridDeclutter grid(3 * w / 2, 3 * h / 2);
    std::vector<gfx::Point> drawn;
    drawn.reserve(eventCount);
    VectorSource source(s.events);
    for (auto _ : state) {
        drawn.clear();
        grid.clear();
        source.eventsInRect(s.painter.visibleRect(), [&](int32_t x, int32_t y, const roadevents::RoadEventInfo& info) {
            const gfx::Point p{x, y};
            if (!s.painter.isPointVisible(p) || !roadevents::isRoadEventType(info.kind))
                return;
            const os::Canvas* picture = pictures[info.kind - 1];
            if (!picture)
                return;
            const gfx::Point at = s.view.mapToScreen(p);
            if (!grid.take(at))
                return;
            picture->bitmap().drawTo(s.canvas, {at.x - picture->width() / 2, at.y - picture->height() / 2}, 255, true);
            drawn.push_back(p);
        });
        benchmark::DoNotOptimize(drawn.size());
    }
    state.counters["markers"] = double(drawn.size());
}
BENCHMARK(BM_Declutter_grid)->Name("Declutter/grid")->Unit(benchmark::kMicrosecond);

}  // namespace
