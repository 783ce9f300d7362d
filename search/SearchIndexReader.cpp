/*
 * Reads one search section: a trie of names whose nodes cover runs of numbered entry records, and
 * a trigram table whose posting lists lead into that trie. Opening it parses a header of distances
 * counted backwards, works out the bounds and field widths of the parts, and keeps them as bit
 * positions for the later reads. A query turns each pattern position into a set of alphabet
 * indexes, picks the matching trigrams, follows their postings down nodes and labels, and decodes
 * the entries in the ranges it reaches. Open streams, held bytes, loaded names, the last overflow
 * record and cached postings change during look-ups, so even a read alters the reader. A section
 * has to be opened before anything else is asked of it.
 */
#include "search/SearchIndexReader.h"

#include "map/MapFormatException.h"
#include "map/atlas/BitFieldReader.h"
#include "map/common/CharPattern.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/core/ByteOrder.h"
#include "os/core/FastMath.h"
#include "os/core/Vector.h"
#include "os/io/BitReader.h"
#include "os/io/Crc32.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/io/StreamSource.h"
#include "search/IndexCursors.h"
#include "search/QueryCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

namespace {

// The checksum pass in parse and the copy in copyTo work through the stream in blocks of this
// size, so neither needs the section in memory at once.
constexpr uint32_t sectionCopyBlock = 16384;
// Labels hold at most 15 characters.
constexpr uint64_t labelSteps = 15;
// loadNames stops descending before a name reaches the longest length; the eight extra units leave
// room beyond that for the text the cursor copies out.
constexpr uint32_t nameBufferLength = NameTableRecord::maxNameLength + 8;

// Callers pass the size of a table, not its largest index: the width of an index into four types
// follows from 4, not from 3. Whatever writes a section has to derive its widths the same way, or
// the fields after the first differing one are read from the wrong bits.
uint32_t fieldWidth(uint32_t v) { return os::highestBit(v); }

// The checks on stored values end here. Code that must not throw catches the exception at its
// outer edge, as open and the record readers do, and turns it into false or an empty answer.
[[noreturn]] void damaged() { throw MapFormatException(); }

// The argument called flags here reaches create as the range of map indexes, from which parse
// derives the width of that field for kinds 4 and up.
SearchIndex* openReader(os::StreamSource& source, uint64_t offset, uint32_t flags)
{
    return SearchIndexReader::create(source, offset, flags);
}

// Sections below kind 3 store no language table; m_languages then stays empty and decodeEntry
// reports 65535 for their entries.
bool hasLanguages(uint32_t kind) { return kind >= 3; }
// From kind 5 a link is subtracted from the node's own number, so children are numbered below
// their parent; earlier kinds add it. Node 100 with link 30 has its first child at 70 in kind 8
// and at 130 in kind 4.
bool linksBackwards(uint32_t kind) { return kind >= 5; }
// From kind 1 an entry count of zero in a node does not mean an empty range: the first-entry field
// is then the number of an overflow record holding the real range and a label.
bool hasOverflow(uint32_t kind) { return kind >= 1; }
// Postings of these kinds carry four more bits, the position inside the node's label where the
// trigram ends its match; four bits reach 15, the longest label.
bool hasLabelPositions(uint32_t kind) { return kind >= 1; }

}

SearchIndexReader::SearchIndexReader() = default;

SearchIndexReader::~SearchIndexReader() { closeStreams(); }

void SearchIndexReader::install() { SearchIndex::setOpener(&openReader); }

// Gives the caller ownership of an opened reader, or null when the section cannot be parsed. A
// stream that ends early is caught here because open handles only the format exception; the
// half-opened reader is freed by its OwnedPtr.
SearchIndexReader* SearchIndexReader::create(const os::StreamSource& source, uint64_t header, uint32_t mapIndexRange)
{
    os::OwnedPtr<SearchIndexReader> reader(new SearchIndexReader);
    try {
        if (!reader->open(source, header, mapIndexRange))
            return nullptr;
    } catch (const os::EOFException&) {
        return nullptr;
    }
    return reader.release();
}

// Puts the reader back to the state of a new one so that open can be called again. Streams close
// before the source they came from goes, and the record view, which may point into a stream's
// memory, goes with them.
void SearchIndexReader::clear()
{
    closeStreams();
    m_source.reset();
    // Every plain field back to its empty value.
    m_header = 0;
    m_streamSize = 0;
    m_partsBegin = 0;
    m_heldParts.clear();
    // The last overflow record is recognised by its number alone, so one left from an earlier
    // section would be taken for the record of the same number in the next.
    m_lastOverflow = OverflowRecord();
    m_kind = 0;
    m_flags = 0;
    m_points = m_rectangles = m_flagBit = false;
    m_mapIndexWidth = 0;
    // parse fills in only the parts the section's kind has. The others must read as zero, since
    // copyTo tells an absent part by its end of 0.
    for (PartGeometry& p : m_parts)
        p = PartGeometry();
    m_crc = 0;
    m_rootCount = m_rootTrigramWidth = m_rootNodeWidth = 0;
    m_characterWidth = m_firstEntryWidth = m_entryCountWidth = m_childLinkWidth = m_linkWidth = 0;
    m_nodeWidth = m_nodeCount = m_childLinkCount = 0;
    m_entryCount = m_idWidth = m_xWidth = m_yWidth = m_classWidth = m_typeWidth = 0;
    m_typeIndexWidth = m_languageIndexWidth = m_entryWidth = 0;
    m_entryNarrow = m_entryOneWindow = m_typesAscending = false;
    m_typePairs = 0;
    m_trigramCount = m_trigramIndexWidth = 0;
    m_postingNodeWidth = m_postingCountWidth = m_postingOffsetWidth = 0;
    m_overflowCount = m_overflowOffsetWidth = 0;
    m_alphabet.clear();
    m_types.clear();
    m_languages.clear();
    m_defaultMapIndex = 0;
    m_entryNumberOffset = 0;
    m_sidePosition = 0;
    m_sideShortCount = 0;
    m_sideLoaded = false;
    m_side = SectionSideTable();
    m_namesLoaded = false;
    m_entryNames.clear();
    m_names.clear();
    m_entryRecordsHeld = false;
    m_entryRecordsTried = false;
    m_entryRecords.clear();
    m_entryRecordBytes = nullptr;
    m_entryRecordSize = 0;
    m_entryRecordsViewTried = false;
    m_entryRecordsOrigin = 0;
    // Postings of the section read before stay with it.
    if (m_ownCache)
        m_ownCache->clear();
}

// Works on a clone of the source, so the reader keeps its own. A damaged section leaves the reader
// cleared and answers false; an EOFException passes through to the caller, which create turns into
// null. The streams used for parsing are closed again, and later reads open what they need.
bool SearchIndexReader::open(const os::StreamSource& source, uint64_t header, uint32_t mapIndexRange)
{
    clear();
    m_source.reset(source.clone());
    m_header = header;
    try {
        os::OwnedPtr<os::InputStream> in(m_source->openStream(0, 0));
        if (!in)
            return false;
        parse(*in, mapIndexRange);
    } catch (const MapFormatException&) {
        clear();
        return false;
    }
    closeStreams();
    return true;
}

// Streams come back on demand through stream, so calling this between look-ups costs only the
// reopening. References obtained from stream must not be used afterwards.
void SearchIndexReader::closeStreams()
{
    // Records read where the entry part's stream holds them go with the stream.
    if (!m_entryRecordsHeld) {
        m_entryRecordBytes = nullptr;
        m_entryRecordSize = 0;
        // Cleared so that decodeEntryElsewhere looks for the records in the next stream's memory.
        // m_entryRecordsTried stays set, so a later holdEntryRecords does not start over.
        m_entryRecordsViewTried = false;
    }
    for (auto& s : m_streams)
        s.reset();
}

// Gives each part a stream of its own, opened at first use, so that a walk alternating between
// nodes, postings and entries does not move one reader's position from under another. Each is
// opened over the source as a whole, because the parts' offsets count from its start.
os::InputStream& SearchIndexReader::stream(Part part)
{
    if (!m_streams[part]) {
        if (!m_source)
            damaged();
        m_streams[part].reset(m_source->openStream(0, 0));
        if (!m_streams[part])
            damaged();
    }
    return *m_streams[part];
}

// Compares the wanted bits with what is left instead of adding them to the position, which a huge
// count could make wrap. For a part from byte 100 to byte 120, whose end is bit 960, a read at bit
// 900 fits with 60 bits and not with 61.
bool SearchIndexReader::fits(Part part, uint64_t bitPosition, uint64_t bits) const
{
    const PartGeometry& p = m_parts[part];
    return bitPosition >= p.offset * 8 && bitPosition <= p.end * 8 && bits <= p.end * 8 - bitPosition;
}

namespace {

// Reads consecutive fields of one part, each checked against the part's end, through Bits
// (the part's stream, or its bytes held in memory).
template <typename Bits>
class CheckedFields {
public:
    // The position and the end are kept here in the caller's own counting; the remaining arguments
    // go to Bits unchanged, which has to be set to the same starting bit for the check and the
    // read to agree.
    template <typename... Source>
    CheckedFields(uint64_t bit, uint64_t endBit, Source&&... source)
        : m_reader(std::forward<Source>(source)...)
        , m_bit(bit)
        , m_end(endBit)
    {
    }
    // The check comes before the read, so a field crossing the end throws without touching the
    // bytes behind it. Results are 32 bits, hence the limit on the width.
    uint32_t read(uint32_t width)
    {
        if (width > 32 || m_bit + width > m_end)
            damaged();
        m_bit += width;
        return m_reader.read(width);
    }
    // A width field: at most 32.
    uint32_t width(uint32_t bits)
    {
        // An eight-bit width field can say up to 255. Refusing more than 32 here keeps the sums of
        // widths small and spares each later record read from meeting an impossible field.
        const uint32_t w = read(bits);
        if (w > 32)
            damaged();
        return w;
    }
    uint64_t bit() const { return m_bit; }

private:
    Bits m_reader;
    uint64_t m_bit;
    uint64_t m_end;
};

// Splits an absolute bit position into a byte and a bit within it: bit 1003 becomes byte 125, bit
// 3. The byte is cut to 32 bits, which is why parse refuses longer streams before it builds the
// first of these.
class FieldReader : public CheckedFields<os::BitReader> {
public:
    FieldReader(os::InputStream& in, uint64_t bit, uint64_t endBit)
        : CheckedFields(bit, endBit, in, uint32_t(bit / 8), uint32_t(bit % 8))
    {
    }
};

}

// Works in a fixed order: header fields, the side table's head, the parts' bounds, the checksum,
// then each part's own short head. The bounds must be known before a part is read, and the type
// part gives the entry width from which the entries' place follows. Throws at the first value that
// does not fit; open then clears what was set.
void SearchIndexReader::parse(os::InputStream& in, uint32_t mapIndexRange)
{
    m_streamSize = in.size();
    // Offsets are handed to the bit reader as 32-bit byte positions.
    if (m_streamSize > 0xFFFFFFF0u || m_header + 8 > m_streamSize)
        damaged();
    const uint64_t H = m_header;
    uint64_t fieldsAt = H;
    {
        FieldReader head(in, H * 8, m_streamSize * 8);
        // A section without the magic word is of kind 0, the value clear left in m_kind, and its
        // fields begin at the header itself. With it, the low byte of the second word is the kind
        // and the fields start eight bytes on.
        if (head.read(32) == magic) {
            m_kind = head.read(32) & 0xFF;
            fieldsAt = H + 8;
        }
    }
    if (m_kind > newestKind)
        damaged();
    FieldReader h(in, fieldsAt * 8, m_streamSize * 8);
    uint64_t distance[partCount] = {};
    bool used[partCount] = {};
    uint64_t postingData = 0;
    const Part order7[] = {trigramPart, nodePart, postingPart, alphabetPart, typePart, rootPart, childLinkPart};
    // Kinds 0 and 1 have full 32-bit distances and no flags; their entries are taken to carry a
    // point. Kind 1 adds a distance for the overflow part.
    if (m_kind <= 1) {
        for (Part p : order7)
            distance[p] = h.read(32);
        if (m_kind == 1)
            distance[overflowPart] = h.read(32);
        m_points = true;
    } else {
        // From kind 2 a flag byte and a five-bit width come first, and the distances are packed in
        // that width. The list has no child links, since nodes of these kinds hold the link
        // themselves.
        m_flags = h.read(8);
        const uint32_t w = h.read(5);
        const Part order8[] = {trigramPart, nodePart, postingPart, alphabetPart, typePart, rootPart, overflowPart};
        for (Part p : order8)
            distance[p] = h.read(w);
        postingData = h.read(w);
        m_points = (m_flags & 1) != 0;
        m_rectangles = (m_flags & 2) != 0;
        m_flagBit = (m_flags & 8) != 0;
        // Kinds 2 and 3 have a map index of ten bits or none, chosen by a flag. From kind 4 the
        // section does not say how wide it is: the caller's range decides, so opening with another
        // range than the section was written for shifts the entry fields.
        if (m_kind <= 3)
            m_mapIndexWidth = (m_flags & 4) ? 10 : 0;
        else
            m_mapIndexWidth = fieldWidth(mapIndexRange);
    }
    // A side table right after the header (the atlas name indexes) names the width of the
    // entries' map index itself.
    const uint64_t headerEnd = (h.bit() + 7) / 8;
    uint64_t sideEntries = 0;
    if (headerEnd + SectionSideTable::headSize <= m_streamSize) {
        // The bytes behind the header may be a side table's head or something else entirely. Only
        // the magic word tells, so a mismatch or a short read means there is no side table and is
        // no error.
        uint8_t head[SectionSideTable::headSize];
        in.seek(int64_t(headerEnd), os::seekStart);
        if (os::readFully(in, head, SectionSideTable::headSize) && os::loadU32(head) == SectionSideTable::magic) {
            // Once the magic word matches, the rest of the head must be right. A map index wider
            // than 16 bits would not fit the 16-bit field decodeEntry stores it in.
            if (os::loadU32(head + 4) != SectionSideTable::version || os::loadU32(head + 8) > 16 || m_kind < 4)
                damaged();
            // Replaces the width taken from the caller's range. It must be settled before the
            // entry width is summed up further down.
            m_mapIndexWidth = os::loadU32(head + 8);
            sideEntries = os::loadU32(head + 12);
            m_sideShortCount = os::loadU32(head + 16);
            m_sidePosition = headerEnd;
        }
    }
    // Child links count only in kind 0, although a kind 1 header still has a distance for them,
    // which is read to keep the following field in place. The entry part is absent here because
    // its bounds follow from the type part.
    for (Part p : order7)
        used[p] = p != childLinkPart || m_kind == 0;
    used[overflowPart] = hasOverflow(m_kind);

    // Every part lies before the header and ends where the next one begins.
    uint64_t lowest = H;
    for (uint32_t p = 0; p < partCount; ++p) {
        if (!used[p])
            continue;
        // A distance of zero would put the part on the header, and one larger than the header's
        // position before the start of the stream. With the header at 5000, a distance of 1200
        // puts the part at 3800.
        if (distance[p] == 0 || distance[p] > H)
            damaged();
        m_parts[p].offset = H - distance[p];
        lowest = std::min(lowest, m_parts[p].offset);
    }
    m_partsBegin = lowest;
    for (uint32_t p = 0; p < partCount; ++p) {
        if (!used[p])
            continue;
        // No part stores its length, so its end is the nearest start above it, or the header. With
        // parts at 100, 300 and 700 and the header at 1000, the part at 300 ends at 700 and the
        // last one at 1000. The starts must all be known first, hence the second loop.
        uint64_t end = H;
        // The posting lists' data start bounds the part before it too.
        if (postingData != 0 && postingData <= H && H - postingData > m_parts[p].offset)
            end = H - postingData;
        for (uint32_t q = 0; q < partCount; ++q) {
            if (used[q] && m_parts[q].offset > m_parts[p].offset)
                end = std::min(end, m_parts[q].offset);
        }
        m_parts[p].end = end;
    }

    // The section's identity: the CRC of the bytes from the header to the end.
    {
        // Covers the header and what follows it, not the parts before it. cacheKey joins the value
        // with the header's position and the owner, so that cached postings are found again only
        // for the same section.
        in.seek(int64_t(H), os::seekStart);
        uint32_t reg = 0;
        os::Crc32::init(reg);
        std::vector<uint8_t> block(sectionCopyBlock);
        uint64_t left = m_streamSize - H;
        while (left > 0) {
            const uint32_t n = uint32_t(std::min<uint64_t>(left, sectionCopyBlock));
            if (!os::readFully(in, block.data(), n))
                damaged();
            os::Crc32::update(reg, block.data(), n);
            left -= n;
        }
        m_crc = os::Crc32::finish(reg);
    }

    auto partReader = [&](Part p) { return FieldReader(in, m_parts[p].offset * 8, m_parts[p].end * 8); };
    // Checks a whole table in 64-bit arithmetic before anything is reserved or read from it:
    // 60,000 records of 20 bits need 1,200,000 bits in the part. Later reads by number then need
    // only compare the number with the count.
    auto need = [&](Part p, uint64_t bit, uint64_t bits) {
        if (!fits(p, bit, bits))
            damaged();
    };

    {
        FieldReader r = partReader(rootPart);
        m_rootCount = r.read(16);
        m_rootTrigramWidth = r.read(5);
        m_rootNodeWidth = r.read(5);
        // Records start right behind the part's head and are not aligned to bytes. The root part's
        // head takes 16 + 5 + 5 = 26 bits; with 14-bit trigrams and 18-bit nodes, root 3 begins 26
        // + 3 * 32 = 122 bits into the part.
        m_parts[rootPart].records = r.bit();
        need(rootPart, r.bit(), uint64_t(m_rootCount) * (m_rootTrigramWidth + m_rootNodeWidth));
    }
    {
        FieldReader r = partReader(nodePart);
        m_characterWidth = r.width(8);
        m_firstEntryWidth = r.width(8);
        m_entryCountWidth = r.width(8);
        m_childLinkWidth = r.width(8);
        m_linkWidth = r.width(8);
        m_parts[nodePart].records = r.bit();
        // The child link width is left out, as those values lie in a part of their own. The
        // last-sibling bit keeps the node width above zero, which the division below relies on.
        m_nodeWidth = m_characterWidth + m_firstEntryWidth + m_entryCountWidth + m_linkWidth + 1;
        // The number of nodes is not stored but follows from the room: 1,000 bits with 41-bit
        // nodes give 24. It is the upper bound readNode checks against, not a count of nodes in
        // use.
        m_nodeCount = uint32_t(std::min<uint64_t>((m_parts[nodePart].end * 8 - r.bit()) / m_nodeWidth, 0xFFFFFFFFu));
    }
    if (m_kind == 0) {
        // Nodes of kind 0 hold an index into this table instead of a distance; firstChild looks
        // the distance up here.
        FieldReader r = partReader(childLinkPart);
        m_childLinkCount = r.read(16);
        m_parts[childLinkPart].records = r.bit();
        need(childLinkPart, r.bit(), uint64_t(m_childLinkCount) * m_childLinkWidth);
    }
    {
        FieldReader r = partReader(typePart);
        m_entryCount = r.read(32);
        m_idWidth = r.read(5);
        m_xWidth = r.read(5);
        m_yWidth = r.read(5);
        // A five-bit field ends at 31, so a stored coordinate width of 0 stands for 32. The
        // correction has to come before the entry width is added up.
        if (m_xWidth == 0)
            m_xWidth = 32;
        if (m_yWidth == 0)
            m_yWidth = 32;
        m_classWidth = r.read(5);
        m_typeWidth = r.read(5);
        m_typePairs = r.bit();
        const uint32_t pairWidth = m_classWidth + m_typeWidth;
        // The number of pairs is itself stored in a field as wide as one pair. Two five-bit widths
        // can add up to 62, more than one read can deliver.
        if (pairWidth > 32)
            damaged();
        const uint32_t typeCount = r.read(pairWidth);
        need(typePart, r.bit(), uint64_t(typeCount) * pairWidth);
        m_types.reserve(typeCount);
        for (uint32_t i = 0; i < typeCount; ++i) {
            const uint32_t typeClass = r.read(m_classWidth);
            const uint32_t type = r.read(m_typeWidth);
            // Packs a pair into one key, the class in the top byte and the type in the 24 bits
            // below: class 3 with type 0x12 becomes 0x03000012. typeIndexOf builds its search key
            // the same way.
            m_types.push_back(typeClass << 24 | (type & 0xFFFFFF));
        }
        if (hasLanguages(m_kind)) {
            const uint32_t count = r.read(8);
            for (uint32_t i = 0; i < count; ++i)
                m_languages.push_back(uint16_t(r.read(16)));
        }
        m_typeIndexWidth = fieldWidth(uint32_t(m_types.size()));
        m_languageIndexWidth = fieldWidth(uint32_t(m_languages.size()));
        // The sum must name the same fields under the same conditions as decodeEntry reads them.
        // An id of 20 bits, a type index of 5, a language index of 3, coordinates of 16 and a flag
        // bit make 20 + 5 + 3 + 32 + 1 = 61; a rectangle would add 64 more.
        m_entryWidth = m_idWidth + m_typeIndexWidth + m_languageIndexWidth + m_mapIndexWidth;
        if (m_points)
            m_entryWidth += m_xWidth + m_yWidth + (m_flagBit ? 1 : 0);
        if (m_rectangles)
            m_entryWidth += 2 * (m_xWidth + m_yWidth);
        m_entryNarrow = entryWidthsNarrow();
        // Eight bytes loaded at the record's first byte hold 64 bits, of which up to 7 belong to
        // the record before. That leaves 57 bits which surely hold the whole record.
        m_entryOneWindow = m_entryNarrow && m_entryWidth <= 57;
        // Searches for a neighbouring pair that does not rise, so two equal types clear the flag
        // as well. A table of one type or none counts as ascending.
        m_typesAscending =
            std::adjacent_find(m_types.begin(), m_types.end(), std::greater_equal<uint32_t>()) == m_types.end();
        const uint64_t entryBits = uint64_t(m_entryCount) * m_entryWidth;
        // Records of no bits take no room, but each entry still needs its name in the trie:
        // no more of them than the stream has bytes (the count sizes the name table).
        if (m_entryWidth == 0 && m_entryCount > in.size())
            damaged();
        // From kind 6 the entries lie directly before the type part, rounded up to whole bytes:
        // 1,001 entries of 61 bits are 61,061 bits and take 7,633 bytes. They may not reach below
        // the lowest part, so the range held by PartsHold includes them.
        if (m_kind >= 6) {
            const uint64_t bytes = (entryBits + 7) >> 3;
            if (bytes > m_parts[typePart].offset || m_parts[typePart].offset - bytes < lowest)
                damaged();
            m_parts[entryPart].offset = m_parts[typePart].offset - bytes;
            m_parts[entryPart].end = m_parts[typePart].offset;
            m_parts[entryPart].records = m_parts[entryPart].offset * 8;
        } else {
            need(typePart, r.bit(), entryBits);
            // In earlier kinds the entries follow the type and language tables inside the same
            // part, so the entry part shares its end and differs in where the records begin.
            m_parts[entryPart] = m_parts[typePart];
            m_parts[entryPart].records = r.bit();
        }
    }
    {
        FieldReader r = partReader(trigramPart);
        // The count grew to 32 bits with kind 7; reading the wrong size would put the index width
        // and all trigrams behind it out of step.
        m_trigramCount = r.read(m_kind >= 7 ? 32 : 16);
        m_trigramIndexWidth = r.width(8);
        m_parts[trigramPart].records = r.bit();
        need(trigramPart, r.bit(), uint64_t(m_trigramCount) * 3 * m_trigramIndexWidth);
    }
    {
        FieldReader r = partReader(postingPart);
        m_postingNodeWidth = r.width(8);
        m_postingCountWidth = r.width(8);
        m_postingOffsetWidth = r.width(8);
        m_parts[postingPart].records = r.bit();
        // The part's records are a directory of one offset for each trigram. The lists themselves
        // lie before it and are checked one by one in postingList.
        need(postingPart, r.bit(), uint64_t(m_trigramCount) * m_postingOffsetWidth);
    }
    // Without trigrams the alphabet part is not looked into, and m_alphabet stays empty;
    // alphabetIndex then finds no character. The characters are searched by halving later, so they
    // need to be stored in ascending order.
    if (m_trigramCount != 0) {
        FieldReader r = partReader(alphabetPart);
        const uint32_t count = r.read(16);
        m_parts[alphabetPart].records = r.bit();
        need(alphabetPart, r.bit(), uint64_t(count) * 16);
        m_alphabet.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            m_alphabet.push_back(char16_t(r.read(16)));
    }
    if (hasOverflow(m_kind)) {
        FieldReader r = partReader(overflowPart);
        // The offset width may be 0, in which case any count passes the size check below.
        // walkUnits therefore bounds the count again before it is used for a budget.
        m_overflowCount = r.read(32);
        m_overflowOffsetWidth = r.read(5);
        m_parts[overflowPart].records = r.bit();
        need(overflowPart, r.bit(), uint64_t(m_overflowCount) * m_overflowOffsetWidth);
    }

    // The side table's counts must fit the stream; its short-named records (few) are read
    // now, the entries' fields on first use.
    if (m_sidePosition != 0) {
        // The side table must describe exactly the entries of the section, as it is indexed by
        // entry number. Short records count with their heads alone here, since their names'
        // lengths are not known yet.
        const uint64_t entryBytes = sideEntries * SectionSideTable::entrySize;
        const uint64_t left = m_streamSize - m_sidePosition - SectionSideTable::headSize;
        if (sideEntries != m_entryCount ||
            entryBytes + uint64_t(m_sideShortCount) * SectionSideTable::shortHead > left)
            damaged();
        // Short records vary in length, so this takes the most they could need, a head and the
        // longest short name in two-byte units for each, cut to what the stream still has.
        // readShortRecords finds the real ends.
        const uint64_t shortBytes = std::min<uint64_t>(left - entryBytes,
            uint64_t(m_sideShortCount) * (SectionSideTable::shortHead + 2 * (SectionSideTable::shortNameLimit - 1)));
        std::vector<uint8_t> bytes(static_cast<size_t>(shortBytes));
        in.seek(int64_t(m_sidePosition + SectionSideTable::headSize + entryBytes), os::seekStart);
        if (!os::readFully(in, bytes.data(), uint32_t(bytes.size())) ||
            !m_side.readShortRecords(bytes.data(), bytes.size(), m_sideShortCount))
            damaged();
    }
}

// Answers null when the section has no side table. The entries' fields are read once, through a
// stream that is opened for this and closed again, and unreadable ones throw. The table stays the
// reader's and is emptied by clear.
const SectionSideTable* SearchIndexReader::sideTable()
{
    if (m_sidePosition == 0)
        return nullptr;
    if (!m_sideLoaded) {
        std::vector<uint8_t> bytes(size_t(m_entryCount) * SectionSideTable::entrySize);
        os::OwnedPtr<os::InputStream> in(m_source->openStream(0, 0));
        if (!in || !in->seek(int64_t(m_sidePosition + SectionSideTable::headSize), os::seekStart) ||
            !os::readFully(*in, bytes.data(), uint32_t(bytes.size())) ||
            !m_side.readEntries(bytes.data(), bytes.size(), m_entryCount))
            damaged();
        // Set only after the read succeeded, so a failed attempt is made again on the next call.
        m_sideLoaded = true;
    }
    return &m_side;
}

// Holds the parts' bytes while it lives, so that a walk over the whole trie reads them in
// memory.
class SearchIndexReader::PartsHold {
public:
    // Reads the bytes from the lowest part up to the header. When another hold is already in
    // place, or the read fails, this one holds nothing: the walk then uses the outer hold's bytes
    // or the streams, and the destructor leaves the bytes alone.
    explicit PartsHold(SearchIndexReader& index)
        : m_index(&index)
    {
        const uint64_t size = index.m_header - index.m_partsBegin;
        if (!index.m_heldParts.empty() || size == 0 || index.m_header > index.m_streamSize)
            return;
        std::vector<uint8_t> bytes(size_t(size), 0);
        os::InputStream& in = index.stream(nodePart);
        if (!in.seek(int64_t(index.m_partsBegin), os::seekStart) ||
            !os::readFully(in, bytes.data(), uint32_t(bytes.size())))
            return;
        index.m_heldParts = std::move(bytes);
        m_holds = true;
    }
    ~PartsHold()
    {
        // A new empty vector gives the memory back, where clearing the old one would keep it
        // reserved.
        if (m_holds)
            m_index->m_heldParts = std::vector<uint8_t>();
    }
    PartsHold(const PartsHold&) = delete;
    PartsHold& operator=(const PartsHold&) = delete;

private:
    SearchIndexReader* m_index;
    bool m_holds = false;
};

// Walks the trie depth first from each root and gives the entries ending at a node that node's
// name. Names are stored once and entries refer to them by number, UINT32_MAX meaning that no name
// was found. m_namesLoaded is set at the very end, so a walk cut short by damage starts afresh
// next time.
void SearchIndexReader::loadNames()
{
    if (m_namesLoaded)
        return;
    m_entryNames.assign(m_entryCount, UINT32_MAX);
    m_names.clear();
    const PartsHold held(*this);
    // Every step of the walk reaches a node or a label character: a sound trie has at most
    // one per entry and name unit, so more mean links that share or loop.
    const uint64_t budget = walkUnits() * (labelSteps + 1) + 16;
    // Counts the nodes visited. With 1,000 walk units the budget is 1,000 * 16 + 16 = 16,016
    // visits, after which the trie is taken for damaged.
    uint64_t steps = 0;
    char16_t name[nameBufferLength];
    std::vector<SearchEntry> ending;
    SearchIndexFile file(*this, 0);
    for (; !file.atEnd(); file.next()) {
        os::OwnedPtr<NameCursor> cursor = file.createReader(true);
        if (!cursor)
            break;
        IndexNameCursor& walk = static_cast<IndexNameCursor&>(*cursor);
        auto visit = [&] {
            if (++steps > budget)
                damaged();
            uint32_t first = 0;
            uint32_t count = 0;
            // Inner nodes at which no name ends give a count of zero and need no text, so the name
            // is copied out only for nodes with entries of their own.
            walk.ownRange(first, count);
            if (count == 0)
                return;
            walk.copyName(name, nameBufferLength);
            const uint32_t number = uint32_t(m_names.size());
            m_names.emplace_back(name);
            // The sum is formed in 64 bits and the end cut to the entry count, so a damaged range
            // cannot write past m_entryNames.
            for (uint64_t e = first; e < uint64_t(first) + count && e < m_entryCount; ++e) {
                // The first name reached keeps the entry; later nodes claiming the same number do
                // not change it.
                if (m_entryNames[e] == UINT32_MAX)
                    m_entryNames[e] = number;
            }
        };
        visit();
        while (true) {
            // The root stands at depth 0 but already has the three units of its trigram, which is
            // why three are added before comparing with the longest name.
            if (walk.depth() + 3 < NameTableRecord::maxNameLength && walk.down()) {
                visit();
                continue;
            }
            bool moved = false;
            // Backtracks to the nearest level with an unvisited sibling. It stops at depth 0
            // without trying siblings there, because the outer loop brings the other roots.
            while (walk.depth() > 0) {
                if (walk.nextSibling()) {
                    moved = true;
                    break;
                }
                walk.up();
            }
            if (!moved)
                break;
            visit();
        }
    }
    m_namesLoaded = true;
}

// Leaves the output alone and answers false for a number past the table or an entry without a
// name. The first call walks the whole trie, and a damaged one throws from here.
bool SearchIndexReader::entryName(uint32_t entry, std::u16string& out)
{
    if (entry >= m_entryCount)
        return false;
    loadNames();
    const uint32_t n = m_entryNames[entry];
    if (n == UINT32_MAX)
        return false;
    out = m_names[n];
    return true;
}

// Appends the section's records in entry order, then the side table's short-named ones. One
// unreadable or nameless entry makes the whole call fail, and the records appended up to then stay
// in the output.
bool SearchIndexReader::readNameRecords(std::vector<SearchNameRecord>& out)
{
    try {
        const SectionSideTable* side = sideTable();
        for (uint32_t k = 0; k < m_entryCount; ++k) {
            SearchEntry e;
            SearchNameRecord r;
            if (!readEntry(k, e) || !entryName(k, r.name))
                return false;
            r.position = e.objectId;
            r.point = {int32_t(e.x), int32_t(e.y)};
            r.area = {int32_t(e.x1), int32_t(e.y1), int32_t(e.x2), int32_t(e.y2)};
            r.type = uint16_t(e.type);
            r.kind = e.typeClass;
            r.mapIndex = e.mapIndex;
            r.language = e.language;
            if (side) {
                const SectionSideTable::EntryFields& f = side->entries[k];
                r.itemNumber = f.itemNumber;
                r.levelWord = f.levelWord;
                r.flag = f.flag;
                // The side table's map index takes the place of the one decoded from the entry
                // record.
                r.mapIndex = f.mapIndex;
            }
            out.push_back(std::move(r));
        }
        if (side)
            out.insert(out.end(), side->shortRecords.begin(), side->shortRecords.end());
    } catch (const MapFormatException&) {
        return false;
    } catch (const os::EOFException&) {
        return false;
    }
    return true;
}

bool SearchIndexReader::readNamedEntry(uint32_t record, SearchIndexNamedEntry& out)
{
    return readNamedRecord(record, out, true);
}

bool SearchIndexReader::readEntryFields(uint32_t record, SearchIndexNamedEntry& out)
{
    return readNamedRecord(record, out, false);
}

// Serves both public readers; they differ in whether the name is copied out. Numbers from the
// entry count upwards mean the side table's short records: with 500 entries, record 503 is
// shortRecords[3]. Format and end-of-stream exceptions become false.
bool SearchIndexReader::readNamedRecord(uint32_t record, SearchIndexNamedEntry& out, bool withName)
{
    try {
        const SectionSideTable* side = sideTable();
        if (record >= m_entryCount) {
            if (!side || record - m_entryCount >= side->shortRecords.size())
                return false;
            const SearchNameRecord& r = side->shortRecords[record - m_entryCount];
            out.position = r.position;
            out.point = r.point;
            out.area = r.area;
            out.mapNumber = r.mapIndex;
            out.language = r.language;
            out.itemNumber = r.itemNumber;
            out.levelWord = r.levelWord;
            out.name = withName ? os::String(r.name.data(), uint32_t(r.name.size())) : os::String();
            return true;
        }
        // The records are read again and again by the name searches: they are held once.
        holdEntryRecords();
        // Decoding uses the copy or view set up just above, and falls back to the stream when
        // neither was possible.
        SearchEntry e;
        if (!readEntry(record, e))
            return false;
        std::u16string name;
        if (withName) {
            if (!entryName(record, name))
                return false;
        } else {
            // A record without a name in the trie is no record, as for readNamedEntry.
            loadNames();
            if (m_entryNames[record] == UINT32_MAX)
                return false;
        }
        out.position = e.objectId;
        out.point = {int32_t(e.x), int32_t(e.y)};
        out.area = {int32_t(e.x1), int32_t(e.y1), int32_t(e.x2), int32_t(e.y2)};
        out.mapNumber = side ? side->entries[record].mapIndex : e.mapIndex;
        out.language = e.language;
        out.itemNumber = side ? side->entries[record].itemNumber : 0;
        out.levelWord = side ? side->entries[record].levelWord : 0;
        out.name = withName ? os::String(name.data(), uint32_t(name.size())) : os::String();
    } catch (const MapFormatException&) {
        return false;
    } catch (const os::EOFException&) {
        return false;
    }
    return true;
}

// Selects records by the length of their whole name alone; the letters are not compared. Entries
// without a name are passed over, and the short-named records follow those of the trie. Results
// added before a failure stay in the output.
bool SearchIndexReader::prefixRecordLookup(uint32_t length, os::Vector<SearchIndexResult>& out)
{
    try {
        loadNames();
        for (uint32_t k = 0; k < m_entryCount; ++k) {
            const uint32_t n = m_entryNames[k];
            SearchEntry e;
            if (n == UINT32_MAX || m_names[n].size() != length || !readEntry(k, e))
                continue;
            SearchIndexResult result;
            result.recordOffset = e.objectId;
            result.x = e.x;
            result.y = e.y;
            result.type = e.type;
            result.kind = uint8_t(e.typeClass);
            result.language = e.language;
            result.mapNumber = e.mapIndex;
            out.push_back(result);
        }
        if (const SectionSideTable* side = sideTable()) {
            for (const SearchNameRecord& r : side->shortRecords) {
                if (r.name.size() != length)
                    continue;
                SearchIndexResult result;
                result.recordOffset = r.position;
                result.x = uint32_t(r.point.x);
                result.y = uint32_t(r.point.y);
                result.type = r.type;
                result.kind = uint8_t(r.kind);
                result.language = r.language;
                result.mapNumber = r.mapIndex;
                out.push_back(result);
            }
        }
    } catch (const MapFormatException&) {
        return false;
    } catch (const os::EOFException&) {
        return false;
    }
    return true;
}

// Goes by entries rather than by distinct names, so a name shared by three entries adds its
// triples three times. A damaged section ends the collection quietly with what was found so far.
void SearchIndexReader::letterTriples(std::vector<LetterTriple>& out) const
{
    // The names are loaded on first use, as for readNamedEntry.
    SearchIndexReader& self = const_cast<SearchIndexReader&>(*this);
    try {
        self.loadNames();
        for (uint32_t n : m_entryNames) {
            if (n != UINT32_MAX)
                appendWordTriples(m_names[n], out);
        }
        if (const SectionSideTable* side = self.sideTable()) {
            for (const SearchNameRecord& r : side->shortRecords)
                appendWordTriples(r.name, out);
        }
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
}

// Halves its way through m_types, so the answer can be relied on only when the table is ascending.
// The type is cut to 24 bits as in the stored key; -1 means the pair does not occur in the
// section.
int32_t SearchIndexReader::typeIndexOf(uint32_t typeClass, uint32_t type) const
{
    const uint32_t key = typeClass << 24 | (type & 0xFFFFFF);
    const auto it = std::lower_bound(m_types.begin(), m_types.end(), key);
    if (it == m_types.end() || *it != key)
        return -1;
    return int32_t(it - m_types.begin());
}

void SearchIndexReader::coordinateWidths(uint32_t& x, uint32_t& y) const
{
    x = m_xWidth;
    y = m_yWidth;
}

namespace {

// Reads consecutive fields of the entry records held in memory, each checked against their
// end; the bits as the stream's words hold them (least significant first).
class HeldFieldReader {
public:
    HeldFieldReader(const uint8_t* bytes, size_t size, uint64_t bit)
        : m_bytes(bytes)
        , m_size(size)
        , m_bit(bit)
    {
    }
    uint32_t read(uint32_t width)
    {
        // Zero-width fields leave before the load: at the very end of the bytes there is no byte
        // left to load from, yet such a field may still stand there.
        if (width == 0)
            return 0;
        if (width > 32 || m_bit + width > uint64_t(m_size) * 8)
            damaged();
        const size_t at = size_t(m_bit >> 3);
        uint64_t window = 0;
        // A field needs at most 7 + 32 = 39 bits, so one load of eight bytes covers it. Near the
        // end the remaining bytes are copied into a zeroed buffer instead, so that nothing past
        // the held bytes is read.
        if (m_size - at >= 8) {
            window = os::loadU64(m_bytes + at);
        } else {
            uint8_t tail[8] = {};
            std::memcpy(tail, m_bytes + at, m_size - at);
            window = os::loadU64(tail);
        }
        // Drops the bits of earlier fields and masks the rest. For bit 13 and width 6 the load
        // starts at byte 1, shifts by 5 and keeps the low six bits.
        const uint32_t value = uint32_t((window >> (m_bit & 7)) & (0xFFFFFFFFull >> (32 - width)));
        m_bit += width;
        return value;
    }

private:
    const uint8_t* m_bytes;
    size_t m_size;
    uint64_t m_bit;
};

// Fields of one held record whose bits and the eight bytes after them lie in the held
// bytes: read as HeldFieldReader reads them, without its checks. Widths are at most 32.
class HeldRecordReader {
public:
    HeldRecordReader(const uint8_t* bytes, uint64_t bit)
        : m_bytes(bytes)
        , m_bit(bit)
    {
    }
    uint32_t read(uint32_t width)
    {
        const uint32_t value = BitFieldReader::fromWindow(m_bytes + (m_bit >> 3), uint32_t(m_bit & 7), width);
        m_bit += width;
        return value;
    }

private:
    const uint8_t* m_bytes;
    uint64_t m_bit;
};

// The fields of a record of at most 57 bits, none wider than 32, from one load of the eight
// bytes under its first bit (which lie in memory): the bits HeldRecordReader reads.
class WindowRecordReader {
public:
    WindowRecordReader(const uint8_t* bytes, uint64_t bit)
        : m_bits(BitFieldReader::windowBits(bytes + (bit >> 3), uint32_t(bit & 7)))
    {
    }
    uint32_t read(uint32_t width)
    {
        // The mask is built in 64 bits because a width of 32 would be shifted out of a 32-bit one.
        // A width of 0 gives an empty mask and the value 0.
        const uint32_t value = uint32_t(m_bits & ((uint64_t(1) << width) - 1));
        m_bits >>= width;
        return value;
    }

private:
    uint64_t m_bits;
};

}

// Reads one field at an absolute bit position without comparing it with the part's end. Its
// callers check the record number against a count whose whole table parse has fitted into the
// part.
uint32_t SearchIndexReader::readBits(Part part, uint64_t bitPosition, uint32_t width)
{
    if (width == 0)
        return 0;
    const uint64_t origin = m_partsBegin * 8;
    // Held bytes begin at the lowest part, so positions are made relative to it. With nothing held
    // the range is empty and the read goes to the part's stream.
    if (bitPosition >= origin && bitPosition + width <= origin + uint64_t(m_heldParts.size()) * 8) {
        HeldFieldReader held(m_heldParts.data(), m_heldParts.size(), bitPosition - origin);
        return held.read(width);
    }
    os::BitReader reader(stream(part), uint32_t(bitPosition / 8), uint32_t(bitPosition % 8));
    return reader.read(width);
}

namespace {

// FieldReader's reads and checks over the held parts, whose bytes hold every bit up to the
// end it checks against.
class HeldPartReader : public CheckedFields<HeldFieldReader> {
public:
    // The position and the end passed in are relative to the held bytes, unlike FieldReader's,
    // which count from the start of the stream.
    HeldPartReader(const uint8_t* bytes, size_t size, uint64_t bit, uint64_t endBit)
        : CheckedFields(bit, endBit, bytes, size, bit)
    {
    }
};

}

// Calls f with a reader over the held bytes or over the stream, whichever covers the range up to
// endBit. Both kinds offer the same read and the same checks, so f is written once as a generic
// lambda and cannot tell them apart.
template <typename F>
decltype(auto) SearchIndexReader::withFields(Part part, uint64_t bit, uint64_t endBit, F&& f)
{
    const uint64_t origin = m_partsBegin * 8;
    if (bit >= origin && endBit >= bit && endBit <= origin + uint64_t(m_heldParts.size()) * 8) {
        HeldPartReader r(m_heldParts.data(), m_heldParts.size(), bit - origin, endBit - origin);
        return f(r);
    }
    FieldReader r(stream(part), bit, endBit);
    return f(r);
}


// The first byte may still hold bits of the field before the records. Records starting at bit
// 8,003 with 10 entries of 61 bits give first 1,000 and (3 + 610 + 7) / 8 = 77 bytes, so last is
// 1,077. False means that the records would begin past the part's end.
bool SearchIndexReader::entryRecordBytes(uint64_t& first, uint64_t& last) const
{
    const PartGeometry& p = m_parts[entryPart];
    first = p.records / 8;
    if (first > p.end)
        return false;
    // Only the bytes the records take: a header that claims more than the part has must not
    // size an allocation.
    const uint64_t needed = (p.records % 8 + uint64_t(m_entryCount) * m_entryWidth + 7) / 8;
    last = std::min(p.end, first + needed);
    return true;
}

void SearchIndexReader::viewEntryRecords()
{
    // Set before anything can fail, so that a stream not held in memory is asked once rather than
    // for each entry read.
    m_entryRecordsViewTried = true;
    uint64_t first = 0;
    uint64_t last = 0;
    if (!entryRecordBytes(first, last))
        return;
    // Where the stream holds all its bytes in memory the records are read where they lie,
    // within the same bounds as a held copy of them.
    const BitFieldReader fields(stream(entryPart));
    if (!fields.inMemory() || last > stream(entryPart).size())
        return;
    // The pointer belongs to the entry part's stream and is dropped in closeStreams. It starts at
    // the first record's byte, so m_entryRecordsOrigin has to be subtracted from absolute bit
    // positions.
    m_entryRecordBytes = fields.bytes() + first;
    m_entryRecordSize = size_t(last - first);
    m_entryRecordsOrigin = first * 8;
}

// Makes the records readable from memory, by the stream's own bytes if it has them, otherwise by a
// copy. Only the copy outlives closeStreams. The attempt is made once for a section, and when it
// is not possible the decoding goes on through the stream.
void SearchIndexReader::holdEntryRecords()
{
    if (m_entryRecordsTried)
        return;
    m_entryRecordsTried = true;
    if (!m_entryRecordsViewTried)
        viewEntryRecords();
    if (m_entryRecordBytes)
        return;
    uint64_t first = 0;
    uint64_t last = 0;
    if (!entryRecordBytes(first, last))
        damaged();
    // Only when the stream holds them all. Records that cannot be held are read through the
    // stream as before, each checked there.
    os::InputStream& in = stream(entryPart);
    if (last > in.size() || last - first > UINT32_MAX)
        return;
    std::vector<uint8_t> bytes(size_t(last - first));
    if (!in.seek(int64_t(first), os::seekStart) || !os::readFully(in, bytes.data(), uint32_t(bytes.size())))
        damaged();
    m_entryRecords = std::move(bytes);
    m_entryRecordBytes = m_entryRecords.data();
    m_entryRecordSize = m_entryRecords.size();
    m_entryRecordsOrigin = first * 8;
    // Tells closeStreams that the pointer leads into m_entryRecords and may stay.
    m_entryRecordsHeld = true;
}

namespace {

// The fields a search entry and an index entry name differently.
void setFlag(SearchEntry& entry, uint8_t flag)
{
    entry.flag = flag;
}
void setFlag(SearchIndexEntry& entry, uint8_t flag)
{
    entry.flagByte = flag;
}
void setMapIndex(SearchEntry& entry, uint16_t mapIndex)
{
    entry.mapIndex = mapIndex;
}
void setMapIndex(SearchIndexEntry& entry, uint16_t mapIndex)
{
    entry.trailingWord = mapIndex;
}

// A record decoded for its place only: the fields it keeps, and where the others go (no
// flag or map index at all), so that a decoding inlined into its reader stores nothing else.
struct DecodedPlace {
    uint32_t objectId;
    uint32_t x;
    uint32_t y;
    uint32_t x1;
    uint32_t y1;
    uint32_t x2;
    uint32_t y2;
    uint32_t typeClass;
    uint32_t type;
    uint16_t language;
};
void setFlag(DecodedPlace&, uint8_t)
{
}
void setMapIndex(DecodedPlace&, uint16_t)
{
}

}

template <typename Reader, typename Entry>
inline uint32_t SearchIndexReader::decodeEntry(Reader& r, Entry& out) const
{
    // Field by field, a new SearchEntry's values where the section stores none: a whole
    // new entry copied over, or an entry converted into the other kind, is read back in
    // wide loads before its narrow stores have reached memory.
    out.objectId = r.read(m_idWidth);
    out.x = out.y = 0;
    // Entries of sections without a flag bit count as flagged. The bit is read only together with
    // a point, just as parse adds it to the width only then.
    setFlag(out, 1);
    if (m_points) {
        out.x = r.read(m_xWidth);
        out.y = r.read(m_yWidth);
        if (m_flagBit)
            setFlag(out, uint8_t(r.read(1)));
    }
    out.x1 = out.y1 = out.x2 = out.y2 = 0;
    if (m_rectangles) {
        out.x1 = r.read(m_xWidth);
        out.y1 = r.read(m_yWidth);
        out.x2 = r.read(m_xWidth);
        out.y2 = r.read(m_yWidth);
    }
    const uint32_t typeNumber = r.read(m_typeIndexWidth);
    uint32_t typeClass = 0;
    uint32_t type = 0;
    typeAt(typeNumber, typeClass, type);
    out.typeClass = decltype(out.typeClass)(typeClass);
    out.type = type;
    const uint32_t language = r.read(m_languageIndexWidth);
    // An index past the language table is not treated as damage but reported as 65535, as for
    // sections without languages.
    out.language = language < m_languages.size() ? m_languages[language] : 65535;
    setMapIndex(out, m_mapIndexWidth != 0 ? uint16_t(r.read(m_mapIndexWidth)) : m_defaultMapIndex);
    // The raw index goes back to the caller so that it can find the type's position without
    // searching for the pair again.
    return typeNumber;
}

template <typename Entry>
bool SearchIndexReader::decodeEntryAt(uint32_t number, Entry& out, uint32_t& typeNumber)
{
    if (number >= m_entryCount)
        return false;
    // The usual record, held in memory and read from one load, apart from the other ways
    // so that it takes few registers.
    if (m_entryOneWindow && m_entryRecordBytes) {
        const uint64_t at = m_parts[entryPart].records + uint64_t(number) * m_entryWidth - m_entryRecordsOrigin;
        // Asks for 64 bits behind the record, more than the eight-byte load can touch. With 1,000
        // held bytes and 50-bit records, those starting after bit 7,886 take the slower way.
        if (at + m_entryWidth + 64 <= uint64_t(m_entryRecordSize) * 8) {
            WindowRecordReader r(m_entryRecordBytes, at);
            typeNumber = decodeEntry(r, out);
            return true;
        }
    }
    return decodeEntryElsewhere(number, out, typeNumber);
}

// Expects a number already checked against the entry count. Chooses the cheapest reader that the
// record allows: one window, unchecked field reads, checked reads over the held bytes, or the
// stream. The first read after the streams were closed also comes through here and looks for the
// view.
template <typename Entry>
bool SearchIndexReader::decodeEntryElsewhere(uint32_t number, Entry& out, uint32_t& typeNumber)
{
    const PartGeometry& p = m_parts[entryPart];
    const uint64_t bit = p.records + uint64_t(number) * m_entryWidth;
    if (!m_entryRecordsViewTried)
        viewEntryRecords();
    if (m_entryRecordBytes) {
        const uint64_t at = bit - m_entryRecordsOrigin;
        if (m_entryOneWindow && at + m_entryWidth + 64 <= uint64_t(m_entryRecordSize) * 8) {
            WindowRecordReader r(m_entryRecordBytes, at);
            typeNumber = decodeEntry(r, out);
        } else if (m_entryNarrow && at + m_entryWidth + 64 <= uint64_t(m_entryRecordSize) * 8) {
            HeldRecordReader r(m_entryRecordBytes, at);
            typeNumber = decodeEntry(r, out);
        } else {
            // Takes the records near the end of the held bytes and those with a field too wide for
            // the readers above; it checks each field and throws where one does not fit.
            HeldFieldReader r(m_entryRecordBytes, m_entryRecordSize, at);
            typeNumber = decodeEntry(r, out);
        }
    } else {
        FieldReader r(stream(entryPart), bit, p.end * 8);
        typeNumber = decodeEntry(r, out);
    }
    return true;
}

bool SearchIndexReader::readEntry(uint32_t number, SearchEntry& out)
{
    uint32_t typeNumber = 0;
    return decodeEntryAt(number, out, typeNumber);
}

// Answers how many entries passed the filter, not how many were read. It stops at the first number
// past the table, so a range reaching too far is cut short without an error.
uint32_t SearchIndexReader::readEntries(
    uint32_t first, uint32_t count, EntryFilter& filter, std::vector<NumberedSearchEntry>& out)
{
    uint32_t appended = 0;
    for (uint32_t i = 0; i < count; ++i) {
        NumberedSearchEntry e;
        if (!readEntry(first + i, e))
            break;
        // The offset is zero except while matchPostings handles a word start. With 500 entries it
        // is then 2^32 - 500, so entry 20 gets the number 4,294,966,816, and adding 500 brings it
        // back.
        e.entryNumber = m_entryNumberOffset + first + i;
        if (!filter.accept(e.typeClass, e.type, e.language, e.mapIndex))
            continue;
        out.push_back(e);
        ++appended;
    }
    return appended;
}

bool SearchIndexReader::readEntry(uint32_t record, SearchIndexEntry& entry)
{
    uint32_t typeNumber = 0;
    return decodeEntryAt(record, entry, typeNumber);
}

bool SearchIndexReader::readTypedEntry(uint32_t record, SearchIndexEntry& entry, int32_t& typePosition)
{
    uint32_t typeNumber = 0;
    if (!decodeEntryAt(record, entry, typeNumber))
        return false;
    typePosition = typePositionOf(typeNumber, entry.typeClass, entry.type);
    return true;
}

// Decodes into DecodedPlace, whose flag and map index setters do nothing, and then copies the few
// fields wanted. On false neither output has been written.
inline bool SearchIndexReader::decodeTypedPlace(uint32_t record, SearchIndexPlace& place, int32_t& typePosition)
{
    DecodedPlace entry;
    uint32_t typeNumber = 0;
    if (!decodeEntryAt(record, entry, typeNumber))
        return false;
    place.objectId = entry.objectId;
    place.x = entry.x;
    place.y = entry.y;
    place.language = entry.language;
    typePosition = typePositionOf(typeNumber, entry.typeClass, entry.type);
    return true;
}

bool SearchIndexReader::readTypedPlace(uint32_t record, SearchIndexPlace& place, int32_t& typePosition)
{
    return decodeTypedPlace(record, place, typePosition);
}

// Stops at the first record number past the table and answers how many places were filled, so a
// result below count is also the index of the number that failed. Outputs from there on are
// untouched.
uint32_t SearchIndexReader::readTypedPlaces(
    const uint32_t* records, uint32_t count, SearchIndexPlace* places, int32_t* typePositions)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (!decodeTypedPlace(records[i], places[i], typePositions[i]))
            return i;
    }
    return count;
}

// Hides the two ways a node stores its range: the caller gets the real first entry and count in
// both cases and can tell a labelled node by overflow being 0 or more.
SearchIndexNode SearchIndexReader::readNode(uint32_t node)
{
    if (node >= m_nodeCount)
        damaged();
    const PartGeometry& p = m_parts[nodePart];
    SearchIndexNode n;
    withFields(nodePart, p.records + uint64_t(node) * m_nodeWidth, p.end * 8, [&](auto& r) {
        n.character = r.read(m_characterWidth);
        n.firstEntry = r.read(m_firstEntryWidth);
        n.entryCount = r.read(m_entryCountWidth);
        n.link = r.read(m_linkWidth);
        n.lastSibling = r.read(1) != 0;
    });
    if (n.entryCount == 0 && hasOverflow(m_kind)) {
        // The stored first entry is the record's number here and has to be saved before it is
        // overwritten. A node storing 7 and a count of 0 gets overflow 7 and the range found in
        // record 7. The index goes to readOverflow by value, so passing the same field as output
        // is harmless.
        n.overflow = n.firstEntry;
        uint32_t length = 0;
        readOverflow(n.firstEntry, n.firstEntry, n.entryCount, 0, length, nullptr);
    }
    return n;
}

// Gives the record's range and label length and, when character is not null, the alphabet index at
// labelPosition, or -1 at or past the label's end. Four bits hold the length, so labels have at
// most 15 characters.
void SearchIndexReader::readOverflow(uint32_t index, uint32_t& firstEntry, uint32_t& entryCount,
    uint32_t labelPosition, uint32_t& labelLength, int32_t* character)
{
    if (!hasOverflow(m_kind) || index >= m_overflowCount)
        damaged();
    const PartGeometry& p = m_parts[overflowPart];
    // A walk reads one record several times in a row (its range, its length, each of its
    // characters): the last record read is kept.
    if (m_lastOverflow.index != index) {
        const uint32_t back =
            readBits(overflowPart, p.records + uint64_t(index) * m_overflowOffsetWidth, m_overflowOffsetWidth);
        // The offset counts back from the directory, so zero would point at the directory itself
        // and anything larger than its position before the stream.
        if (back == 0 || back > p.offset)
            damaged();
        // A record lies before the directory of records.
        const uint64_t at = (p.offset - back) * 8;
        OverflowRecord record;
        withFields(overflowPart, at, p.offset * 8, [&](auto& r) {
            record.firstEntry = r.read(m_firstEntryWidth);
            record.entryCount = r.read(m_entryCountWidth);
            record.labelLength = r.read(4);
        });
        // The label follows the two range fields and the four-bit length. With widths 16 and 8 it
        // begins at bit 28 of the record, and with six-bit characters position 3 is at bit 28 + 18
        // = 46.
        record.characters = at + m_firstEntryWidth + m_entryCountWidth + 4;
        record.index = index;
        // Stored only after the whole record was read: if a read throws, the record kept before
        // stays together with its own number.
        m_lastOverflow = record;
    }
    firstEntry = m_lastOverflow.firstEntry;
    entryCount = m_lastOverflow.entryCount;
    labelLength = m_lastOverflow.labelLength;
    if (!character)
        return;
    if (labelPosition >= labelLength) {
        *character = -1;
        return;
    }
    // The characters are of one width: the one asked for is checked against the record's
    // end as the last of a read of all before it would be.
    const uint64_t bit = m_lastOverflow.characters + uint64_t(labelPosition) * m_characterWidth;
    withFields(overflowPart, bit, p.offset * 8, [&](auto& r) { *character = int32_t(r.read(m_characterWidth)); });
}

// An index past the table gives 0, which firstChild takes as having no child.
uint32_t SearchIndexReader::childLink(uint32_t index)
{
    if (index >= m_childLinkCount)
        return 0;
    const PartGeometry& p = m_parts[childLinkPart];
    return readBits(childLinkPart, p.records + uint64_t(index) * m_childLinkWidth, m_childLinkWidth);
}

// Answers -1 for a node without children and also for a link leading out of the trie. In kind 0
// the link is first looked up in the child link table: node 40 with link 5, where entry 5 holds
// 12, has its first child at 52.
int64_t SearchIndexReader::firstChild(uint32_t node)
{
    const SearchIndexNode n = readNode(node);
    if (m_kind == 0) {
        const uint32_t value = childLink(n.link);
        if (value == 0)
            return -1;
        const uint64_t child = uint64_t(node) + value;
        return child < m_nodeCount ? int64_t(child) : -1;
    }
    if (n.link == 0)
        return -1;
    if (linksBackwards(m_kind))
        return n.link <= node ? int64_t(node - n.link) : -1;
    const uint64_t child = uint64_t(node) + n.link;
    return child < m_nodeCount ? int64_t(child) : -1;
}

// The overflow argument works both ways. Passed as -1, it is set to the record's number when the
// node has a label, and no child is looked for, because the label comes first. A caller that has
// already used up the label passes another value, as matchLabel does with 0, and gets the child.
int64_t SearchIndexReader::findChild(uint32_t node, uint32_t character, int64_t& overflow)
{
    const SearchIndexNode n = readNode(node);
    if (n.overflow >= 0 && overflow == -1) {
        overflow = n.overflow;
        return -1;
    }
    int64_t child = firstChild(node);
    // Siblings run to the last-sibling bit, at most to the last node.
    for (; child >= 0 && child < int64_t(m_nodeCount); ++child) {
        // Siblings have consecutive numbers in all kinds, whichever way the link to the first one
        // points. They are compared one after another, so their characters need no order.
        const SearchIndexNode c = readNode(uint32_t(child));
        if (c.character == character)
            return child;
        if (c.lastSibling)
            return -1;
    }
    return -1;
}

// Compares by entry ranges, ends excluded. 2 means a lies wholly before b and -2 wholly after it;
// 1 means b lies within a, -1 a within b; 0 stands for the same node or ranges that merely
// overlap. For a covering 10 to 20, b from 12 to 15 gives 1 and b from 20 to 25 gives 2.
int SearchIndexReader::compareNodes(uint32_t a, uint32_t b)
{
    if (a == b)
        return 0;
    const SearchIndexNode na = readNode(a);
    const SearchIndexNode nb = readNode(b);
    const uint64_t fa = na.firstEntry;
    const uint64_t ea = fa + na.entryCount;
    const uint64_t fb = nb.firstEntry;
    const uint64_t eb = fb + nb.entryCount;
    if (fb > fa) {
        if (ea <= fb)
            return 2;
        return eb <= ea ? 1 : 0;
    }
    if (fb == fa) {
        if (eb > ea)
            return -1;
        if (eb < ea)
            return 1;
        // A node with a single child and no entries of its own has the same range as that child,
        // so the numbers decide: parents are numbered above their children where links go
        // backwards, and below them otherwise.
        const bool aIsAncestor = linksBackwards(m_kind) ? a > b : a < b;
        return aIsAncestor ? 1 : -1;
    }
    if (eb >= ea)
        return -1;
    return eb <= fa ? -2 : 0;
}

// Lowers the character first, as the alphabet is searched for its lower form. Where lowering does
// not yield exactly one unit the character is looked up as it is. -1 means that no name in the
// section contains it.
int32_t SearchIndexReader::alphabetIndex(char16_t c) const
{
    os::String one(&c, 1);
    one.toLower();
    const char16_t lower = one.length() == 1 ? one.c_str()[0] : c;
    const auto it = std::lower_bound(m_alphabet.begin(), m_alphabet.end(), lower);
    if (it == m_alphabet.end() || *it != lower)
        return -1;
    return int32_t(it - m_alphabet.begin());
}

// The indexes are wanted by the binary search in matchTrigrams, which compares them instead of the
// characters; other callers pass null.
bool SearchIndexReader::readTrigram(uint32_t number, char16_t characters[3], uint32_t indexes[3])
{
    if (number >= m_trigramCount)
        return false;
    const PartGeometry& p = m_parts[trigramPart];
    FieldReader r(stream(trigramPart), p.records + uint64_t(number) * 3 * m_trigramIndexWidth, p.end * 8);
    for (int i = 0; i < 3; ++i) {
        const uint32_t index = r.read(m_trigramIndexWidth);
        if (indexes)
            indexes[i] = index;
        characters[i] = characterOf(index);
    }
    return true;
}

// Runs through consecutive records with one reader instead of seeking for each, and ends when
// visit answers false. collectPostings reads postings from within visit; that goes through the
// posting part's own stream and leaves the position here alone.
void SearchIndexReader::forEachTrigram(
    uint32_t count, const std::function<bool(uint32_t, const char16_t*, const uint32_t*)>& visit)
{
    const uint32_t n = std::min(count, m_trigramCount);
    if (n == 0)
        return;
    const PartGeometry& p = m_parts[trigramPart];
    FieldReader r(stream(trigramPart), p.records, p.end * 8);
    for (uint32_t t = 0; t < n; ++t) {
        char16_t characters[3];
        uint32_t indexes[3];
        for (int i = 0; i < 3; ++i) {
            indexes[i] = r.read(m_trigramIndexWidth);
            characters[i] = characterOf(indexes[i]);
        }
        if (!visit(t, characters, indexes))
            return;
    }
}

// The first element of a path is a trigram number, the later ones are alphabet indexes. A path of
// 17, 4, 9 gives the three characters of trigram 17 followed by characters 4 and 9, five units in
// all. An unknown trigram gives an empty text.
std::u16string SearchIndexReader::trigramText(const std::vector<uint32_t>& path)
{
    std::u16string text;
    char16_t c[3];
    if (path.empty() || !readTrigram(path[0], c))
        return text;
    text.assign(c, 3);
    for (size_t i = 1; i < path.size(); ++i)
        text.push_back(characterOf(path[i]));
    return text;
}

void SearchIndexReader::appendTrigrams(std::vector<std::u16string>& out)
{
    char16_t c[3];
    for (uint32_t t = 0, walkable = walkableTrigrams(); t < walkable && readTrigram(t, c); ++t)
        out.emplace_back(c, 3);
}

bool SearchIndexReader::rootAt(uint32_t number, SearchIndexRoot& out)
{
    if (number >= m_rootCount)
        return false;
    const PartGeometry& p = m_parts[rootPart];
    FieldReader r(stream(rootPart), p.records + uint64_t(number) * (m_rootTrigramWidth + m_rootNodeWidth), p.end * 8);
    out.trigram = r.read(m_rootTrigramWidth);
    out.node = r.read(m_rootNodeWidth);
    return true;
}

void SearchIndexReader::readRoots(std::vector<SearchIndexRoot>& out)
{
    if (m_rootCount == 0)
        return;
    // The records one after another, each field checked as rootAt checks it.
    const PartGeometry& p = m_parts[rootPart];
    FieldReader r(stream(rootPart), p.records, p.end * 8);
    for (uint32_t n = 0; n < m_rootCount; ++n) {
        SearchIndexRoot root;
        root.trigram = r.read(m_rootTrigramWidth);
        root.node = r.read(m_rootNodeWidth);
        out.push_back(root);
    }
}

// Halves its way through the root records, which must therefore ascend by node. Answers the root's
// number, or -1 when the node is no root.
int64_t SearchIndexReader::rootOfNode(uint32_t node)
{
    uint32_t lo = 0;
    uint32_t hi = m_rootCount;
    SearchIndexRoot root;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        rootAt(mid, root);
        if (root.node == node)
            return mid;
        if (root.node < node)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

// Finds a trigram's list and checks that it fits completely before the directory, so readPosting
// can be called for each index below count. An impossible offset or count answers false instead of
// throwing. bitPosition is that of the first posting, behind the count.
bool SearchIndexReader::postingList(uint32_t trigram, uint64_t& bitPosition, uint32_t& count)
{
    if (trigram >= m_trigramCount)
        return false;
    const PartGeometry& p = m_parts[postingPart];
    const uint32_t back =
        readBits(postingPart, p.records + uint64_t(trigram) * m_postingOffsetWidth, m_postingOffsetWidth);
    if (back == 0 || back > p.offset)
        return false;
    const uint64_t at = (p.offset - back) * 8;
    // The lists lie before their directory.
    FieldReader r(stream(postingPart), at, p.offset * 8);
    if (at + m_postingCountWidth > p.offset * 8)
        return false;
    count = r.read(m_postingCountWidth);
    const uint64_t each = m_postingNodeWidth + (hasLabelPositions(m_kind) ? 4 : 0);
    // With 18-bit nodes and a four-bit label position, 100 postings need 2,200 bits between the
    // count and the directory.
    if (uint64_t(count) * each > p.offset * 8 - r.bit())
        return false;
    bitPosition = r.bit();
    return true;
}

// Answers false for a node number past the trie, with both outputs already set. The index is not
// compared with the list's length here.
bool SearchIndexReader::readPosting(uint64_t listBit, uint32_t i, uint32_t& node, uint32_t& labelPosition)
{
    const uint64_t each = m_postingNodeWidth + (hasLabelPositions(m_kind) ? 4 : 0);
    const PartGeometry& p = m_parts[postingPart];
    FieldReader r(stream(postingPart), listBit + uint64_t(i) * each, p.offset * 8);
    node = r.read(m_postingNodeWidth);
    labelPosition = hasLabelPositions(m_kind) ? r.read(4) : 0;
    return node < m_nodeCount;
}

// Stricter than forEachPosting: one posting that names no node makes the call fail, and the
// postings appended before it stay in the output.
bool SearchIndexReader::readPostings(uint32_t trigram, std::vector<std::pair<uint32_t, uint32_t>>& out)
{
    uint64_t at = 0;
    uint32_t count = 0;
    if (!postingList(trigram, at, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t node = 0;
        uint32_t position = 0;
        if (!readPosting(at, i, node, position))
            return false;
        out.push_back({node, position});
    }
    return true;
}

// Copies from the lowest part to the end of the stream and answers where the header lands.
// Distances count back from the header, so the copy needs no adjusting: with the lowest part at
// 2,000, the header at 9,000 and the output at 500, the new header position is 7,500.
uint64_t SearchIndexReader::copyTo(os::OutputStream& out)
{
    // From the lowest part, so that every part of the section travels.
    uint64_t first = m_header;
    for (const PartGeometry& p : m_parts) {
        // Parts the kind does not have keep offset 0 and would otherwise pull the start of the
        // copy to the beginning of the stream.
        if (p.end != 0)
            first = std::min(first, p.offset);
    }
    const uint64_t headerInCopy = out.position() + (m_header - first);
    os::OwnedPtr<os::InputStream> in(m_source->openStream(0, 0));
    in->seek(int64_t(first), os::seekStart);
    std::vector<uint8_t> block(sectionCopyBlock);
    uint64_t left = m_streamSize - first;
    while (left > 0) {
        const uint32_t n = uint32_t(std::min<uint64_t>(left, sectionCopyBlock));
        if (!os::readFully(*in, block.data(), n))
            throw os::EOFException();
        out.write(block.data(), n);
        left -= n;
    }
    return headerInCopy;
}

os::OwnedPtr<IndexSource> SearchIndexReader::createFile(uint32_t firstRoot)
{
    return os::OwnedPtr<IndexSource>(new SearchIndexFile(*this, firstRoot));
}

os::OwnedPtr<NameCursor> SearchIndexReader::createCursor(
    uint32_t node, uint32_t labelPosition, const char16_t characters[3])
{
    return createIndexCursor(*this, node, labelPosition, characters, true);
}

// Answers the percentage of the section's types that the set contains, but stops counting at the
// threshold and returns that instead. With 40 types and a threshold of 25, ten matches are enough.
// Fewer types than minimum give 0, as does an empty table.
float SearchIndexReader::typeShare(const ObjectTypeSet& set, float threshold, uint32_t minimum)
{
    const uint32_t count = uint32_t(m_types.size());
    if (count == 0 || count < minimum)
        return 0.0f;
    uint32_t limit = uint32_t(float(count) * threshold * 0.01f);
    if (limit < minimum)
        limit = minimum;
    uint32_t matched = 0;
    for (uint32_t v : m_types) {
        const uint32_t typeClass = v >> 24;
        if (typeClass < ObjectTypeSet::kinds && set.contains(typeClass, uint16_t(v & 0xFFFF)))
            ++matched;
        if (matched >= limit)
            return threshold;
    }
    return float(matched) * 100.0f / float(count);
}

// Builds a byte map over alphabet indexes for one position, or over pairs for two, with the pair
// (i, j) at i * n + j: in an alphabet of 40, (3, 5) is at 125. Other pattern lengths give an empty
// map.
std::vector<uint8_t> SearchIndexReader::characterBitmap(const CharPattern& pattern) const
{
    const size_t n = m_alphabet.size();
    auto indexesAt = [&](uint32_t position) {
        std::vector<uint32_t> found;
        os::String accepted = pattern.at(position);
        accepted.toLower();
        for (uint32_t i = 0; i < accepted.length(); ++i) {
            const char16_t c = accepted.c_str()[i];
            const auto it = std::lower_bound(m_alphabet.begin(), m_alphabet.end(), c);
            if (it != m_alphabet.end() && *it == c)
                found.push_back(uint32_t(it - m_alphabet.begin()));
        }
        return found;
    };
    std::vector<uint8_t> map;
    if (pattern.length() == 1) {
        map.assign(n, 0);
        for (uint32_t i : indexesAt(0))
            map[i] = 1;
    } else if (pattern.length() == 2) {
        map.assign(n * n, 0);
        const std::vector<uint32_t> first = indexesAt(0);
        const std::vector<uint32_t> second = indexesAt(1);
        for (uint32_t i : first) {
            for (uint32_t j : second)
                map[i * n + j] = 1;
        }
    }
    return map;
}

// Estimates how many of the trigrams a pattern of one or two positions meets, in percent, ending
// early at the threshold. An empty pattern meets everything; three positions or more are answered
// with 0 without looking.
float SearchIndexReader::matchShare(const CharPattern& pattern, float threshold)
{
    const uint32_t n = pattern.length();
    if (n == 0)
        return 100.0f;
    if (n >= 3 || m_trigramCount == 0)
        return 0.0f;
    const std::vector<uint8_t> map = characterBitmap(pattern);
    const uint32_t size = uint32_t(m_alphabet.size());
    const uint32_t width = fieldWidth(size);
    const uint32_t limit = uint32_t(float(m_trigramCount) * threshold * 0.01f);
    auto at = [&](uint64_t index) { return index < map.size() && map[index] != 0; };
    const bool firstOnly = m_kind == 8;
    uint32_t matched = 0;
    const PartGeometry& p = m_parts[trigramPart];
    FieldReader r(stream(trigramPart), p.records, p.end * 8);
    for (uint32_t t = 0, walkable = walkableTrigrams(); t < walkable; ++t) {
        if (r.bit() + 3 * width > p.end * 8)
            break;
        const uint64_t a = r.read(width);
        const uint64_t b = r.read(width);
        const uint64_t c = r.read(width);
        bool match = false;
        // In kind 8 only the beginning of a trigram is compared; in the other kinds a match at its
        // second or third character counts too. collectPostings follows the same rule and has to
        // be changed together with this.
        if (n == 1)
            match = at(a) || (!firstOnly && (at(b) || at(c)));
        else
            match = at(a * size + b) || (!firstOnly && at(b * size + c));
        if (match && ++matched >= limit && limit != 0)
            return threshold;
    }
    return float(matched) * 100.0f / float(m_trigramCount);
}

void SearchIndexReader::characterTable(std::vector<uint16_t>& out) const
{
    out.insert(out.end(), m_alphabet.begin(), m_alphabet.end());
}


namespace {

// An entry filter over the map layer's kind and type filter.
class KindFilter : public EntryFilter {
public:
    // Passes on only class and type, since the map layer's filter knows nothing of languages or
    // map indexes. It keeps a reference, so the wrapped filter has to outlive it.
    explicit KindFilter(SearchIndexFilter& filter) : m_filter(filter) {}
    bool accept(uint32_t typeClass, uint32_t type, uint16_t, uint16_t) override
    {
        return m_filter.accept(typeClass, type);
    }

private:
    SearchIndexFilter& m_filter;
};

// A null flag means that the search cannot be cancelled. Relaxed loading is enough because no
// other data is handed over through the flag.
bool cancelled(const std::atomic<uint8_t>* cancel) { return cancel && cancel->load(std::memory_order_relaxed) != 0; }

// The most positions a pattern uses.
constexpr uint32_t maxPositions = 63;
// Postings whose trie match feeds the key hints.
constexpr uint32_t hintSampleShort = 256;
// Used for patterns of four positions and more; patterns of three take the shorter sample.
constexpr uint32_t hintSampleLong = 512;

}

// Answers false only when f stopped the run. A trigram whose list cannot be located counts as
// having no postings and answers true.
template <typename F>
bool SearchIndexReader::forEachPosting(uint32_t trigram, F&& f)
{
    uint64_t list = 0;
    uint32_t count = 0;
    if (!postingList(trigram, list, count))
        return true;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t node = 0;
        uint32_t position = 0;
        // A posting naming a node past the trie is passed over.
        if (readPosting(list, i, node, position) && !f(node, position))
            return false;
    }
    return true;
}

// Shares a cache that stays the caller's. An owner of 0 is replaced by a fresh one, keeping this
// reader's postings apart from those of other owners; readers given the same non-zero owner can
// find each other's. A null cache brings back the reader's own.
void SearchIndexReader::setQueryCache(QueryCache* cache, uint64_t owner)
{
    m_cache = cache;
    m_cacheOwner = cache && owner == 0 ? cache->newOwner() : owner;
}

QueryCache::Key SearchIndexReader::cacheKey() const
{
    QueryCache::Key key;
    key.crc = m_crc;
    key.header = m_header;
    key.owner = m_cacheOwner;
    return key;
}

QueryCache& SearchIndexReader::queryCache()
{
    if (m_cache)
        return *m_cache;
    if (!m_ownCache)
        m_ownCache.reset(new QueryCache);
    return *m_ownCache;
}

// Turns each position into the alphabet indexes it accepts. Characters the section lacks are
// dropped, so an empty set means that no name here can match at that position. Positions beyond
// the 63rd are ignored.
SearchIndexReader::CandidateSets SearchIndexReader::candidateSets(const CharPattern& pattern) const
{
    const uint32_t n = std::min(pattern.length(), maxPositions);
    CandidateSets sets(n);
    for (uint32_t p = 0; p < n; ++p) {
        const os::String& accepted = pattern.at(p);
        std::vector<uint32_t>& set = sets[p];
        for (uint32_t i = 0; i < accepted.length(); ++i) {
            const int32_t index = alphabetIndex(accepted.c_str()[i]);
            // Both cases of a letter, or one key's letters given twice, are one candidate.
            if (index >= 0 && std::find(set.begin(), set.end(), uint32_t(index)) == set.end())
                set.push_back(uint32_t(index));
        }
    }
    return sets;
}

// Appends the numbers of the trigrams that fit the first three positions and fills sets for all of
// them. False when there is no such trigram or when any position, even a later one, has no
// candidate, since no name could match then.
bool SearchIndexReader::matchTrigrams(const CharPattern& pattern, std::vector<uint32_t>& trigrams, CandidateSets& sets)
{
    if (pattern.length() < 3)
        return false;
    sets = candidateSets(pattern);
    for (const std::vector<uint32_t>& set : sets) {
        if (set.empty())
            return false;
    }
    // The trigram table is sorted by its three alphabet indexes.
    auto lowerBound = [&](uint32_t lo, uint32_t hi, uint32_t component, uint32_t value) {
        char16_t c[3];
        uint32_t indexes[3];
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (!readTrigram(mid, c, indexes))
                return hi;
            if (indexes[component] < value)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    const size_t before = trigrams.size();
    for (uint32_t a : sets[0]) {
        const uint32_t aFirst = lowerBound(0, m_trigramCount, 0, a);
        // Searching for a + 1 gives the end of the rows beginning with a. If rows 40 to 55 begin
        // with a, the second component is then looked for among these alone.
        const uint32_t aEnd = lowerBound(aFirst, m_trigramCount, 0, a + 1);
        if (aFirst == aEnd)
            continue;
        for (uint32_t b : sets[1]) {
            const uint32_t bFirst = lowerBound(aFirst, aEnd, 1, b);
            const uint32_t bEnd = lowerBound(bFirst, aEnd, 1, b + 1);
            if (bFirst == bEnd)
                continue;
            for (uint32_t c : sets[2]) {
                const uint32_t at = lowerBound(bFirst, bEnd, 2, c);
                char16_t chars[3];
                uint32_t indexes[3];
                // The search stops at the first row not below c, which may belong to a larger
                // character, so equality has to be tested.
                if (at < bEnd && readTrigram(at, chars, indexes) && indexes[2] == c)
                    trigrams.push_back(at);
            }
        }
    }
    return trigrams.size() > before;
}

// Returns the cache's own vector, not a copy: matchPostings writes states into it and reorders it,
// and a later query that finds the entry profits from both. The trigrams are read only when the
// cache has nothing for the pattern.
std::vector<Posting>& SearchIndexReader::cachedPostings(const CharPattern& pattern, const std::vector<uint32_t>& trigrams)
{
    QueryCache& cache = queryCache();
    const QueryCache::Key key = cacheKey();
    if (QueryCache::Entry* e = cache.lookup(key, pattern))
        return e->postings;
    QueryCache::Entry& e = cache.create(key, pattern);
    for (uint32_t t : trigrams) {
        forEachPosting(t, [&](uint32_t node, uint32_t position) {
            Posting posting;
            posting.node = node;
            posting.labelPosition = uint16_t(position);
            posting.trigram = t;
            // A match at the very start of a root node is marked as a word start; matchPostings
            // can shift the entry numbers of such postings so that callers recognise them.
            if (position == 0 && rootOfNode(node) >= 0)
                posting.wordStart = 1;
            e.postings.push_back(posting);
            return true;
        });
    }
    return e.postings;
}

// Tries the postings in order and records how each one fared. A state is the pattern length at
// which the posting failed: one that failed at 5 is skipped for patterns of 5 or more and tried
// again for 4. The list must be in descending order of state, which this method also restores.
void SearchIndexReader::matchPostings(std::vector<Posting>& postings, uint32_t n, QueryContext& context,
    const CandidateSets& sets, const std::atomic<uint8_t>* cancel, bool markWordStarts)
{
    bool failed = false;
    size_t done = 0;
    resetMatchSteps(postings.size());
    for (; done < postings.size(); ++done) {
        Posting& posting = postings[done];
        // Failed for a pattern no longer than this one; all later postings too.
        if (posting.state <= n)
            break;
        context.path.clear();
        context.path.push_back(posting.trigram);
        if (cancelled(cancel))
            break;
        // Shifts the entry numbers by minus the entry count for word starts, wrapping around in 32
        // bits; readEntries adds the value to each number.
        m_entryNumberOffset = markWordStarts && posting.wordStart ? uint32_t(0) - m_entryCount : 0;
        context.pruned = false;
        if (matchFrom(context, sets, n, 3, posting.node, posting.labelPosition)) {
            posting.state = Posting::alive;
        } else if (context.pruned) {
            // Only the types were missing: the posting stays as it was.
        } else {
            posting.state = uint8_t(n);
            failed = true;
        }
    }
    m_entryNumberOffset = 0;
    // Failed postings go behind the living ones, the later failures first, so that the
    // next keystroke stops at the first posting that cannot match.
    if (failed) {
        // Only the postings tried are sorted. Those behind them have states of at most n, and a
        // fresh failure gets exactly n, so the list as a whole stays in descending order.
        std::stable_sort(postings.begin(), postings.begin() + ptrdiff_t(done),
            [](const Posting& a, const Posting& b) { return a.state > b.state; });
    }
}

// Bounds the calls of matchFrom for one run, since links that loop would otherwise never end it.
// With 1,000 walk units and 50 postings the budget is 64 * 1,001 + 200 = 64,264 steps.
void SearchIndexReader::resetMatchSteps(uint64_t postings)
{
    m_matchSteps = 64 * (walkUnits() + 1) + 4 * postings;
}

uint64_t SearchIndexReader::walkUnits() const
{
    // The overflow count is stored as it is: with offsets of width 0 any count fits its part,
    // so the section's size in bits bounds it, or a damaged header's four thousand million
    // entries would let a walk run for hours.
    return uint64_t(m_nodeCount) + std::min<uint64_t>(m_overflowCount, m_streamSize * 8);
}

// Continues a match at a node, with position counting the pattern positions already met; the
// trigram accounts for the first three. Answers whether any branch led to a result. The path in
// context grows and shrinks with the recursion and is as before on return.
bool SearchIndexReader::matchFrom(QueryContext& context, const CandidateSets& sets, uint32_t n, uint32_t position,
    uint32_t node, uint32_t labelPosition)
{
    if (m_matchSteps == 0)
        damaged();
    --m_matchSteps;
    if (!context.nodeFilter.accept(node)) {
        // Distinguishes a branch cut off by the type filter from one where the letters do not
        // match, which matchPostings needs to know.
        context.pruned = true;
        return false;
    }
    // The pattern is used up: what lies below this node matches, and the mode decides whether its
    // entries or its next characters are gathered.
    if (position >= n) {
        const uint32_t found = context.mode == QueryContext::collectEntries ? collectNodeEntries(context, node, labelPosition)
                                                                             : collectNodeCharacters(context, node, labelPosition);
        if (found == 0)
            return false;
        noteMatchedText(context);
        return true;
    }
    bool any = false;
    for (uint32_t c : sets[position]) {
        int64_t overflow = -1;
        const int64_t child = findChild(node, c, overflow);
        if (child >= 0) {
            context.path.push_back(c);
            // The call stands before the or, so that a further candidate is followed even after
            // one has matched.
            any = matchFrom(context, sets, n, position + 1, uint32_t(child), 0) || any;
            context.path.pop_back();
        } else if (overflow >= 0) {
            // The node has a label, which matchLabel compares with the whole candidate set at
            // once. Going on with the loop would only repeat that, so its result ends the method.
            const bool label = matchLabel(context, sets, n, position, uint32_t(overflow), node, labelPosition);
            return any || label;
        }
    }
    return any;
}

// Compares the label from labelPosition on with the pattern from position on. Three endings are
// possible: the label is used up first and the match goes on among the children, the pattern ends
// inside the label, or both end together and the node is gathered as in matchFrom.
bool SearchIndexReader::matchLabel(QueryContext& context, const CandidateSets& sets, uint32_t n, uint32_t position,
    uint32_t overflow, uint32_t node, uint32_t labelPosition)
{
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t length = 0;
    readOverflow(overflow, first, count, 0, length, nullptr);
    uint32_t p = position;
    uint32_t q = labelPosition;
    std::vector<uint32_t> local;
    // Reads the same overflow record for each character; readOverflow keeps the last record, so
    // only the character itself is read anew.
    auto labelCharacter = [&](uint32_t at) {
        int32_t c = -1;
        readOverflow(overflow, first, count, at, length, &c);
        return c;
    };
    while (p < n && q < length) {
        const int32_t c = labelCharacter(q);
        const std::vector<uint32_t>& set = sets[p];
        if (c < 0 || std::find(set.begin(), set.end(), uint32_t(c)) == set.end())
            return false;
        local.push_back(uint32_t(c));
        ++p;
        ++q;
    }
    const size_t pathLength = context.path.size();
    context.path.insert(context.path.end(), local.begin(), local.end());
    bool found = false;
    if (p < n) {
        // The label is used up with positions left: go on among the children.
        for (uint32_t c : sets[p]) {
            // Any value but -1 tells findChild that the label is dealt with and a child is wanted.
            int64_t scan = 0;
            const int64_t child = findChild(node, c, scan);
            if (child < 0)
                continue;
            context.path.push_back(c);
            found = matchFrom(context, sets, n, p + 1, uint32_t(child), 0) || found;
            context.path.pop_back();
        }
    } else if (q < length) {
        // The pattern ends inside the label: the node's whole range continues it.
        found = true;
        // Inside a label there is just one continuation, so the range counts as a whole. When only
        // characters are gathered, no entry is read and the match stands.
        if (context.mode == QueryContext::collectEntries)
            found = readEntries(first, count, *context.filter, *context.results) != 0;
        if (found)
            context.nextCharacters.push_back(labelCharacter(q));
    } else {
        const uint32_t got = context.mode == QueryContext::collectEntries ? collectNodeEntries(context, node, q)
                                                                           : collectNodeCharacters(context, node, q);
        found = got != 0;
    }
    // When positions were left, the deeper calls of matchFrom have noted their own texts already.
    if (found && p >= n)
        noteMatchedText(context);
    // Takes the label's characters off again, so the caller's path is as it was.
    context.path.resize(pathLength);
    return found;
}

// Appends the accepted entries below a node and, for each way a matched name can go on, the
// alphabet index of its next character, or -1 where names end. Branches whose entries are all
// filtered out add no character.
uint32_t SearchIndexReader::collectNodeEntries(QueryContext& context, uint32_t node, uint32_t labelPosition)
{
    const SearchIndexNode k = readNode(node);
    const int64_t child = firstChild(node);
    EntryFilter& filter = *context.filter;
    std::vector<NumberedSearchEntry>& results = *context.results;
    if (k.overflow >= 0) {
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t length = 0;
        int32_t next = -1;
        readOverflow(uint32_t(k.overflow), first, count, labelPosition, length, &next);
        // A label not yet used up, or a labelled node without children, has one continuation for
        // the whole range, so the range is read in one go.
        if (child < 0 || labelPosition != length) {
            const uint32_t got = readEntries(first, count, filter, results);
            if (got != 0)
                context.nextCharacters.push_back(next);
            return got;
        }
    }
    if (child < 0) {
        const uint32_t got = readEntries(k.firstEntry, k.entryCount, filter, results);
        if (got != 0)
            context.nextCharacters.push_back(-1);
        return got;
    }
    // The children are read first, because their counts show how many entries the node has itself.
    // Their entries wait here so that the node's own come before them in the results.
    std::vector<NumberedSearchEntry> below;
    uint64_t sum = 0;
    uint32_t total = 0;
    uint64_t lastEnd = k.firstEntry;
    for (int64_t c = child; c < int64_t(m_nodeCount); ++c) {
        const SearchIndexNode n = readNode(uint32_t(c));
        const uint32_t got = readEntries(n.firstEntry, n.entryCount, filter, below);
        if (got != 0)
            context.nextCharacters.push_back(n.character);
        sum += n.entryCount;
        total += got;
        lastEnd = uint64_t(n.firstEntry) + n.entryCount;
        if (n.lastSibling)
            break;
    }
    // What the children do not cover belongs to names ending at this node. With ten entries from
    // number 10 and children covering 4 and 3, three are its own: numbers 10 to 12, or in kind 0
    // the three after the last child's range.
    if (k.entryCount > sum) {
        const uint64_t own = k.entryCount - sum;
        const uint64_t start = m_kind == 0 ? lastEnd : k.firstEntry;
        if (start < m_entryCount) {
            const uint32_t got = readEntries(uint32_t(start), uint32_t(std::min<uint64_t>(own, m_entryCount - start)),
                filter, results);
            if (got != 0)
                context.nextCharacters.push_back(-1);
            total += got;
        }
    }
    results.insert(results.end(), below.begin(), below.end());
    return total;
}

// The counterpart of collectNodeEntries for hints. It reads no entries and asks only the node
// filter, so it answers 1 or 0 rather than a count, and a character may be offered whose entries
// the entry filter would refuse.
uint32_t SearchIndexReader::collectNodeCharacters(QueryContext& context, uint32_t node, uint32_t labelPosition)
{
    const SearchIndexNode k = readNode(node);
    const int64_t child = firstChild(node);
    if (k.overflow >= 0) {
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t length = 0;
        int32_t next = -1;
        readOverflow(uint32_t(k.overflow), first, count, labelPosition, length, &next);
        if (child < 0 || labelPosition != length) {
            context.nextCharacters.push_back(next);
            return 1;
        }
    }
    if (child < 0) {
        context.nextCharacters.push_back(-1);
        return 1;
    }
    bool any = false;
    uint64_t sum = 0;
    for (int64_t c = child; c < int64_t(m_nodeCount); ++c) {
        const SearchIndexNode n = readNode(uint32_t(c));
        if (context.nodeFilter.accept(uint32_t(c))) {
            context.nextCharacters.push_back(n.character);
            any = true;
        }
        sum += n.entryCount;
        if (n.lastSibling)
            break;
    }
    if (k.entryCount > sum) {
        context.nextCharacters.push_back(-1);
        return 1;
    }
    return any ? 1 : 0;
}

// Keeps the texts sorted and distinct. Once the limit is reached further ones are dropped, so the
// list holds those found first, not the first in the alphabet.
void SearchIndexReader::noteMatchedText(QueryContext& context)
{
    if (context.texts.size() >= QueryContext::maxTexts)
        return;
    std::u16string text = trigramText(context.path);
    const auto it = std::lower_bound(context.texts.begin(), context.texts.end(), text);
    if (it == context.texts.end() || *it != text)
        context.texts.insert(it, std::move(text));
}

// Turns gathered indexes into sorted, distinct characters; -1, a name ending there, becomes
// character 0. The caller's indexes are sorted in place. The second sort also covers characters
// the output held before, for example from another section.
void SearchIndexReader::mapCharacters(std::vector<int64_t>& indexes, std::vector<char16_t>& out) const
{
    std::sort(indexes.begin(), indexes.end());
    for (size_t i = 0; i < indexes.size(); ++i) {
        if (i > 0 && indexes[i] == indexes[i - 1])
            continue;
        out.push_back(indexes[i] < 0 ? char16_t(0) : characterOf(uint32_t(indexes[i])));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Gathers the nodes for a pattern of one or two positions, sorted and without duplicates. sets
// must have at least one position. False means that the search was cancelled and the nodes are
// incomplete.
bool SearchIndexReader::collectPostings(
    const CandidateSets& sets, const std::atomic<uint8_t>* cancel, std::vector<uint32_t>& nodes)
{
    // One accepted-character map per position rather than the N x N pair map: the pairs
    // of one and two positions are a product of the two positions' sets.
    const size_t size = m_alphabet.size();
    std::vector<uint8_t> first(size, 0);
    std::vector<uint8_t> second(size, 0);
    for (uint32_t i : sets[0])
        first[i] = 1;
    if (sets.size() > 1) {
        for (uint32_t i : sets[1])
            second[i] = 1;
    }
    auto at = [&](const std::vector<uint8_t>& map, uint32_t i) { return i < size && map[i] != 0; };
    const bool firstOnly = m_kind == 8;
    bool stopped = false;
    forEachTrigram(walkableTrigrams(), [&](uint32_t t, const char16_t*, const uint32_t* x) {
        bool match;
        if (sets.size() == 1)
            match = at(first, x[0]) || (!firstOnly && (at(first, x[1]) || at(first, x[2])));
        else
            match = (at(first, x[0]) && at(second, x[1])) || (!firstOnly && at(first, x[1]) && at(second, x[2]));
        if (!match)
            return true;
        if (cancelled(cancel)) {
            stopped = true;
            return false;
        }
        forEachPosting(t, [&](uint32_t node, uint32_t) {
            nodes.push_back(node);
            return true;
        });
        return true;
    });
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return !stopped;
}

// Three ways by pattern length: no positions reads the whole table, one or two go through the
// trigram table, and three or more match postings in the trie. Damage met on the way ends the
// search quietly, and the results found before it stay. The side table's short names are not
// searched here.
void SearchIndexReader::query(const CharPattern& pattern, EntryFilter& filter, std::vector<NumberedSearchEntry>& results,
    NextCharacters& next, const std::atomic<uint8_t>* cancel, bool markWordStarts, uint64_t nodeTypeTable)
{
    const uint32_t n = pattern.length();
    try {
        if (n == 0) {
            readEntries(0, m_entryCount, filter, results);
        } else if (n <= 2) {
            const CandidateSets sets = candidateSets(pattern);
            if (sets.empty() || sets[0].empty() || (n == 2 && sets[1].empty()))
                return;
            std::vector<uint32_t> nodes;
            if (!collectPostings(sets, cancel, nodes))
                return;
            // Ancestors before their descendants whatever way the kind numbers its nodes
            // (by first entry, the longer range first), so that a node inside a range
            // already read is skipped and every entry comes once.
            struct Range {
                uint32_t first;
                uint32_t count;
            };
            std::vector<Range> ranges;
            ranges.reserve(nodes.size());
            for (uint32_t node : nodes) {
                const SearchIndexNode k = readNode(node);
                // Cuts the range to the table, since the seen bits below have room for the
                // section's entries and no more.
                if (k.firstEntry < m_entryCount && k.entryCount != 0)
                    ranges.push_back({k.firstEntry, uint32_t(std::min<uint64_t>(k.entryCount, m_entryCount - k.firstEntry))});
            }
            // With ranges of 8 entries from 10, 3 from 10 and 2 from 14, the longest is read first
            // and marks 10 to 17; the other two are then skipped.
            std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
                return a.first != b.first ? a.first < b.first : a.count > b.count;
            });
            std::vector<uint8_t> seen((m_entryCount >> 3) + 1, 0);
            for (const Range& r : ranges) {
                // Testing the first entry is enough because ranges of trie nodes either nest or
                // lie apart.
                if (seen[r.first >> 3] & (1u << (r.first & 7)))
                    continue;
                if (cancelled(cancel))
                    break;
                readEntries(r.first, r.count, filter, results);
                for (uint32_t e = r.first; e < r.first + r.count; ++e)
                    seen[e >> 3] = uint8_t(seen[e >> 3] | (1u << (e & 7)));
            }
        } else {
            std::vector<uint32_t> trigrams;
            CandidateSets sets;
            if (!matchTrigrams(pattern, trigrams, sets))
                return;
            QueryContext context;
            context.results = &results;
            context.filter = &filter;
            context.nodeFilter = NodeTypeFilter(m_source.get(), nodeTypeTable, &filter, m_types);
            context.path.reserve(64);
            context.mode = QueryContext::collectEntries;
            std::vector<Posting>& postings = cachedPostings(pattern, trigrams);
            matchPostings(postings, std::min(n, maxPositions), context, sets, cancel, markWordStarts);
            mapCharacters(context.nextCharacters, next.characters);
            for (const std::u16string& t : context.texts)
                next.texts.push_back(os::String(t.data(), uint32_t(t.size())));
        }
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    // An exception inside matchPostings leaves the offset set, and later reads would then number
    // their entries wrongly.
    m_entryNumberOffset = 0;
    closeStreams();
}

// Gathers entry numbers without a filter and without walking the trie: for three positions and
// more, the nodes come from the first three, while later ones are checked only for having a
// candidate. The numbers are thus candidates, sorted, and may repeat. On false the output is
// partial and unsorted.
bool SearchIndexReader::collectEntries(
    const CharPattern& pattern, const std::atomic<uint8_t>* cancel, std::vector<uint32_t>& out, uint32_t limit)
{
    const uint32_t n = pattern.length();
    if (n == 0)
        return false;
    bool complete = true;
    try {
        std::vector<uint32_t> nodes;
        if (n <= 2) {
            const CandidateSets sets = candidateSets(pattern);
            // A character that the section lacks makes an empty answer a complete one, hence true.
            if (sets[0].empty() || (n == 2 && sets[1].empty())) {
                closeStreams();
                return true;
            }
            if (!collectPostings(sets, cancel, nodes))
                complete = false;
        } else {
            std::vector<uint32_t> trigrams;
            CandidateSets sets;
            if (matchTrigrams(pattern, trigrams, sets)) {
                for (const Posting& p : cachedPostings(pattern, trigrams))
                    nodes.push_back(p.node);
            }
        }
        for (size_t i = 0; complete && i < nodes.size(); ++i) {
            if (cancelled(cancel)) {
                complete = false;
                break;
            }
            const SearchIndexNode k = readNode(nodes[i]);
            const uint64_t end = std::min<uint64_t>(uint64_t(k.firstEntry) + k.entryCount, m_entryCount);
            for (uint64_t e = k.firstEntry; e < end; ++e) {
                out.push_back(uint32_t(e));
                // The limit itself is allowed: with 100, the hundredth number passes and the next
                // one ends the search as incomplete. Numbers already in the output count too.
                if (out.size() > limit) {
                    complete = false;
                    break;
                }
            }
        }
    } catch (const MapFormatException&) {
        complete = false;
    } catch (const os::EOFException&) {
        complete = false;
    }
    closeStreams();
    if (!complete)
        return false;
    std::sort(out.begin(), out.end());
    return true;
}

// Finds the characters that can follow the pattern. True means that the answer is complete,
// including the case where no trigram matches; false means fewer than three positions, a mere
// sample, or damage.
bool SearchIndexReader::nextCharacters(
    uint64_t nodeTypeTable, const CharPattern& pattern, EntryFilter& filter, NextCharacters& out)
{
    const uint32_t n = std::min(pattern.length(), maxPositions);
    if (n < 3)
        return false;
    bool complete = true;
    try {
        std::vector<uint32_t> trigrams;
        CandidateSets sets;
        if (!matchTrigrams(pattern, trigrams, sets)) {
            closeStreams();
            return true;
        }
        const uint32_t limit = n < 4 ? hintSampleShort : hintSampleLong;
        std::vector<Posting>& postings = cachedPostings(pattern, trigrams);
        size_t alive = postings.size();
        // The postings are in descending order of state, so a living last one means that all are
        // alive. Otherwise the ones still worth trying are counted from the front, up to the first
        // that failed at n positions or fewer.
        if (!postings.empty() && postings.back().state < Posting::alive) {
            alive = 0;
            while (alive < postings.size() && postings[alive].state > n)
                ++alive;
        }
        QueryContext context;
        context.filter = &filter;
        context.nodeFilter = NodeTypeFilter(m_source.get(), nodeTypeTable, &filter, m_types);
        context.path.reserve(64);
        context.mode = QueryContext::collectCharacters;
        if (alive > limit) {
            // Takes postings evenly spread over the list: 1,000 living ones with a limit of 256
            // give a step of 4 and a sample of 250. The sample is a copy, so its states do not
            // reach the cache.
            const size_t step = alive / limit + 1;
            std::vector<Posting> sample;
            for (size_t i = 0; i < alive; i += step)
                sample.push_back(postings[i]);
            matchPostings(sample, n, context, sets, nullptr, false);
            complete = false;
        } else {
            matchPostings(postings, n, context, sets, nullptr, false);
        }
        mapCharacters(context.nextCharacters, out.characters);
    } catch (const MapFormatException&) {
        complete = false;
    } catch (const os::EOFException&) {
        complete = false;
    }
    m_entryNumberOffset = 0;
    closeStreams();
    return complete;
}

// The thorough counterpart of nextCharacters: it follows each posting without sampling or the
// cache. The matching trigrams are appended for the caller, and only those added by this call are
// walked. A cancelled or damaged walk adds nothing to out.
void SearchIndexReader::scanNextCharacters(uint64_t nodeTypeTable, const CharPattern& pattern, EntryFilter& filter,
    NextCharacters& out, const std::atomic<uint8_t>* cancel, std::vector<uint32_t>& trigrams)
{
    const uint32_t n = std::min(pattern.length(), maxPositions);
    try {
        CandidateSets sets;
        const size_t before = trigrams.size();
        if (!matchTrigrams(pattern, trigrams, sets)) {
            closeStreams();
            return;
        }
        QueryContext context;
        context.filter = &filter;
        context.nodeFilter = NodeTypeFilter(m_source.get(), nodeTypeTable, &filter, m_types);
        context.path.reserve(64);
        context.mode = QueryContext::collectCharacters;
        resetMatchSteps(m_trigramCount);
        for (size_t t = before; t < trigrams.size(); ++t) {
            const bool whole = forEachPosting(trigrams[t], [&](uint32_t node, uint32_t position) {
                if (cancelled(cancel))
                    return false;
                // Starts the path anew for each posting; matchFrom leaves it with just the trigram
                // again.
                context.path.assign(1, trigrams[t]);
                matchFrom(context, sets, n, 3, node, position);
                return true;
            });
            if (!whole) {
                closeStreams();
                return;
            }
        }
        mapCharacters(context.nextCharacters, out.characters);
        for (const std::u16string& text : context.texts)
            out.texts.push_back(os::String(text.data(), uint32_t(text.size())));
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    closeStreams();
}

// Adapts the map layer's filter and result type to the query above. Trie results come first, in
// the order found, and matches among the side table's short names follow them.
void SearchIndexReader::query(const CharPattern& pattern, SearchIndexFilter& filter,
    os::Vector<SearchIndexResult>& results, QueryCollector*, const std::atomic<uint8_t>* cancel, uint32_t,
    uint32_t typeSubIndex)
{
    // The type sub-index is the node type table of the section, when the caller wants few
    // types.
    KindFilter kinds(filter);
    std::vector<NumberedSearchEntry> found;
    NextCharacters next;
    query(pattern, kinds, found, next, cancel, false, typeSubIndex);
    // A name that holds the pattern at two word starts is reached twice; the map searches
    // want each record once, in the order found.
    std::vector<uint8_t> seen((m_entryCount >> 3) + 1, 0);
    for (const NumberedSearchEntry& e : found) {
        const uint32_t number = e.entryNumber;
        if (number < m_entryCount) {
            if (seen[number >> 3] & (1u << (number & 7)))
                continue;
            seen[number >> 3] = uint8_t(seen[number >> 3] | (1u << (number & 7)));
        }
        SearchIndexResult result;
        result.recordOffset = e.objectId;
        result.x = e.x;
        result.y = e.y;
        result.type = e.type;
        result.kind = uint8_t(e.typeClass);
        result.language = e.language;
        result.mapNumber = e.mapIndex;
        results.push_back(result);
    }
    // The side table's names are too short for the trie: they are matched here.
    if (m_sideShortCount == 0 || pattern.isEmpty() || cancelled(cancel))
        return;
    try {
        // m_sideShortCount is set only together with the side table's position, so sideTable does
        // not answer null here. It may still read the table now and throw, in which case the
        // trie's results remain.
        for (const SearchNameRecord& r : sideTable()->shortRecords) {
            uint32_t at = 0;
            if (!pattern.find(os::String(r.name.data(), uint32_t(r.name.size())), at, true) ||
                !filter.accept(r.kind, r.type))
                continue;
            SearchIndexResult result;
            result.recordOffset = r.position;
            result.x = uint32_t(r.point.x);
            result.y = uint32_t(r.point.y);
            result.type = r.type;
            result.kind = uint8_t(r.kind);
            result.language = r.language;
            result.mapNumber = r.mapIndex;
            results.push_back(result);
        }
    } catch (const MapFormatException&) {
    }
}

// Adds the next letters to out without repeating any already there, so several sections can feed
// one list. Character 0, the mark for a name that ends, is left out. The result tells whether the
// letters are complete.
bool SearchIndexReader::sampleLetters(
    const CharPattern& pattern, uint32_t typeSubIndex, SearchIndexFilter& filter, os::Vector<char16_t>& out)
{
    if (pattern.length() < 3)
        return false;
    KindFilter kinds(filter);
    NextCharacters next;
    bool complete = false;
    try {
        complete = nextCharacters(typeSubIndex, pattern, kinds, next);
    } catch (const MapFormatException&) {
        return false;
    }
    for (char16_t c : next.characters) {
        if (c != 0 && std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    }
    return complete;
}

// The ids are entry numbers of this section, not the object ids stored in its records. Repeated
// hits are merged, and the lowest numbers are added until ids holds limit values, counting those
// it had before. A cancelled search adds nothing.
bool SearchIndexReader::findIds(
    const CharPattern& pattern, const std::atomic<uint8_t>* cancel, os::Vector<uint32_t>& ids, uint32_t limit)
{
    AllEntries all;
    std::vector<NumberedSearchEntry> found;
    NextCharacters next;
    query(pattern, all, found, next, cancel, false, 0);
    if (cancelled(cancel))
        return false;
    std::vector<uint32_t> numbers;
    numbers.reserve(found.size());
    for (const NumberedSearchEntry& e : found)
        numbers.push_back(e.entryNumber);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (size_t i = 0; i < numbers.size() && ids.size() < limit; ++i)
        ids.push_back(numbers[i]);
    return true;
}
