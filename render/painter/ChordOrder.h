#pragma once

#include <cstdint>
#include <vector>

namespace render {

// The key that orders a bucket's lines by the direction of their chord: k1 = |dy| and
// k2 = +-|dx| (negative when the chord climbs towards +x and +y together), both 0 for a
// vertical or empty chord, k1 = 0 for a horizontal one.
struct LineChordKey {
    int64_t k1 = 0;
    int64_t k2 = 0;
};

// The key of the chord (dx, dy) from a line's first point to its last. Inline: every
// line a flat frame files takes one.
inline LineChordKey chordKey(int64_t dx, int64_t dy)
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

// Whether a goes before b: keys with k2 > 0 first, those with k2 = 0 next, k2 < 0 last;
// within the first and the last by k1 / k2, ascending. Inline: the sort settles its runs
// with it.
inline bool chordBefore(const LineChordKey& a, const LineChordKey& b)
{
    if (a.k2 != 0 && b.k2 != 0 && (a.k2 > 0) == (b.k2 > 0))
        return b.k2 * a.k1 < b.k1 * a.k2;
    return a.k2 > b.k2;
}

// The drawing order of a bucket's lines: the order std::stable_sort by chordBefore gives,
// found by sorting on the leading 32 bits of the quotient k1 / k2 in doubles (its sign,
// exponent and 20 bits of mantissa) and settling by the exact test only the runs of equal
// leading bits that hold different keys. A correctly rounded division is monotone, and so
// are its leading bits, so two keys whose leading bits differ are in the exact order
// already. Buffers stay between uses.
class ChordOrder {
public:
    void clear() { m_keys.clear(); }
    void reserve(uint32_t n) { m_keys.reserve(n); }
    // The key of the next line; its index is the number of keys before it.
    void add(const LineChordKey& key) { m_keys.push_back(key); }
    // The keys of n lines in their order, in place of those added.
    void assign(const LineChordKey* keys, uint32_t n) { m_keys.assign(keys, keys + n); }
    // Sorts the indices of the keys added; read them with at.
    void sort();
    uint32_t at(uint32_t k) const { return m_order[k].index; }
    uint32_t size() const { return uint32_t(m_keys.size()); }

private:
    struct Entry {
        // The tier and the leading bits of the double quotient in one number that orders
        // as they do.
        uint32_t rank;
        uint32_t index;
    };
    void sortByRankThenIndex();

    std::vector<LineChordKey> m_keys;
    std::vector<Entry> m_order;
    // The radix sort's second buffer.
    std::vector<Entry> m_spare;
};

}  // namespace render
