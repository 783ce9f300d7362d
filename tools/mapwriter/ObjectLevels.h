#pragma once

#include "OwnMapScene.h"

#include <cstdint>
#include <vector>

// The object levels of own map files: cells (versions 14 to 18) and level trees (19).
namespace mapwriter {

struct ObjectPlan {
    // Symbols of tables 5 to 16 that the records use (with the scene's extra symbols).
    std::vector<uint32_t> symbols[30];
    int32_t biasX = 0;
    int32_t biasY = 0;
};

ObjectPlan planObjects(const OwnMapScene& scene);

// Appends the records, cells or trees and the level table to the file; sets the header's
// level table fields.
void appendObjectLevels(std::vector<uint8_t>& file, const OwnMapScene& scene, const ObjectPlan& plan,
    uint32_t nameIdWidth, HeaderScene& header, ObjectLayout* layout);

// The tree tag of version-19 level trees.
constexpr uint32_t levelTreeTag = 0x12565452;

}
