/*
 * Checks house numbers on two levels: interpolateHouseNumbers on plain lines and ranges, and the
 * house index of a version-18 map through name search and child queries. For the second, a scene
 * is changed as needed, written to bytes and opened; writing also fills m_layout with the places
 * of the block and the street records. Street items take their offsets from that layout, so a map
 * has to be built before street() is called. Each find() replaces both result lists. Interpolated
 * positions in the map are held against the same formula as those on the plain line.
 */
#include "AddressMapFixture.h"

#include "map/FoundObject.h"
#include "map/common/CharPattern.h"
#include "map/layered/MapObjectRef.h"
#include "map/own/HouseIndex.h"
#include "map/own/NameMatcher.h"
#include "map/own/Qm2MapV18.h"
#include "map/search/SearchResultList.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>

namespace maptest {
namespace {

using PlacedNumbers = std::vector<std::tuple<uint32_t, int32_t, int32_t>>;

// Copies the input into the containers the interpolation takes and turns its output into tuples,
// which compare and print without help. The order of the output is kept, so the tests check it
// too.
PlacedNumbers placeHouses(const std::vector<gfx::Point>& points, const std::vector<HouseRange>& ranges,
    int32_t cosine = 32768)
{
    os::Vector<gfx::Point> line;
    for (const gfx::Point& p : points)
        line.push_back(p);
    os::Vector<HouseRange> list;
    for (const HouseRange& r : ranges)
        list.push_back(r);
    os::Vector<PlacedHouse> out;
    interpolateHouseNumbers(line, list, cosine, out);
    PlacedNumbers placed;
    for (const PlacedHouse& h : out)
        placed.emplace_back(h.number, h.x, h.y);
    return placed;
}

// A straight line of length 13,600 along x, in three segments.
const std::vector<gfx::Point> straight = {{0, 0}, {3200, 0}, {10400, 0}, {13600, 0}};

// Where number n of the interleaved range 1..9 / 2..10 lies on the straight line.
int32_t interleavedAt(uint32_t n)
{
    // Odd numbers lie at 2(n - 1) steps and even ones at 2n - 3, so the gaps alternate between one
    // step and three: 5 is at 8 * 800 = 6400, 6 at 9 * 800 = 7200 and 7 at 12 * 800 = 9600.
    const int32_t step = n % 2 ? 2 * int32_t(n - 1) : 2 * int32_t(n) - 3;
    return step * 800;
}

// Keeps the order of the list, so that a comparison covers the sorting as well as the names.
std::vector<std::u16string> names(const SearchResultList& list)
{
    std::vector<std::u16string> out;
    for (MapObjectRef* ref : list.objects())
        out.push_back(::text(ref->info(nullptr).name));
    return out;
}

}

// A range gives the first and last point of the line by index, then the first and last number of
// each side. Here points 0 to 3 carry 1 to 9 and 2 to 10, which overlap and so share one spacing.
TEST(HouseInterpolationTest, InterleavedSidesAlternateAlongTheLine)
{
    // 1 at 0, 2 at L/17, 3 at 4L/17, 4 at 5L/17, ..., 9 at 16L/17 and 10 at L; L/17 = 800.
    const PlacedNumbers placed = placeHouses(straight, {{0, 3, 1, 9, 2, 10}});
    PlacedNumbers expected;
    for (uint32_t n = 1; n <= 10; ++n)
        expected.emplace_back(n, interleavedAt(n), 0);
    EXPECT_EQ(placed, expected);
}

// The sides 1 to 9 and 20 to 30 do not overlap, so each is spread by itself from end to end. Five
// odd numbers leave four gaps of 13600 / 4 = 3400, and six even ones leave five gaps of 13600 / 5
// = 2720. The first side comes out whole before the second.
TEST(HouseInterpolationTest, SeparateSidesSpreadOverTheWholeLine)
{
    const PlacedNumbers placed = placeHouses(straight, {{0, 3, 1, 9, 20, 30}});
    PlacedNumbers expected;
    for (uint32_t n = 1; n <= 9; n += 2)
        expected.emplace_back(n, int32_t(n - 1) / 2 * 3400, 0);
    for (uint32_t n = 20; n <= 30; n += 2)
        expected.emplace_back(n, int32_t(n - 20) / 2 * 2720, 0);
    EXPECT_EQ(placed, expected);
}

TEST(HouseInterpolationTest, SidesAndRangesEdgeCases)
{
    // The numbers are listed in the order in which they must come out; an empty list means that
    // the range is refused or has nothing to place.
    struct Case {
        const char* what;
        std::vector<gfx::Point> line;
        HouseRange range;
        std::vector<uint32_t> numbers;
    };
    // A side whose first number is 0 is absent, which is why the pair 0, 0 adds nothing in these
    // cases. Between 2 and 9 the parities differ, so the side starts at 3. The last case would
    // hold 2^30 odd numbers and has to give none at all, not a shortened list.
    const Case cases[] = {
        {"the smaller end takes the other's parity", straight, {0, 3, 2, 9, 0, 0}, {3, 5, 7, 9}},
        {"a falling side", straight, {0, 3, 9, 2, 0, 0}, {3, 5, 7, 9}},
        {"first 0 gives nothing", straight, {0, 3, 0, 9, 0, 0}, {}},
        {"first equal to last gives one", straight, {0, 3, 7, 7, 0, 0}, {7}},
        {"a line of length 0", {{5, 5}, {5, 5}, {5, 5}}, {0, 2, 1, 9, 2, 10}, {}},
        {"a start past the line", straight, {4, 3, 1, 9, 2, 10}, {}},
        {"an end past the line", straight, {0, 9, 1, 9, 2, 10}, {}},
        {"a range that would place billions", straight, {0, 3, 1, 0x7FFFFFFF, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> numbers;
        for (const auto& [n, x, y] : placeHouses(c.line, {c.range}))
            numbers.push_back(n);
        EXPECT_EQ(numbers, c.numbers) << c.what;
    }
    // A falling side walks from its first number.
    const PlacedNumbers falling = placeHouses(straight, {{0, 3, 9, 3, 0, 0}});
    // The output runs by rising number even on a falling side, so 3 comes first with the far end
    // of the line and 9 last with its start.
    EXPECT_EQ(falling.front(), std::make_tuple(3u, 13600, 0));
    EXPECT_EQ(falling.back(), std::make_tuple(9u, 0, 0));
}

TEST(HouseInterpolationTest, PointsLieOnTheirSegments)
{
    // A bent line: up 3000, then right 4000.
    const PlacedNumbers placed = placeHouses({{0, 0}, {0, 3000}, {4000, 3000}}, {{0, 2, 1, 15, 0, 0}});
    // The eight odd numbers from 1 to 15 leave seven gaps of 1000 on a length of 7000. Number 9 is
    // 4000 along, which is 3000 up and then 1000 to the right.
    ASSERT_EQ(placed.size(), 8u);
    // 1 at 0, 3 at 1000 (7000 / 7), 7 at 3000 (the corner), 15 at the end.
    EXPECT_EQ(placed[1], std::make_tuple(3u, 0, 1000));
    EXPECT_EQ(placed[3], std::make_tuple(7u, 0, 3000));
    EXPECT_EQ(placed[4], std::make_tuple(9u, 1000, 3000));
    EXPECT_EQ(placed[7], std::make_tuple(15u, 4000, 3000));
}

// Holds the opened map, its layout and both result lists as members, because street() reads the
// layout and the checks read the lists after find() has returned.
class HouseIndexTest : public ::testing::Test {
protected:
    // TearDown runs before the members are destroyed, so the cache is emptied while the map still
    // exists.
    void TearDown() override { AddressItemCache::instance().clear(); }

    Qm2MapV18& open(const mapwriter::OwnMapScene& scene)
    {
        // Assigning m_map destroys the map opened before, so a reference from an earlier call ends
        // here. The same call refills the layout that street() reads.
        m_map = openBytes(mapwriter::buildOwnMap(scene, &m_layout), addressSections);
        Qm2MapV18* q = dynamic_cast<Qm2MapV18*>(m_map.get());
        EXPECT_TRUE(q);
        return *q;
    }

    // Entries count from 1 while i counts from 0. A street the layout does not list gets offset 0,
    // which stands for no house record.
    AddressItem* street(uint32_t i = 0)
    {
        return streetItem(i + 1, i < m_layout.houses.streets.size() ? m_layout.houses.streets[i] : 0, streetRect);
    }

    // Runs the name search of the street in the mode into the two lists.
    void find(Qm2MapV18& map, AddressItem& item, uint32_t mode, const char16_t* pattern = u"")
    {
        // Fresh lists for every run keep the results of one mode out of the checks of the next.
        m_exact = std::make_unique<SearchResultList>();
        m_partial = std::make_unique<SearchResultList>();
        const CharPattern typed{os::String(pattern)};
        SearchResultInfo info;
        // The matcher is handed the raw buffer, which therefore has to outlive the search.
        std::vector<uint8_t> seen(NameMatcher::seenBytes, 0);
        NameMatcher matcher(typed, info, seen.data(), NameMatcher::singleName, false, 0xFFFF, 0xFFFF);
        map.findByName(item, matcher, mode, *m_exact, *m_partial, nullptr);
    }

    const gfx::Rect streetRect{0, 0, 1600, 1600};
    std::unique_ptr<Map> m_map;
    mapwriter::ObjectLayout m_layout;
    std::unique_ptr<SearchResultList> m_exact;
    std::unique_ptr<SearchResultList> m_partial;
};

// Names sort by their number first, so 1a comes before 2 and 10 comes last, where plain character
// order would put 10 ahead of 2. The values 2 and 10 appear twice, once from a house object and
// once from the range: three named objects and ten numbers make 13.
TEST_F(HouseIndexTest, HousesOfAStreetComeInNaturalOrderWithInterpolatedNumbers)
{
    Qm2MapV18& map = open(addressScene(18));
    ASSERT_NE(map.houseIndexPosition(), 0u);
    EXPECT_EQ(map.houseIndexPosition(), m_layout.houses.block);
    find(map, *street(), 0);
    // The objects "10", "2" and "1a" (the nameless one is dropped) and 1 to 10 of the range.
    EXPECT_EQ(names(*m_exact), (std::vector<std::u16string>{u"1", u"1a", u"2", u"2", u"3", u"4", u"5", u"6", u"7",
                                   u"8", u"9", u"10", u"10"}));
    EXPECT_TRUE(m_partial->isEmpty());
    for (MapObjectRef* ref : m_exact->objects()) {
        // Results with another type or other flags are passed over, since the position formula
        // holds only for interpolated numbers and not for a house object's own point.
        const FoundObject& info = ref->info(nullptr);
        if (info.type != 0x2800 || info.flags != 1)
            continue;
        // Interpolated along the street's line as on the straight line of the same length.
        const uint32_t n = uint32_t(std::stoul(utf8(info.name)));
        // The street's two roads meet at 800 and count as one line of 1700, which is 1700 * 8 =
        // 13600 in map units. Number 10 thus lies at 13600 and not at the end of the first road.
        EXPECT_EQ(info.labelPoint, (gfx::Point{interleavedAt(n), 0})) << n;
        EXPECT_EQ(info.precision, 28u);
    }
}

TEST_F(HouseIndexTest, HousePointsCarryTheirNamesPointsAndGeometry)
{
    Qm2MapV18& map = open(addressScene(18));
    AddressItem* item = street();
    // Mode 1 gives the stored house points alone, without the objects and interpolated numbers of
    // mode 0.
    find(map, *item, 1);
    ASSERT_EQ(m_exact->objects().size(), 2u);
    const FoundObject& first = m_exact->objects()[0]->info(nullptr);
    EXPECT_EQ(::text(first.name), u"1a");
    // (3, 4) and (5, 6) in units of 8 from the street rectangle's corner.
    EXPECT_EQ(first.labelPoint, (gfx::Point{24, 32}));
    EXPECT_EQ(first.anchorPoint, (gfx::Point{40, 48}));
    // Point 1a was written with a list of one point and point 10 with an empty one, hence the
    // counts 1 and 0.
    EXPECT_EQ(first.pointCount, 1u);
    EXPECT_NE(first.pointsBitPosition, 0u);
    const FoundObject& second = m_exact->objects()[1]->info(nullptr);
    EXPECT_EQ(::text(second.name), u"10");
    EXPECT_EQ(second.pointCount, 0u);

    EXPECT_TRUE(map.hasChildren(*item, 0));
    EXPECT_TRUE(map.hasChildren(*item, 1));
    EXPECT_TRUE(map.hasChildren(*item, 2));

    // searchChildren hands out the one list it filled.
    SearchResultInfo info;
    std::unique_ptr<SearchResultIterator> children(map.searchChildren(*item, CharPattern(), info, 1, false));
    auto* list = dynamic_cast<SearchResultList*>(children.get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->objects().size(), 2u);
}

TEST_F(HouseIndexTest, EarlierIndexVersionsAndEmptyStreets)
{
    mapwriter::OwnMapScene scene = addressScene(18);
    scene.houseIndex.version = 2;
    mapwriter::StreetHousesScene empty;
    // Only the points go, while the houses and ranges stay. Mode 1 therefore finds nothing, and
    // mode 0 still gives its 13 results.
    scene.houseIndex.streets[0].points.clear();
    scene.houseIndex.streets.push_back(empty);
    Qm2MapV18& map = open(scene);
    EXPECT_TRUE(map.hasChildren(*street(0), 0));
    EXPECT_FALSE(map.hasChildren(*street(0), 1));
    EXPECT_TRUE(map.hasChildren(*street(0), 2));
    find(map, *street(0), 1);
    EXPECT_TRUE(m_exact->isEmpty());
    find(map, *street(0), 0);
    EXPECT_EQ(m_exact->objects().size(), 13u);
    // The second street has a record, but one without houses, points or groups, so no mode may
    // report children.
    for (uint32_t mode : {0u, 1u, 2u})
        EXPECT_FALSE(map.hasChildren(*street(1), mode)) << mode;
}

TEST_F(HouseIndexTest, DamagedIndexesGiveNoHouses)
{
    // The result count is an upper limit, since a damaged field may be read as something that
    // yields fewer houses.
    struct Case {
        const char* what;
        std::function<void(mapwriter::HouseIndexScene&)> damage;
        // At most this many results.
        size_t most;
    };
    // The limits follow from the intact street. With widths of 31 written and read alike, all 13
    // results may appear; where only the ranges are unusable, the three named house objects may
    // remain.
    const Case cases[] = {
        {"widths of 0",
            [](mapwriter::HouseIndexScene& h) {
                for (uint32_t& w : h.widths)
                    w = 0;
                h.countBits = 0;
            },
            0},
        {"wide fields written as read",
            [](mapwriter::HouseIndexScene& h) {
                for (uint32_t& w : h.widths)
                    w = 31;
                h.countBits = 31;
            },
            13},
        {"an object count past the block",
            [](mapwriter::HouseIndexScene& h) {
                h.countBits = 31;
                h.streets[0].objectCountOverride = 0x7FFFFFFF;
            },
            0},
        {"a group count past the block",
            [](mapwriter::HouseIndexScene& h) {
                h.widths[0] = 31;
                h.streets[0].groupCountOverride = 0x7FFFFFFF;
            },
            3},
        {"a range past its line",
            [](mapwriter::HouseIndexScene& h) { h.streets[0].groups[0].ranges[0][1] = 200; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mapwriter::OwnMapScene scene = addressScene(18);
        c.damage(scene.houseIndex);
        Qm2MapV18& map = open(scene);
        for (uint32_t mode : {0u, 1u}) {
            find(map, *street(), mode);
            EXPECT_LE(m_exact->objects().size() + m_partial->objects().size(), c.most) << mode;
        }
        // The answer does not matter here; the call has to return on a damaged index.
        map.hasChildren(*street(), 2);
        AddressItemCache::instance().clear();
    }

    // Street offsets of all ones, 0 or past the file name no record.
    Qm2MapV18& map = open(addressScene(18));
    for (uint32_t offset : {0xFFFFFFFFu, 0u, 0x7FFFFFF0u}) {
        AddressItem* item = streetItem(7, offset, streetRect);
        find(map, *item, 0);
        EXPECT_TRUE(m_exact->isEmpty() && m_partial->isEmpty()) << offset;
        EXPECT_FALSE(map.hasChildren(*item, 0)) << offset;
    }
    // Widths of 31 read over records written with narrower ones.
    {
        mapwriter::OwnMapScene scene = addressScene(18);
        std::vector<uint8_t> bytes = mapwriter::buildOwnMap(scene, &m_layout);
        // The ten widths follow the tag, three 5-bit fields and five 16-bit positions.
        const uint64_t first = uint64_t(m_layout.houses.block) * 8 + 32 + 15 + 5 * 16;
        // The widths start 32 + 15 + 80 = 127 bits into the block, in the top bit of a byte, so
        // they are set bit by bit, low bit first. Ten fields of five ones each make every width
        // 31.
        for (uint64_t bit = first; bit < first + 50; ++bit)
            bytes[bit / 8] |= uint8_t(1u << (bit % 8));
        m_map = openBytes(bytes, addressSections);
        auto* wide = dynamic_cast<Qm2MapV18*>(m_map.get());
        ASSERT_TRUE(wide);
        for (uint32_t mode : {0u, 1u}) {
            find(*wide, *street(), mode);
            // Only the house objects, whose offsets have their own width, survive.
            EXPECT_LE(m_exact->objects().size(), 3u) << mode;
        }
        for (uint32_t mode : {0u, 1u, 2u})
            wide->hasChildren(*street(), mode);
        AddressItemCache::instance().clear();
    }

    // A block with another tag is no index.
    mapwriter::OwnMapScene other = addressScene(18);
    Qm2MapV18& untagged = open(other);
    std::vector<uint8_t> bytes = mapwriter::buildOwnMap(other, &m_layout);
    // One changed byte of the tag is enough to disown the block.
    bytes[m_layout.houses.block] = 'X';
    m_map = openBytes(bytes, addressSections);
    auto* broken = dynamic_cast<Qm2MapV18*>(m_map.get());
    ASSERT_TRUE(broken);
    (void)untagged;
    EXPECT_EQ(broken->houseIndexPosition(), 0u);
    // Without an index even mode 0 finds nothing, so the house objects too are reached only
    // through it.
    find(*broken, *street(), 0);
    EXPECT_TRUE(m_exact->isEmpty());
}

}
