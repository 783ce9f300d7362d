/*
 * Checks the table that groups equally named places by their parents, and the iterator that uses
 * it to fold search results. A small writer turns literal languages and entries into bytes in
 * either stored version, and the table tests read those bytes back and query keys, or corrupt them
 * and expect an empty table. The iterator tests build address items under named parents, feed them
 * through the grouping with a good table, with none and with a damaged one, and compare compact
 * strings that describe the results. Both halves use the same literal languages, so changing an
 * entry there affects key lookups and expected groupings alike.
 */
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/NameGroupTable.h"
#include "map/search/ResultIterators.h"
#include "map/search/SavedAddressItemRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// One name with the parents that share a key. The same name may head several entries, each with a
// key of its own.
struct GroupEntry {
    std::string name;
    std::vector<std::string> parents;
};

struct GroupLanguage {
    uint32_t id;
    std::vector<GroupEntry> entries;
};

// An independent writer of both versions, as the stored layout lists them. Lengths count
// UTF-8 characters.
std::vector<uint8_t> groupTable(uint32_t version, const std::vector<GroupLanguage>& languages)
{
    // With the two languages below, version 1 begins QISS, 1, 4, 2. Version 0 begins QISS, four
    // zero bytes, 4 as four bytes and 2 as two bytes.
    std::vector<uint8_t> out = {'Q', 'I', 'S', 'S'};
    auto varuint = [&](uint32_t v) {
        // The loop body runs before the test so that 0 still takes one byte. 1049 is 0x419: its
        // low seven bits 0x19 go out as 0x99 with the continuation bit, then 8 goes out as 0x08.
        do {
            out.push_back(uint8_t((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
            v >>= 7;
        } while (v != 0);
    };
    auto u16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    // Ids, lengths and parent counts share this form: variable length in version 1, two bytes low
    // first in version 0, where a value above 65535 would lose its upper bits.
    auto count = [&](uint32_t v) { version == 1 ? varuint(v) : u16(v); };
    auto text = [&](const std::string& s) {
        uint32_t characters = 0;
        // UTF-8 continuation bytes have the top bits 10 and are not counted, so the six bytes of
        // the Cyrillic name below give a length of 3.
        for (unsigned char c : s)
            characters += (c & 0xC0) != 0x80;
        count(characters);
        out.insert(out.end(), s.begin(), s.end());
    };
    varuint(version);
    // The entry count is stored once for the whole table and taken from the first language. Each
    // language passed in must therefore have equally many entries, or the bytes after the shorter
    // or longer one are read out of step.
    const uint32_t perLanguage = languages.empty() ? 0 : uint32_t(languages[0].entries.size());
    if (version == 1) {
        varuint(perLanguage);
        varuint(uint32_t(languages.size()));
    } else {
        // The version was written as the single byte 0; three more zeros widen it to the four-byte
        // field of this layout.
        out.insert(out.end(), {0, 0, 0});
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(perLanguage >> (8 * i)));
        u16(uint32_t(languages.size()));
    }
    for (const GroupLanguage& l : languages) {
        count(l.id);
        for (const GroupEntry& e : l.entries) {
            text(e.name);
            count(uint32_t(e.parents.size()));
            for (const std::string& p : e.parents)
                text(p);
        }
    }
    return out;
}

// Names are stored in lower case, while the tests also ask in mixed case. Springfield is listed in
// two entries of 1049, and Paris and Rome in two of 1033, which is what makes a name shared;
// Berlin is listed once.
const std::vector<GroupLanguage> groupLanguages = {
    {1049,
        {{"springfield", {"ohio", "illinois"}}, {"berlin", {"germany"}}, {"springfield", {"oregon"}},
            {"\xd0\xbc\xd0\xb8\xd1\x80", {"\xd1\x80\xd0\xbe\xd1\x81\xd1\x81\xd0\xb8\xd1\x8f"}}}},
    {1033, {{"paris", {"texas"}}, {"paris", {"france"}}, {"rome", {"italy"}}, {"rome", {"georgia"}}}},
};

TEST(NameGroupTableTest, EqualNamesWithParentsInOneEntryShareAKey)
{
    // The same expectations run on both layouts, so a difference in reading either one shows up
    // here.
    for (uint32_t version : {0u, 1u}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bytes = groupTable(version, groupLanguages);
        NameGroupTable table;
        ASSERT_TRUE(table.read(bytes.data(), bytes.size()));
        EXPECT_EQ(table.languages(), (std::vector<uint16_t>{1049, 1033}));
        bool shared = false;
        // Two cities named Springfield below Ohio and Illinois: one group, the name shared.
        const auto* ohio = table.groupKey(1049, os::String(u"Springfield"), os::String(u"OHIO"), shared);
        // Without this stop, two failed lookups would compare as equal nulls in the next key
        // check.
        ASSERT_NE(ohio, nullptr);
        EXPECT_TRUE(shared);
        EXPECT_EQ(table.groupKey(1049, os::String(u"springfield"), os::String(u"Illinois"), shared), ohio);
        // Below Oregon: listed in another entry, another result.
        const auto* oregon = table.groupKey(1049, os::String(u"springfield"), os::String(u"oregon"), shared);
        ASSERT_NE(oregon, nullptr);
        EXPECT_NE(oregon, ohio);
        // One entry only: not shared.
        EXPECT_NE(table.groupKey(1049, os::String(u"Berlin"), os::String(u"germany"), shared), nullptr);
        EXPECT_FALSE(shared);
        // Cyrillic names are read as UTF-8 and lower-cased alike.
        EXPECT_NE(table.groupKey(1049, os::String(u"\u041c\u0438\u0440"), os::String(u"\u0420\u043e\u0441\u0441\u0438\u044f"), shared),
            nullptr);
        // No key: a parent in no entry, a name not held, a language not held, no parent.
        EXPECT_EQ(table.groupKey(1049, os::String(u"springfield"), os::String(u"texas"), shared), nullptr);
        // Paris with Texas is an entry of 1033 only, so asking in 1049 must not find it.
        EXPECT_EQ(table.groupKey(1049, os::String(u"paris"), os::String(u"texas"), shared), nullptr);
        EXPECT_EQ(table.groupKey(1031, os::String(u"paris"), os::String(u"texas"), shared), nullptr);
        EXPECT_EQ(table.groupKey(1033, os::String(u"paris"), os::String(), shared), nullptr);
        // A parent of blanks alone counts as no parent.
        EXPECT_EQ(table.groupKey(1033, os::String(u"paris"), os::String(u"   "), shared), nullptr);
        const auto* texas = table.groupKey(1033, os::String(u"paris"), os::String(u"Texas"), shared);
        EXPECT_TRUE(shared);
        EXPECT_NE(texas, nullptr);
        // Paris is shared, yet Texas and France stand in separate entries and so give different
        // keys.
        EXPECT_NE(texas, table.groupKey(1033, os::String(u"paris"), os::String(u"france"), shared));
    }
}

TEST(NameGroupTableTest, DamagedTablesAreEmpty)
{
    const std::vector<uint8_t> sound = groupTable(1, groupLanguages);
    // Changes one byte in a copy, leaving the sound bytes intact for the other cases and the final
    // check.
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = sound;
        b[at] = value;
        return b;
    };
    // After the version come an entry count of 0xFFFFFFFF, a language count of 65535 and a single
    // id byte, so the counts promise far more than the bytes hold.
    std::vector<uint8_t> huge = {'Q', 'I', 'S', 'S', 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0x03, 1};
    // The lead byte 0xC3 counts as the third character, but the byte after it is the parent count
    // 0, not a continuation byte.
    std::vector<uint8_t> badUtf8 = groupTable(1, {{7, {{"ab\xc3", {}}}}});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"another tag", with(0, 'X')},
        {"version 2", with(4, 2)},
        {"the last entry cut", std::vector<uint8_t>(sound.begin(), sound.end() - 1)},
        {"the header cut", std::vector<uint8_t>(sound.begin(), sound.begin() + 6)},
        {"huge counts", huge},
        {"a cut UTF-8 character", badUtf8},
        {"a version 0 header cut", std::vector<uint8_t>{'Q', 'I', 'S', 'S', 0, 0, 0, 0, 5}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        NameGroupTable table;
        EXPECT_FALSE(table.read(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_TRUE(table.isEmpty()) << c.what;
        // Starts as true so that the check below proves a failed lookup clears it.
        bool shared = true;
        EXPECT_EQ(table.groupKey(1049, os::String(u"springfield"), os::String(u"ohio"), shared), nullptr);
        EXPECT_FALSE(shared);
    }
    // A table read after a damaged one holds only its own.
    NameGroupTable table;
    EXPECT_TRUE(table.read(sound.data(), sound.size()));
    // The failed read must also drop what the successful read before it had stored.
    EXPECT_FALSE(table.read(huge.data(), huge.size()));
    EXPECT_TRUE(table.isEmpty());
}

}

namespace {

// Places named in language 1049 below parents named so; the cache lives while it does.
class GroupingIteratorTest : public testing::Test {
protected:
    GroupingIteratorTest() { AddressItemCache::instance().addUser(); }
    ~GroupingIteratorTest() override { AddressItemCache::instance().releaseUser(); }

    // Creates a new item on each call, with a new entry number, and a new parent too unless
    // parentName is null. Two places below "Ohio" thus have distinct parent items that agree only
    // in name.
    AddressItem* place(const char16_t* name, const char16_t* parentName)
    {
        AddressItem* parent = nullptr;
        if (parentName) {
            parent = AddressItem::create(nullptr, 1, m_entry++, 0, nullptr, nullptr, 1049, AddressItem::noCode, 0, 1, 0);
            parent->details().defaultName = os::String(parentName);
            parent->details().names.set(1049, os::String(parentName));
        }
        AddressItem* made =
            AddressItem::create(parent, 1, m_entry++, 0, nullptr, nullptr, 1049, AddressItem::noCode, 0, 3, 0);
        made->details().defaultName = os::String(name);
        made->details().names.set(1049, os::String(name));
        // Results are told apart by parent name, as their own names are often equal; a place
        // without a parent is recorded as an empty string.
        m_parentOf[made] = parentName ? parentName : u"";
        return made;
    }

    // What the iterator hands out: per result its parent name, and for a group the parent
    // names of its members in ring order from the result.
    std::vector<std::u16string> run(const NameGroupTable* table, const std::vector<AddressItem*>& source)
    {
        auto* list = new ResultIdList;
        for (AddressItem* at : source)
            list->append(at);
        GroupingIterator grouping(table, list);
        std::vector<std::u16string> out;
        // The limit of 100 results ends the test if the iterator never runs out.
        for (AddressItem* at = grouping.current(); at && out.size() < 100; at = grouping.next()) {
            std::u16string text = m_parentOf[at];
            // Group members are linked in a ring, so the walk stops on returning to the result; a
            // null link means a place on its own. Illinois linked to Ohio and back reads
            // "Illinois+Ohio".
            for (const AddressItem* member = at->sideChain; member && member != at; member = member->sideChain)
                text += u"+" + m_parentOf[member];
            // A trailing star marks a result whose name the table lists in more than one entry.
            // Only the result's own flag is read, not those of its members.
            if (at->flags & savedaddress::flagNameShared)
                text += u"*";
            out.push_back(text);
        }
        return out;
    }

    uint32_t m_entry = 1;
    std::map<const AddressItem*, std::u16string> m_parentOf;
};

TEST_F(GroupingIteratorTest, PlacesWhoseParentsShareAnEntryComeOutAsOneGroup)
{
    const std::vector<uint8_t> bytes = groupTable(1, groupLanguages);
    NameGroupTable table;
    ASSERT_TRUE(table.read(bytes.data(), bytes.size()));
    struct Case {
        const char* what;
        // Pairs of place name and parent name in list order, with a null parent for none.
        std::vector<std::pair<const char16_t*, const char16_t*>> source;
        std::vector<std::u16string> withTable;
        std::vector<std::u16string> withoutTable;
    };
    const Case cases[] = {
        {"Ohio and Illinois in one entry, Oregon in another, Texas in none",
            {{u"Berlin", u"Germany"}, {u"Springfield", u"Ohio"}, {u"Springfield", u"Oregon"},
                {u"Springfield", u"Illinois"}, {u"Springfield", u"Texas"}, {u"Zug", u"Schweiz"}},
            // The group is headed by the first parent in order; the name is listed twice, which
            // marks every place of that name the table was asked about. Without keys, the
            // last of an equally named run comes first and the deferred ones follow in order.
            {u"Germany", u"Illinois+Ohio*", u"Oregon*", u"Texas*", u"Schweiz"},
            {u"Germany", u"Texas", u"Ohio", u"Oregon", u"Illinois", u"Schweiz"}},
        {"a run that begins without a key",
            {{u"Springfield", u"Texas"}, {u"Springfield", u"OHIO"}, {u"Springfield", u"Illinois"}},
            {u"Illinois+OHIO*", u"Texas*"},
            {u"Illinois", u"Texas", u"OHIO"}},
        {"a name without a parent and a lone name",
            {{u"Springfield", nullptr}, {u"Springfield", nullptr}, {u"Berlin", u"Germany"}},
            {u"", u"", u"Germany"},
            {u"", u"", u"Germany"}},
        {"nothing", {}, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<AddressItem*> withTable;
        std::vector<AddressItem*> withoutTable;
        // Each run gets items of its own, because grouping leaves links and flags on them that
        // could carry over into the next run.
        for (const auto& [name, parent] : c.source) {
            withTable.push_back(place(name, parent));
            withoutTable.push_back(place(name, parent));
        }
        EXPECT_EQ(run(&table, withTable), c.withTable) << c.what;
        EXPECT_EQ(run(nullptr, withoutTable), c.withoutTable) << c.what;
        // A damaged table groups nothing either.
        NameGroupTable damaged;
        // Dropping the last byte cuts the final parent name short, so the read fails and the
        // results must equal those without a table.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
        EXPECT_FALSE(damaged.read(cut.data(), cut.size()));
        std::vector<AddressItem*> again;
        for (const auto& [name, parent] : c.source)
            again.push_back(place(name, parent));
        EXPECT_EQ(run(&damaged, again), c.withoutTable) << c.what;
    }
}

} // namespace
