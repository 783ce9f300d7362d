#pragma once

#include "map/atlas/IndexedRecordHeap.h"

#include <cstdint>
#include <utility>
#include <vector>

// Where the search keeps a node's record index: the reserved first word of the node's
// graph record (0 = none). The cross-map graph implements it.
class SearchNodeSlots {
public:
    virtual ~SearchNodeSlots();
    virtual uint32_t& recordSlot(uint32_t nodeId) = 0;
};

// An entry of the search's step lists, four words as the state reads and writes them.
struct MeetingEntry {
    uint32_t node = 0;
    uint32_t link = 0;
    // A record index (validRecord) or a key (written by tryMeet).
    uint32_t value = 0;
    uint32_t record = 0;
};

// The state of a route search from both ends at once over the cross-map graph: per direction
// (0 from the start, 1 from the destination) a record heap whose records share their
// indices, and the cheapest meeting found so far. Record 0 of each direction is a
// placeholder, so index 0 means none.
class BidirectionalSearchState {
public:
    static constexpr uint32_t none = 0xFFFFFFFF;

    explicit BidirectionalSearchState(SearchNodeSlots& graph);
    BidirectionalSearchState(const BidirectionalSearchState&) = delete;
    BidirectionalSearchState& operator=(const BidirectionalSearchState&) = delete;

    IndexedRecordHeap<SearchRecord>& heap(uint32_t d) { return m_heaps[d]; }
    SearchRecord& record(uint32_t d, uint32_t index) { return m_heaps[d].record(index); }

    // The node's record when direction d has settled it (a key, out of the heap), else 0.
    uint32_t settledRecord(uint32_t d, uint32_t nodeId);
    // The record index in the entry's third word when it has a key, else 0.
    uint32_t validRecord(uint32_t d, const MeetingEntry& entry);
    // Fills the entry's node and key from its record; false when the other direction has not
    // settled that node, else keeps the cheaper meeting and answers true.
    bool tryMeet(uint32_t d, MeetingEntry& entry);
    // Lowers the node's key in direction d (making its record, or putting it into the heap,
    // as needed); its record index, or 0 when the key is not below the record's.
    uint32_t relax(uint32_t d, uint32_t key, uint32_t nodeId);

    uint32_t bestCost() const { return m_bestCost; }
    uint32_t meetingNode() const { return m_meetingNode; }

private:
    // The node's record, made in both directions when it has none.
    uint32_t recordOf(uint32_t nodeId);

    SearchNodeSlots* m_graph;
    IndexedRecordHeap<SearchRecord> m_heaps[2];
    uint32_t m_bestCost = none;
    uint32_t m_meetingNode = none;
};

// -1 when the list holds exactly one pair (or none), else the second pair's second value.
uint32_t secondEntryId(const std::vector<std::pair<uint32_t, uint32_t>>& pairs);
