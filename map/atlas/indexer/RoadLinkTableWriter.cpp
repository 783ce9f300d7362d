/*
 * Turns rings of matched border nodes into a bit-packed table with five parts and a trailer. The
 * first pass collects each ring and writes its members; the second writes the link nodes and sorts
 * the members into pairs by map; later passes write the pairs, their runs and the per-map entries.
 * Field widths depend on totals known only after an earlier pass, so they go into the trailer with
 * the part positions. A reader therefore has to start from the trailer, whose position is
 * returned.
 */
#include "map/atlas/indexer/RoadLinkTableWriter.h"

#include "map/atlas/MapObjectId.h"
#include "map/atlas/indexer/CreateAtlasException.h"
#include "os/core/FastMath.h"
#include "os/io/BitWriter.h"
#include "os/io/OutputStream.h"

#include <algorithm>
#include <vector>

namespace {

// Remembers a ring between the member pass and the link node pass; its place in the vector is the
// link node's number.
struct LinkTableHead {
    uint32_t node;         // the ring's first node in list order
    uint32_t firstMember;  // its first member in the member stream
    uint32_t size;
};

struct LinkTablePair {
    uint32_t id;
    uint32_t linkNode;
    uint8_t graphMode;
    uint8_t hasLinks;
};

// A stretch of neighbouring pairs of one map that share a graph mode.
struct LinkTableRun {
    uint8_t graphMode;
    uint32_t firstPair;
    uint32_t count;
};

struct LinkTableMapRuns {
    uint32_t firstRun = 0;
    uint32_t count = 0;
};

uint32_t linkTablePosition(os::OutputStream& writer)
{
    return uint32_t(writer.position());
}

}

uint32_t writeRoadLinkTable(os::OutputStream& writer, const BorderNodeList& list, uint32_t linkNodeLimit)
{
    os::BitWriter bits(writer);
    // Marks nodes already taken into a ring, so that each ring is written once, from its lowest
    // list index.
    std::vector<uint8_t> done(list.size(), 0);
    std::vector<LinkTableHead> heads;
    uint32_t membersWritten = 0;
    uint32_t largestRing = 0;
    uint32_t mapCount = 0;

    // Members of every ring, by map index, then graph mode 0 before 1.
    const uint32_t memberStream = linkTablePosition(writer);
    std::vector<BorderNode> members;
    for (uint32_t a = 0; a < list.size(); ++a) {
        if (done[a] || list[a].ring == BorderNode::noRing)
            continue;
        // Tested before the new ring is added, so exactly linkNodeLimit rings are still accepted.
        if (heads.size() >= linkNodeLimit)
            throw CreateAtlasException(CreateAtlasException::linkNodeOverflow);
        members.clear();
        const uint32_t start = list[a].ring;
        uint32_t m = start;
        // The walk begins at the successor of a and ends with a itself: links 0 -> 3 -> 5 -> 0
        // give members 3, 5, 0. The size condition stops a chain that never comes back to its
        // start.
        do {
            members.push_back(list[m]);
            done[m] = 1;
            // One more than the highest map index seen; maps below it without members still get an
            // entry in the map table.
            mapCount = std::max(mapCount, MapObjectId::mapIndexOf(list[m].id) + 1);
            m = list[m].ring;
        } while (m != start && members.size() <= list.size());
        // Stable, so members with equal map and graph mode stay in ring order.
        std::stable_sort(members.begin(), members.end(), [](const BorderNode& x, const BorderNode& y) {
            const uint32_t xm = MapObjectId::mapIndexOf(x.id), ym = MapObjectId::mapIndexOf(y.id);
            return xm != ym ? xm < ym : x.graphMode < y.graphMode;
        });
        for (const BorderNode& member : members) {
            bits.write(32, member.id);
            bits.write(1, member.graphMode);
            bits.write(1, member.hasLinks);
        }
        heads.push_back(LinkTableHead{a, membersWritten, uint32_t(members.size())});
        membersWritten += uint32_t(members.size());
        largestRing = std::max(largestRing, uint32_t(members.size()));
    }
    // Flushed before the next position is taken, because bits still held by the writer would not
    // be counted in it.
    bits.flush();
    const uint32_t memberIndexBits = os::highestBit(membersWritten);
    const uint32_t memberCountBits = os::highestBit(largestRing);

    // Link nodes; each member becomes a pair of its map.
    const uint32_t linkNodeStream = linkTablePosition(writer);
    std::vector<std::vector<LinkTablePair>> pairsOfMap(mapCount);
    for (uint32_t k = 0; k < heads.size(); ++k) {
        const BorderNode& head = list[heads[k].node];
        bits.write(memberIndexBits, heads[k].firstMember);
        bits.write(memberCountBits, heads[k].size);
        bits.write(32, uint32_t(head.x));
        bits.write(32, uint32_t(head.y));
        const uint32_t start = head.ring;
        uint32_t m = start;
        // Follows the ring again in list order, not in the sorted order of the member stream; the
        // pairs are sorted per map further down.
        for (uint32_t n = 0; n < heads[k].size; ++n, m = list[m].ring) {
            const BorderNode& member = list[m];
            pairsOfMap[MapObjectId::mapIndexOf(member.id)].push_back(
                LinkTablePair{member.id, k, member.graphMode, member.hasLinks});
        }
    }
    bits.flush();
    // This width is not among those in the trailer, but the node count it is derived from is.
    const uint32_t nodeBits = os::highestBit(uint32_t(heads.size()));

    // Pairs per map, by graph mode, then member id; a run per graph mode present.
    const uint32_t pairStream = linkTablePosition(writer);
    std::vector<LinkTableRun> runs;
    std::vector<LinkTableMapRuns> mapRuns(mapCount);
    uint32_t pairCount = 0;
    uint32_t largestRun = 0;
    uint32_t mostRuns = 0;
    for (uint32_t map = 0; map < mapCount; ++map) {
        std::vector<LinkTablePair>& pairs = pairsOfMap[map];
        std::sort(pairs.begin(), pairs.end(), [](const LinkTablePair& x, const LinkTablePair& y) {
            return x.graphMode != y.graphMode ? x.graphMode < y.graphMode : x.id < y.id;
        });
        mapRuns[map].firstRun = uint32_t(runs.size());
        for (uint32_t i = 0; i < pairs.size(); ++i) {
            bits.write(32, pairs[i].id);
            bits.write(nodeBits, pairs[i].linkNode);
            bits.write(1, pairs[i].hasLinks);
            // The test on i starts a new run for each map, so a run never crosses maps. Modes 0,
            // 0, 1 with pairCount at 7 give the runs (0, 7, 2) and (1, 9, 1).
            if (i == 0 || pairs[i].graphMode != pairs[i - 1].graphMode)
                runs.push_back(LinkTableRun{pairs[i].graphMode, pairCount, 0});
            largestRun = std::max(largestRun, ++runs.back().count);
            ++pairCount;
        }
        mapRuns[map].count = uint32_t(runs.size()) - mapRuns[map].firstRun;
        mostRuns = std::max(mostRuns, mapRuns[map].count);
    }
    bits.flush();
    const uint32_t pairIndexBits = os::highestBit(pairCount);
    // Keeps the count field at least one bit wide even when there are no runs.
    const uint32_t runCountBits = std::max(1u, os::highestBit(largestRun));

    const uint32_t runStream = linkTablePosition(writer);
    for (const LinkTableRun& run : runs) {
        bits.write(1, run.graphMode);
        bits.write(pairIndexBits, run.firstPair);
        bits.write(runCountBits, run.count);
    }
    bits.flush();
    const uint32_t runIndexBits = os::highestBit(uint32_t(runs.size()));
    const uint32_t runsPerMapBits = os::highestBit(mostRuns);

    const uint32_t mapTable = linkTablePosition(writer);
    // A map without pairs has count 0, and its firstRun is simply where the next map's runs begin.
    for (const LinkTableMapRuns& entry : mapRuns) {
        bits.write(runIndexBits, entry.firstRun);
        bits.write(runsPerMapBits, entry.count);
    }
    bits.flush();

    const uint32_t trailer = linkTablePosition(writer);
    // The order here is fixed by position alone: the map table comes before the run stream,
    // although it was written after it.
    for (uint32_t word : {memberStream, linkNodeStream, pairStream, mapTable, runStream, uint32_t(heads.size()), mapCount})
        bits.write(32, word);
    for (uint32_t width : {memberIndexBits, memberCountBits, pairIndexBits, runCountBits, 1u, runIndexBits, runsPerMapBits})
        bits.write(5, width);
    bits.flush();
    return trailer;
}
