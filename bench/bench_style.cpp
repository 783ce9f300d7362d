// Style lookups over a zoom animation: every frame changes the zoom, so each record's cached
// level misses once per frame. Ours: the style table's two-level index with its per-record
// cache. Peer: a std::unordered_map keyed by style key to the same records, with the same
// level choice and width evaluation done on every lookup.
#include "render/style/ObjectStyles.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "skin/SkinSource.h"
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Stands in for a skin on disk: every open call gives nullptr, so the style parsed against it
// draws on the text in BenchStyle alone.
class EmptySource : public SkinSource {
public:
    int32_t load(const os::Path&, const ScreenKey&, bool) override { return 0; }
    os::InputStream* openFile(const os::String&) const override { return nullptr; }
    os::InputStream* openKeyboardLayout(const os::String&, uint32_t) const override { return nullptr; }
    os::InputStream* openStyle(bool) const override { return nullptr; }
    os::InputStream* openPatternStrip(uint32_t) const override { return nullptr; }
    os::InputStream* openImage(int32_t) const override { return nullptr; }
    bool hasImage(int32_t) const override { return false; }
    int32_t flagIndex(const os::String&) const override { return -1; }
    void assignCountryImages(const os::String*, uint32_t) override {}
    const os::Vector<int32_t>& poiNumbers() const override { return m_numbers; }
    bool currentLayout(ScreenKey&) const override { return false; }

private:
    // Kept as a member because poiNumbers hands out a reference, which must stay valid as long as
    // the source does.
    os::Vector<int32_t> m_numbers;
};

// 400 line types in two zoom variants each, widths in pixels and metres.
struct BenchStyle {
    BenchStyle()
    {
        text = "Kestrun Skin Version 1.8\npolygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\npolylines\n";
        char line[128];
        for (int variant = 0; variant < 2; ++variant) {
            for (int type = 0; type < 400; ++type) {
                // The two leading fields are hexadecimal and equal, so each line covers a single
                // type: type 399 is written as 18f 18f. Each type appears twice, once with width 3
                // and a last field of 12, once with 2/8m and 0. The longest line is well under the
                // 128 bytes of the buffer.
                std::snprintf(line, sizeof line, "%x %x 0 0 solid %s FF0000 1 000000 none 000000 %d\n", type, type,
                              variant == 0 ? "3" : "2/8m", variant == 0 ? 12 : 0);
                text += line;
            }
        }
        text += "points\n1 1 -1 -1 -1 -1 -1 -1 true true none\n";
        SkinStyleReader reader(text.data(), text.data() + text.size());
        style = SkinStyle::parse(reader, source);
        if (!style)
            std::abort();
        // The same 400 types in the same order as the text, so each key asked for below has lines
        // behind it.
        for (int type = 0; type < 400; ++type)
            keys.push_back(styleKey(uint32_t(type), 0));
        // Twenty frames from zoom 4.0 to 13.5 in steps of 0.5; neighbouring frames never share a
        // zoom.
        for (int i = 0; i < 20; ++i) {
            MapView view;
            view.setScreenSize(ScreenSize{480, 800}, true);
            view.setZoom(ScreenSize{480, 800}, metricUnits, MapViewListener::none(), 4.0f + 0.5f * float(i), 0);
            views.push_back(view);
        }
    }
    // The body runs before the members are destroyed, so the style is released while its text and
    // source still exist.
    ~BenchStyle() { style->release(); }

    std::string text;
    EmptySource source;
    SkinStyle* style = nullptr;
    std::vector<uint16_t> keys;
    std::vector<MapView> views;
};

// One iteration makes 20 x 4 x 400 = 32,000 lookups. The result is dereferenced unchecked, so
// every key must have a style at every zoom of the views.
void lookupsOurs(benchmark::State& state)
{
    BenchStyle bench;
    int64_t sum = 0;
    for (auto _ : state) {
        for (const MapView& view : bench.views) {
            // The first round of a frame meets a new zoom; the other three ask again for the same
            // view and can be answered from the record's cache.
            for (int repeat = 0; repeat < 4; ++repeat) {
                for (uint16_t key : bench.keys)
                    sum += lineStyle(bench.style->polylineStyles, key, view)->evaluated.pixelWidthA;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
}

void lookupsUnorderedMap(benchmark::State& state)
{
    BenchStyle bench;
    std::unordered_map<uint16_t, PolylineStyle*> map;
    // Built before the timed loop. Records without levels are left out, since the lookup below
    // must have a level to choose. The map points at the style's own records, so it is usable only
    // while bench lives.
    for (PolylineStyle& record : bench.style->data().polylines) {
        if (!record.levels.empty())
            map.emplace(styleKey(record.typeFirst, record.kindFirst), &record);
    }
    int64_t sum = 0;
    for (auto _ : state) {
        for (const MapView& view : bench.views) {
            for (int repeat = 0; repeat < 4; ++repeat) {
                for (uint16_t key : bench.keys) {
                    // find is not compared with end: each of the bench keys must have been put in
                    // the map above.
                    PolylineStyle* record = map.find(key)->second;
                    PolylineStyleLevel& level = record->levels[levelIndexFor(record->levels, view.level)];
                    // Runs before the width is read, on every lookup, even when the same view was
                    // evaluated a round earlier. That is the work the cache in the other case
                    // saves.
                    evaluateLineLevel(view, level);
                    sum += level.evaluated.pixelWidthA;
                }
            }
        }
    }
    benchmark::DoNotOptimize(sum);
}

}  // namespace

BENCHMARK(lookupsOurs)->Name("StyleLookups/ours");
BENCHMARK(lookupsUnorderedMap)->Name("StyleLookups/unordered_map");
