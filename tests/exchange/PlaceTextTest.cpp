#include "exchange/PlaceText.h"

#include "map/ObjectMapFixture.h"
#include "map/PlaceRecord.h"
#include "os/TempDeviceRoot.h"
#include "ui/settings/Settings.h"

#include <gtest/gtest.h>

#include <string>

namespace placetexttest {

namespace {

std::u16string text(const os::String& s)
{
    return std::u16string(s.c_str(), s.length());
}

struct SettingsRig {
    SettingsRig()
    {
        root.makeFolder(root.data("Software/Brask/Kestrun Navigator"));
        Settings::initialize();
        Settings::instance().MapLanguage.set(maptest::english);
    }
    TempDeviceRoot root;
};

}  // namespace

// Place descriptions from a writer-made map: the nearest named object within the radius,
// of the asked type; the fallback without a map, without the search flag, or when nothing
// named lies near; the out type follows.
TEST(PlaceTextTest, FormatPlaceDetailsNamesTheNearestObject)
{
    SettingsRig settings;
    using maptest::sceneObject;
    // Level units of precision 28: 8 map units each, about 0.3 m.
    std::vector<mapwriter::SceneObject> objects = {
        sceneObject(0, 0x40, {{0, 100}}, 2),      // "Bridge", 30 m north
        sceneObject(0, 0x41, {{100, 0}}, 3),      // "Lake", 30 m east
        sceneObject(0, 0x42, {{-50, -50}}, -1),   // unnamed, nearest
        sceneObject(0, 0x40, {{20000, 0}}, 0),    // "Main Street", 6 km away
    };
    auto map = maptest::openBytes(mapwriter::buildOwnMap(maptest::objectScene(16, objects)), maptest::drawingSections);
    ASSERT_TRUE(map);
    const os::String fallback(u"old name");
    uint16_t type = 0;

    struct Case {
        gfx::Point point;
        bool search;
        uint16_t typeCode;
        std::u16string expected;
        uint16_t expectedType;
    } cases[] = {
        {{0, 0}, true, 0x40, u"Bridge", 0x40},
        {{0, 0}, true, 0x41, u"Lake", 0x41},
        {{0, 0}, true, 0x42, u"old name", 0xFFFF},           // near but unnamed
        {{0, 0}, false, 0xFFFF, u"old name", 0xFFFF},        // the point asks for no search
        {{160000, 0}, true, 0x40, u"Main Street", 0x40},
        {{80000, 0}, true, 0xFFFF, u"old name", 0xFFFF},     // nothing within 100 m
    };
    for (const Case& c : cases) {
        const os::String name =
            exchange::formatPlaceDetails(map.get(), c.point, 100.0f, c.search, c.typeCode, true, fallback, &type);
        EXPECT_EQ(text(name), c.expected) << c.point.x << " " << c.typeCode;
        EXPECT_EQ(type, c.expectedType) << c.point.x << " " << c.typeCode;
    }
    const os::String all = exchange::formatPlaceDetails(map.get(), {0, 0}, 100.0f, true, 0xFFFF, true, fallback);
    EXPECT_TRUE(text(all) == u"Bridge" || text(all) == u"Lake") << "the unnamed one gives no text";
    EXPECT_EQ(text(exchange::formatPlaceDetails(nullptr, {0, 0}, 100.0f, true, 0xFFFF, true, fallback, &type)),
        u"old name");
    EXPECT_EQ(type, 0xFFFF);
}

// The address line: street and house in the configured order, else the address text; the
// place name falls back to the description.
TEST(PlaceTextTest, PlaceAddressAndName)
{
    SettingsRig settings;
    PlaceRecord place;
    place.description = os::String(u"Lake shore");
    EXPECT_EQ(text(exchange::placeName(place)), u"Lake shore");
    place.text = os::String(u"Town");
    EXPECT_EQ(text(exchange::placeName(place)), u"Town");
    place.street = os::String(u"High Road");
    place.house = os::String(u"12");
    Settings::instance().OptionPA_StreetAddressFormat.set(1);
    EXPECT_EQ(text(exchange::placeAddress(place)), u"High Road, 12");
    Settings::instance().OptionPA_StreetAddressFormat.set(0);
    EXPECT_EQ(text(exchange::placeAddress(place)), u"12, High Road");
}

}  // namespace placetexttest
