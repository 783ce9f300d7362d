#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/atlas/BitFieldReader.h"
#include "map/common/BitArray.h"
#include "map/tree/SpatialTreeCells.h"
#include "os/core/OwnedPtr.h"
#include "os/io/BitReader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace os {
class InputStream;
class StreamSource;
}

// The stored fields a walk read, kept while a log is set: the top-level record runs, the
// child slots of each cell expanded, the first indexes of the children (their bit offsets
// in the cell data), the runs of id array entries and the ids handed out. For timing the
// decoding of these fields on its own, apart from the walk that chose them.
struct SpatialTreeReadLog {
    struct IdRange {
        uint64_t first;
        uint64_t end;
    };
    uint32_t topReads = 0;
    std::vector<SpatialTreeCell> expanded;
    std::vector<uint64_t> firsts;
    std::vector<IdRange> idRanges;
    std::vector<uint32_t> handedOut;
};

// Walks the quadtree section of a spatial-tree map and hands out the identifiers of the
// objects whose cells meet a query: every cell of a window down to a level (window mode), or
// the finest cells in rising order of distance from a point (best-first mode).
//
// The section is checked as it is read: records and ids past the stream throw
// os::EOFException; child positions that do not lie beyond their parent's record inside the
// cell data, first indexes past the id array, ids at or above the object count and walks
// that read more records than the cell data can hold throw MapFormatException.
class SpatialTreeReader {
public:
    static constexpr uint8_t topLevel = 11;
    static constexpr uint32_t headerSize = 13;
    // Cells of level 36 are one map unit wide.
    static constexpr uint8_t maxFinestLevel = SpatialTreeCell::unitLevel;

    SpatialTreeReader();
    ~SpatialTreeReader();
    SpatialTreeReader(const SpatialTreeReader&) = delete;
    SpatialTreeReader& operator=(const SpatialTreeReader&) = delete;

    // A new stream of the source at the offset; reads the header.
    void open(os::StreamSource& source, uint64_t offset);
    void close();
    bool isOpen() const { return m_stream.get() != nullptr; }

    uint32_t objectCount() const { return m_objectCount; }
    uint8_t finestLevel() const { return m_finest; }

    // Window mode down to the level (at most the finest); the filter, when given, must stay
    // alive while the reader uses it. A window inside the last one at no smaller a level
    // starts from the cells visited last.
    void setWindow(const gfx::Rect& window, uint32_t level, const BitArray* filter);
    // Best-first mode around the point.
    void startNearest(const gfx::Point& point, const BitArray* filter);
    // Reads the top-level cells again with the current window and mode.
    void restart();
    // The visited cells that meet the window become pending again, the last visited first.
    void reuseVisited();

    // Makes the next cell current; false when none is left.
    bool nextCell();
    // The next identifier that passes the filter; with stayInCell only of the current cell.
    bool nextObject(uint32_t& id, bool stayInCell)
    {
        // Most calls take the next entry of the current cell, read where it lies.
        if (m_current < m_fastEnd) {
            const uint32_t candidate = takeIdInMemory();
            if (!m_filter || m_filter->getBit(candidate)) {
                id = candidate;
                return true;
            }
        }
        return nextObjectOnward(id, stayInCell);
    }
    // Up to capacity identifiers that pass the filter into ids, as that many calls of
    // nextObject(id, false) would hand them out; answers how many (fewer only once the walk
    // has ended). The walk then stands as after those calls.
    uint32_t nextObjects(uint32_t* ids, uint32_t capacity);
    // Sets the bits of the remaining identifiers of the current (or next) cell.
    bool collectCell(BitArray& bits);
    // collectCell until false; true when a cell was visited (window mode).
    bool collectAll(BitArray& bits);
    // Skips the rest of the current cell; answers how many identifiers were skipped.
    uint64_t skipCell();
    bool atEnd() const;
    // Metres of the current key.
    float currentDistance() const;

    uint8_t currentLevel() const { return m_currentLevel; }
    const gfx::Rect& currentRect() const { return m_currentRect; }
    int64_t currentKey() const { return m_currentKey; }
    uint64_t currentFirst() const { return m_rangeStart; }
    uint64_t currentEnd() const { return m_end; }
    uint32_t mode() const { return m_mode; }
    // Cell records read since the walk started.
    uint64_t recordsRead() const { return m_recordsRead; }

    // Appends the fields each walk step reads to the log (none when null); the log must
    // stay alive while it is set.
    void setReadLog(SpatialTreeReadLog* log)
    {
        m_log = log;
        m_fastEnd = 0;
    }
    // Reads the logged fields again with the walk's own readers and checks, as a new walk
    // from the top would; answers the sum of the values read. Leaves the walk cleared (the
    // next one starts from the top) with recordsRead counting the records read again.
    uint64_t rereadLogged(const SpatialTreeReadLog& log);

private:
    // A cell of the window walk's queue; its rectangle follows from its low corner and its
    // level, as a SpatialTreeCell's does.
    struct WindowCell {
        uint64_t position;
        int32_t first;
        // -1 until known, and again once the cell was expanded.
        int32_t count;
        int32_t minX;
        int32_t minY;
        uint8_t level;
    };
    static gfx::Rect rectOf(const WindowCell& cell) { return SpatialTreeCell::rectAt(cell.minX, cell.minY, cell.level); }

    // The children a cell's expansion gives, at most its four quarters.
    struct ChildCells {
        SpatialTreeCell cells[4];
        uint32_t count = 0;
        SpatialTreeCell& add() { return cells[count++]; }
        SpatialTreeCell& last() { return cells[count - 1]; }
    };

    void readTopCells();
    // The top-level records into m_scratch, with their counts.
    void readTopRecordsToScratch();
    // The top-level records into m_scratch, with their counts but the last one's.
    template <class Fields>
    void readTopRecords(Fields& bits);
    // Reads the record at the bit offset into the cell (first, then the child slots).
    // The child slots of the cell's record: bit offsets of the quarters' records from the
    // start of the cell data, 0 for an absent one; quarter i has the high-x half when bit 0
    // is set, the high-y half when bit 1 is. None for a cell of the finest level.
    void readChildren(const SpatialTreeCell& cell, uint64_t (&children)[4]);
    template <class Fields>
    void decodeChildren(Fields& bits, uint64_t position, uint64_t (&children)[4]);
    // decodeChildren over the bytes in memory (m_recordBytes), the record's mask known to lie
    // inside the cell data; bit is the mask's bit in the stream.
    void decodeChildrenInMemory(uint64_t bit, uint64_t position, uint64_t (&children)[4]);
    uint32_t readFirst(uint64_t position);
    uint32_t readFirstFromStream(uint64_t position);
    // Best-first: the children of the parent with their keys into the best-first set. The
    // parent may be a cell the set holds: it is read whole before any child goes in.
    void expandNearest(const SpatialTreeCell& parent);
    // expandNearest over the bytes in memory with nothing logged: every field tested before
    // anything is written or counted, the expansion left to expandNearest where a test fails
    // or may fail, so that it throws where expandNearest throws. True when the smallest child
    // came before every cell of the set and was taken into next instead (next must not be
    // the parent).
    bool expandNearestInMemory(const SpatialTreeCell& parent, SpatialTreeCell& next);
    // Best-first: the next finest cell from the set, expanding the inner cells taken.
    bool nextBestCell();
    bool nextWindowCell();
    // Window mode: the children of the cell that meet the window onto the queue's end.
    void expandWindowCell(const WindowCell& parent);
    // The children at the positions that meet the window (and the first index of a child
    // that ends the range of a taken one), read by readFirst, added to out (add, last).
    template <class ReadFirst, class Queue>
    void queueWindowChildren(const WindowCell& parent, const uint64_t (&children)[4], ReadFirst&& readFirst, Queue& out);
    // Expands the pending cells from the head on, as nextWindowCell would one by one, while
    // they lie above the level limit, where the records lie in memory and nothing is logged.
    void expandWindowCellsInMemory();
    void checkFirst(uint32_t first) const;
    // The cell's count from the end of its range (the next sibling's first, or its parent's
    // end); a range that ends before it starts is damage. For either kind of cell.
    template <class Cell>
    static void setCount(Cell& cell, int64_t end);
    void countRecord();
    // The best-first key of a rectangle: the square of the point's distance to it, x scaled
    // by the cosine, from the terms of its column and row.
    int64_t keyOf(const gfx::Rect& rect) const;
    uint64_t columnTerm(int32_t minX, int32_t maxX) const;
    uint64_t rowTerm(int32_t minY, int32_t maxY) const;
    static int64_t keyFrom(uint64_t column, uint64_t row);
    void makeCurrent(const SpatialTreeCell& cell);
    void makeCurrent(const WindowCell& cell);
    void clearWalk();
    uint32_t readId(uint64_t index);
    uint32_t readIdInMemory(uint64_t index)
    {
        const uint32_t id = m_fields->read(m_idsAt + index * m_idBits, m_idBits);
        if (id >= m_objectCount)
            idOutOfRange();
        return id;
    }
    // The id at m_current, from the run of the current cell that lies in memory (m_current
    // below m_fastEnd); both cursors step on.
    uint32_t takeIdInMemory()
    {
        const uint32_t id = uint32_t(BitFieldReader::windowBits(m_idBytes + m_idBit / 8, uint32_t(m_idBit % 8)) & m_idMask);
        if (id >= m_objectCount)
            idOutOfRange();
        m_idBit += m_idBits;
        ++m_current;
        return id;
    }
    // Where the current cell's ids can be taken by takeIdInMemory: all of them when the stream
    // lies in memory with the eight-byte window of the last, nothing is logged and the cell
    // is not empty; none otherwise.
    void startIdRun();
    // nextObjects within the current cell's run (m_current below m_fastEnd).
    uint32_t takeRun(uint32_t* ids, uint32_t capacity);
    // Window mode: makes the next pending cell current when it is delivered whole (at the
    // level limit), the step nextWindowCell would take; false when it is not such a cell.
    bool takeDeliveredPending();
    // nextObjects in window mode with no filter, the current cell used up: the ids of the
    // pending cells delivered whole, one cell after the other with no step between, into
    // ids from count on (count grows); the last cell taken is left current. False when the
    // next pending cell is not such a cell (or its ids lie too near the stream's end).
    bool takeDeliveredCells(uint32_t* ids, uint32_t capacity, uint32_t& count);
    [[noreturn]] static void idOutOfRange();
    bool nextObjectOnward(uint32_t& id, bool stayInCell);
    // Logs the id entries from `from` to `end` that a step read, and the id it handed out.
    void logIds(uint64_t from, uint64_t end, const uint32_t* handedOut);
    uint32_t readIdFromStream(uint64_t index);

    os::OwnedPtr<os::InputStream> m_stream;
    // The stream's bytes when it holds them all in memory: records and ids are then read
    // field by field where they lie, and the stream itself is not used after the header.
    std::optional<BitFieldReader> m_fields;
    // The reader of the id array, valid while no record was read since.
    std::optional<os::BitReader> m_idReader;
    uint64_t m_idReaderAt = 0;
    uint64_t m_streamSize = 0;
    bool m_walked = false;
    uint32_t m_topCount = 0;
    uint32_t m_indexOffset = 0;
    uint32_t m_indexBits = 0;
    uint32_t m_childPosBits = 0;
    uint32_t m_idBits = 0;
    uint32_t m_objectCount = 0;
    uint8_t m_finest = topLevel;
    // Bits of cell data between the header and the id array.
    uint64_t m_cellBits = 0;
    // The bit of the stream at which the id array starts.
    uint64_t m_idsAt = 0;
    uint64_t m_maxRecords = 0;
    uint64_t m_recordsRead = 0;

    uint64_t m_current = 0;
    uint64_t m_end = 0;
    // Ids from m_current up to m_fastEnd are taken by takeIdInMemory, the one at m_current
    // from stream bit m_idBit (kept in step with m_current only below m_fastEnd).
    uint64_t m_fastEnd = 0;
    uint64_t m_idBit = 0;
    const uint8_t* m_idBytes = nullptr;
    // The stream's bytes when every field that starts inside the cell data has its
    // eight-byte window in memory; null otherwise.
    const uint8_t* m_recordBytes = nullptr;
    uint64_t m_idMask = 0;
    // The entries below this index have their eight-byte windows in memory (0 when the
    // stream is not held in memory).
    uint64_t m_fastIdEnd = 0;
    uint64_t m_rangeStart = 0;
    // The window walk's queue: cells from m_pendingHead on, in visiting order; those before
    // it were taken this walk.
    std::vector<WindowCell> m_pending;
    size_t m_pendingHead = 0;
    // The queue being made again by reuseVisited.
    std::vector<WindowCell> m_reused;
    SpatialTreeBestCells m_best;
    // The children a best-first step took ahead of the set, in turn.
    SpatialTreeCell m_stepCells[2];
    ChildCells m_children;
    std::vector<SpatialTreeCell> m_scratch;
    // The top-level cells with their counts, once read whole.
    std::vector<SpatialTreeCell> m_topCells;
    bool m_topCellsKept = false;

    uint32_t m_mode = 0;
    gfx::Rect m_window;
    uint8_t m_levelLimit = 32;
    uint8_t m_currentLevel = 0;
    gfx::Rect m_currentRect;
    int64_t m_currentKey = 0;
    gfx::Point m_point;
    int64_t m_cosSquared = 1 << 30;
    const BitArray* m_filter = nullptr;
    SpatialTreeReadLog* m_log = nullptr;
    // currentDistance of m_distanceKey (a negative key is 0 metres).
    mutable int64_t m_distanceKey = -1;
    mutable float m_distance = 0;
};
