/*
 * Decodes the bit-packed road graph of a map: nodes with their coordinates, the links that leave
 * them, link costs and turn restrictions. The node table groups consecutive nodes with equal link
 * counts into runs, so a node id or link index is first resolved through the runs to a bit
 * position, and the record there is then cut from memory or read through one kept reader. A
 * primary and a secondary graph share this path; a GraphLayout holds the field widths in which
 * they differ, and m_selectedGraph picks the graph for most node queries. Layouts, run indexes and
 * the bitmap of restricted nodes are built once and kept until forgetRoadGraph lowers their flags,
 * so that call has to come before the header or streams behind them change.
 */
#include "map/own/Qm2Map.h"

#include "map/atlas/BitFieldReader.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <algorithm>
#include <cstring>

namespace {

// Stands for "no node" in nextBorderNode and for "no incoming link" in findTransition, so it
// cannot serve as a real id in either.
constexpr uint32_t graphNone = 0xFFFFFFFF;

// Puts the value together byte by byte, low byte first, so p needs no alignment and the result
// does not depend on the host's byte order.
uint32_t graphU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Speeds of the speed classes in tenths of km/h, and the class factors N / D.
constexpr int64_t speedTenths[8] = {50, 200, 400, 600, 800, 900, 1100, 1400};
// The factor of a class is numerator over denominator: class 1 gives 224 / 10 = 22.4, class 7
// gives 16 / 2 = 8. No factor exceeds 32, on which the 32-bit bound in primaryLinkCost rests.
constexpr int64_t classNumerator[8] = {32, 224, 192, 16, 128, 112, 96, 16};
constexpr int64_t classDenominator[8] = {1, 10, 10, 1, 10, 10, 10, 2};

// Division of a 32-bit value by a divisor above 1 as a multiply: with M = ceil(2^64 / d),
// (n * M) >> 64 is n / d for every n below 2^32, as M * d - 2^64 is below d, under 2^32.
// A divisor of 1 has no M (0): the value stays as it is.
struct Reciprocals {
    uint64_t of[8];
};

constexpr Reciprocals reciprocalsOf(const int64_t (&divisors)[8])
{
    Reciprocals r{};
    // ~0 / d + 1 is the rounded-up quotient of 2^64 for divisors above 1, powers of two included:
    // for d = 2 it is (2^63 - 1) + 1 = 2^63.
    for (uint32_t i = 0; i < 8; ++i)
        r.of[i] = divisors[i] > 1 ? ~uint64_t(0) / uint64_t(divisors[i]) + 1 : 0;
    return r;
}

constexpr Reciprocals speedReciprocals = reciprocalsOf(speedTenths);
constexpr Reciprocals denominatorReciprocals = reciprocalsOf(classDenominator);

uint32_t divideByReciprocal(uint32_t n, uint64_t reciprocal)
{
    // The product of a 32-bit and a 64-bit value needs up to 96 bits, hence the 128-bit type; a
    // 64-bit product would lose the very bits the shift keeps.
    return reciprocal ? uint32_t((static_cast<unsigned __int128>(n) * reciprocal) >> 64) : n;
}

// The fields of a record whose bytes lie in memory, each of 32 bits or less cut from the
// eight bytes at its first byte, low bits first as os::BitReader takes them. The bytes must
// reach eight beyond the last field's first byte.
class InPlaceFields {
public:
    InPlaceFields(const uint8_t* bytes, uint32_t bit) : m_bytes(bytes), m_bit(bit) {}

    uint32_t read(uint32_t width)
    {
        const uint32_t value = BitFieldReader::fromWindow(m_bytes + m_bit / 8, uint32_t(m_bit % 8), width);
        m_bit += width;
        return value;
    }
    void skip(uint32_t width) { m_bit += width; }

private:
    const uint8_t* m_bytes;
    // Counted in 64 bits and never reduced, so a node with many links cannot wrap the position;
    // read splits it into byte and bit each time.
    uint64_t m_bit;
};

// The stream's bytes from byte `first` on, where they lie in memory over the record of
// `bits` bits that starts there and eight bytes beyond its end; null where they do not (the
// stream offers no bytes in place, its window holds other bytes or ends too soon). A window
// counts only where it names its place in the stream.
const uint8_t* recordInPlace(os::InputStream& in, uint64_t first, uint64_t bits)
{
    // The record is rounded up to whole bytes before the eight are added: 13 bits ask for 2 + 8 =
    // 10 bytes. Without the extra eight, the window of the last field could reach past the view.
    const uint64_t count = (bits + 7) / 8 + 8;
    // The kept reader takes 32-bit byte positions: records beyond them are left to it.
    if (first + count > 0xFFFFFFFFull)
        return nullptr;
    const os::InPlaceView view = in.inPlaceView();
    const int64_t at = view.offsetOf(first, count);
    return at < 0 ? nullptr : *view.data + at;
}

// Qm2Map::linkCost, inline for the loop over a node's links.
inline uint32_t primaryLinkCost(uint32_t length, uint32_t attributes, bool distanceCosts)
{
    // A cost is at least 1 for a zero length, and its top bit is masked off; readLinkField ORs
    // RoadLink::forbidden into the result.
    if (distanceCosts)
        return length == 0 ? 1 : length & 0x7FFFFFFF;
    // Bits 0 to 2 of the attributes select the speed, bits 3 to 5 the class factor. Both are
    // masked to 0..7, so they always index within the eight-entry tables.
    const uint32_t c = (attributes >> 3) & 7;
    const uint32_t s = attributes & 7;
    // Lengths of a link's 21-bit field keep every step within 32 bits (at most 2^21 * 32 * 36),
    // where a division costs less.
    if (length <= 0x1FFFFF) {
        // Length 1000 with class 1 and speed class 2: 1000 * 224 / 10 = 22400, then 22400 * 36 /
        // 400 = 2016. Each division truncates, so merging the two would change some costs.
        const uint32_t t = divideByReciprocal(length * uint32_t(classNumerator[c]), denominatorReciprocals.of[c]);
        const uint32_t cost = divideByReciprocal(t * 36, speedReciprocals.of[s]) & 0x7FFFFFFF;
        return cost == 0 ? 1 : cost;
    }
    // The same steps in 64 bits for longer lengths. They must truncate at the same places as the
    // short path, or costs would follow another rule above the limit.
    const int64_t t = int64_t(length) * classNumerator[c] / classDenominator[c];
    const int64_t cost = (t * 36 / speedTenths[s]) & 0x7FFFFFFF;
    return cost == 0 ? 1 : uint32_t(cost);
}

}

uint32_t Qm2Map::linkCost(uint32_t length, uint32_t attributes, bool distanceCosts)
{
    return primaryLinkCost(length, attributes, distanceCosts);
}

// Built on first use for each graph. The reference points into m_layouts, so a rebuild after
// forgetRoadGraph overwrites what an earlier caller still holds.
const Qm2Map::GraphLayout& Qm2Map::layout(bool secondary)
{
    const uint32_t i = secondary ? 1 : 0;
    if (!m_layoutsBuilt[i]) {
        m_layouts[i] = makeLayout(secondary);
        m_layoutsBuilt[i] = 1;
    }
    return m_layouts[i];
}

// Lowers the flags of everything derived from the header and the streams. The run vectors are not
// emptied here; buildRuns and the index functions do that when they build again. The reader is
// dropped because it was constructed on the old stream.
void Qm2Map::forgetRoadGraph()
{
    for (uint32_t i = 0; i < 2; ++i) {
        m_layoutsBuilt[i] = 0;
        m_runsBuilt[i] = 0;
        m_runsValid[i] = 0;
    }
    m_nodeTableReader.reset();
    m_restrictedNodesBuilt = 0;
    m_restrictedNodes.resize(0);
    m_restrictedNodes.shrinkToFit();
}

// There is one shared reader: each call moves it, so a reference from an earlier call continues at
// the new place. Finish one record before asking for the next.
os::BitReader& Qm2Map::nodeTableReader(os::InputStream& in, uint32_t byte, uint32_t bit)
{
    if (!m_nodeTableReader)
        m_nodeTableReader.reset(new os::BitReader(in, byte, bit));
    else
        m_nodeTableReader->moveTo(byte, bit);
    return *m_nodeTableReader;
}

// Gathers the widths, table positions and coordinate base of one graph. Offsets are written as
// header positions, with 320 subtracted where the roadGraph bytes are indexed directly. headerBits
// and linkBits must equal the sum of what readNodeHeader and readLinkField consume, or each record
// after the first is read from the wrong bit.
Qm2Map::GraphLayout Qm2Map::makeLayout(bool secondary) const
{
    GraphLayout g;
    const uint8_t* rg = m_header.roadGraph;
    const uint8_t graphFlags = rg[481 - 320];
    g.secondary = secondary;
    // Stored coordinates of b bits are scaled up to 31 bits: b = 24 gives a shift of 7. The clamp
    // keeps a larger stated b from wrapping the subtraction.
    g.shift = 31 - std::min<uint32_t>(rg[480 - 320], 31);
    g.connection = m_header.version >= 16;
    // The id width of the primary graph; the secondary branch replaces it with its own.
    g.idWidth = rg[482 - 320];
    if (!secondary) {
        g.nodeCount = m_header.roadGraphWord(320);
        g.nodeTable = m_header.roadGraphWord(332);
        g.turnTable = m_header.roadGraphWord(356);
        g.baseX = int32_t(m_header.roadGraphWord(372));
        g.baseY = int32_t(m_header.roadGraphWord(376));
        g.border = graphFlags & 1;
        g.borderStored = g.border;
        g.transitionSets = graphFlags & 2;
        g.turnWidth = rg[483 - 320];
        g.xWidth = rg[484 - 320];
        g.yWidth = rg[485 - 320];
        g.geometryWidth = rg[486 - 320];
        g.lengthWidth = rg[487 - 320];
        g.attributeWidth = m_dictionaries[18].indexBits();
        g.headerBits = g.yWidth + g.xWidth + (g.transitionSets ? g.idWidth : 0) + (g.border ? 1 : 0);
        // The final 1 is the direction bit, which only primary links store.
        g.linkBits = g.lengthWidth + g.geometryWidth + g.idWidth + (g.connection ? 1 : 0) + g.attributeWidth + 1;
    } else {
        const uint8_t* s = m_secondary;
        g.nodeCount = graphU32(s);
        g.nodeTable = graphU32(s + 12);
        g.turnTable = graphU32(s + 20);
        g.baseX = int32_t(graphU32(s + 24));
        g.baseY = int32_t(graphU32(s + 28));
        g.border = graphFlags & 1;
        // Secondary records hold the border bit whatever the header flag says, so it is read, and
        // counted as the + 1 in headerBits, even where g.border is false.
        g.borderStored = true;
        g.transitionSets = s[32] & 1;
        g.idWidth = s[33];
        // The skipped field exists only below version 16, while the connection bit of links exists
        // only from 16 on.
        g.skipWidth = m_header.version < 16 ? s[34] : 0;
        g.turnWidth = s[35];
        g.xWidth = s[36];
        g.yWidth = s[37];
        g.lengthWidth = s[38];
        g.timeWidth = s[39];
        g.attributeWidth = m_dictionaries[23].indexBits();
        g.headerBits = g.yWidth + g.xWidth + g.skipWidth + (g.transitionSets ? g.idWidth : 0) + 1;
        g.linkBits = g.timeWidth + g.lengthWidth + g.idWidth + (g.connection ? 1 : 0) + g.attributeWidth;
    }
    // Decides whether InPlaceFields may be used, as it cuts at most 32 bits per field. turnWidth
    // is left out because nodeTransitions reads those fields through its own BitReader.
    g.narrowFields = std::max({g.idWidth, g.xWidth, g.yWidth, g.skipWidth, g.geometryWidth, g.lengthWidth,
                         g.timeWidth, g.attributeWidth}) <= 32;
    return g;
}

// The table starts with a 32-bit run count n, then n pairs of links per node and node count, then
// the records. Running sums turn the pairs into first id, first link and bit offset of each run.
// False means an absent or truncated table or a failed allocation; a table cut short by
// overflowing ids still returns true with the runs before that point.
bool Qm2Map::buildRuns(bool secondary, os::Vector<RoadRun>& out)
{
    out.resize(0);
    const GraphLayout& g = layout(secondary);
    os::InputStream* in = extraStream(3);
    // The size check also keeps the subtraction in the next test from going below zero.
    if (!in || g.nodeTable == 0 || uint64_t(g.nodeTable) + 4 > in->size())
        return false;
    os::BitReader reader(*in, g.nodeTable, 0);
    const uint32_t n = reader.read(32);
    // Eight bytes a run; no more runs than the file holds.
    if (uint64_t(n) * 8 > in->size() - g.nodeTable - 4)
        return false;
    const uint64_t recordBits = (g.headerBits % 256) + 0;
    const uint64_t linkBits = g.linkBits % 256;
    uint64_t id = 0;
    // Offsets count from the start of the node table, not of the stream; with two runs the first
    // record starts at bit 32 + 128 = 160.
    uint64_t bit = 32 + 64ull * n;
    uint64_t link = 0;
    for (uint32_t r = 0; r < n; ++r) {
        const uint32_t k = reader.read(32);
        const uint32_t m = reader.read(32);
        // Ids and links beyond 32 bits end the table there.
        if (id + m > 0xFFFFFFFFull || link + uint64_t(m) * k > 0xFFFFFFFFull)
            break;
        // A run of no nodes holds nothing.
        if (m == 0)
            continue;
        // m is at least 1 here, so the inclusive last id cannot fall below the first. Runs whose
        // nodes have no links are kept too, since their nodes still take up ids and header bits.
        if (!out.push_back(RoadRun{uint32_t(id), uint32_t(id + m - 1), bit, link, k}))
            return false;
        // Four nodes with three links each, 50 header bits and 60 link bits, advance the offset by
        // (50 + 180) * 4 = 920 bits.
        bit += (recordBits + uint64_t(k) * linkBits) * m;
        link += uint64_t(m) * k;
        id += m;
    }
    return true;
}

// Builds the run list, then one of two indexes over it: the table of first links if it stays
// small, otherwise the block index. An empty m_nodeFirstLinks is the sign, here and in locateNode,
// that the blocks are to be used.
void Qm2Map::buildRunTables(bool secondary)
{
    const uint32_t i = secondary ? 1 : 0;
    // Set before the work, so a failed build counts as built as well; m_runsValid alone tells
    // whether the tables can be used.
    m_runsBuilt[i] = 1;
    m_runsValid[i] = buildRuns(secondary, m_runs[i]) &&
        indexNodeFirstLinks(m_runs[i], layout(secondary), m_nodeFirstLinks[i]) &&
        (!m_nodeFirstLinks[i].empty() || indexRunBlocks(m_runs[i], m_runBlocks[i], m_runBlockBits[i]));
}

// Makes a flat table from node id to first link, so that a look-up needs no search. An empty
// result with true means the table was not worthwhile or not usable; false means only that memory
// ran out.
bool Qm2Map::indexNodeFirstLinks(const os::Vector<RoadRun>& list, const GraphLayout& g, os::Vector<uint32_t>& out)
{
    out.resize(0);
    out.shrinkToFit();
    if (list.empty())
        return true;
    // buildRuns adds the sizes up modulo 256, which a node's place within its run does not.
    const uint64_t ids = uint64_t(list.back().lastId) + 1;
    // The table is built only for short runs, at most two entries a run: three runs over 5 ids
    // need 6 entries and pass, over 6 ids they need 7 and do not.
    if (g.headerBits >= 256 || g.linkBits >= 256 || ids + 1 > 2 * uint64_t(list.size()))
        return true;
    if (!out.resize(uint32_t(ids + 1)))
        return false;
    // Runs are in id order and follow each other without a gap from id 0.
    for (const RoadRun& run : list)
        for (uint64_t id = run.firstId; id <= run.lastId; ++id)
            out[uint32_t(id)] = uint32_t(run.firstLink + (id - run.firstId) * run.links);
    // One entry past the last node lets its link count come from a subtraction like any other. A
    // last run of ids 3 to 4 with first link 6 and two links each puts 6 + 2 * 2 = 10 at entry 5.
    const RoadRun& last = list.back();
    out[uint32_t(ids)] = uint32_t(last.firstLink + (uint64_t(last.lastId) - last.firstId + 1) * last.links);
    return true;
}

// Splits the ids into blocks of 2^bits and notes for each the first run that reaches into it,
// which narrows the search in locateNode to a few runs.
bool Qm2Map::indexRunBlocks(const os::Vector<RoadRun>& list, os::Vector<uint32_t>& out, uint8_t& bits)
{
    out.resize(0);
    bits = 0;
    if (list.empty())
        return true;
    // Runs are in id order and never overlap: the blocks up to the last run's last id, one
    // id a block, more where the runs are long, so that a look-up mostly meets one run.
    const uint64_t ids = uint64_t(list.back().lastId) + 1;
    bits = 0;
    // Blocks grow until there are at most about two per run. Ten runs over 1000 ids stop at bits =
    // 6, since (1000 >> 6) + 1 = 16 is within 20, which gives 16 blocks of 64 ids.
    while (bits < 32 && (ids >> bits) + 1 > 2 * uint64_t(list.size()))
        ++bits;
    const uint32_t blocks = uint32_t(((ids - 1) >> bits) + 1);
    if (!out.resize(blocks + 1))
        return false;
    // Runs and blocks both ascend, so r never has to go back and one pass fills the table.
    uint32_t r = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint64_t firstId = uint64_t(b) << bits;
        while (r + 1 < list.size() && list[r].lastId < firstId)
            ++r;
        out[b] = r;
    }
    // The closing entry gives the last block an upper bound too, as locateNode reads the entry
    // after the id's block.
    out[blocks] = list.size();
    return true;
}

bool Qm2Map::locateNode(bool secondary, uint32_t nodeId, uint64_t& bit, uint64_t& firstLink, uint32_t& links)
{
    return locateNode(secondary, layout(secondary), nodeId, bit, firstLink, links);
}

// Finds a node's record: its bit offset from the start of the node table, the index of its first
// link and its link count. The outputs are written only when the result is true.
bool Qm2Map::locateNode(bool secondary, const GraphLayout& g, uint32_t nodeId, uint64_t& bit, uint64_t& firstLink,
    uint32_t& links)
{
    const uint32_t graph = secondary ? 1 : 0;
    const os::Vector<RoadRun>* list = runs(secondary);
    if (!list || nodeId >= g.nodeCount)
        return false;
    const os::Vector<uint32_t>& firstLinks = m_nodeFirstLinks[graph];
    if (!firstLinks.empty()) {
        // The last entry is the closing one and belongs to no node.
        if (nodeId >= firstLinks.size() - 1)
            return false;
        // The first run starts at the first record.
        firstLink = firstLinks[nodeId];
        links = firstLinks[nodeId + 1] - firstLinks[nodeId];
        // Every earlier node contributes one header and every earlier link one link record: node 3
        // with first link 7, 50 header bits and 60 link bits lies 150 + 420 = 570 bits after the
        // first record.
        bit = (*list)[0].bitOffset + uint64_t(g.headerBits) * nodeId + uint64_t(g.linkBits) * firstLink;
        return true;
    }
    // Runs are in id order: the last run that starts at or before the id, among the runs
    // from the id's block to the next block's (ids past the last run are in none).
    const os::Vector<uint32_t>& blocks = m_runBlocks[graph];
    // Widened first because the block shift can be 32, which is undefined on a 32-bit value.
    const uint32_t block = uint32_t(uint64_t(nodeId) >> m_runBlockBits[graph]);
    if (block + 1 >= blocks.size())
        return false;
    const RoadRun* first = list->begin();
    const RoadRun* from = first + blocks[block];
    // Mostly the block's first run holds the id (always with one id a block): the runs
    // after it start past its end, so the search below would end at it too.
    const RoadRun* found = from;
    if (from >= list->end() || nodeId < from->firstId || nodeId > from->lastId) {
        // The range includes the next block's first run, as that run may begin within this block
        // and hold the id. The minimum keeps the + 1 from stepping past the list at the last
        // block.
        const RoadRun* last = first + std::min(blocks[block + 1] + 1, list->size());
        const RoadRun* after = std::upper_bound(from, last, nodeId,
            [](uint32_t id, const RoadRun& run) { return id < run.firstId; });
        if (after == first)
            return false;
        found = after - 1;
    }
    const RoadRun& run = *found;
    if (run.lastId < run.firstId || nodeId > run.lastId)
        return false;
    const uint64_t i = nodeId - run.firstId;
    bit = run.bitOffset + (uint64_t(g.headerBits) + uint64_t(run.links) * g.linkBits) * i;
    firstLink = run.firstLink + uint64_t(run.links) * i;
    links = run.links;
    return true;
}

// Reads border bit, transition set, x, y and the skipped field in stored order, headerBits in all,
// which leaves the reader at the node's first link.
template <typename Reader>
void Qm2Map::readNodeHeader(Reader& reader, const GraphLayout& g, RoadNodeHeader& out) const
{
    out.border = g.borderStored ? reader.read(1) : 0;
    const uint32_t set = g.transitionSets ? reader.read(g.idWidth) : 0;
    out.transitionSet = int32_t(set - 1u); // stored plus one; 0 = none
    const int64_t x = int64_t(reader.read(g.xWidth)) + g.baseX;
    const int64_t y = int64_t(reader.read(g.yWidth)) + g.baseY;
    // The shift is done on an unsigned value because the sum may be negative: base -5000 and
    // stored 1000 with shift 7 give -4000 * 128 = -512000.
    out.x = int32_t(uint32_t(uint64_t(x) << g.shift));
    out.y = int32_t(uint32_t(uint64_t(y) << g.shift));
    if (g.skipWidth)
        reader.read(g.skipWidth);
}

// Reads one link in the field order of its graph. The caller sets link.index first, since
// secondary links take their geometry from it, and the forbidden bit already in link.cost is
// carried over.
template <typename Reader>
void Qm2Map::readLinkField(Reader& reader, const GraphLayout& g, RoadLink& link, bool distanceCosts) const
{
    link.target = reader.read(g.idWidth);
    if (!g.secondary) {
        const uint32_t direction = reader.read(1);
        link.geometry = reader.read(g.geometryWidth);
        link.attributes = m_dictionaries[18].value(reader.read(g.attributeWidth));
        const uint32_t length = reader.read(g.lengthWidth);
        // Where no connection bit is stored the value is 2, distinct from a stored 0 or 1.
        const uint32_t connection = g.connection ? reader.read(1) : 2;
        link.cost = (link.cost & RoadLink::forbidden) | primaryLinkCost(length & 0x1FFFFF, link.attributes, distanceCosts);
        // Direction goes to bit 0, connection to bits 9 and 10, the 21-bit length to bits 11 and
        // up: direction 1, connection 2 and length 100 give 1 + 1024 + 204800 = 205825.
        link.flags = direction | connection << 9 | (length & 0x1FFFFF) << 11;
    } else {
        link.geometry = link.index;
        link.attributes = m_dictionaries[23].value(reader.read(g.attributeWidth));
        const uint32_t length = reader.read(g.lengthWidth);
        const uint32_t time = reader.read(g.timeWidth);
        const uint32_t connection = g.connection ? reader.read(1) : 2;
        link.cost = (link.cost & RoadLink::forbidden) | linkCostSecondary(length, time, distanceCosts);
        // Clears and rewrites only bit 0 and the two connection bits; the other flag bits stay as
        // the caller passed them in.
        link.flags = (link.flags & ~0x601u) | 1 | connection << 9;
    }
}

// Reads a node of the selected graph and returns its link count, or -1 if it cannot be found or
// read. Either output may be null, and with both null only the count is looked up. A links array
// needs room for maxNodeLinks() entries.
int32_t Qm2Map::readNodeLinks(uint32_t nodeId, RoadNodeHeader* header, RoadLink* links, bool distanceCosts)
{
    const bool secondary = m_selectedGraph && m_hasSecondary;
    uint64_t bit = 0;
    uint64_t firstLink = 0;
    uint32_t k = 0;
    const GraphLayout& g = layout(secondary);
    if (!locateNode(secondary, g, nodeId, bit, firstLink, k))
        return -1;
    os::InputStream* in = extraStream(3);
    const uint64_t byte = g.nodeTable + bit / 8;
    if (!in || byte >= in->size())
        return -1;
    // The array's size is not passed in, so this limit is what keeps a run with an excessive link
    // count from writing past it.
    if (links && k > maxNodeLinks())
        return -1;
    if (!header && !links)
        return int32_t(k);
    // Records in memory are cut from their bytes; the rest come through the kept reader.
    const uint64_t bits = bit % 8 + g.headerBits + (links ? uint64_t(k) * g.linkBits : 0);
    if (const uint8_t* bytes = g.narrowFields ? recordInPlace(*in, byte, bits) : nullptr) {
        InPlaceFields fields(bytes, uint32_t(bit % 8));
        readNodeRecord(fields, g, nodeId, firstLink, k, header, links, distanceCosts);
    } else {
        readNodeRecord(nodeTableReader(*in, uint32_t(byte), uint32_t(bit % 8)), g, nodeId, firstLink, k, header,
            links, distanceCosts);
    }
    return int32_t(k);
}

// Serves both InPlaceFields and os::BitReader. An unwanted header is still skipped by its full
// width, because the links follow directly after it.
template <typename Reader>
void Qm2Map::readNodeRecord(Reader& reader, const GraphLayout& layout, uint32_t nodeId, uint64_t firstLink,
    uint32_t k, RoadNodeHeader* header, RoadLink* links, bool distanceCosts) const
{
    // A copy of the widths that the stores to the links cannot alias, so that they stay in
    // registers over the loop.
    const GraphLayout g = layout;
    if (header)
        readNodeHeader(reader, g, *header);
    else
        reader.skip(g.headerBits);
    if (!links)
        return;
    for (uint32_t j = 0; j < k; ++j) {
        RoadLink& link = links[j];
        link.index = uint32_t(firstLink + j);
        link.source = nodeId;
        readLinkField(reader, g, link, distanceCosts);
    }
}

// Adds the traffic options to readNodeLinks by setting the forbidden bit. The result is 0 both for
// a node without links and for one that cannot be read; without options the forbidden bits are
// left as they were.
uint32_t Qm2Map::roadElementLinks(uint32_t, uint32_t nodeId, RoadNodeHeader* header, RoadLink* links,
    const TrafficOptions* options)
{
    const int32_t k = readNodeLinks(nodeId, header, links, distanceCosts(options));
    if (k <= 0)
        return 0;
    if (links && options) {
        const uint32_t mask = restrictionMask(*options);
        for (int32_t j = 0; j < k; ++j) {
            RoadLink& link = links[j];
            // Attribute bit 0x40 forbids a link under any options, the mask bits only under the
            // matching ones. The else branch clears the bit, so an array used again keeps no mark
            // from an earlier node.
            if ((link.attributes & 0x40) || (link.attributes & mask))
                link.cost |= RoadLink::forbidden;
            else
                link.cost &= ~RoadLink::forbidden;
        }
    }
    return uint32_t(k);
}

// Goes from a link index back to its node: finds the run, divides to get the node, then reads that
// node's header and the one link. False if no run holds the index or the record lies outside the
// stream.
bool Qm2Map::readLinkRecord(bool secondary, uint32_t linkIndex, RoadLink* link, RoadNodeHeader* header)
{
    const os::Vector<RoadRun>* list = runs(secondary);
    if (!list)
        return false;
    const GraphLayout& g = layout(secondary);
    // Runs are in link order: the last run whose first link is at or before the index (runs
    // without links share their first link with the next run).
    const RoadRun* first = list->begin();
    const RoadRun* after = std::upper_bound(first, list->end(), uint64_t(linkIndex),
        [](uint64_t index, const RoadRun& run) { return index < run.firstLink; });
    while (after != first) {
        const RoadRun& run = after[-1];
        --after;
        if (run.links == 0)
            continue;
        const uint64_t total = uint64_t(run.lastId - run.firstId + 1) * run.links;
        if (linkIndex < run.firstLink || linkIndex >= run.firstLink + total)
            return false;
        // In a run starting at node 10 and link 30 with three links a node, index 37 gives i = 7 /
        // 3 = 2, so node 12, and j = 37 - 36 = 1, its second link.
        const uint64_t i = (linkIndex - run.firstLink) / run.links;
        const uint32_t nodeId = uint32_t(run.firstId + i);
        if (nodeId >= g.nodeCount)
            return false;
        const uint64_t nodeBit = run.bitOffset + (uint64_t(g.headerBits) + uint64_t(run.links) * g.linkBits) * i;
        const uint64_t j = linkIndex - (run.firstLink + i * run.links);
        os::InputStream* in = extraStream(3);
        const uint64_t byte = g.nodeTable + nodeBit / 8;
        if (!in || byte >= in->size())
            return false;
        os::BitReader& reader = nodeTableReader(*in, uint32_t(byte), uint32_t(nodeBit % 8));
        // The header is decoded even if the caller wants none, as that moves the reader on to the
        // links.
        RoadNodeHeader h;
        readNodeHeader(reader, g, h);
        if (header)
            *header = h;
        if (link) {
            reader.skip(uint32_t(j * g.linkBits));
            link->index = linkIndex;
            link->source = nodeId;
            readLinkField(reader, g, *link, false);
        }
        return true;
    }
    return false;
}

// Takes the primary graph whatever graph is selected, with costs by speed rather than distance.
bool Qm2Map::readLinkByIndex(uint32_t linkIndex, RoadLink* link, RoadNodeHeader* header)
{
    return readLinkRecord(false, linkIndex, link, header);
}

bool Qm2Map::readLinkByIndex3D(uint32_t linkIndex, RoadLink* link, RoadNodeHeader3D* header)
{
    // The source node's height needs its id, which the link carries.
    RoadLink local;
    RoadLink& out = link ? *link : local;
    if (!readLinkRecord(false, linkIndex, &out, header))
        return false;
    // Done after the link has been read, as out.source is filled only then; the elevation goes
    // through a reader of its own.
    if (header)
        header->z = int32_t(nodeElevation(out.source)) << 9;
    return true;
}

uint32_t Qm2Map::linkCostSecondary(uint32_t length, uint32_t time, bool distanceCosts)
{
    // The time is multiplied in 64 bits so that large values do not wrap before the mask. Time 25
    // costs 400; a result of zero becomes 1, as for primary links.
    const uint64_t cost = (distanceCosts ? uint64_t(length) : uint64_t(time) * 16) & 0x7FFFFFFF;
    return cost == 0 ? 1 : uint32_t(cost);
}

uint32_t Qm2Map::restrictionMask(const TrafficOptions& options)
{
    // Everything the mask depends on must be in this key; an option used below but missing here
    // would return the mask of earlier options. The leading 1 keeps a zeroed m_maskKey from
    // matching.
    const uint32_t key[5] = {1, options.vehicle, options.avoidTolls, options.pedestrianOrBicycle, options.avoidUnpaved};
    if (m_maskValid && std::memcmp(key, m_maskKey, sizeof key) == 0)
        return m_maskCache;
    static const uint32_t vehicleBits[8] = {0x2000, 0x4000, 0x400, 0x1000, 0x800, 0x100, 0x200, 0x8000};
    // A vehicle of 8 or more adds no vehicle bit. Vehicle 2 with avoidTolls gives 0x400 | 0x80 =
    // 0x480.
    uint32_t mask = options.vehicle < 8 ? vehicleBits[options.vehicle] : 0;
    if (options.avoidTolls)
        mask |= 0x80;
    if (options.pedestrianOrBicycle)
        mask |= 0x10000;
    if (options.avoidUnpaved)
        mask |= 0x20000;
    m_maskCache = mask;
    m_maskValid = 1;
    std::memcpy(m_maskKey, key, sizeof key);
    return mask;
}

void Qm2Map::resetRouteOptions()
{
    m_maskValid = 0;
    std::memset(m_maskKey, 0, sizeof m_maskKey);
    m_roundaboutExits = 0;
}

bool Qm2Map::isRoutable() { return m_header.hasFlag(OwnMapHeader::flagRoutable); }

// Returns true even if the map has no secondary graph and the primary one stays selected;
// usesSecondaryGraph tells which is in effect.
bool Qm2Map::useSecondaryGraph(bool secondary)
{
    m_selectedGraph = secondary && m_hasSecondary;
    return true;
}

bool Qm2Map::usesSecondaryGraph() { return m_selectedGraph != 0; }

uint32_t Qm2Map::roadNodeCount()
{
    if (!isRoutable())
        return 0;
    return layout(m_selectedGraph && m_hasSecondary).nodeCount;
}

// The larger count of the two graphs, so that one array serves whichever is selected, limited by
// what the stream could hold.
uint32_t Qm2Map::maxNodeLinks()
{
    if (!isRoutable())
        return 0;
    const uint32_t primary = m_header.roadGraphWord(328);
    const uint32_t stated = m_hasSecondary ? std::max(primary, graphU32(m_secondary + 8)) : primary;
    // A damaged header may state any count, and callers make room for that many links: no
    // node has more links than the node table's bytes hold link records.
    os::InputStream* in = extraStream(3);
    if (!in)
        return 0;
    // The smaller link size gives the looser limit, valid for both graphs: 1000 bytes at 80 bits a
    // link allow 100 links. A size of zero counts as 1 to keep the division defined.
    uint32_t bits = std::max(layout(false).linkBits, 1u);
    if (m_hasSecondary)
        bits = std::min(bits, std::max(layout(true).linkBits, 1u));
    return uint32_t(std::min<uint64_t>(stated, in->size() * 8 / bits));
}

uint32_t Qm2Map::roadGraphSize()
{
    if (!isRoutable())
        return 0;
    const uint32_t primary = m_header.roadGraphWord(324);
    return m_hasSecondary ? std::max(primary, graphU32(m_secondary + 4)) : primary;
}

uint32_t Qm2Map::maxNodeTransitions()
{
    if (!isRoutable())
        return 0;
    const uint32_t primary = m_header.roadGraphWord(352);
    return m_hasSecondary ? std::max(primary, graphU32(m_secondary + 16)) : primary;
}

// Leaves point unchanged if the node cannot be read.
void Qm2Map::roadNodePoint(uint32_t nodeId, gfx::Point& point)
{
    RoadNodeHeader header;
    if (readNodeLinks(nodeId, &header, nullptr) < 0)
        return;
    point = gfx::Point{header.x, header.y};
}

// Looks for the pair of arriving and outgoing link in a node's transitions. A null arrival, as at
// the start of a search, matches only entries whose incoming link is graphNone.
bool Qm2Map::findTransition(const RouteSearchNode* arrival, const RoadLink& outgoing,
    const RoadTransition* transitions, uint32_t count)
{
    const uint32_t incoming = arrival ? arrival->link : graphNone;
    for (uint32_t i = 0; i < count; ++i)
        if (transitions[i].incoming == incoming && transitions[i].outgoing == outgoing.index)
            return true;
    return false;
}

// Walks the runs of the turn table, each a pair of entries per set and number of sets, until one
// holds the set, then reads its link pairs. Returns the number written, or 0 for a negative set,
// damage or a null array; out needs room for maxNodeTransitions() entries.
uint32_t Qm2Map::nodeTransitions(int32_t set, RoadTransition* out)
{
    if (!isRoutable() || set < 0)
        return 0;
    const GraphLayout& g = layout(m_selectedGraph && m_hasSecondary);
    os::InputStream* in = extraStream(4);
    if (!in || g.turnTable == 0 || uint64_t(g.turnTable) + 4 > in->size())
        return 0;
    os::BitReader reader(*in, g.turnTable, 0);
    const uint32_t n = reader.read(32);
    if (uint64_t(n) * 8 > in->size() - g.turnTable - 4)
        return 0;
    uint64_t firstSet = 0;
    uint64_t entriesBefore = 0;
    for (uint32_t r = 0; r < n; ++r) {
        const uint32_t e = reader.read(32);
        const uint32_t m = reader.read(32);
        if (uint64_t(set) >= firstSet && uint64_t(set) < firstSet + m) {
            // A set larger than the caller's array is damage.
            if (e < 1 || e > maxNodeTransitions() || !out)
                return 0;
            const uint64_t entry = entriesBefore + (uint64_t(set) - firstSet) * e;
            // With one run of two entries a set and 20-bit fields, set 3 starts at entry 6: bit 32
            // + 64 + 6 * 40 = 336, which is byte 42.
            const uint64_t bit = 32 + 64ull * n + entry * 2 * g.turnWidth;
            const uint64_t byte = g.turnTable + bit / 8;
            if (byte >= in->size())
                return 0;
            os::BitReader entries(*in, uint32_t(byte), uint32_t(bit % 8));
            for (uint32_t i = 0; i < e; ++i) {
                out[i].incoming = entries.read(g.turnWidth);
                out[i].one = 1;
                out[i].outgoing = entries.read(g.turnWidth);
                out[i].alsoOne = 1;
            }
            return e;
        }
        firstSet += m;
        entriesBefore += uint64_t(e) * m;
    }
    return 0;
}

// nodeTransitions takes no capacity, so the buffer is checked here against the largest set it may
// write.
uint32_t Qm2Map::readTurnRestrictions(int32_t index, RoadTransition* out, uint32_t capacity)
{
    // A group longer than the caller's buffer is damage.
    if (!out || capacity < maxNodeTransitions())
        return 0;
    return nodeTransitions(index, out);
}

// Answers from a bitmap for the primary graph and from the node's own record for the secondary
// one, or where the bitmap could not be allocated.
bool Qm2Map::nodeHasTurnRestrictions(uint32_t nodeId)
{
    const bool secondary = m_selectedGraph && m_hasSecondary;
    if (!isRoutable() || !layout(secondary).transitionSets)
        return false;
    RoadNodeHeader header;
    if (!secondary) {
        // A search asks this of every node it reaches: one pass answers them all.
        if (!m_restrictedNodesBuilt) {
            // State 2 means tried but not ready. Set before the allocation, it stops a failed one
            // from being repeated on every call; 1 follows once all bits are in.
            m_restrictedNodesBuilt = 2;
            const uint32_t n = layout(false).nodeCount;
            // One bit a node, rounded up to whole words: 100 nodes take 4 words, and node 37 is
            // bit 5 of word 1.
            if (m_restrictedNodes.resize(uint32_t((uint64_t(n) + 31) / 32))) {
                std::fill(m_restrictedNodes.begin(), m_restrictedNodes.end(), 0u);
                for (uint32_t v = 0; v < n; ++v) {
                    RoadNodeHeader node;
                    if (readNodeLinks(v, &node, nullptr) >= 0 && node.transitionSet != -1)
                        m_restrictedNodes[v >> 5] |= 1u << (v & 31);
                }
                m_restrictedNodesBuilt = 1;
            }
        }
        if (m_restrictedNodesBuilt == 1 && nodeId < layout(false).nodeCount)
            return m_restrictedNodes[nodeId >> 5] >> (nodeId & 31) & 1;
    }
    return readNodeLinks(nodeId, &header, nullptr) >= 0 && header.transitionSet != -1;
}

// Steps through the border nodes: pass graphNone to start, then each returned id to go on, until
// graphNone comes back. An unreadable record also ends the walk, and point is set only when a node
// is found.
uint32_t Qm2Map::nextBorderNode(uint32_t nodeId, gfx::Point& point)
{
    if (!isRoutable() || !(m_header.roadGraph[481 - 320] & 1))
        return graphNone;
    const uint32_t count = roadNodeCount();
    // graphNone becomes -1, so the + 1 starts at node 0; the 64-bit counter cannot wrap below the
    // node count.
    for (uint64_t id = uint64_t(nodeId == graphNone ? -1 : int64_t(nodeId)) + 1; id < count; ++id) {
        RoadNodeHeader header;
        if (readNodeLinks(uint32_t(id), &header, nullptr) < 0)
            return graphNone;
        if (header.border) {
            point = gfx::Point{header.x, header.y};
            return uint32_t(id);
        }
    }
    return graphNone;
}

uint32_t Qm2Map::roadCoordinateBits()
{
    return isRoutable() ? m_header.roadGraph[480 - 320] : 0;
}

bool Qm2Map::trafficSide() { return m_header.hasFlag(OwnMapHeader::flagTrafficSide); }

// Looks up the node's fixed-width index in dictionary 26. The result is 0 if the header flag or
// table is absent or the position lies past the stream, so a height of 0 cannot be told from a
// missing one.
int8_t Qm2Map::nodeElevation(uint32_t nodeId)
{
    const uint32_t table = m_header.roadGraphWord(388);
    if (!(m_header.roadGraph[481 - 320] & 4) || table == 0)
        return 0;
    os::InputStream* in = extraStream(5);
    const uint32_t w = m_dictionaries[26].indexBits();
    const uint64_t bit = uint64_t(nodeId) * w;
    if (!in || table + bit / 8 >= in->size())
        return 0;
    os::BitReader reader(*in, uint32_t(table + bit / 8), uint32_t(bit % 8));
    return int8_t(m_dictionaries[26].lookup(reader));
}

uint8_t Qm2Map::roadRecordValue(uint32_t linkIndex)
{
    const uint32_t table = m_header.roadGraphWord(404);
    if (!(m_header.roadGraph[481 - 320] & 8) || table == 0)
        return 0;
    os::InputStream* in = extraStream(5);
    // Only the first of the three fields is decoded, but all three widths make up the distance
    // between records: widths 4, 3 and 5 put link 10 at bit 120.
    const uint64_t width =
        m_dictionaries[27].indexBits() + m_dictionaries[28].indexBits() + m_dictionaries[29].indexBits();
    const uint64_t bit = width * linkIndex;
    if (!in || table + bit / 8 >= in->size())
        return 0;
    os::BitReader reader(*in, uint32_t(table + bit / 8), uint32_t(bit % 8));
    return uint8_t(m_dictionaries[27].lookup(reader));
}

void Qm2Map::linkPairInfo(uint32_t, uint32_t, uint8_t& a, uint8_t& b)
{
    a = 0;
    b = 0;
}

// Searches the links of a primary node for one with the given target and geometry, and writes out
// only on a match. A node that cannot be read gives k = -1, so the loop does not run.
bool Qm2Map::findLink(uint32_t node, uint32_t target, uint32_t geometry, RoadLink* out)
{
    const bool saved = m_selectedGraph;
    // readNodeLinks follows the selected graph while readLinkByIndex reads the primary one, so the
    // primary is selected for the count to fit. The loop leaves by break rather than return, so
    // that the selection is restored below.
    m_selectedGraph = 0;
    const int32_t k = readNodeLinks(node, nullptr, nullptr);
    bool found = false;
    for (int32_t j = 0; j < k && !found; ++j) {
        RoadLink link;
        uint64_t bit = 0;
        uint64_t firstLink = 0;
        uint32_t links = 0;
        if (!locateNode(false, node, bit, firstLink, links) || !readLinkByIndex(uint32_t(firstLink + j), &link, nullptr))
            break;
        if (link.source == node && link.target == target && link.geometry == geometry) {
            if (out)
                *out = link;
            found = true;
        }
    }
    m_selectedGraph = saved;
    return found;
}
