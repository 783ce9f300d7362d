/*
 * Walks a tree of cells depth first with a stack whose entries are runs of consecutive sibling
 * cells. A run of a coarser level is read whole and replaced by the child runs of its matching
 * cells; a run of the wanted level stays on top and is worked off cell by cell. The constructor
 * finds the first cell, next steps past the current one and calls advance again, and an empty
 * stack is the end.
 */
#include "map/own/LevelTreeIterator.h"

#include "map/own/Qm2Map.h"
#include "os/io/InputStream.h"

#include <algorithm>

LevelTreeIterator::LevelTreeIterator(Qm2Map& map, uint32_t level, const gfx::Rect& rect)
    : ObjectIterator(map, true)
    , m_rect(rect)
    , m_level(level)
{
    // Without a stream nothing is pushed, so advance never uses the null stream and the walk is at
    // its end at once.
    if (map.stream() && map.gridLevelCount() > 0)
        m_stack.push_back({map.levelCellOffset(0), uint16_t(map.levelCellCount(0)), 0});
    advance();
}

bool LevelTreeIterator::atEnd() const
{
    return m_stack.empty();
}

bool LevelTreeIterator::next()
{
    if (m_stack.empty())
        return false;
    // advance returned with the run of the current cell on top; its count still includes that
    // cell, and m_after lies just past it.
    Entry& top = m_stack.back();
    --top.count;
    top.position = m_after;
    if (top.count == 0)
        m_stack.pop_back();
    advance();
    return !m_stack.empty();
}

void LevelTreeIterator::advance()
{
    os::InputStream* in = map().stream();
    while (!m_stack.empty()) {
        Entry& top = m_stack.back();
        if (top.count == 0) {
            m_stack.pop_back();
            continue;
        }
        if (top.level == m_level) {
            if (m_current != 0 && top.position == m_current)
                return;
            in->seek(top.position, os::seekStart);
            TreeCell cell;
            // A failed read has emptied the stack, so top refers to nothing from here on.
            if (!readCell(cell))
                return;
            const uint32_t after = uint32_t(in->position());
            if (meets(cell, top.level)) {
                m_current = top.position;
                m_after = after;
                setCell(top.position, cell.header);
                return;
            }
            // The next sibling follows directly.
            top.position = after;
            if (--top.count == 0)
                m_stack.pop_back();
            continue;
        }
        // Copied, since the pop and the pushes below would leave a reference dangling.
        const Entry entry = top;
        m_stack.pop_back();
        if (entry.level > m_level)
            continue;
        in->seek(entry.position, os::seekStart);
        // The children of the last matching cell are walked first.
        for (uint32_t i = 0; i < entry.count; ++i) {
            TreeCell cell;
            if (!readCell(cell))
                return;
            if (cell.sizes.childCount != 0 && meets(cell, entry.level))
                m_stack.push_back({cell.sizes.childPosition, cell.sizes.childCount, uint16_t(entry.level + 1)});
        }
    }
}

bool LevelTreeIterator::readCell(TreeCell& cell)
{
    os::InputStream& in = *map().stream();
    const uint64_t start = in.position();
    const bool ok = cell.header.read(in) && cell.sizes.read(in, cell.header, true);
    m_bytesRead += in.position() - start;
    // A sound tree reads every cell record once, so a walk never reads more than the file.
    if (!ok || m_bytesRead > in.size()) {
        endWalk();
        return false;
    }
    return true;
}

bool LevelTreeIterator::meets(const TreeCell& cell, uint32_t level) const
{
    // Widened by one unit on every side, so that a rectangle touching an edge sees the cell.
    const uint32_t k = 31 - std::min<uint32_t>(map().levelShift(level), 31);
    const int64_t unit = int64_t(1) << k;
    const CellHeader& h = cell.header;
    // With a shift of 29 a unit is 4, so origin 2 and extent 3 give 4 to 24 instead of 8 to 20.
    // The products need 64 bits, as a unit can reach 2^31.
    const int64_t minX = (int64_t(h.originX) - 1) * unit;
    const int64_t minY = (int64_t(h.originY) - 1) * unit;
    const int64_t maxX = (int64_t(h.originX) + h.extentX + 1) * unit;
    const int64_t maxY = (int64_t(h.originY) + h.extentY + 1) * unit;
    return minX <= m_rect.maxX && m_rect.minX <= maxX && minY <= m_rect.maxY && m_rect.minY <= maxY;
}

void LevelTreeIterator::endWalk()
{
    m_stack.clear();
}
