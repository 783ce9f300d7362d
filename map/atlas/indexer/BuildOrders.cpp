/*
 * Comparison functions, lookups and a state reset, each working on its arguments alone. The orders
 * compare a major key first (map index or class) and fall back to the minor one when it ties.
 */
#include "map/atlas/indexer/BuildOrders.h"

#include "map/atlas/MapObjectId.h"

bool objectFlagPairLess(const ObjectFlagPair& a, const ObjectFlagPair& b)
{
    return compareObjectFlagPairs(a, b) < 0;
}

int compareObjectFlagPairs(const ObjectFlagPair& a, const ObjectFlagPair& b)
{
    const uint32_t ia = MapObjectId::mapIndexOf(a.id);
    const uint32_t ib = MapObjectId::mapIndexOf(b.id);
    if (ia != ib)
        return ia < ib ? -1 : 1;
    const bool fa = a.flag != 0;
    const bool fb = b.flag != 0;
    // The flag counts only as zero or not, so flags 1 and 5 of one map index compare equal.
    if (fa != fb)
        return fa ? 1 : -1;
    return 0;
}

bool classedValueLess(const ClassedValue& a, const ClassedValue& b)
{
    if (a.classOf() != b.classOf())
        return a.classOf() < b.classOf();
    return a.value < b.value;
}

int compareClassedValues(const ClassedValue& a, const ClassedValue& b)
{
    if (classedValueLess(a, b))
        return -1;
    return a.value != b.value || a.classOf() != b.classOf() ? 1 : 0;
}

bool findStringInList(const os::Vector<os::String>& list, const os::String& text, uint32_t& index)
{
    for (uint32_t i = 0; i < list.size(); ++i) {
        if (list[i] == text) {
            index = i;
            return true;
        }
    }
    return false;
}

int64_t findSortedRecord(const FourWordRecord* records, size_t count,
    const std::function<int(const FourWordRecord&)>& compareKeyWith)
{
    // Returned early because count - 1 would wrap round for an empty table.
    if (count == 0)
        return -1;
    size_t low = 0;
    size_t high = count - 1;
    int c = compareKeyWith(records[low]);
    if (c == 0)
        return int64_t(low);
    if (c < 0)
        return -1;
    c = compareKeyWith(records[high]);
    if (c == 0)
        return int64_t(high);
    if (c > 0)
        return -1;
    // Both ends are already known not to match, and the key lies strictly between them. With five
    // records and the key at 3, the middle is 2, low moves to 2, the next middle is 3 and matches.
    while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        c = compareKeyWith(records[middle]);
        if (c == 0)
            return int64_t(middle);
        if (c < 0)
            high = middle;
        else
            low = middle;
    }
    return -1;
}

bool GroupingState::reset(uint32_t n, uint32_t m)
{
    // When either list cannot grow, both are emptied so that they agree with slots = 0; capacity
    // and the totals keep their earlier values.
    if (!slotIds.resize(n) || !counts.resize(n)) {
        slotIds.resize(0);
        counts.resize(0);
        slots = 0;
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        slotIds[i] = -1;
        counts[i] = 0;
    }
    slots = n;
    capacity = m;
    totalItems = 0;
    totalBytes = 0;
    return true;
}
