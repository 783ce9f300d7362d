// The place record made from a found object: its name in the asked language, and the
// description of addresses and streets from name, street and house in the address order.

#include "map/FoundObject.h"
#include "map/PlaceRecord.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>

TEST(PlaceRecordTest, DescriptionsOfNamesStreetsAndHouses)
{
    struct Case {
        const char16_t *name, *text, *street, *house;
        bool streetFirst;
        const char16_t* description;
    };
    for (const Case& c : {
             Case{u"The Mill", u"", u"Station Road", u"3", true, u"The Mill\nStation Road, 3"},
             Case{u"The Mill", u"", u"Station Road", u"3", false, u"The Mill\n3, Station Road"},
             // The name repeats the street or the house, or begins the text with a comma.
             Case{u"Station Road", u"", u"Station Road", u"", true, u"Station Road"},
             Case{u"3", u"", u"Station Road", u"3", true, u"Station Road, 3"},
             Case{u"The Mill", u"The Mill, Station Road 3", u"Station Road", u"3", true, u"Station Road, 3"},
             // "The Mill," alone is no longer than the name and a comma: the name stays.
             Case{u"The Mill", u"The Mill,", u"", u"", true, u"The Mill\n"},
             Case{u"", u"", u"", u"", true, u""},
             Case{u"Inn", u"", u"", u"7", true, u"Inn\n7"},
         }) {
        os::String out;
        PlaceRecord::composeDescription(os::String(c.name), os::String(c.text), os::String(c.street),
                                        os::String(c.house), c.streetFirst, out);
        EXPECT_EQ(text(out), std::u16string(c.description));
    }
}

TEST(PlaceRecordTest, FromAFoundObjectTakesTheLanguagesNameAndItsPlace)
{
    FoundObject object;
    object.name = os::String(u"Muehle");
    object.names.set(1031, os::String(u"Mühle"));
    object.names.set(1033, os::String());
    object.street = os::String(u"Station Road");
    object.house = os::String(u"3");
    object.labelPoint = gfx::Point{10, 20};
    object.objectId = 77;
    object.type = 0x2A;
    object.kind = 0;

    PlaceRecord place;
    place.tapped = 1;
    place.fromFoundObject(object, PlaceRecord::mapObjectKind, 1031, true, true);
    EXPECT_EQ(text(place.name), u"Mühle");
    EXPECT_EQ(text(place.description), u"Mühle\nStation Road, 3");
    EXPECT_EQ(place.position.x, 10);
    EXPECT_EQ(place.objectId, 77u);
    EXPECT_EQ(place.typeCode, 0x2A);
    EXPECT_EQ(place.tapped, 0);
    // An empty entry of the language falls back to the object's own name; a place that is
    // neither an address nor a street gets no composed description.
    place.fromFoundObject(object, PlaceRecord::mapObjectKind, 1033, false, true);
    EXPECT_EQ(text(place.name), u"Muehle");
    EXPECT_TRUE(place.description.isEmpty());
    // A copy is independent.
    PlaceRecord copy = place;
    copy.name = os::String(u"Other");
    EXPECT_EQ(text(place.name), u"Muehle");
}
