/*
 * Builds atlas folders on disk for tests and opens them the way the program does. Scene functions
 * describe fake component maps and an index that agrees with them. AtlasFolder turns the scenes
 * into files under its own temporary root, then opens them by device path through the format
 * registry, so the static registration here has to run before the first open. Files must be
 * written before they are opened.
 */
#include "AtlasFixture.h"

#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "os/io/CachedFile.h"
#include "os/io/FileBlockCache.h"

#include <fstream>

namespace {

// Registered before any test makes the registry: the atlas entries, then the test map's
// entry in front of them.
const bool formatsRegistered = [] {
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    MapFormatRegistry::addRegistrationCallback(&registerFakeMapFormat);
    return true;
}();

// Widens byte by byte, which is correct for ASCII text only.
std::u16string u16(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

}

namespace atlastest {

mapwriter::FakeMapScene fakeMap(uint32_t k)
{
    mapwriter::FakeMapScene s;
    s.dataStamp = stampOf(k);
    // Maps lie in a row with gaps: map 2 spans 4000 to 5000 and map 3 starts at 6000, so
    // neighbours never touch.
    s.minX2 = int32_t(k) * 2000;
    s.minY2 = 0;
    s.maxX2 = int32_t(k) * 2000 + 1000;
    s.maxY2 = 1000;
    s.year = uint16_t(2020 + k % 5);
    s.month = uint8_t(1 + k % 12);
    // Days stop at 28, so the date is valid in every month; k = 13 gives 14 February 2023.
    s.day = uint8_t(1 + k % 28);
    s.languages = {1033};
    s.titles = {{1033, u"Map " + u16(std::to_string(k))}};
    return s;
}

mapwriter::IndexScene atlasScene(uint32_t count)
{
    mapwriter::IndexScene scene;
    scene.dataStamp = 0xA71A5;
    scene.minX2 = 0;
    scene.maxX2 = int32_t(count) * 2000;
    scene.maxY2 = 1000;
    for (uint32_t k = 0; k < count; ++k) {
        const mapwriter::FakeMapScene f = fakeMap(k);
        mapwriter::IndexMapScene m;
        char name[32];
        std::snprintf(name, sizeof name, "map%02u.qm2", k);
        m.name = u16(name);
        m.dataStamp = f.dataStamp;
        m.year = f.year;
        m.month = f.month;
        m.day = f.day;
        m.minX2 = f.minX2;
        m.minY2 = f.minY2;
        m.maxX2 = f.maxX2;
        m.maxY2 = f.maxY2;
        m.scaleMax = uint8_t(10 + k);
        m.scaleMin = uint8_t(k);
        scene.maps.push_back(m);
        // Both language lists run parallel to scene.maps, one entry per map.
        scene.mapLanguages.push_back({1033});
        scene.defaultLanguages.push_back(1033);
    }
    return scene;
}

AtlasFolder::AtlasFolder(const std::string& folder)
    : m_folder(folder)
{
    m_root.makeFolder(m_root.native(m_folder));
}

os::String AtlasFolder::devicePath(const std::string& name) const
{
    // Folder "atlas" and name "sub/a.qm2" give \atlas\sub\a.qm2.
    std::string path = "\\" + m_folder + "\\" + name;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return os::String(u16(path).c_str());
}

std::string AtlasFolder::nativePath(const std::string& name) const
{
    return m_root.native(m_folder + "/" + name);
}

void AtlasFolder::writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    const std::string native = nativePath(name);
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    std::ofstream out(native, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // Cached blocks are dropped only after the close has flushed the new bytes; otherwise a
    // rewritten file could still be read with its old content.
    os::FileBlockCache::forgetFile(devicePath(name));
}

void AtlasFolder::writeAtlas(const mapwriter::IndexScene& scene, uint32_t fakeMaps) const
{
    writeFile("Index.qti", mapwriter::buildIndex(scene));
    // A smaller fakeMaps leaves later maps listed in the index but without a file. Contents come
    // from fakeMap(k), so edits to a scene entry's stamp or rectangle don't reach them;
    // writeFakeMapsOf follows the entries instead.
    for (uint32_t k = 0; k < scene.maps.size() && k < fakeMaps; ++k) {
        const std::u16string& name = scene.maps[k].name;
        writeFile(std::string(name.begin(), name.end()), mapwriter::buildFakeMap(fakeMap(k)));
    }
}

std::unique_ptr<Map> AtlasFolder::open(const std::string& name, uint16_t language) const
{
    const os::String path = devicePath(name);
    return std::unique_ptr<Map>(
        MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, language));
}

std::unique_ptr<Atlas> AtlasFolder::openAtlas(const std::string& name, uint16_t language) const
{
    std::unique_ptr<Map> map = open(name, language);
    auto* atlas = dynamic_cast<Atlas*>(map.get());
    if (!atlas)
        return nullptr;
    // Released only once the cast has succeeded; on the null return above, the map is still owned
    // and gets deleted.
    map.release();
    return std::unique_ptr<Atlas>(atlas);
}

void writeFakeMapsOf(const AtlasFolder& folder, const mapwriter::IndexScene& scene)
{
    for (const mapwriter::IndexMapScene& m : scene.maps) {
        mapwriter::FakeMapScene f;
        f.dataStamp = m.dataStamp;
        f.minX2 = m.minX2;
        f.minY2 = m.minY2;
        f.maxX2 = m.maxX2;
        f.maxY2 = m.maxY2;
        f.languages = {1033};
        folder.writeFile(std::string(m.name.begin(), m.name.end()), mapwriter::buildFakeMap(f));
    }
}

}
