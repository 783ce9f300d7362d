// The label placer's collision work for one frame (2,000 point icons with their texts, then
// 500 road-name bands) on its occupancy grids, against a Boost.Geometry rtree that tests
// and inserts the same boxes in the same order.
#include "render/labels/LabelPlacer.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <random>
#include <vector>

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using BoostPoint = bg::model::point<int32_t, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
using BoostTree = bgi::rtree<BoostBox, bgi::quadratic<16>>;

constexpr ScreenSize screen{480, 800};
constexpr int32_t lineHeight = 22;

// The boxes of one frame. icons, texts and ranks run in parallel: index i is the same label in all
// three.
struct Scene {
    std::vector<gfx::Rect> icons;
    std::vector<gfx::Rect> texts;
    std::vector<uint16_t> ranks;
    std::vector<gfx::Rect> roads;
};

// Built once from a fixed seed, so both benchmarks get identical boxes in the same order.
const Scene& scene()
{
    static const Scene built = [] {
        Scene s;
        std::mt19937 random(46);
        std::uniform_int_distribution<int32_t> xs(0, 479), ys(0, 799), widths(20, 120);
        for (int i = 0; i < 2000; ++i) {
            const int32_t x = xs(random), y = ys(random);
            s.icons.push_back({x - 10, y - 10, x + 10, y + 10});
            // The text starts one pixel right of its icon, which ends at x + 10. It may run past
            // the screen edge: at x = 479 it starts at 490.
            s.texts.push_back({x + 11, y - 7, x + 11 + widths(random), y + 7});
            s.ranks.push_back(uint16_t(random() % 207));
        }
        for (int i = 0; i < 500; ++i) {
            const int32_t x = xs(random), y = ys(random);
            // A road is a segment from the first corner to the second, not an ordered box: its y
            // changes by -40 to 38, so maxY can be less than minY. The change is even, so the
            // middle is a whole pixel.
            s.roads.push_back({x, y, x + widths(random), y + 2 * (int32_t(random() % 40) - 20)});
        }
        return s;
    }();
    return built;
}

// Sorts the corners, because a Boost box needs its minimum corner first and a rising road has them
// reversed in y.
BoostBox boostBox(const gfx::Rect& r)
{
    return BoostBox(BoostPoint(std::min(r.minX, r.maxX), std::min(r.minY, r.maxY)),
                    BoostPoint(std::max(r.minX, r.maxX), std::max(r.minY, r.maxY)));
}

void Ours(benchmark::State& state)
{
    const Scene& s = scene();
    // The placer is kept across frames and restarted by beginFrame, while the peer builds new
    // trees each time.
    render::LabelPlacer placer;
    render::LineLabelRecord road;
    road.textHeight = 14;
    int64_t placed = 0;
    for (auto _ : state) {
        placer.beginFrame(screen, lineHeight);
        for (size_t i = 0; i < s.icons.size(); ++i) {
            bool displaced = false, free = false;
            // The index is taken before the label is pushed, so it is the position the record will
            // get. A rejected icon pushes nothing and leaves no gap.
            const uint32_t index = placer.labels.size();
            if (!placer.tryOccupyIcon(s.icons[i], index, s.ranks[i], displaced))
                continue;
            const gfx::Rect& t = s.texts[i];
            placer.tryOccupy(1, index, t.maxX - t.minX, t.maxY - t.minY, t.minX, t.minY, s.ranks[i], true, free);
            render::LabelRecord record;
            record.rank = s.ranks[i];
            // A label whose icon fits is kept even if its text does not; noObject then stands in
            // place of its number.
            record.objectId = free ? uint32_t(i) : render::LabelRecord::noObject;
            record.flags = render::LabelRecord::placedFlag;
            placer.labels.push_back(record);
        }
        // One line label per road must exist before sorting, as the road index is passed to
        // occupySegment below.
        for (size_t i = 0; i < s.roads.size(); ++i)
            placer.lineLabels.push_back(road);
        placer.sortLineLabels();
        for (size_t i = 0; i < s.roads.size(); ++i) {
            const gfx::Rect& r = s.roads[i];
            // The box is the segment's extent plus the 14-pixel text height. From (100, 200) to
            // (180, 170) it is 80 wide and 30 + 14 = 44 high, centred at (140, 185).
            const int32_t w = std::abs(r.maxX - r.minX), h = std::abs(r.maxY - r.minY) + 14;
            if (placer.boxFitsCentred((r.minX + r.maxX) / 2, (r.minY + r.maxY) / 2, w, h, screen))
                placer.occupySegment(r.minX, r.minY, r.maxX, r.maxY, uint32_t(i), true);
        }
        // Counts labels with an accepted icon; roads are not included.
        placed += placer.labels.size();
        benchmark::DoNotOptimize(placer.cellWord(0, 0));
    }
    state.counters["placed_per_frame"] = double(placed) / double(state.iterations());
}

void Peer(benchmark::State& state)
{
    const Scene& s = scene();
    int64_t placed = 0;
    std::vector<BoostBox> hits;
    for (auto _ : state) {
        // Icons are tested only against icons, and texts only against texts and road bands, hence
        // two trees.
        BoostTree icons, texts;
        size_t frame = 0;
        for (size_t i = 0; i < s.icons.size(); ++i) {
            const BoostBox icon = boostBox(s.icons[i]);
            // The query appends to hits, so results of the previous query must be cleared first.
            hits.clear();
            // Boxes that merely touch also count as intersecting.
            icons.query(bgi::intersects(icon), std::back_inserter(hits));
            if (!hits.empty())
                continue;
            icons.insert(icon);
            const BoostBox text = boostBox(s.texts[i]);
            hits.clear();
            texts.query(bgi::intersects(text), std::back_inserter(hits));
            if (hits.empty())
                texts.insert(text);
            // Counted whether or not the text found room, in line with the placer's count of
            // labels.
            ++frame;
        }
        for (const gfx::Rect& r : s.roads) {
            const BoostBox band = boostBox(gfx::Rect{r.minX, r.minY - 7, r.maxX, r.maxY + 7});
            hits.clear();
            texts.query(bgi::intersects(band), std::back_inserter(hits));
            // Accepted bands join the text tree, so later roads are tested against earlier ones as
            // well as against the texts.
            if (hits.empty())
                texts.insert(band);
        }
        placed += int64_t(frame);
        benchmark::DoNotOptimize(texts.size());
    }
    state.counters["placed_per_frame"] = double(placed) / double(state.iterations());
}

}  // namespace

BENCHMARK(Ours)->Name("LabelFrame/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Peer)->Name("LabelFrame/boost")->Unit(benchmark::kMicrosecond);
