#include "map/tree/SpatialTreeReader.h"

#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/common/BitArray.h"
#include "os/io/BitReader.h"
#include "os/io/DataReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace {

[[noreturn]] void treeDamaged()
{
    throw MapFormatException();
}

// Where a bit reader of the stream starts for bit `bit` past byte `base`: the byte and the
// bit within it. A reader takes 32-bit byte offsets; a position beyond them is damage, not
// a place to wrap to.
struct TreeBitStart {
    uint32_t byte;
    uint32_t bit;
};

TreeBitStart treeBitStart(uint64_t base, uint64_t bit)
{
    const uint64_t byte = base + bit / 8;
    if (byte > UINT32_MAX)
        treeDamaged();
    return TreeBitStart{uint32_t(byte), uint32_t(bit % 8)};
}

}

SpatialTreeReader::SpatialTreeReader() = default;
SpatialTreeReader::~SpatialTreeReader() = default;

void SpatialTreeReader::open(os::StreamSource& source, uint64_t offset)
{
    close();
    m_stream = os::OwnedPtr<os::InputStream>(source.openStream(offset, 0));
    if (!m_stream)
        throw os::EOFException();
    m_streamSize = m_stream->size();
    if (m_streamSize < headerSize || !m_stream->seek(0, os::seekStart))
        throw os::EOFException();
    os::DataReader data(*m_stream);
    m_topCount = data.readUInt16();
    m_indexOffset = data.readUInt32();
    m_indexBits = data.readUInt32();
    m_childPosBits = data.readByte();
    m_idBits = data.readByte();
    const uint32_t levels = data.readByte();
    if (m_idBits == 0 || m_idBits > 32 || m_childPosBits > 32 || levels + 10 > maxFinestLevel)
        treeDamaged();
    m_finest = uint8_t(levels + 10);
    m_cellBits = uint64_t(m_indexOffset) * 8;
    m_idsAt = (uint64_t(headerSize) + m_indexOffset) * 8;
    if ((uint64_t(headerSize) + m_indexOffset) * 8 + m_indexBits > m_streamSize * 8)
        throw os::EOFException();
    m_objectCount = m_indexBits / m_idBits;
    if (!m_stream->seek(0, os::seekStart))
        throw os::EOFException();
    m_fields.emplace(*m_stream);
    if (!m_fields->inMemory())
        m_fields.reset();
    m_idBytes = m_fields ? m_fields->bytes() : nullptr;
    m_idMask = (uint64_t(1) << m_idBits) - 1;
    // Entry i starts at bit m_idsAt + i * m_idBits; its window lies in memory while that
    // bit's byte is below the window end.
    m_fastIdEnd = 0;
    if (m_fields && m_fields->windowEnd() * 8 > m_idsAt) {
        const uint64_t room = m_fields->windowEnd() * 8 - m_idsAt;
        m_fastIdEnd = std::min<uint64_t>(m_objectCount, (room + m_idBits - 1) / m_idBits);
    }
    // Fields starting inside the cell data are then read from their windows with no test
    // of their own (child slots of no width start where the data may end: not then).
    m_recordBytes = nullptr;
    if (m_fields && m_cellBits > 0 && m_childPosBits > 0 && (uint64_t(headerSize) * 8 + m_cellBits - 1) / 8 < m_fields->windowEnd())
        m_recordBytes = m_fields->bytes();
    m_topCells.clear();
    m_topCellsKept = false;
    m_maxRecords = m_cellBits / m_idBits + m_topCount + 16;
    clearWalk();
    m_mode = 0;
    m_levelLimit = 32;
    m_walked = false;
}

void SpatialTreeReader::close()
{
    m_idReader.reset();
    m_fields.reset();
    m_topCells.clear();
    m_topCellsKept = false;
    m_stream = os::OwnedPtr<os::InputStream>();
    m_pending.clear();
    m_pendingHead = 0;
    m_best.clear();
    m_current = m_end = m_rangeStart = m_fastEnd = 0;
    m_idBytes = m_recordBytes = nullptr;
    m_indexBits = m_idBits = m_objectCount = 0;
    m_walked = false;
}

void SpatialTreeReader::clearWalk()
{
    m_pending.clear();
    m_pendingHead = 0;
    m_best.clear();
    m_current = m_end = m_rangeStart = m_fastEnd = 0;
    m_recordsRead = 0;
}

inline void SpatialTreeReader::countRecord()
{
    if (++m_recordsRead > m_maxRecords)
        treeDamaged();
}

inline void SpatialTreeReader::checkFirst(uint32_t first) const
{
    if (first > objectCount())
        treeDamaged();
}

template <class Cell>
inline void SpatialTreeReader::setCount(Cell& cell, int64_t end)
{
    const int64_t count = end - cell.first;
    if (count < 0)
        treeDamaged();
    cell.count = int32_t(count);
}

inline uint64_t SpatialTreeReader::columnTerm(int32_t minX, int32_t maxX) const
{
    // Distances of two 32-bit coordinates are below 2^32, so the square fits 64 bits and the
    // scaling by the cosine is one 64 x 64 bit product, below the square again.
    const int64_t x = m_point.x;
    const uint64_t dx = uint64_t(x < minX ? minX - x : x > maxX ? x - maxX : 0);
    return uint64_t(((unsigned __int128)(dx * dx) * uint64_t(m_cosSquared)) >> 30);
}

inline uint64_t SpatialTreeReader::rowTerm(int32_t minY, int32_t maxY) const
{
    const int64_t y = m_point.y;
    const uint64_t dy = uint64_t(y < minY ? minY - y : y > maxY ? y - maxY : 0);
    return dy * dy;
}

inline int64_t SpatialTreeReader::keyFrom(uint64_t column, uint64_t row)
{
    // The sum saturates at the largest key (a sum past 64 bits is past it too).
    const uint64_t most = uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t key = 0;
    if (__builtin_add_overflow(row, column, &key) || key > most)
        return int64_t(most);
    return int64_t(key);
}

inline int64_t SpatialTreeReader::keyOf(const gfx::Rect& rect) const
{
    return keyFrom(columnTerm(rect.minX, rect.maxX), rowTerm(rect.minY, rect.maxY));
}

// The child mask of an inner cell's record and the positions of the children it has; the
// fields follow the record's first index.
template <class Fields>
void SpatialTreeReader::decodeChildren(Fields& bits, uint64_t position, uint64_t (&children)[4])
{
    const uint32_t mask = bits.read(4);
    // The slots of the children present lie inside the cell data. Nibble k of the constant
    // counts the bits of k.
    const uint64_t present = 0x4332322132212110ull >> (mask * 4) & 0xF;
    if (position + m_idBits + 4 + present * m_childPosBits > m_cellBits)
        treeDamaged();
    for (uint32_t i = 0; i < 4; ++i) {
        children[i] = 0;
        if (!(mask & (1u << i)))
            continue;
        const uint64_t at = bits.read(m_childPosBits);
        // Children follow their parent's record and lie inside the cell data.
        if (at != 0 && (at <= position || at + m_idBits > m_cellBits))
            treeDamaged();
        children[i] = at;
    }
}

inline void SpatialTreeReader::decodeChildrenInMemory(uint64_t bit, uint64_t position, uint64_t (&children)[4])
{
    const uint8_t* bytes = m_recordBytes;
    const uint32_t mask = BitFieldReader::fromWindow(bytes + bit / 8, uint32_t(bit % 8), 4);
    const uint64_t present = 0x4332322132212110ull >> (mask * 4) & 0xF;
    if (position + m_idBits + 4 + present * m_childPosBits > m_cellBits)
        treeDamaged();
    // A child's record lies past its parent's and its first index inside the cell data:
    // at - (position + 1) <= last - (position + 1), the right side not below 0 once a slot
    // fits (checked above).
    const uint64_t span = m_cellBits - m_idBits - position - 1;
    uint64_t slot = bit + 4;
    for (uint32_t i = 0; i < 4; ++i) {
        children[i] = 0;
        if (!(mask & (1u << i)))
            continue;
        const uint64_t at = BitFieldReader::fromWindow(bytes + slot / 8, uint32_t(slot % 8), m_childPosBits);
        slot += m_childPosBits;
        if (at != 0 && at - position - 1 > span)
            treeDamaged();
        children[i] = at;
    }
}

namespace {

// Consecutive fields of a stream held in memory, from a bit on.
struct TreeFieldsInMemory {
    BitFieldReader& reader;
    uint64_t bit;
    uint32_t read(uint32_t width)
    {
        const uint32_t value = reader.read(bit, width);
        bit += width;
        return value;
    }
};

}

void SpatialTreeReader::readChildren(const SpatialTreeCell& cell, uint64_t (&children)[4])
{
    if (cell.level >= m_finest) {
        for (uint64_t& child : children)
            child = 0;
        return;
    }
    if (m_log)
        m_log->expanded.push_back(cell);
    // The record's first index and mask lie inside the cell data (checked with the first).
    const uint64_t at = cell.position + m_idBits;
    if (m_fields) {
        const uint64_t bit = uint64_t(headerSize) * 8 + at;
        // The slots are checked to lie inside the cell data before they are read.
        if (m_recordBytes && at + 4 <= m_cellBits) {
            decodeChildrenInMemory(bit, cell.position, children);
            return;
        }
        TreeFieldsInMemory bits{*m_fields, bit};
        decodeChildren(bits, cell.position, children);
        return;
    }
    m_idReader.reset();
    const TreeBitStart start = treeBitStart(headerSize, at);
    os::BitReader bits(*m_stream, start.byte, start.bit);
    decodeChildren(bits, cell.position, children);
}

uint32_t SpatialTreeReader::readFirstFromStream(uint64_t position)
{
    m_idReader.reset();
    const TreeBitStart start = treeBitStart(headerSize, position);
    os::BitReader bits(*m_stream, start.byte, start.bit);
    return bits.read(m_idBits);
}

inline uint32_t SpatialTreeReader::readFirst(uint64_t position)
{
    if (m_log)
        m_log->firsts.push_back(position);
    countRecord();
    const uint64_t bit = uint64_t(headerSize) * 8 + position;
    const uint32_t first = m_recordBytes && position + m_idBits <= m_cellBits
        ? BitFieldReader::fromWindow(m_recordBytes + bit / 8, uint32_t(bit % 8), m_idBits)
        : m_fields ? m_fields->read(bit, m_idBits) : readFirstFromStream(position);
    checkFirst(first);
    return first;
}

void SpatialTreeReader::readTopCells()
{
    if (!m_stream)
        return;
    m_walked = true;
    // The top-level list is read once and kept: every walk starts from it, and the
    // section does not change while the reader is open. A list that fails to read is not
    // kept, so each walk reads it again and fails as the first did.
    if (!m_topCellsKept) {
        if (m_log)
            ++m_log->topReads;
        readTopRecordsToScratch();
        m_topCells.swap(m_scratch);
        m_scratch.clear();
        m_topCellsKept = true;
    } else {
        // Counted as read, as a walk that reads them counts them.
        m_recordsRead += m_topCells.size();
    }
    if (m_mode == 0) {
        for (const SpatialTreeCell& top : m_topCells) {
            if (gfx::Rect::intersectsInclusive(top.rect(), m_window))
                m_pending.push_back({top.position, top.first, top.count, top.minX, top.minY, top.level});
        }
        return;
    }
    for (const SpatialTreeCell& top : m_topCells) {
        SpatialTreeCell cell = top;
        cell.key = keyOf(top.rect());
        m_best.insert(cell);
    }
}

void SpatialTreeReader::readTopRecordsToScratch()
{
    m_scratch.clear();
    if (m_fields) {
        TreeFieldsInMemory bits{*m_fields, uint64_t(headerSize) * 8};
        readTopRecords(bits);
    } else {
        m_idReader.reset();
        os::BitReader bits(*m_stream, headerSize, 0);
        readTopRecords(bits);
    }
    if (!m_scratch.empty())
        setCount(m_scratch.back(), objectCount());
}

template <class Fields>
void SpatialTreeReader::readTopRecords(Fields& bits)
{
    const bool inner = topLevel < m_finest;
    uint64_t position = 0;
    for (uint32_t k = 0; k < m_topCount; ++k) {
        SpatialTreeCell cell;
        const int32_t column = int32_t(bits.read(6));
        const int32_t row = int32_t(bits.read(5));
        position += 11;
        cell.level = topLevel;
        cell.minX = (column - 32) * SpatialTreeCell::widthAt(topLevel);
        cell.minY = (row - 16) * SpatialTreeCell::widthAt(topLevel);
        cell.position = position;
        countRecord();
        cell.first = int32_t(bits.read(m_idBits));
        checkFirst(uint32_t(cell.first));
        position += m_idBits;
        const uint32_t mask = inner ? bits.read(4) : 0;
        position += inner ? 4 : 0;
        // The slots are checked here and read again when the cell is expanded.
        for (uint32_t i = 0; i < 4; ++i) {
            if (!(mask & (1u << i)))
                continue;
            const uint64_t at = bits.read(m_childPosBits);
            position += m_childPosBits;
            if (at != 0 && (at <= cell.position || at + m_idBits > m_cellBits))
                treeDamaged();
        }
        if (position > m_cellBits)
            treeDamaged();
        if (k > 0)
            setCount(m_scratch.back(), cell.first);
        m_scratch.push_back(cell);
    }
}

void SpatialTreeReader::expandNearest(const SpatialTreeCell& parent)
{
    // Made apart and put in once all are read, so a field that throws puts none in.
    ChildCells& out = m_children;
    out.count = 0;
    uint64_t children[4];
    readChildren(parent, children);
    const int64_t parentEnd = int64_t(parent.first) + parent.count;
    const uint8_t level = uint8_t(parent.level + 1);
    // The children are read when the cell is expanded, most never are: a child's record must
    // hold its first index and, for an inner cell, its mask.
    const uint64_t recordHead = m_idBits + (level < m_finest ? 4 : 0);
    // Quarter i has the high column when bit 0 is set, the high row when bit 1 is; the low
    // half's maximum is the high half's minimum.
    const int32_t half = SpatialTreeCell::widthAt(level);
    const int32_t x1 = parent.minX + half;
    const int32_t y1 = parent.minY + half;
    // The distance term of each column and row.
    const uint64_t columns[2] = {columnTerm(parent.minX, x1), columnTerm(x1, x1 + half)};
    const uint64_t rows[2] = {rowTerm(parent.minY, y1), rowTerm(y1, y1 + half)};
    bool previous = false;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint64_t position = children[i];
        if (position == 0)
            continue;
        if (position + recordHead > m_cellBits)
            treeDamaged();
        const int32_t first = int32_t(readFirst(position));
        // A child's objects lie inside its parent's.
        if (first < parent.first || first > parentEnd)
            treeDamaged();
        if (previous)
            setCount(out.last(), first);
        SpatialTreeCell& cell = out.add();
        cell.key = keyFrom(columns[i & 1], rows[i >> 1]);
        cell.position = position;
        cell.minX = i & 1 ? x1 : parent.minX;
        cell.minY = i & 2 ? y1 : parent.minY;
        cell.first = first;
        cell.count = -1;
        cell.level = level;
        previous = true;
    }
    if (previous)
        setCount(out.last(), parentEnd);
    for (uint32_t i = 0; i < out.count; ++i)
        m_best.insert(out.cells[i]);
}

namespace {

// The children of one window expansion, made apart from the queue and appended to it when
// the expansion ends, also when a field throws: the queue then holds the children made so
// far, as if each had been queued when made. Room for them is made first, so the append
// does not allocate.
template <class Cell>
struct TreeChildrenOnExit {
    std::vector<Cell>& queue;
    Cell cells[4];
    uint32_t count = 0;

    explicit TreeChildrenOnExit(std::vector<Cell>& q)
        : queue(q)
    {
        if (queue.capacity() - queue.size() < 4)
            queue.reserve(std::max<size_t>(queue.size() + 4, queue.capacity() * 2));
    }
    ~TreeChildrenOnExit()
    {
        for (uint32_t i = 0; i < count; ++i)
            queue.push_back(cells[i]);
    }
    TreeChildrenOnExit(const TreeChildrenOnExit&) = delete;
    TreeChildrenOnExit& operator=(const TreeChildrenOnExit&) = delete;
    void add(const Cell& cell) { cells[count++] = cell; }
    Cell& last() { return cells[count - 1]; }
};

// The queue's cells from `end` on written in place: the vector is grown ahead of them and
// cut back to end when the walk of the expansions ends, also when a field throws.
template <class Cell>
struct TreeQueueInPlace {
    std::vector<Cell>& queue;
    size_t end;
    Cell* cells;

    explicit TreeQueueInPlace(std::vector<Cell>& q)
        : queue(q)
        , end(q.size())
        , cells(q.data())
    {
    }
    ~TreeQueueInPlace() { queue.resize(end); }
    TreeQueueInPlace(const TreeQueueInPlace&) = delete;
    TreeQueueInPlace& operator=(const TreeQueueInPlace&) = delete;
    // Room for the four children of one expansion; the cells may move.
    void makeRoom()
    {
        if (queue.size() < end + 4) {
            queue.resize(end + 64);
            cells = queue.data();
        }
    }
    void add(const Cell& cell) { cells[end++] = cell; }
    Cell& last() { return cells[end - 1]; }
};

}

void SpatialTreeReader::expandWindowCell(const WindowCell& parent)
{
    SpatialTreeCell cell;
    cell.level = parent.level;
    cell.minX = parent.minX;
    cell.minY = parent.minY;
    cell.first = parent.first;
    cell.count = parent.count;
    cell.position = parent.position;
    uint64_t children[4];
    readChildren(cell, children);
    TreeChildrenOnExit<WindowCell> made(m_pending);
    queueWindowChildren(parent, children, [this](uint64_t position) { return readFirst(position); }, made);
}

template <class ReadFirst, class Queue>
inline void SpatialTreeReader::queueWindowChildren(
    const WindowCell& parent, const uint64_t (&children)[4], ReadFirst&& readFirst, Queue& out)
{
    const uint64_t cellBits = m_cellBits;
    const int64_t parentEnd = int64_t(parent.first) + parent.count;
    const uint8_t level = uint8_t(parent.level + 1);
    // A taken cell's record must hold its first index and, for an inner cell, its mask.
    const uint64_t recordHead = m_idBits + (level < m_finest ? 4 : 0);
    // Quarter i has the high column when bit 0 is set, the high row when bit 1 is; the low
    // half's maximum is the high half's minimum. Bit i of meets: quarter i shares a point
    // with the window (its column and its row do).
    const int32_t half = SpatialTreeCell::widthAt(level);
    const gfx::Rect& window = m_window;
    const int32_t x1 = parent.minX + half;
    const int32_t y1 = parent.minY + half;
    const uint32_t columns = uint32_t(x1 >= window.minX && parent.minX <= window.maxX)
        | uint32_t(x1 + half >= window.minX && x1 <= window.maxX) << 1;
    const uint32_t rows = uint32_t(y1 >= window.minY && parent.minY <= window.maxY)
        | uint32_t(y1 + half >= window.minY && y1 <= window.maxY) << 1;
    const uint32_t meets = (rows & 1 ? columns : 0) | (rows & 2 ? columns << 2 : 0);
    bool previousTaken = false;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint64_t position = children[i];
        if (position == 0)
            continue;
        const bool taken = meets >> i & 1;
        // A cell left out is still read when it ends the range of the cell before it.
        if (!taken && !previousTaken)
            continue;
        if (taken && position + recordHead > cellBits)
            treeDamaged();
        const int32_t first = int32_t(readFirst(position));
        // A child's objects lie inside its parent's.
        if (first < parent.first || first > parentEnd)
            treeDamaged();
        if (previousTaken)
            setCount(out.last(), first);
        if (taken)
            out.add({position, first, -1, i & 1 ? x1 : parent.minX, i & 2 ? y1 : parent.minY, level});
        previousTaken = taken;
    }
    if (previousTaken)
        setCount(out.last(), parentEnd);
}

void SpatialTreeReader::expandWindowCellsInMemory()
{
    const uint8_t* const bytes = m_recordBytes;
    const uint64_t cellBits = m_cellBits;
    const uint64_t idBits = m_idBits;
    const uint64_t idMask = m_idMask;
    const uint64_t maxRecords = m_maxRecords;
    const uint32_t objects = m_objectCount;
    const uint8_t limit = m_levelLimit;
    // The head and the count of records read, kept here and stored back on every exit.
    struct WalkState {
        SpatialTreeReader& reader;
        size_t head;
        uint64_t records;
        ~WalkState()
        {
            reader.m_pendingHead = head;
            reader.m_recordsRead = records;
        }
    } state{*this, m_pendingHead, m_recordsRead};
    const auto readFirst = [&](uint64_t position) {
        if (++state.records > maxRecords)
            treeDamaged();
        // The child's slot was checked to leave room for its first index in the cell data.
        const uint64_t bit = uint64_t(headerSize) * 8 + position;
        const uint32_t first = uint32_t(BitFieldReader::windowBits(bytes + bit / 8, uint32_t(bit % 8)) & idMask);
        if (first > objects)
            treeDamaged();
        return first;
    };
    TreeQueueInPlace<WindowCell> queue(m_pending);
    while (state.head < queue.end) {
        WindowCell& taken = queue.cells[state.head];
        const uint64_t at = taken.position + idBits;
        // Cells of the window walk lie above the level limit, so never at the finest level;
        // a mask too near the end of the cell data is left to the one-step expansion.
        if (taken.level >= limit || at + 4 > cellBits)
            return;
        // Copied: the expansion appends to the queue.
        const WindowCell parent = taken;
        taken.count = -1;
        ++state.head;
        uint64_t children[4];
        decodeChildrenInMemory(uint64_t(headerSize) * 8 + at, parent.position, children);
        queue.makeRoom();
        queueWindowChildren(parent, children, readFirst, queue);
    }
}

inline void SpatialTreeReader::makeCurrent(const WindowCell& cell)
{
    m_current = m_rangeStart = uint64_t(cell.first);
    m_end = uint64_t(cell.first) + uint64_t(cell.count);
    m_currentRect = rectOf(cell);
    m_currentLevel = cell.level;
    m_currentKey = 0;
    startIdRun();
}

bool SpatialTreeReader::expandNearestInMemory(const SpatialTreeCell& parent, SpatialTreeCell& next)
{
    // Every field is read and tested first, with nothing written: a test that fails (or may
    // fail) leaves the expansion to expandNearest, which reads the same fields again with
    // the checks one by one and throws where they throw, after counting the same records.
    // The tests here may be stricter than those, never looser.
    const uint64_t cellBits = m_cellBits;
    const uint32_t idBits = m_idBits;
    const uint32_t slotBits = m_childPosBits;
    const uint64_t position = parent.position;
    const uint64_t maskAt = position + idBits;
    const uint8_t level = uint8_t(parent.level + 1);
    // A child's record must hold its first index and, for an inner cell, its mask.
    const uint64_t recordHead = idBits + (level < m_finest ? 4 : 0);
    // At most four records are read; a walk of sound data stays far below the limit.
    if (maskAt + 4 > cellBits || position + 1 + recordHead > cellBits || m_recordsRead + 4 > m_maxRecords) {
        expandNearest(parent);
        return false;
    }
    const uint8_t* const bytes = m_recordBytes;
    const uint64_t cellData = uint64_t(headerSize) * 8;
    uint64_t bit = cellData + maskAt;
    const uint32_t mask = BitFieldReader::fromWindow(bytes + bit / 8, uint32_t(bit % 8), 4);
    // The slots of the children present lie inside the cell data. Nibble k of the constant
    // counts the bits of k.
    const uint64_t present = 0x4332322132212110ull >> (mask * 4) & 0xF;
    if (maskAt + 4 + present * slotBits > cellBits) {
        expandNearest(parent);
        return false;
    }
    // A child's record lies past its parent's and its head inside the cell data:
    // at - (position + 1) <= last - (position + 1), the right side not below 0 (tested above).
    const uint64_t span = cellBits - recordHead - position - 1;
    // The quarters' columns and rows as expandNearest makes them, with their distance terms.
    const int32_t half = SpatialTreeCell::widthAt(level);
    const int32_t x0 = parent.minX;
    const int32_t y0 = parent.minY;
    const int32_t x1 = x0 + half;
    const int32_t y1 = y0 + half;
    const uint64_t columns[2] = {columnTerm(x0, x1), columnTerm(x1, x1 + half)};
    const uint64_t rows[2] = {rowTerm(y0, y1), rowTerm(y1, y1 + half)};
    // A child's first index lies in its parent's range, not below the one before it; the
    // parent's range ends at or below the object count, so that is tested with it.
    const int64_t parentEnd = int64_t(parent.first) + parent.count;
    int64_t low = parent.first;
    uint64_t positions[4];
    int64_t keys[4];
    uint32_t quarters[4];
    // The children's first indexes, then the end of the parent's range: child k ends where
    // k + 1 starts.
    int32_t firsts[5];
    uint32_t count = 0;
    // The siblings share a level and their first indexes do not fall, so the first of the
    // smallest key is the smallest child; one after it of the same key and first index is
    // equal to it.
    uint32_t smallest = 0;
    uint64_t smallestKey = UINT64_MAX;
    bit += 4;
    for (uint32_t rest = mask; rest != 0; rest &= rest - 1) {
        const uint64_t at = BitFieldReader::fromWindow(bytes + bit / 8, uint32_t(bit % 8), slotBits);
        bit += slotBits;
        if (at == 0)
            continue;
        if (at - position - 1 > span) {
            expandNearest(parent);
            return false;
        }
        const uint64_t firstBit = cellData + at;
        const uint32_t first = BitFieldReader::fromWindow(bytes + firstBit / 8, uint32_t(firstBit % 8), idBits);
        if (uint64_t(first) - uint64_t(low) > uint64_t(parentEnd - low)) {
            expandNearest(parent);
            return false;
        }
        low = first;
        const uint32_t q = uint32_t(std::countr_zero(rest));
        const int64_t key = keyFrom(columns[q & 1], rows[q >> 1]);
        if (uint64_t(key) < smallestKey) {
            smallestKey = uint64_t(key);
            smallest = count;
        }
        positions[count] = at;
        keys[count] = key;
        quarters[count] = q;
        firsts[count] = int32_t(first);
        ++count;
    }
    m_recordsRead += count;
    if (count == 0)
        return false;
    firsts[count] = int32_t(parentEnd);
    const auto make = [&](SpatialTreeCell& cell, uint32_t k) {
        const uint32_t q = quarters[k];
        cell.key = keys[k];
        cell.position = positions[k];
        cell.minX = q & 1 ? x1 : x0;
        cell.minY = q & 2 ? y1 : y0;
        cell.first = firsts[k];
        cell.count = firsts[k + 1] - firsts[k];
        cell.level = level;
    };
    // Most often the smallest child comes before every cell held and is the next one taken:
    // it is taken here, without going in, and the children equal to it are dropped as the
    // set drops them; the others go in after it was taken, as they would have gone back in
    // when it was.
    const int32_t smallestFirst = firsts[smallest];
    const bool ahead = m_best.takeAhead(int64_t(smallestKey), SpatialTreeBestCells::levelAndFirst(level, smallestFirst));
    for (uint32_t k = 0; k < count; ++k) {
        if (ahead && uint64_t(keys[k]) == smallestKey && firsts[k] == smallestFirst)
            continue;
        make(m_best.place(keys[k], SpatialTreeBestCells::levelAndFirst(level, firsts[k])), k);
    }
    if (ahead)
        make(next, smallest);
    return ahead;
}

inline void SpatialTreeReader::makeCurrent(const SpatialTreeCell& cell)
{
    m_current = m_rangeStart = uint64_t(cell.first);
    m_end = uint64_t(cell.first) + uint64_t(cell.count);
    m_currentRect = cell.rect();
    m_currentLevel = cell.level;
    if (m_mode == 0)
        m_currentKey = cell.key;
    startIdRun();
}

inline void SpatialTreeReader::startIdRun()
{
    m_fastEnd = 0;
    if (!m_fields || m_log || m_current >= m_end || m_end > m_fastIdEnd)
        return;
    m_fastEnd = m_end;
    m_idBit = m_idsAt + m_current * m_idBits;
}

void SpatialTreeReader::setWindow(const gfx::Rect& window, uint32_t level, const BitArray* filter)
{
    const bool reuse = m_walked && m_mode == 0 && level >= m_levelLimit && gfx::Rect::containsRect(m_window, window);
    m_mode = 0;
    m_window = window;
    m_levelLimit = uint8_t(std::min<uint32_t>(level, m_finest));
    m_filter = filter;
    if (reuse)
        reuseVisited();
    else
        restart();
}

void SpatialTreeReader::reuseVisited()
{
    // Ahead of the cells still pending, the last visited first.
    m_reused.clear();
    for (size_t i = m_pendingHead; i-- > 0;) {
        const WindowCell& cell = m_pending[i];
        if (cell.count >= 0 && gfx::Rect::intersectsInclusive(rectOf(cell), m_window))
            m_reused.push_back(cell);
    }
    m_reused.insert(m_reused.end(), m_pending.begin() + ptrdiff_t(m_pendingHead), m_pending.end());
    m_pending.swap(m_reused);
    m_pendingHead = 0;
    m_reused.clear();
    m_best.clear();
    m_current = m_end = m_rangeStart = m_fastEnd = 0;
    m_recordsRead = 0;
}

void SpatialTreeReader::startNearest(const gfx::Point& point, const BitArray* filter)
{
    m_mode = 1;
    m_point = point;
    const int64_t c = MapMetrics::cosLatitude(point.y);
    m_cosSquared = c * c;
    m_currentKey = 0;
    m_window = gfx::Rect{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
    m_filter = filter;
    restart();
}

void SpatialTreeReader::restart()
{
    clearWalk();
    readTopCells();
}

// The queue keeps the cells taken before its head: a visited cell stays where it lies, for
// reuseVisited, and an expanded one is marked by a count of -1 (every queued cell has its
// count set before any is taken).
inline bool SpatialTreeReader::nextWindowCell()
{
    while (m_pendingHead < m_pending.size()) {
        if (m_pending[m_pendingHead].level < m_levelLimit && m_recordBytes && !m_log) {
            expandWindowCellsInMemory();
            if (m_pendingHead >= m_pending.size())
                break;
        }
        WindowCell& taken = m_pending[m_pendingHead++];
        if (taken.level >= m_levelLimit) {
            makeCurrent(taken);
            return true;
        }
        // Copied: the expansion appends to the queue.
        const WindowCell cell = taken;
        taken.count = -1;
        expandWindowCell(cell);
    }
    return false;
}

bool SpatialTreeReader::nextCell()
{
    if (m_mode != 0)
        return nextBestCell();
    return nextWindowCell();
}

bool SpatialTreeReader::nextBestCell()
{
    if (m_best.empty())
        return false;
    // The cell taken is read where the set holds it: an expansion reads all it needs of its
    // parent before it puts a child in (which may write over it). A child taken ahead goes
    // into the step cell the current cell is not.
    const SpatialTreeCell* cell = &m_best.takeSmallest();
    uint32_t spare = 0;
    for (;;) {
        m_currentKey = std::max(m_currentKey, cell->key);
        if (cell->level >= m_finest) {
            makeCurrent(*cell);
            return true;
        }
        if (m_recordBytes && !m_log) {
            SpatialTreeCell& next = m_stepCells[spare];
            if (expandNearestInMemory(*cell, next)) {
                cell = &next;
                spare ^= 1;
                continue;
            }
        } else {
            expandNearest(*cell);
        }
        if (m_best.empty()) {
            const int64_t step = int64_t(1) << 26;
            m_currentKey = m_currentKey > std::numeric_limits<int64_t>::max() - step
                ? std::numeric_limits<int64_t>::max()
                : m_currentKey + step;
            return false;
        }
        cell = &m_best.takeSmallest();
    }
}

inline uint32_t SpatialTreeReader::readId(uint64_t index)
{
    return m_fields ? readIdInMemory(index) : readIdFromStream(index);
}

void SpatialTreeReader::idOutOfRange()
{
    treeDamaged();
}

uint32_t SpatialTreeReader::readIdFromStream(uint64_t index)
{
    if (!m_idReader || m_idReaderAt != index) {
        const TreeBitStart start = treeBitStart(uint64_t(headerSize) + m_indexOffset, uint64_t(index) * m_idBits);
        m_idReader.emplace(*m_stream, start.byte, start.bit);
        m_idReaderAt = index;
    }
    const uint32_t id = m_idReader->read(m_idBits);
    ++m_idReaderAt;
    if (id >= m_objectCount)
        treeDamaged();
    return id;
}

bool SpatialTreeReader::nextObjectOnward(uint32_t& id, bool stayInCell)
{
    if (m_fields && !m_log) {
        // The common case, from cell to cell without a call between: ids read where they
        // lie, nothing logged.
        for (;;) {
            while (m_current < m_fastEnd) {
                const uint32_t candidate = takeIdInMemory();
                if (!m_filter || m_filter->getBit(candidate)) {
                    id = candidate;
                    return true;
                }
            }
            // A cell whose last ids lie too near the end of the stream for a window.
            while (m_current < m_end) {
                const uint32_t candidate = readIdInMemory(m_current);
                ++m_current;
                if (!m_filter || m_filter->getBit(candidate)) {
                    id = candidate;
                    return true;
                }
            }
            if (stayInCell)
                return false;
            if (!takeDeliveredPending() && !(m_mode == 0 ? nextWindowCell() : nextBestCell()))
                return false;
        }
    }
    for (;;) {
        while (!stayInCell && m_current >= m_end) {
            if (!nextCell())
                return false;
        }
        if (m_current >= m_end)
            return false;
        const uint64_t from = m_current;
        while (m_current < m_end) {
            const uint32_t candidate = readId(m_current);
            ++m_current;
            if (!m_filter || m_filter->getBit(candidate)) {
                if (m_log)
                    logIds(from, m_current, &candidate);
                id = candidate;
                return true;
            }
        }
        if (m_log)
            logIds(from, m_end, nullptr);
        if (stayInCell || atEnd())
            return false;
    }
}

inline bool SpatialTreeReader::takeDeliveredPending()
{
    if (m_mode != 0 || m_pendingHead >= m_pending.size())
        return false;
    const WindowCell& cell = m_pending[m_pendingHead];
    if (cell.level < m_levelLimit)
        return false;
    ++m_pendingHead;
    makeCurrent(cell);
    return true;
}

uint32_t SpatialTreeReader::nextObjects(uint32_t* ids, uint32_t capacity)
{
    uint32_t count = 0;
    if (!m_fields || m_log) {
        while (count < capacity && nextObject(ids[count], false))
            ++count;
        return count;
    }
    while (count < capacity) {
        if (m_current < m_fastEnd) {
            count += takeRun(ids + count, capacity - count);
            continue;
        }
        // The ids of a cell whose last ones lie too near the end of the stream for a window.
        if (m_current < m_end) {
            if (!nextObject(ids[count], false))
                return count;
            ++count;
            continue;
        }
        if (m_mode == 0 && !m_filter && takeDeliveredCells(ids, capacity, count))
            continue;
        if (!takeDeliveredPending() && !(m_mode == 0 ? nextWindowCell() : nextBestCell()))
            return count;
    }
    return count;
}

namespace {

// The ids of entries [index, index + n) of an id array whose windows lie in memory, from bit
// `bit` on, into out; false (out and bit standing at it) at the first id at or above objects.
// Two entries share a window where it holds both.
struct TreeIdRun {
    const uint8_t* bytes;
    uint64_t mask;
    uint32_t width;
    uint32_t objects;

    bool take(uint32_t*& out, uint32_t* end, uint64_t& bit) const
    {
        if (width * 2 <= 57) {
            while (end - out >= 2) {
                const uint64_t window = BitFieldReader::windowBits(bytes + bit / 8, uint32_t(bit % 8));
                const uint32_t a = uint32_t(window & mask);
                const uint32_t b = uint32_t(window >> width & mask);
                if (a >= objects || b >= objects)
                    break;
                out[0] = a;
                out[1] = b;
                out += 2;
                bit += 2 * width;
            }
        }
        for (; out < end; ++out) {
            const uint32_t id = uint32_t(BitFieldReader::windowBits(bytes + bit / 8, uint32_t(bit % 8)) & mask);
            if (id >= objects)
                return false;
            *out = id;
            bit += width;
        }
        return true;
    }
};

}

bool SpatialTreeReader::takeDeliveredCells(uint32_t* ids, uint32_t capacity, uint32_t& counted)
{
    const WindowCell* const cells = m_pending.data();
    const size_t size = m_pending.size();
    const uint8_t limit = m_levelLimit;
    const uint64_t fastIdEnd = m_fastIdEnd;
    const auto deliverable = [&](size_t at) {
        return at < size && cells[at].level >= limit && uint64_t(cells[at].first) + uint64_t(cells[at].count) <= fastIdEnd;
    };
    size_t head = m_pendingHead;
    if (counted >= capacity || !deliverable(head))
        return false;
    const TreeIdRun reader{m_idBytes, m_idMask, m_idBits, m_objectCount};
    uint32_t count = counted;
    uint64_t current = 0;
    uint64_t bit = 0;
    // Runs of cells whose ranges follow one another are read as one range; a cell joins the
    // run while the ids before it leave room, as it would be taken one after the other.
    do {
        const size_t start = head;
        const uint64_t first = uint64_t(cells[head].first);
        uint64_t end = first + uint64_t(cells[head].count);
        const uint64_t room = capacity - count;
        ++head;
        while (end - first < room && deliverable(head) && uint64_t(cells[head].first) == end) {
            end += uint64_t(cells[head].count);
            ++head;
        }
        const uint64_t stop = std::min(end, first + room);
        bit = m_idsAt + first * m_idBits;
        uint32_t* out = ids + count;
        if (!reader.take(out, ids + count + (stop - first), bit)) {
            // The walk stands at the damaged entry in its cell, as nextObject leaves it.
            current = first + uint64_t(out - (ids + count));
            head = start;
            while (uint64_t(cells[head].first) + uint64_t(cells[head].count) <= current)
                ++head;
            m_pendingHead = head + 1;
            makeCurrent(cells[head]);
            m_current = current;
            m_idBit = bit;
            idOutOfRange();
        }
        count += uint32_t(stop - first);
        current = stop;
    } while (count < capacity && deliverable(head));
    counted = count;
    // The last cell taken is left current, standing where the ids stopped.
    m_pendingHead = head;
    makeCurrent(cells[head - 1]);
    m_current = current;
    m_idBit = bit;
    return true;
}

uint32_t SpatialTreeReader::takeRun(uint32_t* ids, uint32_t capacity)
{
    const uint8_t* const bytes = m_idBytes;
    const uint64_t mask = m_idMask;
    const uint32_t width = m_idBits;
    const uint32_t objects = m_objectCount;
    uint64_t bit = m_idBit;
    uint64_t current = m_current;
    uint32_t count = 0;
    if (!m_filter) {
        const uint64_t stop = std::min<uint64_t>(m_fastEnd, current + capacity);
        const TreeIdRun run{bytes, mask, width, objects};
        uint32_t* out = ids;
        const bool whole = run.take(out, ids + (stop - current), bit);
        // At a damaged entry the walk stands at it, as nextObject leaves it.
        m_current = current + uint64_t(out - ids);
        m_idBit = bit;
        if (!whole)
            idOutOfRange();
        return uint32_t(out - ids);
    }
    while (current < m_fastEnd && count < capacity) {
        const uint32_t id = uint32_t(BitFieldReader::windowBits(bytes + bit / 8, uint32_t(bit % 8)) & mask);
        if (id >= objects)
            idOutOfRange();
        bit += width;
        ++current;
        // The walk stands past the entry before the filter is asked, as nextObject leaves it.
        m_current = current;
        m_idBit = bit;
        if (m_filter->getBit(id))
            ids[count++] = id;
    }
    return count;
}

bool SpatialTreeReader::collectCell(BitArray& bits)
{
    while (m_current >= m_end) {
        if (!nextCell())
            return false;
    }
    // The ids are read here by index: the run's bit cursor is not kept in step.
    m_fastEnd = 0;
    const uint64_t from = m_current;
    while (m_current < m_end) {
        const uint32_t id = readId(m_current);
        ++m_current;
        if (m_filter && !m_filter->getBit(id))
            continue;
        if (!bits.holds(id))
            treeDamaged();
        bits.setBit(id, true);
    }
    if (m_log)
        logIds(from, m_end, nullptr);
    return true;
}

void SpatialTreeReader::logIds(uint64_t from, uint64_t end, const uint32_t* handedOut)
{
    m_log->idRanges.push_back({from, end});
    if (handedOut)
        m_log->handedOut.push_back(*handedOut);
}

bool SpatialTreeReader::collectAll(BitArray& bits)
{
    if (m_fields && !m_log) {
        // Where the ids lie in memory, a batch at a time: the same ids and checks, the cells
        // the walk visits the same.
        uint32_t ids[256];
        while (const uint32_t count = nextObjects(ids, 256)) {
            for (uint32_t i = 0; i < count; ++i) {
                if (!bits.holds(ids[i]))
                    treeDamaged();
                bits.setBit(ids[i], true);
            }
        }
    } else {
        while (collectCell(bits)) {
        }
    }
    for (size_t i = 0; i < m_pendingHead; ++i) {
        if (m_pending[i].count >= 0)
            return true;
    }
    return false;
}

uint64_t SpatialTreeReader::skipCell()
{
    const uint64_t skipped = m_end > m_current ? m_end - m_current : 0;
    m_current = m_end;
    return skipped;
}

bool SpatialTreeReader::atEnd() const
{
    return m_pendingHead >= m_pending.size() && m_best.empty() && m_current >= m_end;
}

float SpatialTreeReader::currentDistance() const
{
    // Asked after every object of a nearest-first query; the key changes once a cell.
    if (m_currentKey != m_distanceKey) {
        m_distanceKey = m_currentKey;
        m_distance = m_currentKey < 0 ? 0 : float(std::sqrt(double(m_currentKey)) * MapMetrics::metresPerMapUnit);
    }
    return m_distance;
}

uint64_t SpatialTreeReader::rereadLogged(const SpatialTreeReadLog& log)
{
    // Not logged again, and logging as before once done, also when a field throws.
    struct PausedLog {
        SpatialTreeReadLog*& log;
        SpatialTreeReadLog* const paused = log;
        ~PausedLog() { log = paused; }
    } pausedLog{m_log};
    m_log = nullptr;
    clearWalk();
    uint64_t sum = 0;
    for (uint32_t i = 0; i < log.topReads && m_stream; ++i) {
        readTopRecordsToScratch();
        sum += m_scratch.size();
    }
    m_scratch.clear();
    for (const SpatialTreeCell& cell : log.expanded) {
        uint64_t children[4];
        readChildren(cell, children);
        sum += children[0] + children[1] + children[2] + children[3];
    }
    for (const uint64_t position : log.firsts)
        sum += readFirst(position);
    for (const SpatialTreeReadLog::IdRange& range : log.idRanges) {
        for (uint64_t index = range.first; index < range.end; ++index)
            sum += readId(index);
    }
    // The next window walks from the top: nothing visited is left to reuse. The count of
    // records read stays, as after a walk.
    const uint64_t records = m_recordsRead;
    clearWalk();
    m_recordsRead = records;
    m_walked = false;
    return sum;
}
