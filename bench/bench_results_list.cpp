// A search result list of 1,000 rows on the built-in skin, scrolled a page per frame in a
// 480 x 800 list view: the results model reading its rows from a source through its ring
// cache ("ResultsScroll/ours") beside a plain loop written here that draws the same rows
// from records fetched and composed before the timing ("ResultsScroll/prefetched"). Each
// run reports the median and the 95th percentile of its frame times in milliseconds.

#include "gfx/Canvas.h"
#include "gps/UnitOptions.h"
#include "gps/ValueFormat.h"
#include "map/FoundObject.h"
#include "render/geometry/GroundGeometry.h"
#include "screens/search/ResultTexts.h"
#include "screens/search/ResultsListModel.h"
#include "skin/text/TextLayout.h"
#include "ui/lists/ListView.h"
#include "ui/lists/RowDrawing.h"
#include "ui/settings/Settings.h"

#include "BenchSkin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

// Two benchmarks time the drawing of the same generated rows, which makeObject derives from the
// row index alone, so both see equal content. In one, the list view pulls its rows through the
// model, which asks TownSource for them; the other composes all rows first and only scrolls and
// paints inside its loop. Both paint into canvases of equal size, store one duration per frame and
// pass the durations to reportFrames once the loop has ended.
constexpr uint32_t rowCount = 1000;

// Built on the first call and kept until the program ends, so both benchmarks work with the same
// cache. Each calls it before its loop, which keeps the setup out of the frame times.
BenchSkin& skin()
{
    static BenchSkin instance("results");
    return instance;
}

// Objects of a town: names, streets and houses that differ from row to row.
void makeObject(uint32_t index, FoundObject& out)
{
    static const char16_t* const names[] = {u"Station Café", u"Market Hall", u"Kest Fuel", u"Lake School",
                                            u"The Mill"};
    static const char16_t* const streets[] = {u"High Street", u"Oak Avenue", u"Bridge Street", u"Station Road"};
    // Clears what the caller's object held before, since only some of its fields are set below.
    out = FoundObject();
    // Row 7 becomes "Kest Fuel 7" at Station Road 8 with type 0x2A07 and the point (5117, 2639).
    // The appended index keeps names distinct although the five base names repeat.
    out.name = os::String(names[index % 5]);
    out.name.append(os::String::format(u" %u", index));
    out.street = os::String(streets[index % 4]);
    out.house = os::String::format(u"%u", index % 97 + 1);
    out.type = uint16_t(0x2A00 + index % 16);
    out.labelPoint = gfx::Point{int32_t(index) * 731, int32_t(index) * 377};
}

class TownSource : public search::ResultSource {
public:
    uint32_t count() override { return rowCount; }
    // Succeeds for any index and counts each call, so a row asked for twice counts twice.
    bool fetch(uint32_t index, FoundObject& out, uint16_t) override
    {
        ++fetches;
        makeObject(index, out);
        return true;
    }
    uint64_t fetches = 0;
};

// Sorts the caller's vector in place, so the order in which the frames ran is lost. Without frames
// it sets no counters, as there would be no element to read.
void reportFrames(benchmark::State& state, std::vector<double>& frames)
{
    if (frames.empty())
        return;
    std::sort(frames.begin(), frames.end());
    state.counters["median_ms"] = frames[frames.size() / 2];
    // With 200 frames the index is 200 * 95 / 100 = 190, the 191st smallest time.
    state.counters["p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void resultsScrollOurs(benchmark::State& state)
{
    BenchSkin& s = skin();
    ui::Control root(nullptr, 5);
    root.setBounds({0, 0}, {480, 800});
    // Ownership goes to the model below; this raw pointer stays only to read the fetch counter
    // after the loop, while the model is still in use.
    auto* source = new TownSource();
    auto* model = new search::ResultsListModel(s.cache, Settings::instance(), os::OwnedPtr<search::ResultSource>(source));
    auto* list = new ui::ListView(&root, ui::ScrollViewContext{s.cache, nullptr, nullptr, true}, model, true, true);
    list->setBounds({0, 0}, {480, 800});
    list->layout();
    os::Canvas canvas(os::format32, 480, 800);
    // A first paint before the loop keeps its one-off work out of the frame times, though any
    // fetches it causes still count in fetches_per_frame.
    list->paint(canvas);
    std::vector<double> frames;
    int32_t pages = 0;
    // With rows 80 high, for example, 1000 * 80 / 800 gives 100 pages before the list returns to
    // the top.
    const int32_t lastPage = int32_t(rowCount) * model->rowHeight(0) / 800;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        list->scrollBy(800);
        list->paint(canvas);
        frames.push_back(millisecondsSince(start));
        if (++pages >= lastPage) {
            // Called after the frame's time is stored, so the jump back is not measured.
            list->scrollTo(0);
            pages = 0;
        }
        benchmark::DoNotOptimize(canvas.row(400));
    }
    reportFrames(state, frames);
    state.counters["fetches_per_frame"] = double(source->fetches) / double(std::max<size_t>(frames.size(), 1));
    state.counters["rows_per_page"] = 800.0 / model->rowHeight(0);
}

struct PreparedRow {
    os::String title;
    os::String details;
    os::String distance;
    uint16_t type = 0;
};

void resultsScrollPrefetched(benchmark::State& state)
{
    BenchSkin& s = skin();
    // This model supplies only the row height, the background and the row box; the texts come from
    // the prepared rows.
    search::ResultsListModel model(s.cache, Settings::instance(), os::OwnedPtr<search::ResultSource>(new TownSource()));
    const int32_t height = model.rowHeight(0);
    UnitOptions units;
    units.refresh();
    std::vector<PreparedRow> rows(rowCount);
    for (uint32_t i = 0; i < rowCount; ++i) {
        FoundObject object;
        makeObject(i, object);
        search::foundObjectTexts(Settings::instance(), object, rows[i].title, rows[i].details);
        rows[i].distance = formatDistance(mapDistanceMetres(gfx::Point{0, 0}, object.labelPoint), units);
        rows[i].type = object.type;
    }
    TextLayout layout;
    os::Canvas canvas(os::format32, 480, 800);
    std::vector<double> frames;
    int64_t offset = 0;
    // The last offset that still fills a page: 79200 for rows 80 high. Offsets then run 800, 1600
    // and so on up to 79200, and the next frame wraps to 0.
    const int64_t end = int64_t(rowCount) * height - 800;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        offset = offset + 800 > end ? 0 : offset + 800;
        canvas.fill(0xFFFFFFFF);
        // A page may begin inside a row: with rows 60 high and offset 800, first is 13 and its top
        // is 780 - 800 = -20.
        const int64_t first = offset / height;
        for (int64_t row = first; row < int64_t(rowCount) && row * height - offset < 800; ++row) {
            const int32_t top = int32_t(row * height - offset);
            gfx::Rect rect{0, top, 480, top + height};
            model.beginRows(int32_t(row));
            model.paintRowBackground(canvas, rect);
            model.endRows();
            const PreparedRow& r = rows[size_t(row)];
            ui::drawTypeIconRow(canvas, rect, r.type, r.title, r.details, r.distance, layout, model.rowBox(), 3);
        }
        frames.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(canvas.row(400));
    }
    reportFrames(state, frames);
}

}  // namespace

BENCHMARK(resultsScrollOurs)->Name("ResultsScroll/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(resultsScrollPrefetched)->Name("ResultsScroll/prefetched")->Unit(benchmark::kMillisecond);
