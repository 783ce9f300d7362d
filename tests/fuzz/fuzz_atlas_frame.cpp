#include "FuzzSupport.h"

#include "MapFrame.h"
#include "OsmScene.h"
#include "OwnMapScene.h"
#include "map/Map.h"
#include "map/MapFolderScan.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "os/core/Exception.h"
#include "os/io/CachedFile.h"
#include "os/io/FileBlockCache.h"
#include "os/sys/Progress.h"
#include "os/text/TextConversion.h"
#include "skin/ScreenKey.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Own maps drawn through an atlas frame by the real painter. The fixture town is written
// as our own map and indexed once by createAtlas; each input then takes the place of the
// indexed map's file, with the indexed data stamp so that the atlas opens it, and the
// atlas is drawn through the render tool's frame at a town, a district and a street zoom,
// flat and tilted, day style. A damaged map may be left out of a frame; nothing may escape
// the frame, and the next frame must draw as well.
namespace {

constexpr size_t stampOffset = 12;

struct AtlasFrameFixture {
    os::String indexPath;
    uint8_t stamp[4] = {};
    os::OwnedPtr<SkinPackage> package;
    os::RefPtr<SkinStyle> style;
    bool ready = false;
};

os::String deviceText(const std::string& text)
{
    os::String out;
    os::fromUtf8(out, text.c_str());
    return out;
}

AtlasFrameFixture& fixture()
{
    static AtlasFrameFixture f = [] {
        AtlasFrameFixture made;
        MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
        std::ifstream in(KESTRUN_SOURCE_DIR "/tests/fixtures/osm/town.osm", std::ios::binary);
        std::stringstream xml;
        xml << in.rdbuf();
        const std::vector<uint8_t> town = mapwriter::buildOwnMap(mapwriter::osmScene(xml.str(), 19));
        if (town.size() < stampOffset + 4)
            return made;
        std::copy_n(town.data() + stampOffset, 4, made.stamp);
        fuzz::writeDeviceFile("town.qm2", town.data(), town.size());
        MapFolderScan scan(os::Path(u"\\"));
        os::Progress progress(os::String(), os::String(), 0, 100, nullptr);
        if (createAtlas(scan, progress, nullptr, false) != 1)
            return made;
        for (const auto& e : std::filesystem::directory_iterator(fuzz::deviceRoot())) {
            if (e.path().extension() == ".qti")
                made.indexPath = deviceText("\\" + e.path().filename().string());
        }
        // The built-in skin goes into the device root beside the maps.
        std::ifstream skinFile(KESTRUN_BUILT_IN_SKIN, std::ios::binary);
        const std::vector<uint8_t> skin((std::istreambuf_iterator<char>(skinFile)), std::istreambuf_iterator<char>());
        fuzz::writeDeviceFile("Kestrun.qs2", skin.data(), skin.size());
        SkinStyle::setVariant(true);
        made.package.reset(new SkinPackage(nullptr));
        made.package->load(os::Path(u"\\Kestrun.qs2"), ScreenKey{480, 800, 254}, false);
        if (SkinStyle::hasCurrent())
            made.style = SkinStyle::current();
        made.ready = !made.indexPath.isEmpty() && made.style;
        return made;
    }();
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AtlasFrameFixture& f = fixture();
    if (!f.ready)
        fuzz::fail("the fixture atlas and the built-in skin are there");
    std::vector<uint8_t> map(data, data + size);
    if (map.size() >= stampOffset + 4)
        std::copy_n(f.stamp, 4, map.data() + stampOffset);
    fuzz::writeDeviceFile("town.qm2", map.data(), map.size());
    os::FileBlockCache::forgetFile(f.indexPath);
    std::unique_ptr<Map> atlas;
    try {
        atlas.reset(MapFormatRegistry::openMap(new os::CachedFile(f.indexPath), MapLocation(f.indexPath, 0, nullptr),
                                               0xFFFF, 1033));
    } catch (const os::Exception&) {
        fuzz::fail("the undamaged index opens");
    }
    if (!atlas)
        fuzz::fail("the undamaged index opens");
    rendermap::MapFrame frame(120, 200);
    const float zooms[] = {11.0f, 7.0f, 3.0f};
    for (float zoom : zooms) {
        for (int32_t tilt : {90, 40}) {
            frame.showAt(48.2, 11.6, zoom, 0, tilt);
            frame.draw(*atlas, f.style, false);
            if (frame.isStale())
                fuzz::fail("a requested frame is drawn");
        }
    }
    return 0;
}
