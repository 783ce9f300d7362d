#include "render/painter/ChordOrder.h"

#include <algorithm>

namespace render {

LineChordKey chordKey(int64_t dx, int64_t dy)
{
    LineChordKey key;
    if (dx == 0)
        return key;
    if (dy == 0) {
        key.k2 = dx < 0 ? -dx : dx;
        return key;
    }
    key.k1 = dy < 0 ? -dy : dy;
    const int64_t adx = dx < 0 ? -dx : dx;
    key.k2 = (dx > 0) == (dy > 0) ? -adx : adx;
    return key;
}

bool chordBefore(const LineChordKey& a, const LineChordKey& b)
{
    if (a.k2 != 0 && b.k2 != 0 && (a.k2 > 0) == (b.k2 > 0))
        return b.k2 * a.k1 < b.k1 * a.k2;
    return a.k2 > b.k2;
}

void ChordOrder::sort()
{
    const uint32_t n = size();
    m_order.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const LineChordKey& key = m_keys[i];
        // Both parts are below 2^33 and so exact in a double; k2 is not 0 where it divides.
        const uint32_t tier = key.k2 > 0 ? 0 : (key.k2 == 0 ? 1 : 2);
        m_order[i] = Entry{tier, i, tier == 1 ? 0.0 : double(key.k1) / double(key.k2)};
    }
    // The index breaks ties, so equal keys keep the order they came in.
    std::sort(m_order.begin(), m_order.end(), [](const Entry& a, const Entry& b) {
        if (a.tier != b.tier)
            return a.tier < b.tier;
        if (a.quotient != b.quotient)
            return a.quotient < b.quotient;
        return a.index < b.index;
    });
    // Equal quotients may hide different keys (the tier of vertical chords holds only equal
    // ones): those runs, in index order, are settled by the exact test.
    for (uint32_t start = 0; start < n;) {
        uint32_t end = start + 1;
        while (end < n && m_order[end].tier == m_order[start].tier && m_order[end].quotient == m_order[start].quotient)
            ++end;
        if (end - start > 1 && m_order[start].tier != 1) {
            std::stable_sort(m_order.begin() + start, m_order.begin() + end, [this](const Entry& a, const Entry& b) {
                return chordBefore(m_keys[a.index], m_keys[b.index]);
            });
        }
        start = end;
    }
}

}  // namespace render
