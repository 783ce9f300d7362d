#pragma once

#include "gfx/geometry/Rect.h"

#include <cstdint>

class MapPainter;
class RecordVisitor;

namespace os {
class InputStream;
}

// One level of a version-19 map: the tree blocks of its five families, the precision of
// its coordinates and the scale from which it is used (the precision when 0).
struct LevelRecord {
    static constexpr uint32_t size = 22;
    enum Root : uint32_t { background = 0, points = 1, lines = 2, areas = 3, parallelograms = 4 };

    uint32_t roots[5] = {};
    uint8_t precision = 0;
    uint8_t scaleThreshold = 0;

    uint32_t threshold() const { return scaleThreshold ? scaleThreshold : precision; }
    void parse(const uint8_t* bytes);
};

// The tag at the start of every tree block.
constexpr uint32_t treeTag = 0x12565452;
// Trees deeper than this are damaged.
constexpr uint32_t maxTreeDepth = 64;
// The root rectangle of every tree, in tree coordinates.
constexpr gfx::Rect treeRootRect{-0x1FFFFFF, -0xFFFFFF, 0x1FFFFFF, 0xFFFFFF};

// The bit position of a tree's root node, -1 (all ones) for a root offset of 0. Throws
// MapFormatException for a block outside the file or without its tag.
uint64_t treeRootPosition(os::InputStream& in, uint32_t rootOffset);

// Walks the subtree at bit position node (count children, or records when leaf), entering
// the children the view filter (a painter) or the area filter lets through, or all when
// neither is given; hands every record of the leaves to the visitor. Children lie strictly
// before their node inside the file, no deeper than maxTreeDepth; anything else throws
// MapFormatException.
void walkTree(os::InputStream& in, uint64_t node, const gfx::Rect& rect, uint32_t count, bool leaf, uint32_t precision,
    const MapPainter* viewFilter, const gfx::Rect* areaFilter, RecordVisitor& visitor);

// Walks a level root, from its block.
void walkLevelRoot(os::InputStream& in, uint32_t rootOffset, uint32_t precision, const MapPainter* viewFilter,
    const gfx::Rect* areaFilter, RecordVisitor& visitor);

// The leaf that holds the record at byte position q: its rectangle in tree coordinates and
// the end of its records. False when no leaf of the tree holds it.
bool locateInTree(os::InputStream& in, uint32_t rootOffset, uint64_t q, gfx::Rect& leafRect, uint64_t& end);
