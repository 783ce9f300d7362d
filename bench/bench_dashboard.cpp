// The dashboard with the built-in skin at 480 x 800.
//
// "Dashboard/ours" paints 42 gauges in a 6 x 7 grid, each field's header and body pictures
// of background style 0, its title and its value with the unit, as the dashboard's cells
// do. Beside it "Dashboard/cairo" draws the same pictures as nine patches at the same
// rectangles and the same texts (title, value and unit, each value and unit with its
// shadow) at the same pen positions and font sizes with DejaVu Sans through cairo-ft.
//
// "FieldUpdate/ours" hands one fix to every registered field; "FieldUpdate/plain" does the
// trip computer's own arithmetic for the same fix by hand (the distance on the sphere,
// moving and stopped time, maxima and minima, the running averages, a five-minute window
// and the shoelace area step), the least any implementation has to do.
//
// "FieldTexts/ours" formats every field's value and unit; "FieldTexts/snprintf" prints as
// many numbers with snprintf. Each ratio is time ours / time peer.
#include "gfx/Canvas.h"
#include "gps/GpsFix.h"
#include "gps/UnitOptions.h"
#include "os/io/FileSystem.h"
#include "screens/DataFields.h"
#include "screens/gauges/GaugeDrawing.h"
#include "screens/map/MapGauge.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/text/Font.h"
#include "tools/DevicePaths.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include "BenchCairo.h"
#include "BenchSkin.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using benchcairo::drawNinePatch;
using benchcairo::skinPicture;
using benchcairo::utf8;

// Measures three jobs of the dashboard against hand-written or cairo peers: painting cells,
// feeding fixes to the data fields, and formatting their texts. A single Dashboard object, made on
// first use, sets up skin, settings and fields, drives them through 600 seconds of synthetic fixes
// and then records the rectangles and texts of its cells. Our painting draws live fields, while
// the cairo version replays that record. The fix counter lives in the same object, so updates
// continue where the warm-up stopped.
constexpr int32_t screenWidth = 480;
constexpr int32_t screenHeight = 800;
constexpr int32_t columns = 6;
constexpr int32_t rows = 7;
const char* const fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Second n of a drive round a 1.2 km circle at 30 to 60 km/h, climbing and falling.
TimedGpsFix driveFix(int64_t n)
{
    // The position repeats every 600 fixes while the time keeps rising. Speed goes through three
    // cycles per lap and altitude through two: at n = 0 the speed is 45, at n = 50 (30 degrees) it
    // is 60 and at n = 150 (90 degrees) it is 30.
    TimedGpsFix timed;
    GpsFix& fix = timed.fix;
    fix.flags = GpsFix::TimeValid | GpsFix::PositionValid | GpsFix::SpeedValid | GpsFix::CourseValid |
                GpsFix::AltitudeValid | GpsFix::SatellitesValid | GpsFix::HdopValid;
    fix.time = os::DateTime(2026, 6, 1, 10, 0, 0, 0, true).addSeconds(n);
    const double angle = double(n % 600) / 600.0 * 2 * M_PI;
    fix.latitude = float(52.2 + 0.0017 * std::sin(angle));
    fix.longitude = float(21.0 + 0.0028 * std::cos(angle));
    fix.speed = float(45 + 15 * std::sin(angle * 3));
    fix.course = float(std::fmod(angle * 180 / M_PI + 90, 360));
    fix.altitude = float(110 + 20 * std::sin(angle * 2));
    fix.satellitesUsed = 9;
    fix.hdop = 1.1f;
    return timed;
}

// A cell's pictures and texts as cairo draws them.
struct Cell {
    // Everything cairo needs for one cell, worked out in advance so that its timed loop does no
    // layout.
    ImageKey header;
    ImageKey body;
    gfx::Rect headerRect;
    gfx::Rect bodyRect;
    struct Caption {
        std::string text;
        // The pen position, with y on the baseline as cairo_show_text expects, and the font size
        // in pixels.
        double x, y, size;
        bool shadow;
    };
    std::vector<Caption> captions;
};

// Owns the set-up that the benchmarks share. The order in the constructor matters: the fields are
// created from the settings, they need fixes before they have values, and describe() lays out
// those values, so it comes last.
struct Dashboard : BenchSkin {
    Dashboard()
        : BenchSkin("dashboard")
    {
        std::filesystem::create_directories(folder + "/Applications/Data/" +
                                            tools::utf8Of(os::FileSystem::builtInApplicationId(0)) +
                                            "/Data/IsolatedStore");
        Settings::initialize();
        createDataFields(Settings::instance());
        enableGaugeDrawing();
        // Groups that come back null are skipped. The pointers gathered here are not deleted by
        // this class.
        for (uint32_t group = 0; group < DataFieldGroup::count; ++group)
            if (DataFieldGroup* fields = dataFieldGroup(group))
                for (DataField* field : fields->fields())
                    all.push_back(field);
        // Ten minutes of driving, so that averages, extremes and the area have values.
        for (second = 0; second < 600; ++second)
            updateDataFields(driveFix(second));
        // Takes at most 42 fields; with fewer registered, the grid is partly filled and the
        // "cells" counter shows how many were painted.
        for (size_t i = 0; i < all.size() && shown.size() < size_t(columns * rows); ++i)
            shown.push_back(all[i]);
        describe();
    }
    ~Dashboard()
    {
        // Takes things down in the reverse order of the constructor, with the settings last. This
        // body runs before the BenchSkin base is destroyed, so the base is still there meanwhile.
        disableGaugeDrawing();
        destroyDataFields();
        SettingsRegistry::destroy();
        Settings::destroy();
    }

    static gfx::Rect cellRect(size_t index)
    {
        // Whole-number division gives cells of 80 x 114, which leaves 2 pixel rows free at the
        // bottom. Cells fill row by row: index 7 is column 1, row 1, the rectangle from (80, 114)
        // to (160, 228).
        const int32_t w = screenWidth / columns, h = screenHeight / rows;
        const int32_t x = int32_t(index % columns) * w, y = int32_t(index / columns) * h;
        return gfx::Rect{x, y, x + w, y + h};
    }

    void paint(os::Canvas& canvas)
    {
        for (size_t i = 0; i < shown.size(); ++i) {
            const gfx::Rect r = cellRect(i);
            // The title font and the cell rectangles here must match those in describe(); a change
            // on one side alone makes cairo draw a different dashboard.
            gauges::drawDataFieldGauge(cache, canvas, 1, r.minX, r.minY, units, r.maxX - r.minX, r.maxY - r.minY,
                                       shown[i], 0, gauges::smallTitleFont, true, 0, nullptr);
        }
    }

    // The rectangles the gauge drawing gives the header and the body, and the texts at
    // the places the value layout puts them.
    void describe()
    {
        const ImageKey* header = nullptr;
        const ImageKey* body = nullptr;
        bool beside = false;
        // Both pictures are dereferenced below without a check, so style 0 has to supply a header
        // and a body.
        gauges::gaugeStylePictures(0, header, body, beside);
        Font* titleFont = overlayFont(gauges::smallTitleFont);
        const SkinBox headerBox = overlayBox(cache, *header);
        const SkinBox bodyBox = overlayBox(cache, *body);
        // The header is as tall as its picture or as the title line plus padding, whichever is
        // more. A natural height of 18 with a line of 14 and paddings of 3 and 3 gives 20. Without
        // a title font the line counts as 0.
        const int32_t headerHeight =
            std::max(headerBox.naturalHeight,
                     int32_t(titleFont ? titleFont->lineHeight() : 0) + headerBox.top(0) + headerBox.bottom(0));
        for (size_t i = 0; i < shown.size(); ++i) {
            const gfx::Rect r = cellRect(i);
            Cell cell;
            cell.header = *header;
            cell.body = *body;
            cell.headerRect = gfx::Rect{r.minX, r.minY, r.maxX, r.minY + headerHeight};
            cell.bodyRect = gfx::Rect{r.minX, r.minY + headerHeight, r.maxX, r.maxY};
            // The provider's own title wins; the field's title is the fallback when that one is
            // empty.
            os::String title;
            shown[i]->provider()->titleText(title);
            if (title.isEmpty())
                shown[i]->title(title);
            if (titleFont)
                cell.captions.push_back({utf8(title), double(r.minX + headerBox.left(0)),
                                         double(r.minY + headerBox.top(0) + int32_t(titleFont->pixelSize())),
                                         double(titleFont->pixelSize()), false});
            // The value is laid out inside the body's padding, while bodyRect keeps the full area
            // for the picture.
            gfx::Rect inner = cell.bodyRect;
            bodyBox.applyPadding(inner, 0);
            // The layout fixes the text as it stands after the warm-up; later updates do not reach
            // the recorded cells.
            const gauges::FieldValueLayout layout = gauges::layOutFieldValue(
                *shown[i]->provider(), 1, inner.minX, inner.minY, inner.maxX - inner.minX, inner.maxY - inner.minY,
                units);
            if (layout.valueFont)
                cell.captions.push_back({utf8(layout.value), double(layout.valueX), double(layout.valueBaseline),
                                         double(layout.valueFont->pixelSize()), true});
            if (layout.drawUnit && layout.unitFont)
                cell.captions.push_back({utf8(layout.unit), double(layout.unitX), double(layout.unitBaseline),
                                         double(layout.unitFont->pixelSize()), true});
            cells.push_back(cell);
        }
    }

    // Shared by painting, layout and text formatting, so that all three work in the same units.
    UnitOptions units{false};
    std::vector<DataField*> all;
    std::vector<DataField*> shown;
    std::vector<Cell> cells;
    int64_t second = 0;
};

Dashboard& dashboard()
{
    // Made on the first call, which each user does before its timed loop, and destroyed at program
    // exit.
    static Dashboard instance;
    return instance;
}

void BM_DashboardOurs(benchmark::State& state)
{
    Dashboard& d = dashboard();
    os::Canvas canvas(os::Canvas::format32, screenWidth, screenHeight);
    canvas.fillRect(gfx::Rect{0, 0, screenWidth, screenHeight}, 0xFF202020u);
    // One paint before the loop keeps work that happens on the first paint only out of the timing.
    // Later paints go over the previous picture without clearing, as in the cairo version.
    d.paint(canvas);
    for (auto _ : state) {
        d.paint(canvas);
        benchmark::ClobberMemory();
    }
    state.counters["cells"] = double(d.shown.size());
}

void BM_DashboardCairo(benchmark::State& state)
{
    Dashboard& d = dashboard();
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, fontPath, 0, &face) != 0) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    // describe() gives every cell the same two pictures, so the first cell's keys serve for all;
    // this needs at least one cell.
    cairo_surface_t* header = skinPicture(d.cache, d.cells.front().header);
    cairo_surface_t* body = skinPicture(d.cache, d.cells.front().body);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, screenWidth, screenHeight);
    cairo_t* cr = cairo_create(surface);
    // 0.125 is the grey 0x20 of the other canvas's background.
    cairo_set_source_rgb(cr, 0.125, 0.125, 0.125);
    cairo_paint(cr);
    auto draw = [&] {
        cairo_set_font_face(cr, fontFace);
        for (const Cell& cell : d.cells) {
            drawNinePatch(cr, header, cell.headerRect);
            drawNinePatch(cr, body, cell.bodyRect);
            for (const Cell::Caption& c : cell.captions) {
                cairo_set_font_size(cr, c.size);
                // The shadow goes down first, one pixel right and down, so that the black text
                // covers it where they overlap.
                if (c.shadow) {
                    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
                    cairo_move_to(cr, c.x + 1, c.y + 1);
                    cairo_show_text(cr, c.text.c_str());
                }
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_move_to(cr, c.x, c.y);
                cairo_show_text(cr, c.text.c_str());
            }
        }
        cairo_surface_flush(surface);
    };
    draw();
    for (auto _ : state) {
        draw();
        benchmark::ClobberMemory();
    }
    // The cairo font face uses the FreeType face without owning it, so the context and the font
    // face are released before the FreeType face, and the library goes last.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(header);
    cairo_surface_destroy(body);
    cairo_font_face_destroy(fontFace);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void BM_FieldUpdateOurs(benchmark::State& state)
{
    Dashboard& d = dashboard();
    for (auto _ : state)
        updateDataFields(driveFix(d.second++));
    state.counters["fields"] = double(d.all.size());
}

// The trip computer's arithmetic written out for one fix.
struct PlainTrip {
    // Running totals for one trip. Between updates, windowDistance is the sum of the steps held in
    // window, and the last* fields describe the previous fix. The altitude extremes start at -1e9
    // and 1e9 so that the first fix replaces both.
    bool hasLast = false;
    double lastLat = 0, lastLon = 0;
    int64_t lastTime = 0;
    double distance = 0, moving = 0, stopped = 0, maxSpeed = 0, maxAltitude = -1e9, minAltitude = 1e9;
    double speedSum = 0;
    int64_t speedCount = 0;
    double area2 = 0, originLat = 0, originLon = 0, lastX = 0, lastY = 0;
    std::deque<std::pair<int64_t, double>> window;
    double windowDistance = 0;

    void update(const GpsFix& fix, int64_t time)
    {
        const double lat = fix.latitude * M_PI / 180, lon = fix.longitude * M_PI / 180;
        // The first fix becomes the origin of the flat x/y plane used for the area and adds no
        // distance or time.
        if (!hasLast) {
            originLat = lat;
            originLon = lon;
        }
        const double x = (lon - originLon) * std::cos(originLat) * 6371000, y = (lat - originLat) * 6371000;
        if (hasLast) {
            const double dLat = lat - lastLat, dLon = lon - lastLon;
            // The haversine formula, which stays accurate for the short steps between neighbouring
            // fixes; the result is in metres.
            const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                             std::cos(lat) * std::cos(lastLat) * std::sin(dLon / 2) * std::sin(dLon / 2);
            const double step = 2 * 6371000 * std::asin(std::sqrt(a));
            const double seconds = double(time - lastTime);
            // Time since the last fix goes to exactly one of moving and stopped; a speed of
            // exactly 1 counts as stopped.
            distance += step;
            (fix.speed > 1 ? moving : stopped) += seconds;
            // Adds twice the signed area of the triangle from the origin to this step: going from
            // (10, 0) to (0, 10) adds 100 for an area of 50.
            area2 += lastX * y - x * lastY;
            window.emplace_back(time, step);
            windowDistance += step;
            // Steps older than 300 seconds leave the window and the sum together. At time 400
            // those before 100 go and the one at 100 stays.
            while (!window.empty() && window.front().first < time - 300) {
                windowDistance -= window.front().second;
                window.pop_front();
            }
        }
        maxSpeed = std::max(maxSpeed, double(fix.speed));
        maxAltitude = std::max(maxAltitude, double(fix.altitude));
        minAltitude = std::min(minAltitude, double(fix.altitude));
        speedSum += fix.speed;
        ++speedCount;
        // These are overwritten last because the step, the elapsed time and the area above need
        // the previous values.
        lastLat = lat;
        lastLon = lon;
        lastX = x;
        lastY = y;
        lastTime = time;
        hasLast = true;
    }
};

void BM_FieldUpdatePlain(benchmark::State& state)
{
    PlainTrip trip;
    int64_t second = 0;
    for (auto _ : state) {
        // The fix is generated inside the loop here as well, so both update benchmarks carry that
        // cost.
        const TimedGpsFix timed = driveFix(second);
        trip.update(timed.fix, second++);
        benchmark::DoNotOptimize(trip);
    }
}

void BM_FieldTextsOurs(benchmark::State& state)
{
    Dashboard& d = dashboard();
    // The two strings are reused for all fields and iterations. All registered fields are
    // formatted, not just the ones shown.
    os::String value, unit;
    for (auto _ : state)
        for (DataField* field : d.all) {
            field->provider()->valueText(value, unit, d.units);
            benchmark::DoNotOptimize(value.c_str());
        }
    state.counters["fields"] = double(d.all.size());
}

void BM_FieldTextsSnprintf(benchmark::State& state)
{
    Dashboard& d = dashboard();
    char buffer[64];
    double number = 1234.56;
    for (auto _ : state)
        for (size_t i = 0; i < d.all.size(); ++i) {
            // The number changes with the index, so each call formats a different value; the first
            // prints as 1234.6.
            std::snprintf(buffer, sizeof buffer, "%.1f", number + double(i));
            benchmark::DoNotOptimize(buffer);
        }
}

}  // namespace

// Benchmarks run in registration order by default, so the dashboard is painted before
// FieldUpdate/ours changes the fields, and our cells show the same values as the recorded texts
// cairo draws.
BENCHMARK(BM_DashboardOurs)->Name("Dashboard/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DashboardCairo)->Name("Dashboard/cairo")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FieldUpdateOurs)->Name("FieldUpdate/ours")->Unit(benchmark::kNanosecond);
BENCHMARK(BM_FieldUpdatePlain)->Name("FieldUpdate/plain")->Unit(benchmark::kNanosecond);
BENCHMARK(BM_FieldTextsOurs)->Name("FieldTexts/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FieldTextsSnprintf)->Name("FieldTexts/snprintf")->Unit(benchmark::kMicrosecond);
