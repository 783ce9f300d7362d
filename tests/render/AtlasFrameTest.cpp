// The atlas frame against the map alone: the fixture town as our own map (the map writer),
// drawn by the real painter through the render tool's frame, once opened alone and once
// through a one-map atlas that createAtlas indexes. The frames must be equal pixel for pixel
// at every zoom that shows the map, flat and tilted, day and night. An atlas holds our own
// maps only: an IMG map (made by mkgmap) in the atlas's folder stays out of it and reaches
// the screen opened alone.
#include "MapFrame.h"
#include "OsmScene.h"
#include "OwnMapScene.h"
#include "gfx/Canvas.h"
#include "map/img/ImgFixture.h"
#include "map/ImgMapFormat.h"
#include "map/Map.h"
#include "map/MapFolderScan.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "os/core/Exception.h"
#include "os/io/CachedFile.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileBlockCache.h"
#include "os/sys/Progress.h"
#include "os/text/TextConversion.h"
#include "skin/ScreenKey.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int32_t frameWidth = 240;
constexpr int32_t frameHeight = 400;
constexpr double centreLatitude = 48.2;
constexpr double centreLongitude = 11.6;
// The atlas's coverage cell in pixels at the built-in skin's scale.
constexpr int32_t coverageCell = 32;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

os::String devicePath(const std::string& native)
{
    std::string path = fs::absolute(native).lexically_normal().string();
    std::replace(path.begin(), path.end(), '/', '\\');
    os::String out;
    os::fromUtf8(out, path.c_str());
    return out;
}

std::unique_ptr<Map> openMap(const std::string& native)
{
    const os::String path = devicePath(native);
    os::FileBlockCache::forgetFile(path);
    return std::unique_ptr<Map>(
        MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 1033));
}

// Indexes the folder with createAtlas and answers the index file, empty on failure.
std::string buildAtlas(const std::string& folder, int32_t expectedMaps)
{
    MapFolderScan scan(os::Path(devicePath(folder)));
    os::Progress progress(os::String(), os::String(), 0, 100, nullptr);
    const int32_t indexed = createAtlas(scan, progress, nullptr, false);
    EXPECT_EQ(indexed, expectedMaps) << folder;
    if (indexed != expectedMaps)
        return {};
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".qti")
            return e.path().string();
    }
    return {};
}

// Our own map of the part of the town's OSM data whose nodes lie west (or east) of the
// longitude: the node list is cut, ways keep their nodes on that side.
std::string osmHalf(const std::string& xml, double longitude, bool west)
{
    std::istringstream in(xml);
    std::string line;
    std::string out;
    while (std::getline(in, line)) {
        const size_t lon = line.find("lon=\"");
        if (line.find("<node") != std::string::npos && lon != std::string::npos) {
            const double value = std::atof(line.c_str() + lon + 5);
            if ((value < longitude) != west) {
                // A node element spans one line or up to its closing tag.
                if (line.find("/>") == std::string::npos) {
                    while (std::getline(in, line) && line.find("</node>") == std::string::npos) {
                    }
                }
                continue;
            }
        }
        out += line;
        out += '\n';
    }
    return out;
}

class AtlasFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        os::setDeviceRoot("/");
        ImgMapFormat::registerFormat();
        MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/kestrun-atlas-frame-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_osm = readText(KESTRUN_SOURCE_DIR "/tests/fixtures/osm/town.osm");
        ASSERT_FALSE(m_osm.empty());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Our own map of the OSM text in a folder of its own; the map's path.
    // The stamp tells the atlas the maps apart; 0 keeps the writer's.
    std::string writeOwnMap(const std::string& sub, const std::string& name, const std::string& xml,
        uint32_t stamp = 0)
    {
        const std::string folder = m_folder + "/" + sub;
        fs::create_directories(folder);
        const std::string path = folder + "/" + name;
        mapwriter::OwnMapScene scene = mapwriter::osmScene(xml, 19);
        if (stamp)
            scene.header.dataStamp = stamp;
        EXPECT_TRUE(writeBytes(path, mapwriter::buildOwnMap(scene)));
        return path;
    }

    static os::RefPtr<SkinStyle> loadStyle(SkinPackage& package, bool day)
    {
        SkinStyle::setVariant(day);
        if (package.load(os::Path(devicePath(KESTRUN_BUILT_IN_SKIN)), ScreenKey{480, 800, 254}, false) ==
                SkinPackage::loadFailed ||
            !SkinStyle::hasCurrent())
            return nullptr;
        return SkinStyle::current();
    }

    // The frame of the map at the zoom and tilt, around the town's centre or the point given.
    static std::vector<uint32_t> frameOf(Map& map, const os::RefPtr<SkinStyle>& style, int zoom, int tilt,
                                         bool labels = true, double latitude = centreLatitude,
                                         double longitude = centreLongitude)
    {
        rendermap::MapFrame frame(frameWidth, frameHeight);
        frame.setLabelsShown(labels);
        frame.showAt(latitude, longitude, float(zoom), 0, tilt);
        frame.draw(map, style, false);
        return pixelsOf(frame.canvas());
    }

    static std::vector<uint32_t> pixelsOf(const os::Canvas& canvas)
    {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < canvas.height(); ++y)
            pixels.insert(pixels.end(), canvas.row(y), canvas.row(y) + canvas.width());
        return pixels;
    }

    // Pixels that differ between two frames of the same size.
    static size_t differingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            n += a[i] != b[i];
        return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    }

    // The larger side of the box around the pixels that are not the ground.
    static int32_t drawnBox(const std::vector<uint32_t>& pixels)
    {
        int32_t minX = frameWidth, minY = frameHeight, maxX = -1, maxY = -1;
        for (int32_t y = 0; y < frameHeight; ++y) {
            for (int32_t x = 0; x < frameWidth; ++x) {
                if (pixels[size_t(y) * frameWidth + size_t(x)] == pixels.front())
                    continue;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
        return maxX < 0 ? 0 : std::max(maxX - minX + 1, maxY - minY + 1);
    }

    // Whether the frame shows anything but its ground: the first pixel's colour.
    static bool showsSomething(const std::vector<uint32_t>& pixels)
    {
        return std::any_of(pixels.begin(), pixels.end(), [&](uint32_t p) { return p != pixels.front(); });
    }

    // Draws alone and through the atlas at every zoom, both tilts and both variants;
    // answers how many frames showed the map.
    int compareEveryZoom(Map& alone, Map& atlas, const char* what)
    {
        int shown = 0;
        for (bool day : {true, false}) {
            SkinPackage package(nullptr);
            const os::RefPtr<SkinStyle> style = loadStyle(package, day);
            EXPECT_TRUE(style) << "the built-in skin does not load";
            if (!style)
                return 0;
            for (int tilt : {90, 40}) {
                for (int zoom = 0; zoom <= 28; ++zoom) {
                    const std::vector<uint32_t> own = frameOf(alone, style, zoom, tilt);
                    if (!showsSomething(own))
                        continue;
                    ++shown;
                    const std::vector<uint32_t> through = frameOf(atlas, style, zoom, tilt);
                    if (differingPixels(own, through) == 0)
                        continue;
                    // The one difference allowed: the atlas's selection leaves out a map
                    // that fits in one coverage cell, so its frame is the bare ground.
                    EXPECT_TRUE(!showsSomething(through) && drawnBox(own) <= coverageCell)
                        << what << (day ? " day" : " night") << " tilt " << tilt << " zoom " << zoom << ": "
                        << differingPixels(own, through) << " pixels differ";
                }
            }
        }
        return shown;
    }

    std::string m_folder;
    std::string m_osm;
};

TEST_F(AtlasFrameTest, OwnMapThroughAOneMapAtlasDrawsTheFrameOfTheMapAlone)
{
    const std::string mapPath = writeOwnMap("own", "town.qm2", m_osm);
    const std::string index = buildAtlas(m_folder + "/own", 1);
    ASSERT_FALSE(index.empty());
    std::unique_ptr<Map> alone = openMap(mapPath);
    std::unique_ptr<Map> atlas = openMap(index);
    ASSERT_TRUE(alone && atlas);
    // Street zooms 5 to 11 at least show the town.
    EXPECT_GE(compareEveryZoom(*alone, *atlas, "own map"), 4 * 7);
}

TEST_F(AtlasFrameTest, AnImgMapBesideAnOwnMapStaysOutOfTheAtlasAndDrawsAlone)
{
    IMG_REQUIRE_MKGMAP();
    const std::vector<uint8_t>& img = imgtest::MkgmapMaps::instance().bytes(imgtest::MkgmapMaps::town);
    ASSERT_FALSE(img.empty()) << imgtest::MkgmapMaps::instance().log();
    const std::string mapPath = writeOwnMap("mixed", "town.qm2", m_osm);
    const std::string imgPath = m_folder + "/mixed/11110001.img";
    ASSERT_TRUE(writeBytes(imgPath, img));
    // The build takes the own map alone.
    const std::string index = buildAtlas(m_folder + "/mixed", 1);
    ASSERT_FALSE(index.empty());
    std::unique_ptr<Map> alone = openMap(mapPath);
    std::unique_ptr<Map> atlas = openMap(index);
    std::unique_ptr<Map> garmin = openMap(imgPath);
    ASSERT_TRUE(alone && atlas && garmin);
    EXPECT_GE(compareEveryZoom(*alone, *atlas, "own map beside an IMG"), 4 * 7);
    // Around the IMG town (48.105 N, 11.508 E, 11 km from the own town) the atlas draws what
    // the own map alone draws, while the IMG opened alone draws its streets there.
    SkinPackage package(nullptr);
    const os::RefPtr<SkinStyle> style = loadStyle(package, true);
    ASSERT_TRUE(style);
    const double latitude = 48.105, longitude = 11.5076;
    int drawn = 0;
    for (int zoom : {5, 7, 9}) {
        const std::vector<uint32_t> ownMap = frameOf(*alone, style, zoom, 90, false, latitude, longitude);
        const std::vector<uint32_t> through = frameOf(*atlas, style, zoom, 90, false, latitude, longitude);
        const std::vector<uint32_t> imgMap = frameOf(*garmin, style, zoom, 90, false, latitude, longitude);
        EXPECT_EQ(differingPixels(through, ownMap), 0u) << "zoom " << zoom << ": the atlas draws more than its own map";
        drawn += showsSomething(imgMap) && differingPixels(imgMap, ownMap) > 0;
    }
    EXPECT_EQ(drawn, 3) << "the IMG map opened alone does not draw its town";
}

TEST_F(AtlasFrameTest, TwoHalvesThroughAnAtlasDrawTheWholeTown)
{
    const std::string west = writeOwnMap("halves", "west.qm2", osmHalf(m_osm, centreLongitude, true), 0x5701);
    const std::string east = writeOwnMap("halves", "east.qm2", osmHalf(m_osm, centreLongitude, false), 0x5702);
    const std::string index = buildAtlas(m_folder + "/halves", 2);
    ASSERT_FALSE(index.empty());
    const std::string whole = writeOwnMap("whole", "town.qm2", m_osm);
    std::unique_ptr<Map> atlas = openMap(index);
    std::unique_ptr<Map> westMap = openMap(west);
    std::unique_ptr<Map> eastMap = openMap(east);
    std::unique_ptr<Map> town = openMap(whole);
    ASSERT_TRUE(atlas && westMap && eastMap && town);
    SkinPackage package(nullptr);
    const os::RefPtr<SkinStyle> style = loadStyle(package, true);
    ASSERT_TRUE(style);
    for (int zoom = 5; zoom <= 11; ++zoom) {
        const std::vector<uint32_t> both = frameOf(*atlas, style, zoom, 90, false);
        const std::vector<uint32_t> wholeFrame = frameOf(*town, style, zoom, 90, false);
        const uint32_t ground = wholeFrame.front();
        ASSERT_EQ(both.front(), ground) << "zoom " << zoom;
        // The town's pixels that a frame draws too.
        size_t town = 0;
        auto kept = [&](const std::vector<uint32_t>& frame) {
            size_t n = 0;
            town = 0;
            for (size_t i = 0; i < frame.size(); ++i) {
                if (wholeFrame[i] == ground)
                    continue;
                ++town;
                n += frame[i] != ground;
            }
            return n;
        };
        const size_t west = kept(frameOf(*westMap, style, zoom, 90, false));
        const size_t east = kept(frameOf(*eastMap, style, zoom, 90, false));
        const size_t atlasKept = kept(both);
        // Both halves show in the atlas frame: more of the town than either half alone, and
        // most of it (the street pieces across the cut belong to neither half). Labels are
        // left out: where they go depends on which names the other map's labels block.
        EXPECT_GT(town, 0u) << "zoom " << zoom;
        EXPECT_GT(atlasKept, west) << "zoom " << zoom;
        EXPECT_GT(atlasKept, east) << "zoom " << zoom;
        EXPECT_GE(atlasKept * 10, town * 6) << "zoom " << zoom << ": " << atlasKept << " of " << town;
    }
}

// The point names (with the point's map position) and road names a frame of the map
// places, from the render tool's label dump.
std::set<std::string> placedNames(Map& map, const os::RefPtr<SkinStyle>& style, int zoom)
{
    rendermap::MapFrame frame(frameWidth, frameHeight);
    frame.setLabelDump(true);
    frame.showAt(centreLatitude, centreLongitude, float(zoom), 0, 90);
    frame.draw(map, style, false);
    static const std::regex point(R"re("kind":"point","type":[0-9]+,"text":"([^"]*)","map":\[([0-9-]+),([0-9-]+)\])re");
    static const std::regex road(R"re("kind":"road_name","type":[0-9]+,"text":"([^"]*)")re");
    std::set<std::string> names;
    const std::string& dump = frame.placedLabels();
    for (std::sregex_iterator i(dump.begin(), dump.end(), point), end; i != end; ++i)
        names.insert((*i)[1].str() + " at " + (*i)[2].str() + "," + (*i)[3].str());
    for (std::sregex_iterator i(dump.begin(), dump.end(), road), end; i != end; ++i)
        names.insert("road " + (*i)[1].str());
    return names;
}

std::string joined(const std::set<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Both halves number their objects from the same ids: through the atlas, each name stands
// at its own map's point (no object takes the other map's name), and where both halves
// alone place names, names of both stand in the atlas frame.
TEST_F(AtlasFrameTest, TwoHalvesThroughAnAtlasPlaceTheNamesOfBoth)
{
    const std::string west = writeOwnMap("named", "west.qm2", osmHalf(m_osm, centreLongitude, true), 0x5731);
    const std::string east = writeOwnMap("named", "east.qm2", osmHalf(m_osm, centreLongitude, false), 0x5732);
    const std::string index = buildAtlas(m_folder + "/named", 2);
    ASSERT_FALSE(index.empty());
    std::unique_ptr<Map> atlas = openMap(index);
    std::unique_ptr<Map> westMap = openMap(west);
    std::unique_ptr<Map> eastMap = openMap(east);
    ASSERT_TRUE(atlas && westMap && eastMap);
    SkinPackage package(nullptr);
    const os::RefPtr<SkinStyle> style = loadStyle(package, true);
    ASSERT_TRUE(style);
    int bothShown = 0;
    for (int zoom = 5; zoom <= 11; ++zoom) {
        const std::set<std::string> both = placedNames(*atlas, style, zoom);
        const std::set<std::string> westNames = placedNames(*westMap, style, zoom);
        const std::set<std::string> eastNames = placedNames(*eastMap, style, zoom);
        size_t fromWest = 0, fromEast = 0;
        for (const std::string& name : both) {
            fromWest += westNames.count(name);
            fromEast += eastNames.count(name);
            EXPECT_TRUE(westNames.count(name) || eastNames.count(name))
                << "zoom " << zoom << ": " << name << " is placed by neither half alone";
        }
        // The east half is drawn first. At zoom 11 the whole town spans some 100 pixels of
        // the 240-pixel frame and the west half's names (a cafe without rank, a market of
        // rank 96) would cover the icons of the east half's town (rank 1), fuel station
        // (18) and pharmacy (96, earlier): by the ranks, the icons keep their places.
        if (zoom <= 10 && !westNames.empty() && !eastNames.empty()) {
            ++bothShown;
            EXPECT_GT(fromWest, 0u) << "zoom " << zoom << ": " << joined(both) << " / west " << joined(westNames);
            EXPECT_GT(fromEast, 0u) << "zoom " << zoom << ": " << joined(both) << " / east " << joined(eastNames);
        }
    }
    EXPECT_GE(bothShown, 4);
}

TEST_F(AtlasFrameTest, TwoRenderToolsInOneProcessDrawTheirOwnFrames)
{
    const std::string west = writeOwnMap("tools", "west.qm2", osmHalf(m_osm, centreLongitude, true), 0x5711);
    const std::string east = writeOwnMap("tools", "east.qm2", osmHalf(m_osm, centreLongitude, false), 0x5712);
    std::unique_ptr<Map> westMap = openMap(west);
    std::unique_ptr<Map> eastMap = openMap(east);
    ASSERT_TRUE(westMap && eastMap);
    SkinPackage package(nullptr);
    const os::RefPtr<SkinStyle> style = loadStyle(package, true);
    ASSERT_TRUE(style);
    for (int tilt : {90, 40}) {
        for (int zoom : {7, 9}) {
            const std::vector<uint32_t> westAlone = frameOf(*westMap, style, zoom, tilt);
            const std::vector<uint32_t> eastAlone = frameOf(*eastMap, style, zoom, tilt);
            ASSERT_TRUE(showsSomething(westAlone) && showsSomething(eastAlone)) << zoom;
            // Two tools, frames drawn in turn: neither sees the other's points, lines or map.
            rendermap::MapFrame first(frameWidth, frameHeight), second(frameWidth, frameHeight);
            first.showAt(centreLatitude, centreLongitude, float(zoom), 0, tilt);
            second.showAt(centreLatitude, centreLongitude, float(zoom), 0, tilt);
            first.draw(*westMap, style, false);
            second.draw(*eastMap, style, false);
            EXPECT_EQ(differingPixels(pixelsOf(first.canvas()), westAlone), 0u) << "tilt " << tilt << " zoom " << zoom;
            EXPECT_EQ(differingPixels(pixelsOf(second.canvas()), eastAlone), 0u) << "tilt " << tilt << " zoom " << zoom;
            // One tool, the other map's frame between two of the same map.
            first.showAt(centreLatitude, centreLongitude, float(zoom), 0, tilt);
            first.draw(*eastMap, style, false);
            EXPECT_EQ(differingPixels(pixelsOf(first.canvas()), eastAlone), 0u) << "tilt " << tilt << " zoom " << zoom;
            first.showAt(centreLatitude, centreLongitude, float(zoom), 0, tilt);
            first.draw(*westMap, style, false);
            EXPECT_EQ(differingPixels(pixelsOf(first.canvas()), westAlone), 0u) << "tilt " << tilt << " zoom " << zoom;
        }
    }
}

TEST_F(AtlasFrameTest, AComponentThatCannotBeOpenedIsLeftOutOfTheFrame)
{
    const std::string west = writeOwnMap("broken", "west.qm2", osmHalf(m_osm, centreLongitude, true), 0x5721);
    const std::string east = writeOwnMap("broken", "east.qm2", osmHalf(m_osm, centreLongitude, false), 0x5722);
    const std::string index = buildAtlas(m_folder + "/broken", 2);
    ASSERT_FALSE(index.empty());
    // The east half is no map any more; no reader takes it.
    ASSERT_TRUE(writeBytes(east, std::vector<uint8_t>(64, 0x5A)));
    os::FileBlockCache::forgetFile(devicePath(east));
    std::unique_ptr<Map> atlas = openMap(index);
    std::unique_ptr<Map> westMap = openMap(west);
    ASSERT_TRUE(atlas && westMap);
    SkinPackage package(nullptr);
    const os::RefPtr<SkinStyle> style = loadStyle(package, true);
    ASSERT_TRUE(style);
    for (int zoom : {7, 9}) {
        std::vector<uint32_t> through;
        ASSERT_NO_THROW(through = frameOf(*atlas, style, zoom, 90, false)) << zoom;
        const std::vector<uint32_t> alone = frameOf(*westMap, style, zoom, 90, false);
        // The west half still draws: most of its pixels stand in the atlas frame.
        size_t drawn = 0, kept = 0;
        for (size_t i = 0; i < alone.size(); ++i) {
            if (alone[i] == alone.front())
                continue;
            ++drawn;
            kept += through[i] == alone[i];
        }
        EXPECT_GT(drawn, 0u) << zoom;
        EXPECT_GE(kept * 10, drawn * 8) << "zoom " << zoom << ": " << kept << " of " << drawn;
    }
}

}  // namespace
