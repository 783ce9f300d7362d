#pragma once

#include <cstdint>
#include <vector>

namespace mapwriter {

// A closed rectangle in map units.
struct IndexRect {
    int32_t minX, minY, maxX, maxY;
};

struct IndexedObject {
    uint32_t id;
    IndexRect rect;
};

struct SpatialIndexOptions {
    // The "QTRT" magic and its format word (non-zero: leaves carry object rectangles).
    bool magic = true;
    uint32_t format = 0;
    // Zero bytes before the index (its fields still lie in words counted from byte 0).
    uint32_t leadingBytes = 0;
    uint32_t leafSize = 8;
    uint32_t fanout = 8;
    uint32_t idBits = 32;
    uint32_t countBits = 8;
    uint32_t childOffsetBits = 32;
};

// A spatial index over the objects: leaves of up to leafSize objects sorted in x strips,
// inner lists of up to fanout entries; every child list follows its parent list.
std::vector<uint8_t> writeSpatialIndex(const std::vector<IndexedObject>& objects, const SpatialIndexOptions& options);

// One 3D model of a model file.
struct ModelEntry {
    IndexRect rect;
    int32_t low = 0;
    int32_t high = 0;
    uint32_t dataOffset = 0;
};

// A model file of kind 1: one model rectangle.
std::vector<uint8_t> writeModelFileKind1(const IndexRect& rect);
// A model file of kind 2 holding the models; sizeError is added to the stored file size.
// The file is padded with zero bytes to at least minimumSize.
std::vector<uint8_t> writeModelFileKind2(const std::vector<ModelEntry>& models, int32_t sizeError = 0,
                                         uint32_t minimumSize = 64);

}
