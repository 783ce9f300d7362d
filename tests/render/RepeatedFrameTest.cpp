// One painter and one open map drawing frame after frame, as the map screen does: the
// painter keeps its label groups, paths and key tables between frames and the map keeps
// the names it drew, so every frame must still come out as the same frame drawn by a
// fresh painter over a freshly opened map. The town is a generated one of 3,000 named
// streets (tools/make_town_osm.py), made into our own map by the map writer.
#include "MapFrame.h"
#include "OsmScene.h"
#include "OwnMapScene.h"
#include "gfx/Canvas.h"
#include "map/ImgMapFormat.h"
#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "os/io/CachedFile.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileBlockCache.h"
#include "os/text/TextConversion.h"
#include "skin/ScreenKey.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int32_t repeatedWidth = 480;
constexpr int32_t repeatedHeight = 800;

os::String nativeToDevice(const std::string& native)
{
    std::string path = fs::absolute(native).lexically_normal().string();
    std::replace(path.begin(), path.end(), '/', '\\');
    os::String out;
    os::fromUtf8(out, path.c_str());
    return out;
}

std::unique_ptr<Map> openOwnMap(const std::string& native)
{
    const os::String path = nativeToDevice(native);
    os::FileBlockCache::forgetFile(path);
    return std::unique_ptr<Map>(
        MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 1033));
}

struct View {
    float zoom;
    int32_t tilt;
    double longitudeShift;
};

// Road names close up (two pans apart), street, district and town scale, flat and tilted.
const View repeatedViews[] = {
    {3.0f, 90, 0.0}, {3.0f, 90, 0.002}, {4.0f, 90, 0.0}, {8.0f, 90, 0.0}, {10.0f, 90, 0.0}, {8.0f, 90, 0.002},
    {7.0f, 40, 0.0}, {3.0f, 90, 0.001},
};

std::vector<uint32_t> framePixels(const os::Canvas& canvas)
{
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < canvas.height(); ++y)
        pixels.insert(pixels.end(), canvas.row(y), canvas.row(y) + canvas.width());
    return pixels;
}

void showView(rendermap::MapFrame& frame, const View& view)
{
    frame.showAt(48.2, 11.6 + view.longitudeShift, view.zoom, 0, view.tilt);
}

class RepeatedFrameTest : public ::testing::Test {
protected:
    // The process's format registry is built on first use: every suite that opens maps
    // registers the same formats before it.
    static void SetUpTestSuite()
    {
        os::setDeviceRoot("/");
        ImgMapFormat::registerFormat();
        MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/kestrun-repeated-frame-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        const std::string osm = m_folder + "/town.osm";
        const std::string command = std::string(KESTRUN_PYTHON) + " " KESTRUN_SOURCE_DIR
                                    "/tools/make_town_osm.py " + osm +
                                    " --streets 3000 --areas 600 --pois 200 --size-km 3 >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "make_town_osm.py did not run (python3 with networkx is needed)";
        std::ifstream in(osm, std::ios::binary);
        std::stringstream xml;
        xml << in.rdbuf();
        const std::vector<uint8_t> bytes = mapwriter::buildOwnMap(mapwriter::osmScene(xml.str(), 19));
        m_map = m_folder + "/town.qm2";
        std::ofstream out(m_map, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    std::string m_folder;
    std::string m_map;
};

TEST_F(RepeatedFrameTest, EveryFrameOfOnePainterEqualsAFreshPaintersFrame)
{
    SkinStyle::setVariant(true);
    SkinPackage package(nullptr);
    ASSERT_NE(package.load(os::Path(nativeToDevice(KESTRUN_BUILT_IN_SKIN)), ScreenKey{480, 800, 254}, false),
              SkinPackage::loadFailed);
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    ASSERT_TRUE(style);

    std::vector<std::vector<uint32_t>> fresh;
    for (const View& view : repeatedViews) {
        std::unique_ptr<Map> map = openOwnMap(m_map);
        ASSERT_TRUE(map);
        rendermap::MapFrame frame(repeatedWidth, repeatedHeight);
        showView(frame, view);
        frame.draw(*map, style, false);
        fresh.push_back(framePixels(frame.canvas()));
    }
    // The close frames must carry road names, or the frames test nothing of the label code.
    {
        std::unique_ptr<Map> map = openOwnMap(m_map);
        rendermap::MapFrame named(repeatedWidth, repeatedHeight);
        named.setLabelDump(true);
        showView(named, repeatedViews[0]);
        named.draw(*map, style, false);
        ASSERT_NE(named.placedLabels().find("road_name"), std::string::npos) << named.placedLabels();
    }

    std::unique_ptr<Map> map = openOwnMap(m_map);
    ASSERT_TRUE(map);
    rendermap::MapFrame frame(repeatedWidth, repeatedHeight);
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < std::size(repeatedViews); ++i) {
            showView(frame, repeatedViews[i]);
            frame.draw(*map, style, false);
            const std::vector<uint32_t> pixels = framePixels(frame.canvas());
            size_t differing = 0;
            for (size_t k = 0; k < pixels.size() && k < fresh[i].size(); ++k)
                differing += pixels[k] != fresh[i][k];
            EXPECT_EQ(differing, 0u) << "round " << round << ", view " << i << " (zoom " << repeatedViews[i].zoom
                                     << ", tilt " << repeatedViews[i].tilt << ")";
        }
    }
}

}  // namespace
