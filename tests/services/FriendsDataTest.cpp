/*
 * Exercises the friends data classes on their own: the profile field table, the place at which a
 * friend is shown, and a user's avatar key with its picture files. Two doubles take the place of
 * the map and the avatar store: one names a point by its x coordinate and knows a single city, the
 * other builds picture paths under the data folder. Positions lie along y = 0, so thresholds can
 * be given in metres and turned into map units. The avatar test compares the key with Python's CRC
 * and works on real files under a temporary device root.
 */
#include "services/friends/FriendsData.h"

#include "map/atlas/AtlasCoverageList.h"
#include "os/io/FileSystem.h"
#include "os/text/Translator.h"
#include "skin/images/GeneratedPictures.h"

#include "os/TempDeviceRoot.h"
#include "support/CommandOutput.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A map with one city and a description for every point.
class OneCityDescriber : public friends::PlaceDescriber {
public:
    gfx::Point city {0, 0};
    os::String describePoint(const gfx::Point& point) override
    {
        // The count tells a text that was kept from one that was built again with the same words.
        ++descriptions;
        return os::String::format(u"near %d", point.x);
    }
    bool nearestCity(const gfx::Point& point, float metres, os::String& name, gfx::Point& at) override
    {
        // A city exactly at the limit still counts, and on false the two output arguments stay
        // untouched.
        if (mapUnitsDistanceMetres(point, city) > metres)
            return false;
        name = u"Springfield";
        at = city;
        return true;
    }
    int descriptions = 0;
};

// Map units east of the origin for a ground distance (at y = 0).
int32_t unitsFor(float metres)
{
    // The scale is taken over a million units to keep rounding small; the cast below drops the
    // fraction, so a result can fall just short of the distance asked for.
    const float perUnit = mapUnitsDistanceMetres(gfx::Point {0, 0}, gfx::Point {1000000, 0}) / 1000000.0f;
    return int32_t(metres / perUnit);
}

TEST(FriendsProfileTest, FieldFormsAndOutOfRangeIds)
{
    friends::ProfileFieldTable table;
    EXPECT_EQ(table.field(30).number, -1);
    EXPECT_FALSE(table.isSet(30));
    EXPECT_FALSE(table.setText(30, u"x"));
    EXPECT_FALSE(table.isSet(30));
    table.setFlag(0, true);
    table.setText(0, u"Ann");
    // After setText the field reads flag false and number -1, even though setFlag was called on
    // the same id before.
    EXPECT_FALSE(table.field(0).flag);
    EXPECT_EQ(table.field(0).number, -1);
    EXPECT_TRUE(table.isSet(0));
    EXPECT_EQ(friends::ProfileFieldTable::formOf(5), friends::ProfileFieldTable::Form::flag);
    EXPECT_EQ(friends::ProfileFieldTable::formOf(18), friends::ProfileFieldTable::Form::number);
    friends::ProfileField unset;
    friends::ProfileField emptySet;
    emptySet.isSet = true;
    EXPECT_FALSE(friends::ProfileFieldTable::equal(unset, emptySet));
    // With false as third argument isSet is left out of the comparison, so a field never set
    // equals one set to empty values.
    EXPECT_TRUE(friends::ProfileFieldTable::equal(unset, emptySet, false));
}

TEST(FriendsPlaceTest, DescribedAgainOnlyPastOneHundredMetres)
{
    os::Translator translator;
    OneCityDescriber describer;
    friends::FriendsPlace place;
    const int32_t far = unitsFor(5000.0f);
    place.setPosition(gfx::Point {far, 0}, 10, false);
    EXPECT_EQ(place.shownPoint().x, far);  // exact: shown at once
    place.describe(describer, translator);
    EXPECT_EQ(utf8(place.text()), "near " + std::to_string(far));
    const int32_t at80 = far + unitsFor(80.0f);
    // This point is 120 m from the first one but only 40 m from at80. That it gets a new text
    // shows the distance is measured from the point last described, not from the last position
    // received.
    const int32_t at120 = far + unitsFor(120.0f);
    ASSERT_NEAR(mapUnitsDistanceMetres(gfx::Point {far, 0}, gfx::Point {at80, 0}), 80.0f, 1.0f);
    place.setPosition(gfx::Point {at80, 0}, 11, false);
    place.describe(describer, translator);
    EXPECT_EQ(utf8(place.text()), "near " + std::to_string(far));
    place.setPosition(gfx::Point {at120, 0}, 12, false);
    place.describe(describer, translator);
    EXPECT_EQ(utf8(place.text()), "near " + std::to_string(at120));
    EXPECT_EQ(describer.descriptions, 2);
}

TEST(FriendsPlaceTest, RoughPositionsAreNamedAfterACityWithinFiftyKilometres)
{
    os::Translator translator;
    OneCityDescriber describer;
    friends::FriendsPlace place;
    const gfx::Point near30 {unitsFor(30000.0f), 0};
    place.setPosition(gfx::Point {unitsFor(1000.0f), 0}, 5, false);
    place.setPosition(near30, 6, true);
    // Rough: the shown place waits for describe.
    EXPECT_EQ(place.shownPoint().x, unitsFor(1000.0f));
    place.describe(describer, translator);
    EXPECT_EQ(utf8(place.text()), "Springfield");
    EXPECT_EQ(place.shownPoint(), describer.city);
    EXPECT_EQ(place.shownKind(), friends::FriendsPlace::rough);
    // At 60 km the city is out of reach, so the fixed text replaces the name found at 30 km.
    place.setPosition(gfx::Point {unitsFor(60000.0f), 0}, 7, true);
    place.describe(describer, translator);
    EXPECT_EQ(utf8(place.text()), "Unknown place");
    place.reset();
    EXPECT_EQ(place.kind(), 0u);
    EXPECT_EQ(place.text().length(), 0u);
}

class FolderAvatars : public AvatarFiles {
public:
    // Classes 0, 1 and 2 give sides 32, 48 and 64, the same sides for which the test below writes
    // files.
    uint16_t pictureSize(uint8_t sizeClass) override { return uint16_t(32 + 16 * sizeClass); }
    os::String picturePath(uint32_t key, uint16_t side) override
    {
        // The key is in hex without padding and the side in decimal, so key 5 and side 48 give
        // "5_48.png"; the names the test builds must match this.
        return os::Path(os::FileSystem::dataFolder(), os::String::format(u"%x_%hu.png", key, side)).text();
    }
};

TEST(FriendsUserTest, AvatarKeyIsTheCrcOfTheUtf16TextAndOldPicturesGo)
{
    const std::string reference = "avatars/\xc3\xa9t\xc3\xa9-42";
    const std::string python = commandOutput("python3 -c \"import zlib; print(zlib.crc32('avatars/\\u00e9t\\u00e9-42'"
                                             ".encode('utf-16-le')))\"");
    ASSERT_FALSE(python.empty()) << "python3 is needed";
    EXPECT_EQ(friends::avatarKeyOf(wide(reference.c_str())), std::stoul(python));
    EXPECT_EQ(friends::avatarKeyOf(os::String()), 0u);

    TempDeviceRoot root;
    FolderAvatars avatars;
    friends::UserUpdate update;
    update.userId = 5;
    update.hasFields = true;
    // The key is computed from the text of field 3, so replacing that field is what makes the old
    // pictures stale.
    update.fields.push_back({3, {wide(reference.c_str()), false, -1, true}});
    friends::FriendsUser user(update, &avatars);
    const uint32_t oldKey = user.avatarKey();
    EXPECT_EQ(oldKey, std::stoul(python));
    // The old pictures by their key and by the user's id (as the friends pages keep them).
    std::vector<std::string> files;
    for (uint32_t key : {oldKey, 5u}) {
        for (uint16_t side : {32, 48, 64}) {
            char name[64];
            std::snprintf(name, sizeof name, "%x_%u.png", key, side);
            files.push_back(root.data(name));
            root.writeFile(files.back());
        }
    }
    EXPECT_TRUE(user.displayName().length() == 0);  // no custom name, empty nick
    friends::UserUpdate change;
    change.hasFields = true;
    change.fields.push_back({3, {u"other", false, -1, true}});
    user.applyUpdate(change);
    EXPECT_NE(user.avatarKey(), oldKey);
    for (const std::string& file : files)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;

    // From an empty avatar nothing is removed.
    friends::UserUpdate plain;
    plain.userId = 6;
    friends::FriendsUser other(plain, &avatars);
    // This user's key is still 0, so the file has just the name a picture under the old key would
    // have, and it must survive the change.
    root.writeFile(root.data("0_32.png"));
    other.applyFields(false, {{3, {u"x", false, -1, true}}});
    EXPECT_TRUE(std::filesystem::exists(root.data("0_32.png")));
    EXPECT_EQ(other.status(), 2u);
}

}
