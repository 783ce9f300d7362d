/*
 * Keeps rows sorted by file size, then stamp, and looks one up by that pair. Insertion and lookup
 * share one comparison, so the bisection can rely on the order that add keeps. A found record is a
 * pointer into the row vector, good only until rows are added or cleared; copyTo hands out a copy
 * instead.
 */
#include "map/atlas/ProductTable.h"

#include <algorithm>

namespace {

// The row against the key: -1 below it, 0 equal, 1 above, by size then stamp.
int compareProductRow(const ProductTable::Row& row, uint64_t size, uint32_t stamp)
{
    if (row.fileSize != size)
        return row.fileSize < size ? -1 : 1;
    if (row.stamp != stamp)
        return row.stamp < stamp ? -1 : 1;
    return 0;
}

}

ProductTable& ProductTable::instance()
{
    static ProductTable table;
    return table;
}

void ProductTable::add(const Row& row)
{
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), row, [](const Row& a, const Row& b) {
        return compareProductRow(a, b.fileSize, b.stamp) < 0;
    });
    // A row with an equal key goes in before the earlier one and replaces nothing.
    m_rows.insert(at, row);
}

const CompoundRecord* ProductTable::find(uint32_t sizeLow, uint32_t sizeHigh, uint32_t stamp) const
{
    if (m_rows.empty())
        return nullptr;
    const uint64_t size = uint64_t(sizeHigh) << 32 | sizeLow;
    int c = compareProductRow(m_rows.front(), size, stamp);
    if (c == 0)
        return &m_rows.front().record;
    if (c > 0)
        return nullptr;
    c = compareProductRow(m_rows.back(), size, stamp);
    if (c == 0)
        return &m_rows.back().record;
    if (c < 0)
        return nullptr;
    // Both ends are ruled out by now, so the key lies strictly between rows lo and hi; once those
    // are neighbours, no row matches.
    size_t lo = 0;
    size_t hi = m_rows.size() - 1;
    while (hi - lo >= 2) {
        const size_t mid = (lo + hi) / 2;
        c = compareProductRow(m_rows[mid], size, stamp);
        if (c == 0)
            return &m_rows[mid].record;
        if (c < 0)
            lo = mid;
        else
            hi = mid;
    }
    return nullptr;
}

bool ProductTable::copyTo(uint32_t sizeLow, uint32_t sizeHigh, uint32_t stamp, CompoundRecord& record) const
{
    const CompoundRecord* row = find(sizeLow, sizeHigh, stamp);
    if (!row)
        return false;
    record = *row;
    return true;
}
