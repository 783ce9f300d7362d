// The host's vCard book through the program's contact events into the contacts file, read
// back by the Python decoder and searched against SQLite's FTS5.

#include "app/AppContacts.h"
#include "app/HostContacts.h"
#include "app/com/AddressBookContactProcessor.h"
#include "host/ContactsService.h"
#include "host/VCard.h"
#include "map/MapTypes.h"
#include "map/common/CharPattern.h"
#include "os/TempDeviceRoot.h"
#include "os/io/FileSystem.h"
#include "os/text/TextConversion.h"
#include "screens/contacts/ContactsStore.h"
#include "support/CommandOutput.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string tools = std::string(KESTRUN_SOURCE_DIR) + "/tools/";
const std::string ftsPeer = std::string(KESTRUN_SOURCE_DIR) + "/tests/screens/peers/contacts_fts.py";

// Writes the UTF-16 units in hex with dots between, so "Jo" becomes "4a.6f" and an empty string
// "-". A name with spaces or in another script thus stays one field of a line split at spaces.
std::string unitsText(const os::String& s)
{
    if (s.isEmpty())
        return "-";
    std::string out;
    // The longest piece is a dot and four hex digits, which with the terminator takes six bytes.
    char buffer[8];
    for (uint32_t i = 0; i < s.length(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%s%x", i ? "." : "", unsigned(s.c_str()[i]));
        out += buffer;
    }
    return out;
}

// Has to match the decoder's line field by field, since the tests compare whole lines. Without the
// PhoneKind bit the kind is written as -1, so whatever phoneKind holds then does not matter.
std::string dumpLine(uint32_t k, const ContactInfo& c)
{
    const int kind = (c.presentFields & ContactInfo::PhoneKind) ? c.phoneKind : -1;
    return "contact " + std::to_string(k) + " " + std::to_string(c.presentFields) + " " + std::to_string(kind) +
           " " + unitsText(c.firstName) + " " + unitsText(c.middleName) + " " + unitsText(c.lastName) + " " +
           unitsText(c.companyName) + " " + unitsText(c.phone);
}

// A newline at the end of the text adds no empty last entry, which the exact line counts in the
// tests rely on.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Collects the contact numbers a search gives for UTF-8 text. They are sorted because the index
// listing and the FTS5 results are compared by number, not in the cursor's order. A null cursor
// gives an empty result.
std::vector<uint32_t> found(contacts::ContactsStore& store, const std::string& typed)
{
    SearchResultInfo info;
    os::String pattern;
    os::fromUtf8(pattern, typed.c_str());
    os::OwnedPtr<contacts::ContactCursor> cursor = store.search(CharPattern(pattern), info);
    std::vector<uint32_t> out;
    for (contacts::ContactRef* r = cursor ? cursor->current() : nullptr; r; r = cursor->next())
        out.push_back(r->number);
    std::sort(out.begin(), out.end());
    return out;
}

// Puts a space before each number, so {3, 7} gives " 3 7" and can follow a label directly; no
// numbers give an empty string.
std::string joined(const std::vector<uint32_t>& numbers)
{
    std::string out;
    for (uint32_t n : numbers)
        out += " " + std::to_string(n);
    return out;
}

// The book of the file, delivered by the host's contacts service through the program's
// contact events into a store over the data folder.
struct BookRun {
    // Makes the vCard file, loads it, attaches the contacts service and then creates AppContacts,
    // whose store the tests read at once. Failures are noted with EXPECT because gtest's fatal
    // assertions cannot be used in a constructor.
    explicit BookRun(const std::string& options)
    {
        vcards = root.native("book.vcf");
        EXPECT_EQ(std::system((std::string(KESTRUN_PEER_PYTHON) + " " + tools + "make_vcards.py " + vcards + " " +
                               options).c_str()),
            0);
        std::string error;
        EXPECT_TRUE(host::loadVCardFile(vcards, cards, error)) << error;
        auto* events = new AddressBookContactProcessor;
        auto* service = new host::ContactsService(events, cards);
        // The service has been given the processor by now, so the reference from new is given up
        // here; the service's own is released likewise after attach.
        events->Release();
        hostContacts.attach(service);
        service->Release();
        // Comes after attach, so that the book is already in place when AppContacts is built over
        // hostContacts.
        app.reset(new AppContacts(os::FileSystem::dataFolder(), hostContacts));
    }
    std::string dump() const
    {
        return commandOutput(std::string(KESTRUN_PEER_PYTHON) + " " + tools + "contacts_dump.py " +
                             root.data("Contacts.qci"));
    }

    // Members are destroyed in reverse order: app goes first, then the host contacts it was built
    // over, and the folder with the contacts file last.
    TempDeviceRoot root;
    std::string vcards;
    std::vector<host::Contact> cards;
    HostContacts hostContacts;
    os::OwnedPtr<AppContacts> app;
};

}

TEST(ContactsFileRun, TheHostsBookIsStoredAndReadBackByTheDecoder)
{
    BookRun run("--count 2000");
    contacts::ContactsStore& store = run.app->store();
    ASSERT_TRUE(store.isOpen());
    // One contact per number of a card, and one for a card without any.
    ASSERT_GT(run.cards.size(), 2000u);
    // Fatal, because the loop below uses the card's index as the contact's number in the store.
    ASSERT_EQ(store.contactCount(), run.cards.size());
    EXPECT_EQ(store.reportedCount(), int32_t(run.cards.size()));

    const std::vector<std::string> dumped = lines(run.dump());
    // Two lines, the counts and the indexed numbers, come before the contacts, so contact k is on
    // line k + 2.
    ASSERT_EQ(dumped.size(), run.cards.size() + 2);
    EXPECT_EQ(dumped[0], "reported " + std::to_string(run.cards.size()) + " records " +
                             std::to_string(run.cards.size()));
    // The decoder's index holds the contacts the store's walk of everything gives.
    EXPECT_EQ(dumped[1], "indexed" + joined(found(store, "")));

    // These count the hard cases in the generated book, so the test fails if the book stops
    // holding enough of them and the comparisons no longer cover them.
    size_t emptyNames = 0, longNames = 0, nonLatin = 0;
    for (uint32_t k = 0; k < run.cards.size(); ++k) {
        ContactInfo c;
        ASSERT_TRUE(store.readContact(k, c));
        // The first check sets the store's reader against the decoder; those after it set the
        // stored text against the card it came from, which would catch a fault both readers share.
        EXPECT_EQ(dumped[k + 2], dumpLine(k, c));
        const host::Contact& card = run.cards[k];
        EXPECT_EQ(utf8(c.lastName), card.lastName) << k;
        EXPECT_EQ(utf8(c.firstName), card.firstName) << k;
        EXPECT_EQ(utf8(c.middleName), card.middleName) << k;
        EXPECT_EQ(utf8(c.companyName), card.company) << k;
        EXPECT_EQ(utf8(c.phone), card.phone) << k;
        // The bit must be there exactly when the card has a number; a card without one is still
        // stored as a contact.
        EXPECT_EQ(bool(c.presentFields & ContactInfo::PhoneKind), card.hasPhone) << k;
        emptyNames += card.lastName.empty() && card.firstName.empty() ? 1 : 0;
        longNames += c.lastName.length() > 255 ? 1 : 0;
        nonLatin += std::any_of(c.lastName.c_str(), c.lastName.c_str() + c.lastName.length(),
                        [](char16_t u) { return u >= 0x370; })
                        ? 1
                        : 0;
    }
    EXPECT_GT(emptyNames, 50u);
    EXPECT_GT(longNames, 50u);
    EXPECT_GT(nonLatin, 100u);

    // Three letters query the index, fewer walk it; both give FTS5's prefix matches.
    const std::vector<std::string> prefixes{"smi", "sm", "s", "jo", "иван", "ол", "+7", "acm", "smithson"};
    // Builds one shell command with all prefixes. They stand in single quotes, which holds as long
    // as no prefix contains one.
    std::string command = std::string(KESTRUN_PEER_PYTHON) + " " + ftsPeer + " " + run.root.data("Contacts.qci");
    for (const std::string& p : prefixes)
        command += " '" + p + "'";
    const std::vector<std::string> reference = lines(commandOutput(command));
    // The peer answers with one line per prefix in the order given, so the results are paired by
    // index.
    ASSERT_EQ(reference.size(), prefixes.size());
    for (size_t i = 0; i < prefixes.size(); ++i) {
        const std::vector<uint32_t> ours = found(store, prefixes[i]);
        // Two empty results would agree with each other and prove nothing.
        EXPECT_FALSE(ours.empty()) << prefixes[i];
        // A line is the prefix and its sorted numbers: "smi" found in contacts 3 and 7 reads "smi
        // 3 7".
        EXPECT_EQ(prefixes[i] + joined(ours), reference[i]);
    }
    // No scratch file is left beside the contacts file.
    std::vector<std::string> names;
    // Directory order is unspecified, but a single expected name needs no sorting.
    for (const auto& e : std::filesystem::directory_iterator(run.root.data("")))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Contacts.qci"});
}

TEST(ContactsFileRun, DamagedCardsAreStoredWithoutHarm)
{
    // The constructor still expects the file to load, so damage inside cards must not make
    // loadVCardFile fail.
    BookRun run("--count 40 --damaged");
    contacts::ContactsStore& store = run.app->store();
    ASSERT_TRUE(store.isOpen());
    ASSERT_EQ(store.contactCount(), run.cards.size());
    const std::vector<std::string> dumped = lines(run.dump());
    ASSERT_EQ(dumped.size(), run.cards.size() + 2);
    for (uint32_t k = 0; k < run.cards.size(); ++k) {
        ContactInfo c;
        ASSERT_TRUE(store.readContact(k, c));
        // Here the store is compared with the decoder alone, not with the card's fields: what was
        // stored must read the same both ways.
        EXPECT_EQ(dumped[k + 2], dumpLine(k, c));
    }
    // The card cut by the end of the file still counts.
    EXPECT_FALSE(found(store, "smithfield").empty());
}
