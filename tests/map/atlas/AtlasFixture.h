#pragma once

#include "FakeMap.h"
#include "IndexFixtureWriter.h"
#include "os/TempDeviceRoot.h"

#include "map/atlas/Atlas.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Atlas folders in a temporary device root: component maps written as FakeMaps, the
// index written by the fixture writer, the atlas opened through the registry.
namespace atlastest {

// The stamp of component map k in the default scenes.
inline uint32_t stampOf(uint32_t k)
{
    return 0x1000 + k;
}

// A FakeMap with the stamp of map k, a small square rectangle and a date.
mapwriter::FakeMapScene fakeMap(uint32_t k);
// An index of count maps "mapNN.qm2" with the FakeMaps' stamps, dates and rectangles.
mapwriter::IndexScene atlasScene(uint32_t count);

class AtlasFolder;
// Writes a FakeMap under each entry's name with the entry's stamp and rectangle.
void writeFakeMapsOf(const AtlasFolder& folder, const mapwriter::IndexScene& scene);

class AtlasFolder {
public:
    explicit AtlasFolder(const std::string& folder = "atlas");

    // The device path of a file in the folder.
    os::String devicePath(const std::string& name) const;
    std::string nativePath(const std::string& name) const;
    void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const;
    // Writes the scene's index as "Index.qti" and FakeMaps for each of its maps.
    void writeAtlas(const mapwriter::IndexScene& scene, uint32_t fakeMaps = 0xFFFFFFFF) const;

    // Opens the file through the process-wide registry; null when no atlas came of it.
    std::unique_ptr<Map> open(const std::string& name = "Index.qti", uint16_t language = 0xFFFF) const;
    std::unique_ptr<Atlas> openAtlas(const std::string& name = "Index.qti", uint16_t language = 0xFFFF) const;

    const TempDeviceRoot& root() const { return m_root; }

private:
    TempDeviceRoot m_root;
    std::string m_folder;
};

}
