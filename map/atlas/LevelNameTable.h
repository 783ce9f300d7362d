#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class CharPattern;
class SearchIndex;

// The word starts of a level index's names, sorted by the text from each start on, so that
// a typed prefix is a few binary searches instead of a test of every name. Made once per
// open level index from its records; the index's own order and records stay as they are.
class LevelNameTable {
public:
    // One record whose name the pattern matches at a word start: the first such offset.
    struct Match {
        static constexpr uint32_t headUnits = 3;
        uint32_t record = 0;
        uint32_t offset = 0;
        // The name's first units from the word start on (as many as it has, up to
        // headUnits) and how many units it has from there (at most 0xFFFF): a short
        // pattern's fragment and the letter after it, without a read of the name.
        char16_t head[headUnits] = {};
        uint16_t rest = 0;
    };

    // Reads the names of records 0, 1, ... up to the first that cannot be read.
    explicit LevelNameTable(SearchIndex& index);

    // The records read.
    uint32_t recordCount() const { return uint32_t(m_nameStart.size()) - 1; }
    // Record k's name as stored, without its padding; empty past the records read.
    std::u16string_view nameOf(uint32_t record) const
    {
        if (size_t(record) + 1 >= m_nameStart.size())
            return {};
        return std::u16string_view(m_units.data() + m_nameStart[record], m_nameStart[record + 1] - m_nameStart[record]);
    }
    // Asks the memory for record k's name ahead of a read: where it begins, and with
    // withText its units too (which reads where it begins, so ask for that first).
    void warmName(uint32_t record, bool withText) const
    {
        if (size_t(record) + 1 >= m_nameStart.size())
            return;
        if (!withText) {
            __builtin_prefetch(m_nameStart.data() + record);
            return;
        }
        __builtin_prefetch(m_units.data() + m_nameStart[record]);
    }
    // The records whose name the (non-empty) pattern matches at a word start, in record
    // order, each with the first matching word start (0 when it matches at the start).
    void find(const CharPattern& pattern, std::vector<Match>& out) const;

private:
    using Start = Match;

    // The unit at depth past the start; -1 after the name's end.
    int32_t unitAt(const Start& s, uint32_t depth) const;
    void collect(const CharPattern& pattern, uint32_t depth, size_t low, size_t high, std::vector<Match>& out) const;
    // The starts whose first two units (-1 after the name's end) give a key in
    // [keyLow, keyHigh), as a range of m_starts.
    void directoryRange(uint64_t keyLow, uint64_t keyHigh, size_t& low, size_t& high) const;
    static uint64_t directoryKey(int32_t first, int32_t second)
    {
        return uint64_t(uint32_t(first + 1)) << 17 | uint32_t(second + 1);
    }
    // Sorts by record number (records below recordCount); the offsets of one record may
    // stay in any order.
    static void orderByRecord(std::vector<Match>& matches, uint32_t recordCount);

    // The names as stored without their padding, one after another.
    std::vector<char16_t> m_units;
    // Where record k's name begins in m_units; one more entry for the end.
    std::vector<uint32_t> m_nameStart;
    std::vector<Start> m_starts;
    // The starts by their first two units: each run's key and where it begins, in the order
    // of m_starts (a small table the first two positions of a pattern are looked up in,
    // instead of searches over all the starts).
    std::vector<uint64_t> m_directoryKeys;
    std::vector<uint32_t> m_directoryBegins;
};
