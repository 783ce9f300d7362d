/*
 * Parses the small binary blocks that format-19 index files use for searching: the versioned
 * search block, the level-index block and the item link lists. The block readers share a few
 * helpers for words, bytes and varints that report a short read as false, and counts are checked
 * before memory is set aside for them. LevelIndexSet opens a stream of its own on the source and
 * keeps what a level-index block says for later queries. The readers go strictly forward, so the
 * position they stop at matters: the next block or record stream begins there.
 */
#include "map/atlas/AtlasV19Blocks.h"

#include "map/atlas/indexer/NestedAtlas.h"
#include "os/core/ByteOrder.h"
#include "os/io/IOExceptions.h"
#include "os/core/FastMath.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>
#include <iterator>

namespace {

// Changes value only when all four bytes were there.
bool readBlockWord(os::InputStream& stream, uint32_t& value)
{
    uint8_t bytes[4];
    if (!os::readFully(stream, bytes, 4))
        return false;
    value = os::loadU32(bytes);
    return true;
}

// One byte; false at the end of the data (also on streams that throw there).
bool readBlockByte(os::InputStream& stream, uint32_t& value)
{
    uint8_t byte = 0;
    if (stream.read(&byte, 1) != 1)
        return false;
    value = byte;
    return true;
}

// The tagged block before the versioned one; streams that throw at their end read as cut.
bool skipTagged(os::InputStream& stream)
{
    try {
        return skipTaggedSearchBlock(stream);
    } catch (const os::EOFException&) {
        return false;
    }
}

// True when count items of size bytes still fit between the position and the end.
bool blockFitsInStream(os::InputStream& stream, uint64_t count, uint64_t size)
{
    const uint64_t at = stream.position();
    const uint64_t end = stream.size();
    // The position is tested first so that end - at cannot wrap. Callers pass counts from a single
    // byte, so the product stays small.
    return at <= end && count * size <= end - at;
}

}

// Takes 7 bits per byte, lowest group first, and goes on while the top bit is set. The bytes AC 02
// give 0x2C + (2 << 7) = 300.
bool readIndexVarint(os::InputStream& stream, uint32_t& value)
{
    uint32_t result = 0;
    for (uint32_t shift = 0; shift < 35; shift += 7) {
        uint32_t byte = 0;
        if (!readBlockByte(stream, byte))
            return false;
        // The fifth byte carries the top 4 bits only.
        if (shift == 28 && (byte & 0xF0) != 0)
            return false;
        // The test on the fifth byte also refuses its continuation bit, so a sixth byte is never
        // read.
        result |= uint32_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            value = result;
            return true;
        }
    }
    return false;
}

bool readVersionedSearchBlock(os::InputStream& stream, bool withSchemes, VersionedSearchBlock& out)
{
    // A failure further down can leave out partly filled, so its contents count only when the
    // result is true.
    out = VersionedSearchBlock();
    if (!skipTagged(stream))
        return false;
    uint32_t layout = 0;
    uint32_t presence = 0;
    if (!readIndexVarint(stream, layout) || layout != 1 || !readBlockWord(stream, presence) || presence == 0)
        return false;
    out.layout = layout;
    out.presence = presence;
    if (!readBlockWord(stream, out.searchValue))
        return false;
    uint32_t n = 0;
    if (!readBlockByte(stream, n) || !blockFitsInStream(stream, n, 2))
        return false;
    out.languages.resize(n);
    for (uint16_t& language : out.languages) {
        uint8_t bytes[2];
        if (!os::readFully(stream, bytes, 2))
            return false;
        language = os::loadU16(bytes);
    }
    // Without schemes the stream is left right behind the languages.
    if (!withSchemes)
        return true;
    uint32_t m = 0;
    if (!readBlockByte(stream, m) || !blockFitsInStream(stream, m, 8))
        return false;
    out.schemes.resize(m);
    for (AddressSchemePair& pair : out.schemes) {
        if (!readBlockWord(stream, pair.key) || !readBlockWord(stream, pair.value))
            return false;
    }
    return true;
}

LevelIndexSet::LevelIndexSet(os::StreamSource* source, const std::vector<uint16_t>& languages)
    : m_source(source)
    , m_languages(languages)
{
    // Derived from the highest language index, count - 1. The empty list is handled apart because
    // 0 - 1 would wrap.
    m_languageBits = languages.empty() ? 0 : os::highestBit(uint32_t(languages.size()) - 1);
    if (m_source)
        m_stream.reset(m_source->openStream(0, 0));
}

LevelIndexSet::~LevelIndexSet() = default;

bool readLevelIndexBlock(os::InputStream& stream, uint64_t position, uint32_t& storedMask, uint32_t& kept,
    uint32_t (&positions)[Atlas::levelIndexCount], uint64_t& recordsAt)
{
    storedMask = 0;
    kept = 0;
    std::fill(std::begin(positions), std::end(positions), 0u);
    if (position > stream.size() || !stream.seek(int64_t(position), os::seekStart))
        return false;
    uint32_t mask = 0;
    if (!readIndexVarint(stream, mask))
        return false;
    // Positions are gathered here first, so a block that breaks off halfway leaves the caller's
    // array at zero.
    uint32_t found[Atlas::levelIndexCount] = {};
    // One word follows for each set bit, lowest bit first: mask 5 has two words, for levels 0 and
    // 2. All 32 bits are walked because the words of higher bits must be passed too, or recordsAt
    // would point into the block.
    for (uint32_t k = 0; k < 32; ++k) {
        if (!(mask & (1u << k)))
            continue;
        uint32_t at = 0;
        if (!readBlockWord(stream, at))
            return false;
        if (k < Atlas::levelIndexCount)
            found[k] = at;
    }
    std::copy(std::begin(found), std::end(found), std::begin(positions));
    storedMask = mask;
    // With levels 0 to 20 this keeps the low 21 bits, 0x1FFFFF.
    kept = mask & ((1u << Atlas::levelIndexCount) - 1);
    recordsAt = stream.position();
    return true;
}

bool LevelIndexSet::read(uint64_t position)
{
    uint32_t kept = 0;
    // A cut block leaves the mask and all positions at 0, so has() answers false, while
    // m_recordsPosition keeps its former value.
    return m_stream && readLevelIndexBlock(*m_stream, position, m_mask, kept, m_positions, m_recordsPosition);
}

bool readItemLinks(os::InputStream& stream, uint32_t mapCount, uint32_t ownLocalMap, uint32_t ownRegion,
    std::vector<ItemLink>& out)
{
    out.clear();
    uint32_t n = 0;
    // The limit also bounds the reserve below. A count of 0 is valid and gives an empty list.
    if (!readIndexVarint(stream, n) || n > mapCount)
        return false;
    // A missing reference still gives true, with an empty list.
    if (n == 1) {
        ItemLink link{ownLocalMap, ownRegion, 0};
        if (readIndexVarint(stream, link.reference))
            out.push_back(link);
        return true;
    }
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Filled field by field and stored only when complete, so a cut link never reaches the
        // list.
        ItemLink link;
        if (!readIndexVarint(stream, link.localMap) || !readIndexVarint(stream, link.region) ||
            !readIndexVarint(stream, link.reference))
            break;
        out.push_back(link);
    }
    return true;
}
