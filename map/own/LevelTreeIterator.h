#pragma once

#include "map/own/ObjectIterator.h"

#include <vector>

// The cells of one level of a spatial-tree own map that meet a rectangle, walked down from
// the roots: a cell of a coarser level that meets the rectangle leads to its children on
// the next level. Reads through the map's stream; must not outlive the map.
class LevelTreeIterator : public ObjectIterator {
public:
    LevelTreeIterator(Qm2Map& map, uint32_t level, const gfx::Rect& rect);

    bool atEnd() const override;
    bool next() override;

private:
    struct Entry {
        uint32_t position;
        uint16_t count;
        uint16_t level;
    };
    struct TreeCell {
        CellHeader header;
        CellSizes sizes;
    };

    // From the top entry on, until a current cell is found or the stack is empty.
    void advance();
    // The cell record at the stream's position; false (and the walk ended) when it runs past
    // the file or the walk has read more than a sound tree holds.
    bool readCell(TreeCell& cell);
    bool meets(const TreeCell& cell, uint32_t level) const;
    void endWalk();

    gfx::Rect m_rect;
    uint32_t m_level = 0;
    uint32_t m_current = 0;
    uint32_t m_after = 0;
    // Bytes of cell records read: more than the file holds means shared or looping links.
    uint64_t m_bytesRead = 0;
    std::vector<Entry> m_stack;
};
