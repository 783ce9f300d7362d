/*
 * Runs the bookkeeping of a search from both ends and keeps the cheapest node where the two sides
 * meet. relax gives a node one record index for both heaps and stores it in the graph's slot;
 * through that slot tryMeet finds the same node in the opposite direction and adds the two costs.
 */
#include "map/atlas/BidirectionalSearchState.h"

SearchNodeSlots::~SearchNodeSlots() = default;

BidirectionalSearchState::BidirectionalSearchState(SearchNodeSlots& graph)
    : m_graph(&graph)
{
    for (IndexedRecordHeap<SearchRecord>& heap : m_heaps)
        heap.addRecord();
}

uint32_t BidirectionalSearchState::settledRecord(uint32_t d, uint32_t nodeId)
{
    const uint32_t index = m_graph->recordSlot(nodeId);
    if (index == 0 || index >= m_heaps[d].records().size())
        return 0;
    const SearchRecord& r = m_heaps[d].record(index);
    // Records are made for both directions at once, so this side may hold one it never reached
    // (cost none) or has only queued (heapPos not 0).
    return r.cost == SearchRecord::none || r.heapPos != 0 ? 0 : index;
}

uint32_t BidirectionalSearchState::validRecord(uint32_t d, const MeetingEntry& entry)
{
    const uint32_t index = entry.value;
    if (index == 0 || index >= m_heaps[d].records().size())
        return 0;
    return m_heaps[d].record(index).cost != SearchRecord::none ? index : 0;
}

bool BidirectionalSearchState::tryMeet(uint32_t d, MeetingEntry& entry)
{
    if (entry.record == 0 || entry.record >= m_heaps[d].records().size())
        return false;
    const SearchRecord& here = m_heaps[d].record(entry.record);
    entry.node = here.node;
    entry.value = here.cost;
    const uint32_t other = settledRecord(1 - d, here.node);
    if (other == 0)
        return false;
    // Summed in 64 bits: two large costs never wrap into a cheap meeting.
    const uint64_t sum = uint64_t(here.cost) + m_heaps[1 - d].record(other).cost;
    // With a best of 50, costs 20 and 25 give 45 and replace it; a tie keeps the earlier node. A
    // sum below m_bestCost fits in 32 bits.
    if (sum < m_bestCost) {
        m_bestCost = uint32_t(sum);
        m_meetingNode = here.node;
    }
    return true;
}

uint32_t BidirectionalSearchState::recordOf(uint32_t nodeId)
{
    uint32_t& slot = m_graph->recordSlot(nodeId);
    if (slot != 0)
        return slot;
    // One index serves both directions, which relies on the two heaps having equally many records.
    const uint32_t index = m_heaps[0].records().size();
    for (IndexedRecordHeap<SearchRecord>& heap : m_heaps) {
        if (!heap.addRecord())
            return 0;
        heap.record(index).node = nodeId;
    }
    slot = index;
    return index;
}

uint32_t BidirectionalSearchState::relax(uint32_t d, uint32_t key, uint32_t nodeId)
{
    const uint32_t index = recordOf(nodeId);
    if (index == 0)
        return 0;
    IndexedRecordHeap<SearchRecord>& heap = m_heaps[d];
    SearchRecord& r = heap.record(index);
    if (key >= r.cost)
        return 0;
    // Also true of a settled record: a lower key puts it back into the heap.
    if (r.heapPos == 0) {
        heap.pushRecord(key, index);
        return index;
    }
    // Lowered before raise, which gets only the index.
    r.cost = key;
    heap.raise(index);
    return index;
}

uint32_t secondEntryId(const std::vector<std::pair<uint32_t, uint32_t>>& pairs)
{
    return pairs.size() < 2 ? 0xFFFFFFFF : pairs[1].second;
}
