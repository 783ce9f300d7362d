#include "map/atlas/LevelNameTable.h"

#include "map/common/CharPattern.h"
#include "map/search/SearchIndex.h"
#include "os/core/Utility.h"

#include <algorithm>
#include <bit>

namespace {

// The padding of names shorter than three units; a name ends before it.
constexpr char16_t indexNamePad = 0xF8FF;

// The units a pattern position accepts, ordered and each once. A position accepts a few
// (a letter's cases and accented forms): they are kept on the stack, a longer list in a
// vector.
class AcceptedUnits {
public:
    explicit AcceptedUnits(const os::String& accepted)
    {
        const uint32_t count = accepted.length();
        if (count > fewUnits) {
            m_many.resize(count);
            m_units = m_many.data();
        }
        std::copy(accepted.c_str(), accepted.c_str() + count, m_units);
        std::sort(m_units, m_units + count);
        m_end = std::unique(m_units, m_units + count);
    }
    AcceptedUnits(const AcceptedUnits&) = delete;
    AcceptedUnits& operator=(const AcceptedUnits&) = delete;

    const char16_t* begin() const { return m_units; }
    const char16_t* end() const { return m_end; }

private:
    static constexpr uint32_t fewUnits = 16;
    char16_t m_few[fewUnits];
    std::vector<char16_t> m_many;
    char16_t* m_units = m_few;
    char16_t* m_end = m_few;
};

}

LevelNameTable::LevelNameTable(SearchIndex& index)
{
    const uint32_t n = index.recordCount();
    m_nameStart.reserve(size_t(n) + 1);
    SearchIndexNamedEntry record;
    for (uint32_t r = 0; r < n; ++r) {
        if (!index.readNamedEntry(r, record))
            break;
        const char16_t* s = record.name.c_str();
        uint32_t length = record.name.length();
        while (length > 0 && s[length - 1] == indexNamePad)
            --length;
        m_nameStart.push_back(uint32_t(m_units.size()));
        for (uint32_t at = 0; at < length; ++at) {
            if (at == 0 || os::isWordSeparator(s[at - 1])) {
                Start start{r, at};
                const uint32_t rest = length - at;
                for (uint32_t i = 0; i < Match::headUnits && i < rest; ++i)
                    start.head[i] = s[at + i];
                start.rest = uint16_t(std::min<uint32_t>(rest, 0xFFFF));
                m_starts.push_back(start);
            }
        }
        m_units.insert(m_units.end(), s, s + length);
    }
    m_nameStart.push_back(uint32_t(m_units.size()));
    // Sorted by the text from the start on; a text that ends sorts before its longer ones.
    std::sort(m_starts.begin(), m_starts.end(), [this](const Start& a, const Start& b) {
        const char16_t* x = m_units.data() + m_nameStart[a.record] + a.offset;
        const char16_t* y = m_units.data() + m_nameStart[b.record] + b.offset;
        const size_t xn = m_nameStart[a.record + 1] - m_nameStart[a.record] - a.offset;
        const size_t yn = m_nameStart[b.record + 1] - m_nameStart[b.record] - b.offset;
        const size_t common = std::min(xn, yn);
        for (size_t i = 0; i < common; ++i) {
            if (x[i] != y[i])
                return x[i] < y[i];
        }
        if (xn != yn)
            return xn < yn;
        return a.record != b.record ? a.record < b.record : a.offset < b.offset;
    });
    for (size_t i = 0; i < m_starts.size(); ++i) {
        const uint64_t key = directoryKey(unitAt(m_starts[i], 0), unitAt(m_starts[i], 1));
        if (m_directoryKeys.empty() || m_directoryKeys.back() != key) {
            m_directoryKeys.push_back(key);
            m_directoryBegins.push_back(uint32_t(i));
        }
    }
    m_directoryBegins.push_back(uint32_t(m_starts.size()));
}

void LevelNameTable::directoryRange(uint64_t keyLow, uint64_t keyHigh, size_t& low, size_t& high) const
{
    const auto keys = m_directoryKeys.begin();
    low = m_directoryBegins[size_t(std::lower_bound(keys, m_directoryKeys.end(), keyLow) - keys)];
    high = m_directoryBegins[size_t(std::lower_bound(keys, m_directoryKeys.end(), keyHigh) - keys)];
}

int32_t LevelNameTable::unitAt(const Start& s, uint32_t depth) const
{
    // The first units come with the start: no read of the name far away.
    if (depth < Match::headUnits)
        return depth < s.rest ? int32_t(s.head[depth]) : -1;
    const uint32_t at = m_nameStart[s.record] + s.offset + depth;
    return at < m_nameStart[s.record + 1] ? int32_t(m_units[at]) : -1;
}

void LevelNameTable::collect(const CharPattern& pattern, uint32_t depth, size_t low, size_t high,
    std::vector<Match>& out) const
{
    if (low >= high)
        return;
    if (depth == pattern.length()) {
        for (size_t i = low; i < high; ++i)
            out.push_back(m_starts[i]);
        return;
    }
    // The starts of [low, high) share their first depth units; each unit the position
    // accepts is one sub-range.
    const auto begin = m_starts.begin();
    for (const char16_t unit : AcceptedUnits(pattern.at(depth))) {
        const int32_t wanted = int32_t(unit);
        const auto from = std::lower_bound(begin + long(low), begin + long(high), wanted,
            [&](const Start& s, int32_t u) { return unitAt(s, depth) < u; });
        const auto to = std::upper_bound(from, begin + long(high), wanted,
            [&](int32_t u, const Start& s) { return u < unitAt(s, depth); });
        collect(pattern, depth + 1, size_t(from - begin), size_t(to - begin), out);
    }
}

void LevelNameTable::find(const CharPattern& pattern, std::vector<Match>& out) const
{
    out.clear();
    if (pattern.isEmpty())
        return;
    // The first two positions are looked up in the directory.
    const AcceptedUnits firsts(pattern.at(0));
    const AcceptedUnits seconds(pattern.length() > 1 ? pattern.at(1) : os::String());
    for (const char16_t first : firsts) {
        size_t low = 0;
        size_t high = 0;
        if (pattern.length() == 1) {
            directoryRange(directoryKey(first, -1), directoryKey(first + 1, -1), low, high);
            collect(pattern, 1, low, high, out);
            continue;
        }
        for (const char16_t second : seconds) {
            const uint64_t key = directoryKey(first, second);
            directoryRange(key, key + 1, low, high);
            collect(pattern, 2, low, high, out);
        }
    }
    orderByRecord(out, recordCount());
    // The first matching word start of each record.
    size_t kept = 0;
    for (const Match& m : out) {
        if (kept > 0 && out[kept - 1].record == m.record) {
            if (m.offset < out[kept - 1].offset)
                out[kept - 1] = m;
        } else
            out[kept++] = m;
    }
    out.resize(kept);
}

void LevelNameTable::orderByRecord(std::vector<Match>& matches, uint32_t recordCount)
{
    // A short letter matches tens of thousands of word starts: a radix pass per 11 bits of
    // the record numbers beats comparing them. The pass keeps equal records in their order.
    constexpr size_t fewMatches = 4096;
    if (matches.size() < fewMatches) {
        std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
            return a.record != b.record ? a.record < b.record : a.offset < b.offset;
        });
        return;
    }
    constexpr uint32_t digitBits = 11;
    constexpr uint32_t digits = 1u << digitBits;
    const uint32_t recordBits = recordCount > 1 ? uint32_t(std::bit_width(recordCount - 1)) : 1;
    std::vector<Match> other(matches.size());
    std::vector<uint32_t> counts(digits + 1);
    for (uint32_t shift = 0; shift < recordBits; shift += digitBits) {
        std::fill(counts.begin(), counts.end(), 0u);
        for (const Match& m : matches)
            ++counts[((m.record >> shift) & (digits - 1)) + 1];
        for (uint32_t d = 0; d < digits; ++d)
            counts[d + 1] += counts[d];
        for (const Match& m : matches)
            other[counts[(m.record >> shift) & (digits - 1)]++] = m;
        matches.swap(other);
    }
}
