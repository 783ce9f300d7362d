#pragma once

#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "map/Map.h"
#include "map/MapFormatException.h"
#include "map/atlas/Atlas.h"
#include "os/core/Exception.h"
#include "os/core/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct FakeMapContent;

// The atlas fuzz targets: the input becomes an index file or a container in a folder that
// holds the test maps its component names may name, and everything the atlas answers is
// asked of it. The helpers and the test map are compiled once (FuzzAtlas.cpp), not in each
// target.
namespace fuzz {

// Registers the atlas formats and the test map format, and writes the four test maps
// (map00.qm2 to map03.qm2) under the device root; once per process.
void prepareAtlasFolder();

template <typename Step>
void tolerate(Step&& step)
{
    try {
        step();
    } catch (const os::Exception&) {
        // Damaged data is reported as the stream's or the map format's exception.
    }
}

// The road-graph side: copies, coverage, nearest roads and links of every map.
void exerciseAtlasRoadGraph(Atlas& atlas);
// The map the registry opens from the file; null when it refuses it.
std::unique_ptr<Map> openMapFile(const os::String& path);
// The bytes as the named file under the device root, opened as an atlas and asked everything.
void exerciseAtlas(const char* fileName, const uint8_t* data, size_t size);
// A test map at the location with the content, as the atlas tests open it.
std::unique_ptr<Map> fakeMap(const MapLocation& location, const FakeMapContent& content);
// The content the test maps of the data stamp get when they open.
void setFakeMapContent(uint32_t stamp, const FakeMapContent& content);

}
