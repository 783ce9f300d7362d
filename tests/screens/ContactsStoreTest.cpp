/*
 * Checks a contact store that copies an address book into one file, Contacts.qci, and answers name
 * and phone searches from it. A test fills a ListBook, opens a ContactsStore on a temporary data
 * folder, then reads contacts back by number or gathers the numbers a search yields. Those numbers
 * are positions in the book's list, so results compare directly with it. The later tests flip a
 * bit in the file, block its replacement or write altered bodies, and check that the store stays
 * closed, keeps its old contacts, or gets through the bad data without failing.
 */
#include "screens/contacts/ContactsStore.h"

#include "map/MapTypes.h"
#include "map/common/CharPattern.h"
#include "os/TempDeviceRoot.h"
#include "os/core/Exception.h"
#include "os/io/CrcFileWriter.h"
#include "os/io/FileBlockCache.h"
#include "os/io/FileSystem.h"
#include "os/io/OutputStream.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using contacts::ContactCursor;
using contacts::ContactsStore;

namespace {

// Ties each presence bit to its text: an empty argument leaves the bit clear, so a contact without
// a phone is made by passing u"". There is no parameter for the middle name; tests that need one
// set both the text and its bit by hand.
ContactInfo person(const char16_t* last, const char16_t* first, const char16_t* phone, const char16_t* company = u"",
    int32_t kind = -1)
{
    ContactInfo c;
    auto set = [&c](os::String& field, const char16_t* value, uint32_t bit) {
        field = os::String(value);
        if (!field.isEmpty())
            c.presentFields |= bit;
    };
    set(c.lastName, last, ContactInfo::LastName);
    set(c.firstName, first, ContactInfo::FirstName);
    set(c.phone, phone, ContactInfo::Phone);
    set(c.companyName, company, ContactInfo::CompanyName);
    // Kind 0 is a real value, stored by the round trip test, so absence is marked by a negative
    // number.
    if (kind >= 0) {
        c.phoneKind = kind;
        c.presentFields |= ContactInfo::PhoneKind;
    }
    return c;
}

// Serves contacts from memory. The count it returns can be set apart from the number of contacts
// it hands over, and it counts how often it was asked.
class ListBook : public contacts::AddressBook {
public:
    int32_t enumerate(ContactProcessor& processor) override
    {
        ++calls;
        for (const ContactInfo& c : list)
            processor.contact(c);
        // A reported value of 0 or more replaces just the return value; the whole list has still
        // been delivered. With 17 reported and five contacts in the list, a test can tell the two
        // counts apart.
        return reported >= 0 ? reported : int32_t(list.size());
    }
    std::vector<ContactInfo> list;
    int32_t reported = -1;
    // Shows that a store opened over an existing file still asks the book, and does so once.
    int calls = 0;
};

// Gives the same data folder in two forms: the path the store is opened with and the plain strings
// the tests use to read or damage the file. Tests declare it before their store, so the store is
// destroyed first.
struct StoreFolder {
    os::Path folder() const { return os::FileSystem::dataFolder(); }
    std::string file(const char* name = "Contacts.qci") const { return root.data(name); }
    // Lists subfolders as well as files, which lets a test see a folder placed in the way of the
    // scratch file.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(root.data("")))
            names.push_back(e.path().filename().string());
        // The directory iterator promises no order, so the names are sorted before they are
        // compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDeviceRoot root;
};

// Walks the cursor from its current entry until next() gives null and returns the contact numbers
// in ascending order. The order of the results is thereby left untested, but a contact yielded
// twice stays twice in the list and fails the comparison.
std::vector<uint32_t> numbersOf(ContactsStore& store, const char16_t* typed)
{
    SearchResultInfo info;
    os::OwnedPtr<ContactCursor> cursor = store.search(CharPattern(os::String(typed)), info);
    std::vector<uint32_t> out;
    // A missing cursor and a cursor without entries both end as an empty list. Tests that must
    // tell a closed store from a search without matches look at the cursor itself.
    if (!cursor)
        return out;
    for (contacts::ContactRef* r = cursor->current(); r; r = cursor->next())
        out.push_back(r->number);
    std::sort(out.begin(), out.end());
    return out;
}

// Compares the presence bits as well as the texts, so a field that comes back empty but marked
// present, or the reverse, is noticed. The trace adds the contact's number to a failure message.
void expectSameContact(const ContactInfo& want, const ContactInfo& got, size_t k)
{
    SCOPED_TRACE(k);
    EXPECT_EQ(got.presentFields, want.presentFields);
    EXPECT_EQ(text(got.firstName), text(want.firstName));
    EXPECT_EQ(text(got.middleName), text(want.middleName));
    EXPECT_EQ(text(got.lastName), text(want.lastName));
    EXPECT_EQ(text(got.companyName), text(want.companyName));
    EXPECT_EQ(text(got.phone), text(want.phone));
    // Without its bit the kind carries no meaning, so a difference there is not an error.
    if (want.presentFields & ContactInfo::PhoneKind) {
        EXPECT_EQ(got.phoneKind, want.phoneKind);
    }
}

// A guarded file with the body given, as the store's own writer would frame it.
void writeBody(const std::vector<uint8_t>& body)
{
    // The checksum is computed over the altered body, so the guard accepts it and the store has to
    // deal with the bad content itself.
    os::CrcFileWriter writer(os::Path(os::FileSystem::dataFolder(), os::String(u"Contacts.qci")), 0600);
    os::writeAll(writer.stream(), body.data(), uint32_t(body.size()));
    writer.commit();
}

}

// The order is last, first, middle, then the company in parentheses, with one space between the
// parts that exist. "Smith", no first name and "Paul" give "Smith Paul", without a second space
// for the gap.
TEST(ContactsStore, ComposedNamesJoinThePresentPartsAndTheCompany)
{
    struct Case {
        const char16_t* last;
        const char16_t* first;
        const char16_t* middle;
        const char16_t* company;
        const char16_t* want;
    } cases[] = {
        {u"Smith", u"John", u"", u"Acme", u"Smith John (Acme)"},
        {u"", u"", u"", u"Acme", u"(Acme)"},
        {u"Smith", u"", u"Paul", u"", u"Smith Paul"},
        {u"", u"Anna", u"Maria", u"", u"Anna Maria"},
        {u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        ContactInfo info = person(c.last, c.first, u"", c.company);
        info.middleName = os::String(c.middle);
        if (!info.middleName.isEmpty())
            info.presentFields |= ContactInfo::MiddleName;
        EXPECT_EQ(text(contacts::composeContactName(info)), std::u16string(c.want));
    }
    // A text whose bit is clear is left out although it is there.
    ContactInfo hidden = person(u"Smith", u"John", u"");
    // Clears one bit and leaves the text "John" in place, so a result of "Smith" proves that the
    // bits decide and not the texts.
    hidden.presentFields &= ~uint32_t(ContactInfo::FirstName);
    EXPECT_EQ(text(contacts::composeContactName(hidden)), u"Smith");
}

// Contact 1 has no phone: no search may find it, yet it must be readable by its number.
TEST(ContactsStore, OnlyContactsWithAPhoneAreIndexedButAllAreStored)
{
    StoreFolder dir;
    ListBook book;
    book.list = {person(u"Smith", u"John", u"+7 900 123"), person(u"Li", u"", u"")};
    ContactsStore store(dir.folder(), book);
    ASSERT_TRUE(store.isOpen());
    EXPECT_EQ(store.contactCount(), 2u);
    EXPECT_EQ(numbersOf(store, u"smi"), std::vector<uint32_t>{0});
    // The searched text runs from the name into the phone, so a query may cross the join between
    // them, and letter case does not matter.
    EXPECT_EQ(numbersOf(store, u"SMITH JOHN +7 900 123"), std::vector<uint32_t>{0});
    EXPECT_EQ(numbersOf(store, u"+7 "), std::vector<uint32_t>{0});
    EXPECT_TRUE(numbersOf(store, u"li").empty());
    EXPECT_TRUE(numbersOf(store, u"lix").empty());
    // Number 1 is the contact that the searches above could not find.
    for (uint32_t k = 0; k < 2; ++k) {
        ContactInfo got;
        ASSERT_TRUE(store.readContact(k, got));
        expectSameContact(book.list[k], got, k);
    }
    ContactInfo found;
    ASSERT_TRUE(store.findByPhone(os::String(u"+7 900 123"), found));
    EXPECT_EQ(text(found.lastName), u"Smith");
    // The query differs from the stored number in its last digit, 901 against 900, so agreement at
    // the start is not enough.
    EXPECT_FALSE(store.findByPhone(os::String(u"+7 901"), found));
    // The scratch file of the build is gone; the file is the user's alone.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"Contacts.qci"});
    struct stat st {};
    ASSERT_EQ(::stat(dir.file().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode carries beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ContactsStore, ThreeLettersQueryTheIndexAndFewerWalkItAtWordStarts)
{
    StoreFolder dir;
    ListBook book;
    book.list = {
        person(u"Smith", u"Anna", u"111"),        // 0
        person(u"Blacksmith", u"Tom", u"222"),    // 1: "smi" inside a word only
        person(u"Jones", u"Smilla", u"333"),      // 2: a later word
        person(u"Li", u"", u""),                  // 3: no phone
        person(u"Orr", u"", u"444", u"Smithy"),   // 4: in the company's parentheses
        person(u"Sm", u"", u"5"),                 // 5: "sm 5"
        person(u"Иванов", u"Пётр", u"+7 495"),    // 6
        person(u"Smith", u"Anna", u"111"),        // 7: the same name again
    };
    ContactsStore store(dir.folder(), book);
    ASSERT_TRUE(store.isOpen());
    // Contacts 0 and 7 match by last name, 2 by first name and 4 by the word after the opening
    // parenthesis. Contact 1 has "smi" in the middle of "Blacksmith", which does not count, and 3
    // has no phone.
    const std::vector<uint32_t> smi{0, 2, 4, 7};
    EXPECT_EQ(numbersOf(store, u"smi"), smi);
    EXPECT_EQ(numbersOf(store, u"SMI"), smi);
    // Contact 5 joins here because "Sm" is a whole word of two letters; after it comes a space,
    // which is why "smi" misses it. The single letter below gives the same five, as every word
    // here that starts with "s" goes on with "m".
    EXPECT_EQ(numbersOf(store, u"sm"), (std::vector<uint32_t>{0, 2, 4, 5, 7}));
    EXPECT_EQ(numbersOf(store, u"s"), (std::vector<uint32_t>{0, 2, 4, 5, 7}));
    EXPECT_EQ(numbersOf(store, u"ив"), std::vector<uint32_t>{6});
    // Upper case Cyrillic has to match too, and in the second word of the name, so case folding
    // cannot stop at ASCII.
    EXPECT_EQ(numbersOf(store, u"ПЁТ"), std::vector<uint32_t>{6});
    // A phone counts as a word of its own: "11" starts "111" for contacts 0 and 7.
    EXPECT_EQ(numbersOf(store, u"11"), (std::vector<uint32_t>{0, 7}));
    // Every indexed contact once for nothing typed.
    EXPECT_EQ(numbersOf(store, u""), (std::vector<uint32_t>{0, 1, 2, 4, 5, 6, 7}));
    EXPECT_TRUE(numbersOf(store, u"zzz").empty());

    SearchResultInfo info;
    // The words that start with "smit" are Smith and Smithy, and both go on with "h", so that
    // letter must be among the ones offered next.
    os::OwnedPtr<ContactCursor> cursor = store.search(CharPattern(os::String(u"smit")), info);
    ASSERT_TRUE(cursor);
    EXPECT_NE(std::find(info.nextCharacters.begin(), info.nextCharacters.end(), u'h'), info.nextCharacters.end());
}

TEST(ContactsStore, ContactsRoundTripThroughTheDictionary)
{
    StoreFolder dir;
    ListBook book;
    // Longer than the 255 characters the index keeps. The letters repeat a to z, so the start is
    // known to be "abcdef" and a shifted or cut text would show up when read back.
    std::u16string longName(300, u'x');
    for (size_t i = 0; i < longName.size(); ++i)
        longName[i] = char16_t(u'a' + i % 26);
    ContactInfo middle = person(u"Müller", u"José", u"+49 30 1", u"", 2);
    middle.middleName = os::String(u"李");
    middle.presentFields |= ContactInfo::MiddleName;
    // The mix covers a very long text, accented and Chinese letters, a contact with nothing in it,
    // one with just a company and a kind, and right-to-left text beside a character that takes two
    // UTF-16 units. The last one also carries kind 0, which must not be lost as if it were absent.
    book.list = {
        person(longName.c_str(), u"", u"9999", u"", 7),
        middle,
        ContactInfo(),
        person(u"", u"", u"", u"ООО «Ромашка»", 3),
        person(u"שלום", u"😀", u"0", u"", 0),
    };
    // Deliberately different from the five contacts delivered, so the store must keep the number
    // the book returned and not its own count.
    book.reported = 17;
    ContactsStore store(dir.folder(), book);
    ASSERT_TRUE(store.isOpen());
    EXPECT_EQ(store.reportedCount(), 17);
    for (size_t k = 0; k < book.list.size(); ++k) {
        ContactInfo got;
        ASSERT_TRUE(store.readContact(uint32_t(k), got));
        expectSameContact(book.list[k], got, k);
    }
    // The index name is cut to 255 characters but still found by its start.
    EXPECT_EQ(numbersOf(store, u"abcdef"), std::vector<uint32_t>{0});
    // Entries load once and keep their contact; numbers past the table give the empty one.
    {
        // Entries taken from the pool stay in use as long as this object lives. The count is 2 at
        // the end of the block and 0 after it.
        contacts::PoolUse use(store.pool());
        contacts::ContactRef* ref = store.pool().take(1);
        EXPECT_EQ(text(store.contactAt(*ref).middleName), u"李");
        EXPECT_TRUE(ref->loaded);
        // Asking again gives the very same object, so a reference obtained earlier stays good
        // while the entry is in use.
        EXPECT_EQ(&store.contactAt(*ref), ref->contact.get());
        // The five contacts have the numbers 0 to 4, so 5 is the first one outside. It gets an
        // empty contact and is not marked as loaded.
        contacts::ContactRef* outside = store.pool().take(5);
        EXPECT_EQ(store.contactAt(*outside).presentFields, 0u);
        EXPECT_FALSE(outside->loaded);
        EXPECT_EQ(store.pool().inUse(), 2u);
    }
    EXPECT_EQ(store.pool().inUse(), 0u);
}

TEST(ContactsStore, ADictionaryOfOneValueStoresTextsInNoBits)
{
    StoreFolder dir;
    ListBook book;
    // Three records that a reader could easily mix up: nothing at all, a kind alone, and empty
    // texts with their bits set. The kinds 5 and 6 differ, so reading a neighbour's record would
    // be noticed.
    ContactInfo empty;
    ContactInfo kindOnly;
    kindOnly.presentFields = ContactInfo::PhoneKind;
    kindOnly.phoneKind = 5;
    // Bits set for texts that are empty: each text is its terminator alone, in 0 bits.
    ContactInfo blanks;
    blanks.presentFields = ContactInfo::FirstName | ContactInfo::Phone | ContactInfo::PhoneKind;
    blanks.phoneKind = 6;
    book.list = {empty, kindOnly, blanks};
    ContactsStore store(dir.folder(), book);
    ASSERT_TRUE(store.isOpen());
    for (size_t k = 0; k < book.list.size(); ++k) {
        ContactInfo got;
        ASSERT_TRUE(store.readContact(uint32_t(k), got));
        expectSameContact(book.list[k], got, k);
    }
    // Nothing reaches the index: searches find nothing, and no crash.
    EXPECT_TRUE(numbersOf(store, u"").empty());
    EXPECT_TRUE(numbersOf(store, u"abc").empty());
}

TEST(ContactsStore, ADamagedFileLeavesTheStoreClosedAndAnEmptyBookKeepsTheOldFile)
{
    StoreFolder dir;
    ListBook book;
    book.list = {person(u"Smith", u"John", u"+7 900 123")};
    { ContactsStore first(dir.folder(), book); }
    // The first store has already been destroyed, so these are the bytes of a finished file. They
    // serve both as the reference for "untouched" and as the base for the damage below.
    const std::string good = TempDeviceRoot::readFile(dir.file());
    ASSERT_FALSE(good.empty());

    // A second start with an empty book opens the old file untouched.
    ListBook empty;
    {
        ContactsStore store(dir.folder(), empty);
        // The store asks the book first and falls back to the file when nothing is delivered.
        EXPECT_EQ(empty.calls, 1);
        ASSERT_TRUE(store.isOpen());
        EXPECT_EQ(numbersOf(store, u"smi"), std::vector<uint32_t>{0});
    }
    EXPECT_EQ(TempDeviceRoot::readFile(dir.file()), good);

    std::string bad = good;
    // Flips one bit in the middle of the file and keeps its length, so the damage lies in the body
    // and not in the tag or the checksum.
    bad[bad.size() / 2] = char(bad[bad.size() / 2] ^ 0x40);
    dir.root.writeFile(dir.file(), bad);
    // Written behind the program's back: its block cache must not keep the old bytes.
    os::FileBlockCache::forgetFile(os::Path(dir.folder(), os::String(u"Contacts.qci")).text());
    // The book is empty again, so there is nothing to build a new file from and the damaged one is
    // all the store has.
    ContactsStore store(dir.folder(), empty);
    EXPECT_FALSE(store.isOpen());
    SearchResultInfo info;
    EXPECT_FALSE(store.search(CharPattern(os::String(u"smi")), info));
    // On an open store the empty pattern yields every indexed contact; on a closed one even that
    // gives no cursor.
    EXPECT_FALSE(store.search(CharPattern(), info));
    ContactInfo found;
    EXPECT_FALSE(store.findByPhone(os::String(u"+7 900"), found));
    contacts::PoolUse use(store.pool());
    // The pool can be used although no file is open, and loading an entry gives an empty contact
    // instead of an error.
    EXPECT_EQ(store.contactAt(*store.pool().take(0)).presentFields, 0u);
}

TEST(ContactsStore, AFailedRebuildKeepsTheOldFileOpen)
{
    StoreFolder dir;
    ListBook book;
    book.list = {person(u"Smith", u"John", u"+7 900 123")};
    ContactsStore store(dir.folder(), book);
    ASSERT_TRUE(store.isOpen());
    const std::string good = TempDeviceRoot::readFile(dir.file());
    // The replacement cannot be created where a folder stands in its way.
    std::filesystem::create_directories(dir.file("Contacts.qci.tmp"));
    ListBook other;
    other.list = {person(u"Brown", u"", u"555")};
    // The book is fine here and the file system is what fails, so the store must go on answering
    // from the file it already has open.
    EXPECT_FALSE(store.rebuild(other));
    EXPECT_TRUE(store.isOpen());
    EXPECT_EQ(numbersOf(store, u"smi"), std::vector<uint32_t>{0});
    EXPECT_TRUE(numbersOf(store, u"bro").empty());
    EXPECT_EQ(TempDeviceRoot::readFile(dir.file()), good);
    // The obstacle appears in the list because it is a folder entry like the file.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"Contacts.qci", "Contacts.qci.tmp"}));
    std::filesystem::remove(dir.file("Contacts.qci.tmp"));
    // More distinct characters than the dictionary holds: refused before anything is written.
    std::u16string many;
    // Starts at 1 because a zero would end the text when it is passed on as a plain pointer. That
    // leaves 65,535 distinct characters in one name.
    for (uint32_t c = 1; c <= 0xFFFF; ++c)
        many.push_back(char16_t(c));
    other.list.push_back(person(many.c_str(), u"", u"1"));
    EXPECT_FALSE(store.rebuild(other));
    EXPECT_EQ(numbersOf(store, u"smi"), std::vector<uint32_t>{0});
    EXPECT_EQ(dir.files(), std::vector<std::string>{"Contacts.qci"});
    // Once the way is clear a rebuild replaces the contacts.
    other.list.pop_back();
    EXPECT_TRUE(store.rebuild(other));
    EXPECT_EQ(numbersOf(store, u"bro"), std::vector<uint32_t>{0});
    EXPECT_TRUE(numbersOf(store, u"smi").empty());
}

TEST(ContactsStore, DamagedBodiesAreRefusedOrReadAsEmptyContacts)
{
    StoreFolder dir;
    ListBook book;
    book.list = {person(u"Smith", u"John", u"+7 900 123"), person(u"Li", u"", u"")};
    { ContactsStore first(dir.folder(), book); }
    std::string whole = TempDeviceRoot::readFile(dir.file());
    // The body lies between the tag and the checksum.
    std::vector<uint8_t> body(whole.begin() + 4, whole.end() - 4);
    // Reads four bytes with the lowest first: 78 56 34 12 gives 0x12345678.
    auto word = [&body](size_t at) {
        return uint32_t(body[at]) | uint32_t(body[at + 1]) << 8 | uint32_t(body[at + 2]) << 16 |
               uint32_t(body[at + 3]) << 24;
    };
    // The counterpart of word. It takes its target as a parameter because it works on a case's own
    // copy, not on the good body.
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    // The body ends in two 32-bit positions: the index's at trailer and the dictionary's at
    // trailer + 4.
    const size_t trailer = body.size() - 8;
    const uint32_t table = word(trailer + 4);
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        bool opens;
    };
    std::vector<Case> cases;
    // Applies each change to a fresh copy of the good body, so a case has one kind of damage and
    // the cases do not build on each other.
    auto variant = [&](const char* what, bool opens, auto change) {
        std::vector<uint8_t> b = body;
        change(b);
        cases.push_back({what, b, opens});
    };
    // The size itself is the smallest position that lies outside the body, so a check that is off
    // by one would let it through.
    variant("table past the body", false, [&](std::vector<uint8_t>& b) { put(b, trailer + 4, uint32_t(b.size())); });
    variant("dictionary count past the data", false, [&](std::vector<uint8_t>& b) {
        // Both bytes of the 16-bit count become 0xFF, which claims 65,535 entries in a body that
        // has room for far fewer.
        b[table] = 0xFF;
        b[table + 1] = 0xFF;
    });
    variant("index past the body", false, [&](std::vector<uint8_t>& b) { put(b, trailer, 0xFFFFFF00u); });
    // Position 4 lies inside the body, so the store opens, and searches then run over bytes that
    // are not an index.
    variant("index position wrong", true, [&](std::vector<uint8_t>& b) { put(b, trailer, 4); });
    // One byte fewer than the eight that the two closing positions need.
    variant("short body", false, [&](std::vector<uint8_t>& b) { b.resize(7); });
    variant("record positions past the body", true, [&](std::vector<uint8_t>& b) {
        // The dictionary's count tells where the table starts; its positions all ones.
        const uint32_t count = uint32_t(b[table]) | uint32_t(b[table + 1]) << 8;
        // The dictionary is a two-byte count followed by four bytes for each entry. With 10
        // entries the record table would start 2 + 40 = 42 bytes after it.
        const size_t start = table + 2 + 4 * count;
        for (size_t i = start + 8; i < trailer; ++i)
            b[i] = 0xFF;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBody(c.body);
        // An empty book makes the store use the file just written; one with contacts would replace
        // it.
        ListBook empty;
        ContactsStore store(dir.folder(), empty);
        EXPECT_EQ(store.isOpen(), c.opens);
        SearchResultInfo info;
        for (const char16_t* typed : {u"", u"s", u"smi", u"smith john"}) {
            os::OwnedPtr<ContactCursor> cursor = store.search(CharPattern(os::String(typed)), info);
            // A damaged index could lead the cursor round in circles, so the walk stops after 100
            // steps. The cursor is tested first because a closed store gives none.
            for (int i = 0; cursor && cursor->current() && i < 100; ++i) {
                // The result is ignored: loading the entry from damaged positions without a crash
                // is the point.
                store.contactAt(*cursor->current());
                cursor->next();
            }
        }
        // Two contacts were stored, so numbers 2 and 3 lie past the table. Whether a read succeeds
        // is left open; the text it gives must stay within the limit.
        for (uint32_t k = 0; k < 4; ++k) {
            ContactInfo got;
            store.readContact(k, got);
            EXPECT_LE(got.lastName.length(), ContactsStore::maxTextLength);
        }
    }
}
