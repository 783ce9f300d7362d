/*
 * Checks how coverage polygons of an overview map are stored, read back and filled into the
 * coverage raster of a draw pass. Each test writes an atlas into the fixture's folder, opens it,
 * and then either reads the polygons directly or runs drawPass and inspects the coverage canvas
 * afterwards. The filled cells are compared with a reference that a Python script draws with
 * cairo. Damaged descriptors must end in the map's plain rectangle or in no polygons at all.
 */
#include "AtlasDrawFixture.h"

#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using atlasdraw::DrawMap;
using atlasdraw::DrawPainter;

namespace {

using Polygon = std::vector<std::pair<int32_t, int32_t>>;

constexpr uint8_t coverageOverview = IndexMapEntry::flagOverviewOnly | IndexMapEntry::flagRoutingMap;

// One overview map of the polygons in a 1920 x 1080 view: 62 x 35 cells of 320 map units.
DrawMap overviewOf(const std::vector<Polygon>& polygons)
{
    // The rectangle reaches far past the view on each side, so it does not limit the polygons.
    // With 26 coverage bits a coordinate loses its low 5 bits, so points that have to survive
    // exactly are multiples of 32, such as -8992 = -281 * 32.
    DrawMap m;
    m.rect = {-100000, -100000, 100000, 100000};
    m.flags = coverageOverview;
    m.coverageBits = 26;
    m.scaleMin = 40;
    m.scaleMax = 60;
    m.polygons = polygons;
    return m;
}

// The cell of a map point as the test painter projects it (pixels of the enlarged 1984 x
// 1144 viewport, 10 map units a pixel, scaled to the raster).
std::pair<int64_t, int64_t> cellOf(const std::pair<int32_t, int32_t>& p)
{
    // The view starts at x -9920 and y 5720, and y is flipped because map y grows upwards. For
    // (8000, -4000) the pixel is (1792, 972) and the cell (56, 29). Left of the view the last
    // division truncates towards zero: x -14016 gives pixel -410 and cell -12.
    const int64_t px = int64_t(std::floor((p.first + 9920.0) / 10));
    const int64_t py = int64_t(std::floor((5720.0 - p.second) / 10));
    return {px * 62 / 1984, py * 35 / 1144};
}

// Coverage (0..255) of every cell as python3-cairo fills the polygons (even-odd) on an
// A8 image surface of the raster size.
std::vector<std::vector<int>> cairoCoverage(const std::vector<Polygon>& polygons, int width, int height)
{
    // Builds a JSON array of cell coordinates, not map points, since the script draws straight on
    // the raster. The concave polygon starts as [[[2,32],[56,29],
    std::ostringstream points;
    points << "[";
    for (size_t i = 0; i < polygons.size(); ++i) {
        points << (i ? "," : "") << "[";
        for (size_t j = 0; j < polygons[i].size(); ++j) {
            const auto c = cellOf(polygons[i][j]);
            points << (j ? "," : "") << "[" << c.first << "," << c.second << "]";
        }
        points << "]";
    }
    points << "]";
    const std::string script = std::string(::testing::TempDir()) + "coverage_cairo.py";
    const std::string output = std::string(::testing::TempDir()) + "coverage_cairo.txt";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before the command runs it. The script collects the polygons in one path and fills once, so
    // the even-odd rule applies across them, and it steps by the stride because cairo may pad the
    // rows of the surface.
    std::ofstream(script) << "import cairo, json, sys\n"
                             "w, h = int(sys.argv[1]), int(sys.argv[2])\n"
                             "polygons = json.loads(sys.argv[3])\n"
                             "s = cairo.ImageSurface(cairo.FORMAT_A8, w, h)\n"
                             "c = cairo.Context(s)\n"
                             "c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)\n"
                             "for p in polygons:\n"
                             "    c.move_to(*p[0])\n"
                             "    for q in p[1:]:\n"
                             "        c.line_to(*q)\n"
                             "    c.close_path()\n"
                             "c.fill()\n"
                             "s.flush()\n"
                             "d, stride = s.get_data(), s.get_stride()\n"
                             "with open(sys.argv[4], 'w') as out:\n"
                             "    for y in range(h):\n"
                             "        out.write(' '.join(str(d[y * stride + x]) for x in range(w)) + '\\n')\n";
    const std::string command = std::string(KESTRUN_SYSTEM_PYTHON) + " " + quote(script) + " " +
                                std::to_string(width) + " " + std::to_string(height) + " " + quote(points.str()) +
                                " " + quote(output);
    // An empty result makes the caller's check for 35 rows fail, so a missing Python or cairo
    // shows up as a failure and not as a pass.
    if (run(command) != 0)
        return {};
    std::vector<std::vector<int>> cells;
    std::ifstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // One line of the output is one raster row, top row first.
        std::istringstream row(line);
        std::vector<int> values;
        int v = 0;
        while (row >> v)
            values.push_back(v);
        cells.push_back(values);
    }
    return cells;
}

class AtlasCoverageTest : public ::testing::Test {
protected:
    void TearDown() override { FakeMap::clearContents(); }
    atlastest::AtlasFolder folder{"coverage"};
};

TEST_F(AtlasCoverageTest, IndexPolygonsFillTheCellsCairoFills)
{
    struct Row {
        const char* name;
        std::vector<Polygon> polygons;
    };
    const Row rows[] = {
        // Concave, inside the view: filled as it is.
        {"concave", {{{-8992, -4992}, {8000, -4000}, {1984, 992}, {7008, 4992}, {-5984, 4512}, {-2016, 0}}}},
        // A triangle over every side of the view: clipped first, to seven points.
        {"clipped triangle", {{{-14016, 992}, {1984, -8992}, {12000, 8992}}}},
    };
    for (const Row& row : rows) {
        atlasdraw::writeDrawAtlas(folder, {overviewOf(row.polygons)});
        std::unique_ptr<Atlas> atlas = folder.openAtlas();
        ASSERT_TRUE(atlas) << row.name;
        DrawPainter painter(30, 1920, 1080);
        atlas->drawPass(painter, nullptr, 0);
        const os::Canvas* cells = atlas->coverageCanvas(1);
        ASSERT_TRUE(cells && cells->width() == 62 && cells->height() == 35) << row.name;
        const std::vector<std::vector<int>> reference = cairoCoverage(row.polygons, 62, 35);
        ASSERT_EQ(reference.size(), 35u) << row.name;
        // The middle byte is the painter's scale minus the map's scaleMin, wrapped to 8 bits: 30 -
        // 40 = -10 becomes 0xF6, so a covered cell holds 0xF67F.
        const uint32_t pixel = 0 << 16 | uint32_t(uint8_t(30 - 40)) << 8 | 0x7F;
        int inside = 0;
        int outside = 0;
        int wrong = 0;
        for (int y = 0; y < 35; ++y) {
            for (int x = 0; x < 62; ++x) {
                // Set for an uncovered cell as soon as one of its eight neighbours has some
                // coverage. The two fills may round an outline differently by a cell, so such
                // cells are not judged. Cells that cairo covers only partly are skipped by the
                // branches below.
                bool nearEdge = false;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int yy = y + dy;
                        const int xx = x + dx;
                        if (yy >= 0 && yy < 35 && xx >= 0 && xx < 62 && reference[size_t(yy)][size_t(xx)] != 0)
                            nearEdge = nearEdge || reference[size_t(yy)][size_t(xx)] != 255 ||
                                       reference[size_t(y)][size_t(x)] == 0;
                    }
                }
                const bool ours = cells->row(y)[x] == pixel;
                const int theirs = reference[size_t(y)][size_t(x)];
                // A fully covered cell is judged even beside the outline, as nearEdge is not
                // consulted here.
                if (theirs == 255) {
                    ++inside;
                    wrong += ours ? 0 : 1;
                } else if (theirs == 0 && !nearEdge) {
                    ++outside;
                    wrong += ours ? 1 : 0;
                }
            }
        }
        // The text and image of the raster are only produced when the check fails, because the
        // streamed operands are not evaluated otherwise.
        EXPECT_EQ(wrong, 0) << row.name << "\n"
                            << atlasdraw::rasterText(cells)
                            << atlasdraw::writeRasterPpm(cells, "coverage-failure");
        // Guards against a comparison that passes because hardly a cell was judged; the raster has
        // 2170 cells.
        EXPECT_GT(inside, 200) << row.name;
        EXPECT_GT(outside, 200) << row.name;
    }
}

TEST_F(AtlasCoverageTest, WriterAndReaderAgreeOnPointsAtTheCoverageBits)
{
    // The second polygon has coordinates that are not multiples of 32, so lost bits become
    // visible. With shift 5 the point (170, 100) reads back as (160, 96); with shift 11 it becomes
    // (0, 0), equal to its neighbour, and still has to be kept as a point of its own.
    const std::vector<Polygon> polygons = {{{-8992, -4992}, {8000, -4000}, {1984, 992}}, {{100, 100}, {170, 100}, {100, 9000}}};
    struct Row {
        uint8_t coverageBits;
        uint32_t shift;
    };
    // 31 - bits; 40 bits (a shift past 31) gives 0.
    const Row rows[] = {{31, 0}, {26, 5}, {20, 11}, {40, 0}};
    for (const Row& row : rows) {
        DrawMap m = overviewOf(polygons);
        m.coverageBits = row.coverageBits;
        atlasdraw::writeDrawAtlas(folder, {m});
        std::unique_ptr<Atlas> atlas = folder.openAtlas();
        ASSERT_TRUE(atlas);
        std::vector<std::vector<gfx::Point>> read;
        ASSERT_TRUE(atlas->readCoveragePolygons(*atlas->maps().state(0), read)) << int(row.coverageBits);
        ASSERT_EQ(read.size(), polygons.size());
        for (size_t i = 0; i < polygons.size(); ++i) {
            ASSERT_EQ(read[i].size(), polygons[i].size());
            for (size_t j = 0; j < polygons[i].size(); ++j) {
                // The right shift rounds towards minus infinity, so with shift 11 -8992 becomes -5
                // and then -10240. The cast to unsigned keeps the left shift of a negative value
                // well defined.
                const int32_t x = int32_t(uint32_t(polygons[i][j].first >> row.shift) << row.shift);
                const int32_t y = int32_t(uint32_t(polygons[i][j].second >> row.shift) << row.shift);
                EXPECT_EQ(read[i][j], (gfx::Point{x, y})) << int(row.coverageBits) << " " << i << " " << j;
            }
        }
    }
}

TEST_F(AtlasCoverageTest, BadDescriptorsGiveTheRectangleOrNothing)
{
    // Descriptor bytes: position (patched to the raw data), polygon count, base x, base y,
    // widths of count, x and y.
    auto descriptor = [](uint32_t count, uint8_t countBits, uint8_t xBits, uint8_t yBits) {
        // The position, both bases and the last byte stay zero, so the points read are the raw
        // values from the data. The count goes into bytes 4 to 7, lowest byte first.
        std::vector<uint8_t> d(20, 0);
        for (int i = 0; i < 4; ++i)
            d[size_t(4 + i)] = uint8_t(count >> (8 * i));
        d[16] = countBits;
        d[17] = xBits;
        d[18] = yBits;
        return d;
    };
    // Three points of 8-bit x and y after an 8-bit count.
    const std::vector<uint8_t> triangle = {3, 0, 0, 200, 0, 100, 200};
    struct Row {
        const char* name;
        std::vector<uint8_t> coverage;
        std::optional<std::vector<uint8_t>> data;
        // Depends on the descriptor alone, while the next field depends on what the data yields. A
        // width of 32 is accepted and 33 is not. In this table the rectangle is used exactly where
        // the descriptor is not usable; a usable one without readable polygons does not fall back
        // to it.
        bool usable;
        size_t polygons;
        // The whole overview raster is the map's (its rectangle holds the view).
        bool filledAsRectangle;
    };
    const Row rows[] = {
        {"sound", descriptor(1, 8, 8, 8), triangle, true, 1, false},
        {"count 0", descriptor(0, 8, 8, 8), triangle, false, 0, true},
        {"count 0xFFFFFFFF", descriptor(0xFFFFFFFF, 8, 8, 8), triangle, true, 1, false},
        {"count width 0", descriptor(0xFFFFFFFF, 0, 8, 8), triangle, true, 0, false},
        {"x width 33", descriptor(1, 8, 33, 8), triangle, false, 0, true},
        {"y width 63", descriptor(1, 8, 8, 63), triangle, false, 0, true},
        {"count width 33", descriptor(1, 33, 8, 8), triangle, false, 0, true},
        {"point widths 0", descriptor(5, 8, 0, 0), triangle, true, 0, false},
        {"truncated points", descriptor(1, 8, 32, 32), triangle, true, 0, false},
        {"no position", descriptor(1, 8, 8, 8), std::nullopt, false, 0, true},
    };
    for (const Row& row : rows) {
        // Writes a complete atlas first; its index file is then replaced by the one built below,
        // which refers to the map by the file name given there.
        DrawMap m = overviewOf({});
        atlasdraw::writeDrawAtlas(folder, {m});
        mapwriter::IndexScene scene;
        // Written through the index writer directly to place raw data.
        std::vector<uint8_t> index;
        {
            mapwriter::IndexMapScene e;
            e.name = u"draw00.qm2";
            e.dataStamp = atlastest::stampOf(0);
            // The index scene takes doubled coordinates, so 100000 becomes 200000, the same as the
            // bounds of the whole scene below.
            e.minX2 = m.rect.minX * 2;
            e.minY2 = m.rect.minY * 2;
            e.maxX2 = m.rect.maxX * 2;
            e.maxY2 = m.rect.maxY * 2;
            e.scaleMin = m.scaleMin;
            e.scaleMax = m.scaleMax;
            e.flags = m.flags;
            // A shift of 0, so the small coordinates of the raw data are not scaled up.
            e.coverageBits = 31;
            e.coverage = row.coverage;
            e.rawCoverageData = row.data;
            scene.maps.push_back(e);
            // The coverage data last in the file: what runs past it is the end.
            scene.withLanguageTable = false;
            scene.withRoadGraphDirectory = false;
            scene.maxX2 = scene.maxY2 = 200000;
            scene.minX2 = scene.minY2 = -200000;
            index = mapwriter::buildIndex(scene);
        }
        folder.writeFile("Index.qti", index);
        std::unique_ptr<Atlas> atlas = folder.openAtlas();
        ASSERT_TRUE(atlas) << row.name;
        EXPECT_EQ(CoverageDescriptor(*atlas->maps().state(0)).usable(), row.usable) << row.name;
        std::vector<std::vector<gfx::Point>> read;
        // The return value is left unchecked on purpose of the table: the number of polygons
        // collected is what the row states.
        atlas->readCoveragePolygons(*atlas->maps().state(0), read);
        EXPECT_EQ(read.size(), row.polygons) << row.name;
        DrawPainter painter(30);
        atlas->drawPass(painter, nullptr, 0);
        const os::Canvas* cells = atlas->coverageCanvas(1);
        ASSERT_TRUE(cells) << row.name;
        const uint32_t pixel = uint32_t(uint8_t(30 - 40)) << 8 | 0x7F;
        // The row counts as filled only when the returned number equals the total of cells. That
        // total is taken from the canvas because this painter uses its default size.
        EXPECT_EQ(cells->rowOperation(pixel, 0) == uint32_t(cells->width() * cells->height()), row.filledAsRectangle)
            << row.name << "\n"
            << atlasdraw::rasterText(cells);
    }
}

}
