#include "render/painter/ChordOrder.h"

#include <algorithm>
#include <bit>

namespace render {

namespace {

// A number that orders the keys as their tier (k2 > 0, then k2 = 0, then k2 < 0) and, within
// it, their quotient k1 / k2 in doubles do. Both parts are below 2^33 and so exact in a
// double; the quotients of the first tier are 0 or above and those of the last below 0
// (k1 > 0 there), so the bits of their magnitudes order them, the last reversed.
uint64_t rankOf(const LineChordKey& key)
{
    constexpr uint64_t verticalRank = uint64_t(0x7FF) << 52;
    if (key.k2 == 0)
        return verticalRank;
    const double magnitude = double(key.k1) / double(key.k2 < 0 ? -key.k2 : key.k2);
    const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
    return key.k2 > 0 ? bits : ~bits;
}

// The rank's leading half: it orders the keys as the rank does, ties apart. Distinct
// quotients of parts below 2^10 never share it; a bucket of a frame's lines has few that do,
// and the exact test settles them.
uint32_t leadingRankOf(const LineChordKey& key)
{
    return uint32_t(rankOf(key) >> 32);
}

}  // namespace

// The entries come in index order. The (rank, index) pairs are all different, so any sort
// by them gives one order: a comparison sort for a few entries, else a stable radix sort
// by the rank's bytes, lowest first, past the bytes every entry shares.
void ChordOrder::sortByRankThenIndex()
{
    const uint32_t n = uint32_t(m_order.size());
    constexpr uint32_t fewEntries = 256;
    if (n < fewEntries) {
        std::sort(m_order.begin(), m_order.end(), [](const Entry& a, const Entry& b) {
            return a.rank != b.rank ? a.rank < b.rank : a.index < b.index;
        });
        return;
    }
    constexpr uint32_t rankBytes = 4;
    uint32_t counts[rankBytes][256] = {};
    for (const Entry& e : m_order)
        for (uint32_t b = 0; b < rankBytes; ++b)
            ++counts[b][(e.rank >> (8 * b)) & 0xFF];
    m_spare.resize(n);
    Entry* from = m_order.data();
    Entry* to = m_spare.data();
    for (uint32_t b = 0; b < rankBytes; ++b) {
        uint32_t* starts = counts[b];
        const uint32_t shift = 8 * b;
        if (starts[(from[0].rank >> shift) & 0xFF] == n)
            continue;
        uint32_t sum = 0;
        for (uint32_t v = 0; v < 256; ++v) {
            const uint32_t count = starts[v];
            starts[v] = sum;
            sum += count;
        }
        for (uint32_t i = 0; i < n; ++i)
            to[starts[(from[i].rank >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != m_order.data())
        std::copy(from, from + n, m_order.data());
}

void ChordOrder::sort()
{
    const uint32_t n = size();
    m_order.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        m_order[i] = Entry{leadingRankOf(m_keys[i]), i};
    // The index breaks ties, so equal keys keep the order they came in.
    sortByRankThenIndex();
    // A run of one leading rank (in index order) holds equal keys as a rule: horizontal
    // chords, vertical ones, chords of one slope. Only a run with keys the exact test tells
    // apart is sorted by it.
    auto sameKey = [this](const Entry& a, const Entry& b) {
        return !chordBefore(m_keys[a.index], m_keys[b.index]) && !chordBefore(m_keys[b.index], m_keys[a.index]);
    };
    for (uint32_t start = 0; start < n;) {
        uint32_t end = start + 1;
        bool mixed = false;
        while (end < n && m_order[end].rank == m_order[start].rank) {
            mixed = mixed || !sameKey(m_order[start], m_order[end]);
            ++end;
        }
        if (mixed) {
            std::stable_sort(m_order.begin() + start, m_order.begin() + end, [this](const Entry& a, const Entry& b) {
                return chordBefore(m_keys[a.index], m_keys[b.index]);
            });
        }
        start = end;
    }
}

}  // namespace render
