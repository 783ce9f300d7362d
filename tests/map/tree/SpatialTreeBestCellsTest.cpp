#include "map/tree/SpatialTreeCells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// What the set promises, spelled out plainly: cells sorted by key, level, first index and
// the order they went in; the smallest taken out with every cell held that equals it.
class ReferenceCells {
public:
    void insert(const SpatialTreeCell& cell)
    {
        m_held.insert({uint64_t(cell.key), cell.level, cell.first, m_sequence++, cell});
    }
    bool empty() const { return m_held.empty(); }
    SpatialTreeCell takeSmallest()
    {
        const Held smallest = *m_held.begin();
        while (!m_held.empty() && sameOrder(*m_held.begin(), smallest))
            m_held.erase(m_held.begin());
        return smallest.cell;
    }
    void clear() { m_held.clear(); }

private:
    struct Held {
        uint64_t key;
        uint8_t level;
        int32_t first;
        uint64_t sequence;
        SpatialTreeCell cell;
        bool operator<(const Held& other) const
        {
            return std::tie(key, level, first, sequence) < std::tie(other.key, other.level, other.first, other.sequence);
        }
    };
    static bool sameOrder(const Held& a, const Held& b)
    {
        return a.key == b.key && a.level == b.level && a.first == b.first;
    }
    std::set<Held> m_held;
    uint64_t m_sequence = 0;
};

bool sameCell(const SpatialTreeCell& a, const SpatialTreeCell& b)
{
    return a.level == b.level && a.minX == b.minX && a.minY == b.minY && a.first == b.first && a.count == b.count && a.key == b.key
        && a.position == b.position;
}

// The cells a walk would insert after the last taken: not before it in the set's order, and
// never a negative key.
struct CellMaker {
    std::mt19937_64 random;
    // The key's distance from the last one taken, given the random source.
    std::function<uint64_t(std::mt19937_64&)> keyStep;
    // The range of levels and first indexes drawn (small ones make equal cells).
    uint32_t levels;
    int32_t firstLow;
    int32_t firstHigh;
    uint64_t made = 0;

    SpatialTreeCell after(const SpatialTreeCell& last)
    {
        SpatialTreeCell cell;
        const uint64_t most = uint64_t(std::numeric_limits<int64_t>::max());
        const uint64_t step = keyStep(random);
        cell.key = int64_t(step > most - uint64_t(last.key) ? most : uint64_t(last.key) + step);
        cell.level = uint8_t(random() % levels);
        cell.first = std::uniform_int_distribution<int32_t>(firstLow, firstHigh)(random);
        if (cell.key == last.key) {
            // Of an equal key, a level and first index not below the last one's.
            cell.level = std::max(cell.level, last.level);
            if (cell.level == last.level)
                cell.first = std::max(cell.first, last.first);
        }
        // The payload tells apart cells of one order.
        cell.count = int32_t(random() % 1000);
        cell.minX = int32_t(made);
        cell.minY = -int32_t(made);
        cell.position = made++;
        return cell;
    }
};

// A step of bits: 0 about a fifth of the time, else up to 2^bits, of a random width (so that
// small and large steps both come often).
uint64_t widthStep(std::mt19937_64& random, uint32_t bits)
{
    if (random() % 5 == 0)
        return 0;
    const uint32_t width = uint32_t(random() % (bits + 1));
    return width == 0 ? 1 : random() >> (64 - width);
}

struct SetCase {
    const char* name;
    std::function<uint64_t(std::mt19937_64&)> keyStep;
    uint32_t levels;
    int32_t firstLow;
    int32_t firstHigh;
    // The key of the first cells after each clear.
    uint64_t startKey;

    CellMaker maker(uint64_t seed) const { return CellMaker{std::mt19937_64(seed), keyStep, levels, firstLow, firstHigh}; }
    // The cell the walk's first cells come after.
    SpatialTreeCell start() const
    {
        SpatialTreeCell cell;
        cell.key = int64_t(startKey);
        cell.level = 0;
        cell.first = firstLow;
        return cell;
    }
};

// Takes the rest of both, cell for cell alike.
void expectTheSameToTheEnd(SpatialTreeBestCells& cells, ReferenceCells& reference)
{
    while (!reference.empty()) {
        ASSERT_FALSE(cells.empty());
        ASSERT_TRUE(sameCell(cells.takeSmallest(), reference.takeSmallest()));
    }
    EXPECT_TRUE(cells.empty());
}

// Walks of keys that make the set's buckets work in every way.
std::vector<SetCase> setCases()
{
    const uint64_t most = uint64_t(std::numeric_limits<int64_t>::max());
    return {
        {"keys of every size", [](std::mt19937_64& r) { return widthStep(r, 62); }, 37, -1000000, 1000000, 0},
        {"small keys, many equal", [](std::mt19937_64& r) { return widthStep(r, 3); }, 37, 0, 1 << 20, 0},
        // Few levels and first indexes: most cells of a key are equal.
        {"equal cells", [](std::mt19937_64& r) { return r() % 3 == 0 ? uint64_t(r() % 4) : 0; }, 3, 5, 8, 0},
        // Only level and first index differ, in their low bits and across the sign of the
        // first index: the buckets of an equal key and bucket 0.
        {"one key", [](std::mt19937_64&) { return uint64_t(0); }, 37, -4, 4, 12345},
        // Keys that cross powers of two: a bucket's edge.
        {"keys across powers of two",
            [](std::mt19937_64& r) {
                const uint32_t bit = uint32_t(r() % 63);
                return (uint64_t(1) << bit) - uint64_t(r() % 3);
            },
            37, 0, 64, 0},
        // Keys saturated at the largest, as far cells of a walk have them.
        {"keys at the largest", [](std::mt19937_64& r) { return widthStep(r, 63); }, 37, -50, 50, most - 1000},
    };
}

}

// Long random walks of inserts (one to four cells at a time, as an expansion makes them),
// takes and now and then a clear, the set checked cell for cell against the plain sorted
// reference: the same cells in the same order, of equal ones the first inserted.
TEST(SpatialTreeBestCellsTest, TakesTheCellsOfASortedReferenceKeepingTheFirstOfEqualOnes)
{
    for (const SetCase& c : setCases()) {
        SCOPED_TRACE(c.name);
        CellMaker maker = c.maker(2026);
        SpatialTreeBestCells cells;
        ReferenceCells reference;
        SpatialTreeCell last = c.start();
        for (int step = 0; step < 40000; ++step) {
            const uint64_t roll = maker.random() % 100;
            if (roll == 0) {
                cells.clear();
                reference.clear();
                last = c.start();
                continue;
            }
            if (roll < 45 || reference.empty()) {
                const uint32_t count = 1 + uint32_t(maker.random() % 4);
                for (uint32_t i = 0; i < count; ++i) {
                    const SpatialTreeCell cell = maker.after(last);
                    cells.insert(cell);
                    reference.insert(cell);
                }
                continue;
            }
            ASSERT_FALSE(cells.empty()) << "step " << step;
            const SpatialTreeCell expected = reference.takeSmallest();
            const SpatialTreeCell got = cells.takeSmallest();
            ASSERT_TRUE(sameCell(got, expected)) << "step " << step << ": got the cell made " << got.position
                                                 << ", not " << expected.position;
            ASSERT_EQ(cells.empty(), reference.empty()) << "step " << step;
            last = got;
        }
        expectTheSameToTheEnd(cells, reference);
    }
}

// Cells placed and written in the slot the set gives them come out as inserted ones do,
// the equal one placed later dropped.
TEST(SpatialTreeBestCellsTest, PlacedCellsComeOutAsInsertedOnes)
{
    SpatialTreeBestCells cells;
    const auto place = [&cells](int64_t key, uint8_t level, int32_t first, uint64_t position) {
        SpatialTreeCell& cell = cells.place(key, SpatialTreeBestCells::levelAndFirst(level, first));
        cell.key = key;
        cell.level = level;
        cell.first = first;
        cell.count = 1;
        cell.position = position;
    };
    place(40, 12, 7, 1);
    place(40, 12, -7, 2);
    place(3, 13, 0, 3);
    place(40, 12, 7, 4);
    place(40, 11, 9, 5);
    std::vector<uint64_t> positions;
    while (!cells.empty())
        positions.push_back(cells.takeSmallest().position);
    EXPECT_EQ(positions, (std::vector<uint64_t>{3, 5, 2, 1}));
}

// A cell offered ahead of its siblings (the smallest of one to four made at once, the first
// of equal ones) is taken at once only when the reference, given all of them, takes it
// next: then its siblings go in but those equal to it. Else nothing changed, and all go in.
// Either way the set goes on as the reference does, and both answers come in every walk.
TEST(SpatialTreeBestCellsTest, ACellTakenAheadIsTheOneTheReferenceTakesNext)
{
    const auto before = [](const SpatialTreeCell& a, const SpatialTreeCell& b) {
        return std::tie(a.key, a.level, a.first) < std::tie(b.key, b.level, b.first);
    };
    for (const SetCase& c : setCases()) {
        SCOPED_TRACE(c.name);
        SpatialTreeBestCells cells;
        ReferenceCells reference;
        CellMaker maker = c.maker(58);
        SpatialTreeCell last = c.start();
        uint32_t taken = 0;
        uint32_t refused = 0;
        for (int step = 0; step < 20000; ++step) {
            if (maker.random() % 3 == 0 && !reference.empty()) {
                const SpatialTreeCell expected = reference.takeSmallest();
                ASSERT_FALSE(cells.empty()) << "step " << step;
                const SpatialTreeCell got = cells.takeSmallest();
                ASSERT_TRUE(sameCell(got, expected)) << "step " << step;
                last = got;
                continue;
            }
            std::vector<SpatialTreeCell> made;
            for (uint32_t i = 1 + uint32_t(maker.random() % 4); i > 0; --i)
                made.push_back(maker.after(last));
            size_t smallest = 0;
            for (size_t i = 1; i < made.size(); ++i) {
                if (before(made[i], made[smallest]))
                    smallest = i;
            }
            const SpatialTreeCell& offered = made[smallest];
            for (const SpatialTreeCell& cell : made)
                reference.insert(cell);
            if (!cells.takeAhead(offered.key, SpatialTreeBestCells::levelAndFirst(offered))) {
                ++refused;
                for (const SpatialTreeCell& cell : made)
                    cells.insert(cell);
                continue;
            }
            ++taken;
            ASSERT_TRUE(sameCell(reference.takeSmallest(), offered)) << "step " << step;
            for (const SpatialTreeCell& cell : made) {
                if (before(offered, cell) || before(cell, offered))
                    cells.insert(cell);
            }
            last = offered;
            ASSERT_EQ(cells.empty(), reference.empty()) << "step " << step;
        }
        expectTheSameToTheEnd(cells, reference);
        EXPECT_GT(taken, 0u);
        EXPECT_GT(refused, 0u);
    }
}
