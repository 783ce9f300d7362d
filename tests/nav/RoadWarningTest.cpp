/*
 * Tests the stored form of road warnings and the rules that decide when one concerns the car.
 * Records are packed by a separate Python script and read back through RoadWarningDb, so the
 * decoder is held against a second implementation of the bit layout, and one record is held
 * against bytes worked out by hand. The geometry tests place points round the map origin and turn
 * metres into map units with unitsOf, so that limits can be stated in metres. The last test counts
 * releases in the global g_released, which it resets first.
 */
#include "nav/RoadWarning.h"

#include "os/io/MemoryInputStream.h"
#include "render/geometry/PlaneGeometry.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace roadwarningtest {

// Packs the records with the independent packer in tools/ and returns the stream's bytes.
std::string packWarnings(const std::vector<RoadWarning>& records)
{
    // mkstemp replaces the X's with a unique name and creates the file. The descriptor is closed
    // at once because the packer opens the file by name.
    char name[] = "/tmp/road_warnings_XXXXXX";
    int fd = mkstemp(name);
    // The function returns a value, so the ASSERT macros, which return from a void function,
    // cannot be used here. After a failure it carries on and returns whatever the file holds.
    EXPECT_GE(fd, 0);
    close(fd);
    std::string lines;
    for (const RoadWarning& r : records)
        lines += std::to_string(r.kind) + " " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                 std::to_string(r.speed) + " " + std::to_string(r.directionKind) + " " +
                 std::to_string(r.direction) + "\n";
    // The lines go through printf as an argument of '%s', so nothing in them is taken as a format.
    std::string command = "printf '%s' " + quote(lines) + " | python3 " +
                          quote(KESTRUN_SOURCE_DIR "/tools/pack_road_warnings.py") + " " + name;
    EXPECT_EQ(run(command), 0) << command;
    std::ifstream in(name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(name);
    return bytes;
}

// Compares every field, unlike RoadWarning::equals, which ignores position and direction for kind
// 11. A wrongly decoded position of such a record would otherwise go unnoticed.
bool sameWarning(const RoadWarning& a, const RoadWarning& b)
{
    return a.kind == b.kind && a.x == b.x && a.y == b.y && a.speed == b.speed && a.directionKind == b.directionKind &&
           a.direction == b.direction;
}

TEST(RoadWarningRecordTest, PackerMatchesHandComputedBytes)
{
    // Kind 3 at (0x12345678, -2), 50 km/h, both directions, 90 degrees: the header word, then
    // kind in bits 32-35, x in 36-67, y in 68-99, 10 in 100-105, 1 in 106-107, 6 in 108-112.
    const std::string bytes = packWarnings({{3, 0x12345678, -2, 50, 1, 90}});
    // Speed is stored in steps of 5 (50 gives 10) and direction in steps of 15 (90 gives 6).
    // Fields fill from the lowest bit, so the byte 0x83 holds kind 3 below and the lowest four
    // bits of x, 8, above. The explicit length of 16 keeps the zero bytes, at which a plain C
    // string would end.
    const std::string expected("\x01\x00\x00\x00\x83\x67\x45\x23\xE1\xFF\xFF\xFF\xAF\x64\x00\x00", 16);
    EXPECT_EQ(bytes, expected);
}

TEST(RoadWarningRecordTest, RecordsDecodeAsPacked)
{
    // The second record fills its fields to the limit: 4 bits of kind give 15, 6 bits of speed 63
    // * 5 = 315, 2 bits of direction kind 3, and 5 bits of direction 31 * 15 = 465. The others mix
    // signs, to catch a coordinate whose sign is lost.
    const std::vector<RoadWarning> records = {
        {0, 0, 0, 0, 0, 0},
        {15, INT32_MIN, INT32_MAX, 315, 3, 465},
        {5, -123456789, 987654321, 80, 2, 180},
        {11, 1, -1, 5, 0, 15},
        {7, 0x40000000, -0x40000000, 130, 1, 345},
    };
    std::string bytes = packWarnings(records);
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    RoadWarningDb db;
    db.setRecords(&stream, uint32_t(records.size()));
    // Out of order, so that each read positions itself.
    for (uint32_t i : {4u, 0u, 2u, 1u, 3u, 2u}) {
        RoadWarning out;
        ASSERT_TRUE(db.readRecord(i, out)) << i;
        EXPECT_TRUE(sameWarning(out, records[i])) << i;
    }
    RoadWarning out;
    // The first index past the end is refused, and so is the largest one, whose bit offset would
    // not fit in 32 bits.
    EXPECT_FALSE(db.readRecord(uint32_t(records.size()), out));
    EXPECT_FALSE(db.readRecord(UINT32_MAX, out));
    // A count beyond the stream: the records that lie whole in it are read, no others.
    db.setRecords(&stream, 1000);
    EXPECT_TRUE(db.readRecord(4, out));
    EXPECT_FALSE(db.readRecord(5, out));
    EXPECT_FALSE(db.readRecord(999, out));
    // The stream ends with the last bit of record 2.
    os::MemoryInputStream cut(bytes.data(), uint32_t(4 + (81 * 3 + 7) / 8));
    db.setRecords(&cut, 5);
    EXPECT_TRUE(db.readRecord(2, out));
    EXPECT_TRUE(sameWarning(out, records[2]));
    EXPECT_FALSE(db.readRecord(3, out));
    // Without a stream each read must fail, whatever the count says.
    db.setRecords(nullptr, 5);
    EXPECT_FALSE(db.readRecord(0, out));
}

TEST(RoadWarningTest, Equality)
{
    const RoadWarning base{1, 100, 200, 50, 0, 90};
    struct Case {
        RoadWarning a, b;
        bool equal;
    };
    // The four unequal rows after the first each change a single field of base, so a failure
    // points to the comparison that is missing.
    const Case cases[] = {
        {base, base, true},
        {base, {1, 100, 201, 50, 0, 90}, false},
        {base, {1, 100, 200, 50, 1, 90}, false},
        {base, {1, 100, 200, 50, 0, 105}, false},
        {base, {2, 100, 200, 50, 0, 90}, false},
        // Kind 11 compares the speed only.
        {{11, 1, 2, 60, 0, 0}, {11, 9, 9, 60, 2, 45}, true},
        {{11, 1, 2, 60, 0, 0}, {11, 1, 2, 70, 0, 0}, false},
        {{11, 1, 2, 60, 0, 0}, {1, 1, 2, 60, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoadWarning::equals(c.a, c.b), c.equal) << c.a.kind << " " << c.b.y;
}

TEST(RoadWarningTest, MatchesHeading)
{
    struct Case {
        int32_t kind, directionKind, direction, heading, tolerance;
        bool matches;
    };
    // Direction kind 0 accepts headings near the direction, 1 also those near its opposite, and 2
    // accepts any. The difference is taken round the circle, so 350 and 10 are 20 apart, and a
    // difference equal to the tolerance still matches. With kind 1 and direction 180, heading 10
    // matches because it is 10 from the opposite, 0. Kind 11 and a heading of -1 match regardless
    // of direction.
    const Case cases[] = {
        {1, 0, 90, 100, 20, true},
        {1, 0, 90, 111, 20, false},
        {1, 0, 350, 10, 20, true},
        {1, 1, 180, 10, 20, true},
        {1, 1, 0, 170, 20, true},
        {1, 1, 90, 0, 20, false},
        {1, 1, 0, 20, 20, true},
        {1, 1, 0, 21, 20, false},
        {1, 2, 90, 270, 5, true},
        {1, 0, 90, 270, 5, false},
        {11, 0, 90, 270, 5, true},
        {1, 0, 90, -1, 5, true},
    };
    for (const Case& c : cases) {
        RoadWarning w{c.kind, 0, 0, 50, c.directionKind, c.direction};
        EXPECT_EQ(RoadWarning::matchesHeading(w, c.heading, c.tolerance), c.matches)
            << c.directionKind << " " << c.direction << " " << c.heading;
    }
}

// Map units of a ground length at the equator, north-south.
int32_t unitsOf(float metres)
{
    // The scale is measured with mapDistanceBetween over a million units, so the tests need no
    // constant of their own. It holds near the equator, where all the points here lie.
    return int32_t(std::lround(metres / mapDistanceBetween({0, 0}, {0, 1000000}) * 1000000.0f));
}

TEST(RoadWarningTest, IsAheadAndDistances)
{
    // The car 500 m south of the warning, driving north; a one-way warning faces the car.
    const gfx::Point car{0, -unitsOf(500)};
    EXPECT_NEAR(mapDistanceBetween(car, {0, 0}), 500.0f, 1.0f);
    // Direction 180 points south from the warning to the car. Kind 1 reaches 1000 m and kind 5
    // only 400 m, so at 500 m just the first one is ahead.
    const RoadWarning camera{1, 0, 0, 60, 0, 180};
    const RoadWarning shortRange{5, 0, 0, 60, 0, 180};
    EXPECT_TRUE(RoadWarning::isAhead(camera, car, 0.0f));
    EXPECT_FALSE(RoadWarning::isAhead(shortRange, car, 0.0f));
    // Driving away, or across: silent.
    EXPECT_FALSE(RoadWarning::isAhead(camera, car, 180.0f));
    // The warning lies due north, so the heading is off by 30 degrees here and by 15 in the next
    // line; the accepted limit is between them.
    EXPECT_FALSE(RoadWarning::isAhead(camera, car, 30.0f));
    EXPECT_TRUE(RoadWarning::isAhead(camera, car, 15.0f));
    // No heading: the approach test is skipped, the warning's own direction still counts.
    EXPECT_TRUE(RoadWarning::isAhead(camera, car, -1.0f));
    EXPECT_FALSE(RoadWarning::isAhead(RoadWarning{1, 0, 0, 60, 0, 0}, car, -1.0f));
    EXPECT_TRUE(RoadWarning::isAhead(RoadWarning{1, 0, 0, 60, 2, 0}, car, -1.0f));
    // Beyond the alert distance; kind 11 whatever the geometry.
    const gfx::Point far{0, -unitsOf(1200)};
    EXPECT_FALSE(RoadWarning::isAhead(camera, far, 0.0f));
    EXPECT_TRUE(RoadWarning::isAhead(RoadWarning{11, 0, 0, 60, 0, 0}, far, 123.0f));

    // Inside the zone the result is 1, not 0, as 0 is what kind 11 gives. Outside it is the
    // distance left to the zone: 1200 - 1000 = 200 m for the camera and 500 - 400 = 100 m for the
    // short range.
    EXPECT_EQ(RoadWarning::distanceToAlertZone(camera, car), 1.0f);
    EXPECT_NEAR(RoadWarning::distanceToAlertZone(camera, far), 200.0f, 2.0f);
    EXPECT_NEAR(RoadWarning::distanceToAlertZone(shortRange, car), 100.0f, 2.0f);
    EXPECT_EQ(RoadWarning::distanceToAlertZone(RoadWarning{11, 0, 0, 60, 0, 0}, far), 0.0f);
    EXPECT_EQ(RoadWarning::alertDistance(RoadWarning{10, 0, 0, 0, 0, 0}), 400.0f);
    EXPECT_EQ(RoadWarning::alertDistance(RoadWarning{0, 0, 0, 0, 0, 0}), 1000.0f);

    // The starting values are arbitrary and must be overwritten. The result reaches 400 m each way
    // from the warning, so it is 800 m high and leaves out the car at 500 m.
    gfx::Rect rect{1, 2, 3, 4};
    RoadWarning::alertRect(shortRange, rect);
    EXPECT_NEAR(float(rect.maxY - rect.minY), float(2 * unitsOf(400)), 4.0f);
    EXPECT_TRUE(gfx::Rect::contains(rect, {0, 0}));
    EXPECT_FALSE(gfx::Rect::contains(rect, car));
}

TEST(RoadWarningTest, NearPolylineMeasuresTheOpenLine)
{
    const int32_t side = unitsOf(100);
    const gfx::Point square[] = {{0, 0}, {side, 0}, {side, side}, {0, side}};
    // One holder serves all the calls, so nothing kept from one line may affect the next result.
    PolylineNearness holder;
    // The point is 8 m from the bottom edge and counts as near, while 12 m does not.
    EXPECT_TRUE(isNearPolyline(holder, {side / 2, unitsOf(8)}, square, 4));
    EXPECT_FALSE(isNearPolyline(holder, {side / 2, unitsOf(12)}, square, 4));
    // A road does not run from its last point back to its first: no chord between the ends.
    EXPECT_FALSE(isNearPolyline(holder, {unitsOf(5), side / 2}, square, 4));
    EXPECT_TRUE(isNearPolyline(holder, {side - unitsOf(5), side / 2}, square, 4));
    // A single point is measured as a point, and an empty line is near nothing, not even at the
    // first point of the array.
    EXPECT_TRUE(isNearPolyline(holder, {unitsOf(3), 0}, square, 1));
    EXPECT_FALSE(isNearPolyline(holder, {0, 0}, square, 0));
}

int g_released = 0;

class CountedPart : public RoadWarningIndexPart {
public:
    ~CountedPart() override { ++g_released; }
};

// Adds 10 where a CountedPart adds 1, so the total tells which way an object was let go. It
// deletes itself in release, so its owner must not delete it again.
class CountedReleasable : public RoadWarningReleasable {
public:
    void release() override
    {
        g_released += 10;
        delete this;
    }
};

TEST(RoadWarningTest, ReleasingTheIndexAndThePair)
{
    g_released = 0;
    RoadWarningIndex index;
    index.first = new CountedPart;
    index.second = new CountedPart;
    // Allocated as an array, because release frees the buffers along with the two parts.
    index.buffers[0] = new uint8_t[16];
    index.release();
    EXPECT_EQ(g_released, 2);
    EXPECT_EQ(index.first, nullptr);
    EXPECT_EQ(index.buffers[0], nullptr);
    // The pointers were set to null by the first call, so a second one must find nothing to free.
    index.release();
    EXPECT_EQ(g_released, 2);

    RoadWarningPair pair;
    pair.first = new CountedReleasable;
    pair.second = new CountedPart;
    pair.release();
    // The 2 from the index, 10 for the release of the first object and 1 for the deletion of the
    // second make 13. Deleting the first without calling release would leave out the 10.
    EXPECT_EQ(g_released, 13);
    pair.release();
    EXPECT_EQ(g_released, 13);
}

}  // namespace roadwarningtest
