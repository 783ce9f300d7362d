/*
 * Tests the functions that turn a search result, a bare point or a found object into a PlaceRecord
 * and open its page through a PlacePageHook. RecordingPages takes the part of the screens: it
 * answers the address look-up from a string the test sets and keeps what it is given, so a test
 * reads the call arguments back from its two lists. The kind mappings are checked first as plain
 * functions. The result cases then show them chained, since a result kind gives the object kind
 * and that gives the place kind sent to the look-up.
 */
#include "search/PlaceOpeners.h"

#include "map/FoundObject.h"
#include "map/LocalizedText.h"
#include "map/PlaceRecord.h"
#include "render/view/ScaleLadder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace placeopenerstest {

std::u16string text(const os::String& s)
{
    return std::u16string(s.c_str(), s.length());
}

// The screens' side: an address found or not, and every page opened with its record.
class RecordingPages : public PlacePageHook {
public:
    // Holds the record by value, because showPlacePage receives it by reference and the tests look
    // at it after the opener has returned.
    struct Opened {
        gfx::Point position;
        uint16_t level;
        PlaceRecord record;
        uint32_t a, b;
    };
    struct LookUp {
        uint32_t placeKind;
        uint16_t type;
        std::u16string name;
    };
    bool lookUpPlaceAddress(PlaceRecord& record, uint32_t placeKind, uint16_t type, const os::String& name) override
    {
        lookUps.push_back({placeKind, type, text(name)});
        // An empty address plays the look-up that finds nothing, and the record is left untouched.
        // The call is already in lookUps by then, so a failed look-up is counted too.
        if (address.empty())
            return false;
        record.text = os::String(address.c_str(), uint32_t(address.size()));
        return true;
    }
    void showPlacePage(const gfx::Point& position, uint16_t level, PlaceRecord& record, uint32_t a, uint32_t b) override
    {
        opened.push_back({position, level, record, a, b});
    }
    std::u16string address;
    std::vector<LookUp> lookUps;
    std::vector<Opened> opened;
};

TEST(PlaceOpenersTest, KindMappings)
{
    struct Case {
        uint32_t kind;
        uint32_t addressLevel, objectKind, placeKind;
    };
    // Each row feeds one number to all three mappings, though they take different kinds of input,
    // so the columns of a row are not one chain. The numbers 10 and 0xFFFFFFFF, past the mapped
    // ones, give 0 in all three.
    const Case cases[] = {
        {0, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 1, 3}, {3, 0, 2, 3}, {4, 4, 0, 0}, {5, 0, 0, 0},
        {6, 1, 0, 0}, {7, 2, 2, 0}, {8, 3, 0, 0}, {9, 5, 0, 0}, {10, 0, 0, 0}, {0xFFFFFFFF, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addressLevelOfKind(c.kind), c.addressLevel) << c.kind;
        EXPECT_EQ(objectKindOfResultKind(c.kind), c.objectKind) << c.kind;
        EXPECT_EQ(placeKindOfObjectKind(c.kind), c.placeKind) << c.kind;
    }
}

TEST(PlaceOpenersTest, ResultPlaces)
{
    LocalizedText names;
    names.set(1031, os::String(u"Hauptbahnhof"));
    struct Case {
        uint32_t resultKind;
        const char16_t* address;
        const LocalizedText* names;
        uint32_t kind, objectKind, placeKind;
        const char16_t* second;
    };
    // Result kind 7 traced: address level 2 becomes the record's kind, object kind 2 goes into the
    // record, and place kind 3, derived from object kind 2, goes to the look-up. Its look-up
    // succeeds, so the address is expected as text; the other two rows fall back to the second
    // text.
    const Case cases[] = {
        {4, u"", &names, 4, 0, 1, u"Second text"},
        {7, u"Main street 1", nullptr, 2, 2, 3, u"Main street 1"},
        {2, u"", nullptr, 0, 1, 2, u"Second text"},
    };
    for (const Case& c : cases) {
        RecordingPages pages;
        pages.address = c.address;
        showResultPlace(pages, os::String(u"Station"), os::String(u"Second text"), {100, -200}, 7, c.resultKind,
                        0x2F08, c.names, 11, 12);
        ASSERT_EQ(pages.lookUps.size(), 1u);
        EXPECT_EQ(pages.lookUps[0].placeKind, c.placeKind);
        EXPECT_EQ(pages.lookUps[0].type, 0x2F08);
        EXPECT_EQ(pages.lookUps[0].name, u"Station");
        ASSERT_EQ(pages.opened.size(), 1u);
        const RecordingPages::Opened& o = pages.opened[0];
        EXPECT_EQ(o.position.x, 100);
        EXPECT_EQ(o.position.y, -200);
        EXPECT_EQ(o.level, 7);
        EXPECT_EQ(o.a, 11u);
        EXPECT_EQ(o.b, 12u);
        EXPECT_EQ(o.record.kind, c.kind);
        EXPECT_EQ(o.record.objectKind, c.objectKind);
        EXPECT_EQ(o.record.typeCode, 0x2F08);
        EXPECT_EQ(o.record.objectId, 0xFFFFFFFFu);
        EXPECT_EQ(o.record.creatorRecord, nullptr);
        EXPECT_EQ(text(o.record.text), std::u16string(c.second));
        if (c.names) {
            ASSERT_TRUE(o.record.names);
            EXPECT_EQ(text(o.record.names->names.textOf(1031)), u"Hauptbahnhof");
        } else {
            EXPECT_FALSE(o.record.names);
        }
    }
    // An empty names table gives no reference.
    RecordingPages pages;
    LocalizedText none;
    showResultPlace(pages, os::String(u"X"), os::String(), {0, 0}, 3, 4, 1, &none, 0, 0);
    ASSERT_EQ(pages.opened.size(), 1u);
    EXPECT_FALSE(pages.opened[0].record.names);
}

TEST(PlaceOpenersTest, PointAndFoundObjectPlaces)
{
    RecordingPages pages;
    // Any object's address will do here, as the test compares the pointer and doesn't read through
    // it.
    const int waypoint = 5;
    showPointPlace(pages, {7, 8}, &waypoint);
    ASSERT_EQ(pages.opened.size(), 1u);
    EXPECT_EQ(pages.opened[0].record.kind, 4u);
    EXPECT_EQ(pages.opened[0].record.objectKind, 0u);
    EXPECT_EQ(pages.opened[0].record.typeCode, 0xFFFF);
    EXPECT_EQ(pages.opened[0].record.creatorRecord, &waypoint);
    EXPECT_EQ(pages.opened[0].level, noPlaceLevel);
    EXPECT_EQ(pages.opened[0].position.x, 7);
    EXPECT_TRUE(pages.lookUps.empty());

    FoundObject object;
    object.name = os::String(u"Lake");
    object.type = 0x0041;
    object.kind = 2;
    object.labelPoint = {30, 40};
    object.levelShift = 4;
    const os::String lines[] = {os::String(u"Shore road"), os::String(u"Town")};
    showFoundObjectPlace(pages, object, lines, 2, 3, 4);
    ASSERT_EQ(pages.opened.size(), 2u);
    const RecordingPages::Opened& found = pages.opened[1];
    EXPECT_EQ(found.record.kind, 0u);
    EXPECT_EQ(found.record.objectKind, 2u);
    EXPECT_EQ(text(found.record.name), u"Lake");
    EXPECT_EQ(text(found.record.addressLines[0]), u"Shore road");
    EXPECT_EQ(text(found.record.addressLines[1]), u"Town");
    EXPECT_TRUE(found.record.addressLines[2].isEmpty());
    EXPECT_EQ(found.level, uint16_t(scaleLevelForScale(4)));
    EXPECT_EQ(found.position.x, 30);
    EXPECT_EQ(found.a, 3u);

    // The same object with an explicit level: 9 arrives as given, not converted from a scale as
    // above. The calls ending in 1 and 0 give record kinds 3 and 2.
    showFoundObjectAtLevel(pages, object, 9, 1);
    showFoundObjectAtLevel(pages, object, 10, 0);
    ASSERT_EQ(pages.opened.size(), 4u);
    EXPECT_EQ(pages.opened[2].record.kind, 3u);
    EXPECT_EQ(pages.opened[2].level, 9);
    EXPECT_EQ(pages.opened[3].record.kind, 2u);
    EXPECT_EQ(pages.opened[3].a, 0u);
}

}  // namespace placeopenerstest
