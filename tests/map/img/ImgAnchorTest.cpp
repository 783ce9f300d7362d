#include "ImgFixture.h"

#include "OsmScene.h"
#include "map/ObjectMapFixture.h"

#include <algorithm>

namespace imgtest {
namespace {

// The named objects of one drawing: label to the points of the first object with it.
std::map<std::u16string, std::vector<gfx::Point>> namedObjects(Map& map, uint32_t scale)
{
    maptest::RecordingPainter painter;
    painter.flat.scale = scale;
    painter.flat.unitsPerPixel = 1;
    painter.visible = {-2000000000, -2000000000, 2000000000, 2000000000};
    for (uint32_t type = 1; type <= 31; ++type)
        for (uint32_t cls = 0; cls < 5; ++cls)
            painter.styles[type << 8 | cls] = 2;
    map.draw(painter, nullptr);
    std::map<std::u16string, std::vector<gfx::Point>> out;
    for (const auto& c : painter.calls) {
        if (c.entry.rfind("add", 0) != 0 || c.label.empty() || out.count(c.label))
            continue;
        std::vector<gfx::Point>& points = out[c.label];
        for (const auto& p : c.points)
            points.push_back({p.x, p.y});
    }
    return out;
}

// Every point of a lies within the tolerance of a point of b.
bool covers(const std::vector<gfx::Point>& a, const std::vector<gfx::Point>& b, int32_t tolerance)
{
    return std::all_of(a.begin(), a.end(), [&](const gfx::Point& p) {
        return std::any_of(b.begin(), b.end(), [&](const gfx::Point& q) {
            return std::abs(p.x - q.x) <= tolerance && std::abs(p.y - q.y) <= tolerance;
        });
    });
}

// In the suite of the other mkgmap tests, so that one process makes the maps once.
TEST(MkgmapImgTest, OwnMapsAndTheImgOfOneOsmFileDrawAlike)
{
    IMG_REQUIRE_MKGMAP();
    auto img = openImg(MkgmapMaps::instance().bytes(MkgmapMaps::town));
    ASSERT_TRUE(img) << MkgmapMaps::instance().log();
    const auto imgObjects = namedObjects(*img, 24);
    const std::vector<uint8_t> osm = readFile(fixturePath("town.osm"));
    const std::string xml(osm.begin(), osm.end());
    // The own maps keep 2^26 units a turn, the IMG 2^24: two quantisation steps apart at most.
    const int32_t tolerance = 128 + 32;
    for (uint32_t version : {16u, 19u}) {
        SCOPED_TRACE(version);
        auto own = maptest::openBytes(mapwriter::buildOwnMap(mapwriter::osmScene(xml, version)),
            maptest::drawingSections);
        ASSERT_TRUE(own);
        const auto ownObjects = namedObjects(*own, 25);
        for (const char16_t* name : {u"Lake Road", u"High Street", u"Mill Pond", u"Kest Fuel", u"Kestrel",
                 u"The Mill"}) {
            SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
            ASSERT_TRUE(ownObjects.count(name));
            ASSERT_TRUE(imgObjects.count(name));
            const auto& a = ownObjects.at(name);
            const auto& b = imgObjects.at(name);
            EXPECT_EQ(a.size(), b.size());
            EXPECT_TRUE(covers(a, b, tolerance));
            EXPECT_TRUE(covers(b, a, tolerance));
        }
    }
}

}
}
