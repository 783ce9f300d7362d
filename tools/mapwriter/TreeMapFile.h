#pragma once

#include "OwnMapScene.h"
#include "SpatialTreeSection.h"
#include "TreeMapSections.h"

#include <cstdint>
#include <string>
#include <vector>

// Whole spatial-tree map files: an own map of version 19 (flag bit 27, layered word 0) whose
// point objects are reached through a quadtree, an object offset table, a type directory and
// a name index.
namespace mapwriter {

struct TreeMapPoint {
    // Finest-level grid units: the map point is (x << (31 - finest), y << (31 - finest)).
    int32_t x = 0;
    int32_t y = 0;
    uint16_t type = 0x100;
    // Index into the scene's names; -1 for none.
    int32_t nameRef = -1;
};

struct TreeMapScene {
    // Names, tables, header fields and, when routable, the road graph with its geometry
    // records; its object levels are not used.
    OwnMapScene base;
    uint32_t finestLevel = 24;
    uint8_t displayThreshold = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    // 0: the smallest extents that hold the points.
    uint32_t extentX = 0;
    uint32_t extentY = 0;
    std::vector<TreeMapPoint> objects;
    // The names the name index holds for the objects (object id = index); empty: no trie.
    std::vector<std::u16string> indexNames;
    uint32_t levelCount = 1;
};

struct TreeMapLayout {
    uint32_t treeBlock = 0;
    uint32_t boundsBlock = 0;
    uint32_t quadtree = 0;
    uint32_t offsetTable = 0;
    uint32_t offsetWidth = 0;
    uint32_t objectBase = 0;
    uint32_t recordsSize = 0;
    uint32_t extraTables = 0;
    uint32_t typeDirectory = 0;
    uint32_t nameIndex = 0;
    // File offsets of the object records, by id.
    std::vector<uint32_t> records;
    SpatialTreeLayout tree;
};

// The map point of an object of the scene.
TreePoint treeMapPointOf(const TreeMapScene& scene, const TreeMapPoint& object);

std::vector<uint8_t> buildTreeMap(const TreeMapScene& scene, TreeMapLayout* layout = nullptr);

}
