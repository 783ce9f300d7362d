/*
 * Runs the contacts dialog over a real contacts store that is filled from an in-memory address
 * book. SetUp fills the book first and then builds the store over it; the tests open pages on that
 * store, set typed text and read rows, marks and results back through the page and its model.
 * Pages hold entries from the store's pool while they live, so a page has to go before the store
 * it was given. Clicks and row choices reach the page as notifications sent straight to onNotify,
 * with no pointer input in between.
 */
#include "screens/contacts/ContactsDialog.h"

#include "gfx/Canvas.h"
#include "os/io/FileSystem.h"
#include "screens/MarkedLetters.h"
#include "screens/contacts/ContactsStore.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "tests/ui/keyboard/KeyboardFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/keyboard/KeyboardLayout.h"
#include "ui/lists/ListView.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace contactsdialogtest {

// Hands the processor the contacts in list order, so the order of names in the dialog is not owed
// to this class.
class Book : public contacts::AddressBook {
public:
    int32_t enumerate(ContactProcessor& processor) override
    {
        for (const ContactInfo& c : list)
            processor.contact(c);
        return int32_t(list.size());
    }
    // Read when a store is built over the book; a contact added later needs a new store before the
    // dialog can list it.
    std::vector<ContactInfo> list;
};

// The presence bits follow the arguments: LastName and Phone are set in any case, FirstName for a
// non-empty name, PhoneKind for a kind of 0 or more. So Smirnov, with an empty first name and kind
// -1, carries LastName and Phone alone.
ContactInfo contact(const char16_t* last, const char16_t* first, const char16_t* phone, int32_t kind)
{
    ContactInfo c;
    c.lastName = os::String(last);
    c.firstName = os::String(first);
    c.phone = os::String(phone);
    c.presentFields = ContactInfo::LastName | ContactInfo::Phone | (c.firstName.isEmpty() ? 0u : uint32_t(ContactInfo::FirstName));
    if (kind >= 0) {
        c.phoneKind = kind;
        c.presentFields |= ContactInfo::PhoneKind;
    }
    return c;
}

class ContactsDialogTest : public keyboardtest::KeyboardFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the application and the store
        // live inside its lifetime.
        KeyboardFixture::SetUp();
        app = std::make_unique<ScreenTestApplication>(&cache);
        // Three contacts hold "sm" at the start of a word: two last names and the first name
        // Smilla. Smith stands before Smirnov here, so a list in name order must differ from the
        // book's order.
        book.list = {contact(u"Smith", u"John", u"+7 900 123", 2), contact(u"Smirnov", u"", u"12 34", -1),
            contact(u"Jones", u"Smilla", u"555 1", 3)};
        // The numbers run from "900 a" to "900 t". With Smith's "+7 900 123" that makes 21
        // contacts for the search "900".
        for (int i = 0; i < 20; ++i)
            book.list.push_back(contact(u"Brown", u"", (u"900 " + std::u16string(1, char16_t(u'a' + i))).c_str(), 0));
        store = std::make_unique<contacts::ContactsStore>(os::FileSystem::dataFolder(), book);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the store goes before the application, and both before the base
        // fixture.
        store.reset();
        app.reset();
        KeyboardFixture::TearDown();
    }
    static void open(contacts::ContactsDialog& page)
    {
        page.onCreate();
        page.layout(480, 800);
    }
    static void click(contacts::ContactsDialog& page, ui::Control* sender)
    {
        page.onNotify(sender, ui::ControlNotification(ui::ControlNotification::clicked, sender));
    }
    // The bound is read again on each pass, so rows that itemAt adds to the model while the loop
    // runs are listed too.
    std::vector<std::string> rows(contacts::ContactsDialog& page)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < page.model().itemCount(); ++i)
            out.push_back(utf8(contacts::composeContactName(store->contactAt(*page.model().itemAt(i)))));
        return out;
    }

    ScreenSizeBridge bridge {480, 800};
    std::unique_ptr<ScreenTestApplication> app;
    // Declared before the store so that it is destroyed after it; the store is built over this
    // object.
    Book book;
    std::unique_ptr<contacts::ContactsStore> store;
};

TEST_F(ContactsDialogTest, TheInitialTextSearchesAtOnceAndRowsArriveAsTheListNeedsThem)
{
    contacts::ContactsDialog page(store.get(), os::String(u"sm"));
    open(page);
    EXPECT_EQ(utf8(page.title()), "Contacts");
    EXPECT_EQ(page.panel().pattern().length(), 2u);
    // Two letters walk the index: names that begin with them in name order, then later words.
    EXPECT_EQ(rows(page), (std::vector<std::string>{"Smirnov", "Smith John", "Jones Smilla"}));
    EXPECT_FALSE(page.model().hasMoreItems());

    // Twenty numbers start with 900 at a word: the list fetches what covers the screen first.
    page.panel().setTypedText(os::String(u"900"));
    // Taken before any row is asked for by index, so it shows what opening and typing alone
    // fetched: more than the first batch, yet fewer than the 21 matches.
    const int32_t first = page.model().itemCount();
    EXPECT_GE(first, contacts::ContactsListModel::firstRows + 1);
    EXPECT_LT(first, 21);
    EXPECT_TRUE(page.model().hasMoreItems());
    // Index 20 is the last of the 21 rows. Asking for it fetches the remainder, while index 21
    // lies past the end and gives null without raising the count.
    ASSERT_NE(page.model().itemAt(20), nullptr);
    EXPECT_EQ(page.model().itemCount(), 21);
    EXPECT_EQ(page.model().itemAt(21), nullptr);
    EXPECT_FALSE(page.model().hasMoreItems());
    // The canvas is not read back; painting just has to get through with every row fetched.
    os::Canvas canvas(os::format32, 480, 800);
    page.paint(canvas);
}

TEST_F(ContactsDialogTest, TheKindFollowsTheNumberOnlyWithItsBit)
{
    struct Case {
        uint32_t extraBits;
        int32_t kind;
        const char* want;
    } cases[] = {
        {ContactInfo::PhoneKind, 2, "+7 900 (mobile)"},
        {0, 2, "+7 900"},
        {ContactInfo::PhoneKind, 7, "+7 900 (radio 2)"},
        {ContactInfo::PhoneKind, 0, "+7 900 (work)"},
        {ContactInfo::PhoneKind, 8, "+7 900"},
    };
    for (const Case& c : cases) {
        ContactInfo info = contact(u"X", u"", u"+7 900", -1);
        info.presentFields |= c.extraBits;
        // Set even where the bit is not, so the case {0, 2} proves that the bit decides and not
        // the value. Kind 8 has the bit but no label, and the number stands alone.
        info.phoneKind = c.kind;
        EXPECT_EQ(utf8(contacts::ContactsListModel::secondLine(info)), c.want);
    }
}

TEST_F(ContactsDialogTest, ChoosingARowOkWithTypedDigitsAndCancel)
{
    {
        contacts::ContactsDialog page(store.get(), os::String(u"smi"));
        open(page);
        ui::ListView* list = page.panel().list();
        // Row 2 of Smirnov, Smith John, Jones Smilla: the choice is a match by first name, not by
        // last name.
        page.onNotify(list, ui::ValueNotification(ui::ListView::itemChosen, list, 2));
        EXPECT_EQ(page.dialogResult(), 1);
        ASSERT_NE(page.chosen(), nullptr);
        EXPECT_EQ(utf8(page.chosenContact().lastName), "Jones");
    }
    // The store's entries went with the last page that used them.
    EXPECT_EQ(store->pool().inUse(), 0u);
    {
        contacts::ContactsDialog page(store.get(), os::String(u"555"));
        open(page);
        // "555" finds Jones's "555 1", but "5559" finds nobody. With no row to choose, OK builds a
        // contact from the typed digits, and Phone is its one presence bit.
        page.panel().setTypedText(os::String(u"5559"));
        EXPECT_EQ(page.model().itemCount(), 0);
        click(page, page.okButton());
        EXPECT_EQ(page.dialogResult(), 1);
        EXPECT_EQ(page.chosenContact().presentFields, uint32_t(ContactInfo::Phone));
        EXPECT_EQ(utf8(page.chosenContact().phone), "5559");
    }
    {
        contacts::ContactsDialog page(store.get(), os::String(u"smi"));
        open(page);
        click(page, page.cancelButton());
        EXPECT_EQ(page.dialogResult(), 0);
        EXPECT_EQ(page.chosen(), nullptr);
    }
    {
        // Without a store the typed number is all there is.
        contacts::ContactsDialog page(nullptr, os::String(u"12"));
        open(page);
        EXPECT_EQ(page.model().itemCount(), 0);
        page.accept();
        EXPECT_EQ(utf8(page.chosenContact().phone), "12");
    }
}


// A row marks the typed letters where its name or its number holds them, at the word the
// store found them at, in either case and in any script; the other line marks nothing.
TEST_F(ContactsDialogTest, ARowMarksTheTypedLettersInItsNameOrNumber)
{
    // Released before the new store is made: a plain assignment would construct the second store
    // over the same folder while the first still existed.
    store.reset();
    book.list.push_back(contact(u"M\u00fcller", u"J\u00fcrgen", u"8 800 77", 3));
    store = std::make_unique<contacts::ContactsStore>(os::FileSystem::dataFolder(), book);
    const int32_t split = markedletters::lineHeight(46);
    // Opens a new page for the typed text and paints the row with this name. A missing name is
    // reported by ADD_FAILURE and an empty row, because a fatal assertion cannot be used in a
    // function that returns a value.
    auto marksOf = [&](const std::u16string& typed, const std::u16string& name) {
        contacts::ContactsDialog page(store.get(), os::String(typed.c_str()));
        open(page);
        for (int32_t r = 0; r < page.model().itemCount(); ++r)
            if (contacts::composeContactName(store->contactAt(*page.model().itemAt(r))) == os::String(name.c_str()))
                return markedletters::paintRow(page.model(), r, split);
        ADD_FAILURE() << "not listed: " << utf8(os::String(name.c_str()));
        return markedletters::PaintedRow();
    };
    struct Case {
        const char16_t* typed;
        const char16_t* name;
        // Where the name's line or the number's line marks, as offset and length.
        size_t nameBegin, nameLength;
        size_t phoneBegin, phoneLength;
    };
    // Offsets count characters of the whole line: "Smith " is six long, so JOH marks from 6, and
    // in "8 800 77" the 800 starts at 2. A length of 0 means that line must show no mark.
    const Case cases[] = {
        {u"sm", u"Smith John", 0, 2, 0, 0},
        {u"JOH", u"Smith John", 6, 3, 0, 0},
        {u"M\u00dcL", u"M\u00fcller J\u00fcrgen", 0, 3, 0, 0},
        {u"j\u00fcr", u"M\u00fcller J\u00fcrgen", 7, 3, 0, 0},
        {u"800", u"M\u00fcller J\u00fcrgen", 0, 0, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(os::String(c.typed)) + " on " + utf8(os::String(c.name)));
        const std::u16string name(c.name);
        const markedletters::PaintedRow row = marksOf(c.typed, name);
        if (c.nameLength) {
            // A search for the first letter of the name marks offset 0, which gives the place on
            // the line from which the expected offset is measured. The number line gets its start
            // the same way from "8".
            const markedletters::MarkedColumns start = marksOf(name.substr(0, 1), name).top;
            markedletters::expectMarked(row.top, start, 46, name, c.nameBegin, c.nameLength);
        } else {
            EXPECT_FALSE(row.top.any());
        }
        if (c.phoneLength) {
            const markedletters::MarkedColumns start = marksOf(u"8", name).bottom;
            markedletters::expectMarked(row.bottom, start, 47, u"8 800 77 (home)", c.phoneBegin, c.phoneLength);
        } else {
            EXPECT_FALSE(row.bottom.any());
        }
    }
    // Letters no contact holds list no row.
    contacts::ContactsDialog page(store.get(), os::String());
    open(page);
    page.panel().setTypedText(os::String(u"qqq"));
    EXPECT_EQ(page.model().itemCount(), 0);
}

}
