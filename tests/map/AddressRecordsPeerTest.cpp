/*
 * Reads back saved address items and name group tables that a Python script wrote from the stored
 * layouts, and checks them field by field. The script runs once for the suite and fills a
 * temporary folder, from which each test takes its binary files. Items live in a process-wide
 * cache with a count of users, and every load gives up the fixture's use and takes it again. A
 * pointer from one load is therefore not to be used after the next. Damaged input has to give a
 * null item or an empty table.
 */
#include "map/search/AddressItem.h"
#include "map/search/NameGroupTable.h"
#include "map/search/SavedAddressItemRecord.h"

#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Saved address item records and name group tables written by the Python writer
// (tests/map/address_records.py), from the stored layouts alone, read by ours.
class AddressRecordsPeerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the folder's final name over the X's, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kestrun-address-records-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        s_folder = made;
        commandOutput("python3 '" + std::string(KESTRUN_SOURCE_DIR) + "/tests/map/address_records.py' '" + s_folder
            + "'");
        // One known output file stands as proof that the script ran and wrote into the folder.
        ASSERT_TRUE(std::filesystem::exists(s_folder + "/saved/street-in-city.bin")) << "python3 wrote nothing";
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    // Each test holds one use of the cache from construction to destruction; loaded() releases and
    // retakes it, which keeps the count balanced.
    AddressRecordsPeerTest() { AddressItemCache::instance().addUser(); }
    ~AddressRecordsPeerTest() override { AddressItemCache::instance().releaseUser(); }

    static std::vector<uint8_t> bytes(const std::string& name)
    {
        // A file that cannot be opened gives an empty vector.
        std::ifstream in(s_folder + "/" + name, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Every item goes, as when the address page opens in a new session.
    static AddressItem* loaded(const std::string& name)
    {
        // The release comes first so that the count can fall to zero between the two calls; adding
        // first would keep it above zero.
        AddressItemCache::instance().releaseUser();
        AddressItemCache::instance().addUser();
        const std::vector<uint8_t> data = bytes("saved/" + name + ".bin");
        EXPECT_FALSE(data.empty()) << name;
        return savedaddress::load(data.data(), data.size(), nullptr, false);
    }

    static std::string s_folder;
};

std::string AddressRecordsPeerTest::s_folder;

// Follows sideChain from the item, which must not be null and comes first in the result. The walk
// ends at a null link or back at the item, so it takes open chains and rings alike; the limit of
// 10 stops a chain that loops without meeting the item again.
std::vector<AddressItem*> groupMembers(AddressItem* item)
{
    std::vector<AddressItem*> out{item};
    for (AddressItem* m = item->sideChain; m && m != item && out.size() < 10; m = m->sideChain)
        out.push_back(m);
    return out;
}

TEST_F(AddressRecordsPeerTest, SavedRecordsLoadAsTheirLayoutSays)
{
    for (const char* refused : {"eleven-bytes", "magic-60320", "version-8", "record-size-past-the-data",
             "deep-parents"})
        EXPECT_EQ(loaded(refused), nullptr) << refused;

    // The four records hold the same street and differ in what goes with it, so a cut member or
    // deeper parents must leave these fields unchanged.
    for (const char* name : {"street-in-city", "member-cut", "nested-parents", "extra-members"}) {
        SCOPED_TRACE(name);
        AddressItem* street = loaded(name);
        ASSERT_NE(street, nullptr);
        EXPECT_EQ(street->entry, 900u);
        EXPECT_EQ(street->level, 5);
        EXPECT_EQ(street->mapIndex, 2);
        EXPECT_EQ(street->point, (gfx::Point{10, 20}));
        EXPECT_EQ(street->rect, (gfx::Rect{5, 15, 25, 35}));
        EXPECT_EQ(street->language, 1049);
        EXPECT_EQ(street->code, 1103u);
        EXPECT_EQ(street->matchRank, 4);
        EXPECT_EQ(street->matchState(), 1u);
        ASSERT_NE(street->parent, nullptr);
    }

    // The parents run from street 900 over 78 and 77 to 1, where a null parent ends the chain.
    AddressItem* nested = loaded("nested-parents");
    ASSERT_NE(nested, nullptr);
    AddressItem* district = nested->parent;
    EXPECT_EQ(district->entry, 78u);
    EXPECT_EQ(district->level, 4);
    // Negative coordinates show that the stored numbers are read as signed.
    EXPECT_EQ(district->point, (gfx::Point{-7, -8}));
    EXPECT_EQ(district->rect, (gfx::Rect{-9, -10, -6, -5}));
    ASSERT_NE(district->parent, nullptr);
    EXPECT_EQ(district->parent->entry, 77u);
    ASSERT_NE(district->parent->parent, nullptr);
    AddressItem* country = district->parent->parent;
    EXPECT_EQ(country->entry, 1u);
    EXPECT_EQ(country->level, 0);
    EXPECT_EQ(country->mapIndex, 3);
    EXPECT_EQ(country->language, 1033);
    EXPECT_EQ(country->parent, nullptr);

    AddressItem* grouped = loaded("extra-members");
    ASSERT_NE(grouped, nullptr);
    std::vector<uint32_t> entries;
    for (AddressItem* m : groupMembers(grouped))
        entries.push_back(m->entry);
    // Sorted because the order of the members in the chain is not part of the check.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<uint32_t>{900, 901, 902}));
    EXPECT_NE(grouped->flags & AddressItem::sharedNameFlag, 0u);

    // The cut member is dropped, which leaves the street alone in its group.
    EXPECT_EQ(groupMembers(loaded("member-cut")).size(), 1u);
}

TEST_F(AddressRecordsPeerTest, NameGroupTablesOfBothVersionsGroupAndDamagedOnesAreEmpty)
{
    for (const char* version : {"v0", "v1"}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> data = bytes(std::string("qiss/") + version + ".bin");
        NameGroupTable table;
        ASSERT_TRUE(table.read(data.data(), data.size()));
        EXPECT_EQ(table.languages(), (std::vector<uint16_t>{1049, 1033}));
        bool shared = false;
        // The returned pointer serves as the identity of a group: equal pointers mean the same
        // group, whatever the region.
        const auto* ohio = table.groupKey(1049, os::String(u"Springfield"), os::String(u"Ohio"), shared);
        ASSERT_NE(ohio, nullptr);
        EXPECT_TRUE(shared);
        // Other letter case in both names must still lead to the same key.
        EXPECT_EQ(table.groupKey(1049, os::String(u"springfield"), os::String(u"ILLINOIS"), shared), ohio);
        const auto* oregon = table.groupKey(1049, os::String(u"springfield"), os::String(u"oregon"), shared);
        ASSERT_NE(oregon, nullptr);
        EXPECT_NE(oregon, ohio);
        EXPECT_NE(table.groupKey(1049, os::String(u"\u041c\u0438\u0440"), os::String(u"\u0420\u043e\u0441\u0441\u0438\u044f"),
                      shared),
            nullptr);
        // A key alone does not mean a shared name: this pair has one, yet the flag is cleared.
        EXPECT_FALSE(shared);
        EXPECT_EQ(table.groupKey(1033, os::String(u"rome"), os::String(u"texas"), shared), nullptr);
    }
    for (const char* damaged : {"huge-count", "cut-entry", "version-2"}) {
        const std::vector<uint8_t> data = bytes(std::string("qiss/") + damaged + ".bin");
        // Without this check a missing file would pass as a refused table.
        ASSERT_FALSE(data.empty()) << damaged;
        NameGroupTable table;
        EXPECT_FALSE(table.read(data.data(), data.size())) << damaged;
        EXPECT_TRUE(table.isEmpty()) << damaged;
    }
}

}
