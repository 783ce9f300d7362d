/*
 * Drives the talk list dialog without a message loop and checks which windows it opens and which
 * talks it hands on. A window that would run modally reaches pages.modal.shows instead, which
 * notes its kind and passes it to onModal, where the test plays the user and returns to end the
 * run. The talks live in a manager whose transports the test switches on and off, and the contacts
 * come from a store over an in-memory address book. Each test therefore sets the transports, the
 * services and onModal before the call that shows a window, then reads modals, opened and
 * messages.
 */
#include "screens/talks/TalkListDialog.h"

#include "os/io/FileSystem.h"
#include "os/text/DateTime.h"
#include "screens/contacts/ContactsDialog.h"
#include "screens/contacts/ContactsStore.h"
#include "screens/talks/TalkListModel.h"
#include "services/talks/FriendsDataRecord.h"
#include "services/talks/Talk.h"
#include "services/talks/TalkManager.h"
#include "support/PageContextFixture.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "tests/ui/keyboard/KeyboardFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/lists/ListView.h"
#include "ui/menus/PopupMenu.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace talklistdialogtest {

class Book : public contacts::AddressBook {
public:
    int32_t enumerate(ContactProcessor& processor) override
    {
        for (const ContactInfo& c : list)
            processor.contact(c);
        return int32_t(list.size());
    }
    std::vector<ContactInfo> list;
};

// A manager whose transports the test decides.
class Manager : public talks::TalkManager {
public:
    // The two transports answer for themselves, and a query with another number is true when
    // either one is on. With sms on and friendsService off, 0 gives true, 2 gives false and 1
    // gives true.
    bool canSend(int32_t transport) const override
    {
        return transport == 0 ? sms : transport == 2 ? friendsService : (sms || friendsService);
    }
    bool sms = true;
    bool friendsService = false;
};

// Times count from one fixed second, so only the difference between two calls matters: message(20,
// ...) is newer than message(10, ...). A message that is not unread is marked as sent, so it never
// adds to the unread ones.
talks::FriendsDataRecord message(int64_t seconds, bool unread)
{
    talks::FriendsDataRecord r;
    r.flags = unread ? (talks::FriendsDataRecord::incoming | talks::FriendsDataRecord::unread)
                     : talks::FriendsDataRecord::sent;
    r.time = os::DateTime(1700000000 + seconds);
    r.text = os::String(u"text");
    return r;
}

class TalkListDialogTest : public keyboardtest::KeyboardFixture {
protected:
    void SetUp() override
    {
        KeyboardFixture::SetUp();
        app = std::make_unique<ScreenTestApplication>(&cache);
        ContactInfo smith;
        // A field counts as filled only with its bit in presentFields, so the bits and the strings
        // have to be changed together.
        smith.presentFields = ContactInfo::LastName | ContactInfo::FirstName | ContactInfo::Phone;
        smith.lastName = os::String(u"Smith");
        smith.firstName = os::String(u"John");
        smith.phone = os::String(u"+7 900 123");
        // This contact has no number to send to, so a page that offered it could not give a talk
        // its address.
        ContactInfo nameOnly;
        nameOnly.presentFields = ContactInfo::LastName;
        nameOnly.lastName = os::String(u"Nophone");
        book.list = {smith, nameOnly};
        // The book is filled before the store is built over it, and the services get a bare
        // pointer, so the store has to outlive the dialogs a test makes.
        store = std::make_unique<contacts::ContactsStore>(os::FileSystem::dataFolder(), book);
        services.manager = &manager;
        services.store = store.get();
        pages.modal.shows = [this](::Window& window) {
            // What ran: the windows are gone once the call returns.
            modals.push_back(dynamic_cast<contacts::ContactsDialog*>(&window) ? "contacts"
                             : dynamic_cast<ui::PopupMenu*>(&window)          ? "menu"
                             : dynamic_cast<talks::TalkListDialog*>(&window)  ? "talks"
                                                                              : "other");
            // The kind is noted before the hook runs, so when a hook opens a second window the
            // outer one stands first in modals.
            if (onModal)
                onModal(window);
        };
        services.openTalk = [this](talks::Talk& talk) { opened.push_back(&talk); };
        services.showMessage = [this](const os::String& text) { messages.push_back(utf8(text)); };
    }
    void TearDown() override
    {
        // The reverse of the order in SetUp: the store goes first, then the application, and the
        // base fixture last.
        store.reset();
        app.reset();
        KeyboardFixture::TearDown();
    }
    static void open(talks::TalkListDialog& dialog)
    {
        // No modal run creates the dialog here, so its creation and its first layout are done by
        // hand, at the size the screen bridge was given.
        dialog.onCreate();
        dialog.layout(480, 800);
    }
    static void click(talks::TalkListDialog& dialog, ui::Control* sender)
    {
        dialog.onNotify(sender, ui::ControlNotification(ui::ControlNotification::clicked, sender));
    }
    static void choose(talks::TalkListDialog& dialog, int32_t row)
    {
        ui::ListView* list = dialog.panel().list();
        // The row is made current before the notification goes out, as a tap on the list would
        // leave it. The notification carries the row as its value too, so both sources agree.
        dialog.model().setSelectedIndex(row);
        dialog.onNotify(list, ui::ValueNotification(ui::ListView::itemChosen, list, row));
    }
    // The contacts page answers with the first contact the typed text finds.
    std::function<void(::Window&)> pickContact(const char16_t* typed)
    {
        // The closure keeps the pointer and not the text, so callers pass string literals. Windows
        // of other kinds are left alone, which leaves a popup menu unanswered.
        return [typed](::Window& window) {
            if (auto* page = dynamic_cast<contacts::ContactsDialog*>(&window)) {
                page->panel().setTypedText(os::String(typed));
                page->confirm();
            }
        };
    }
    static std::string names(const talks::TalkListModel& model)
    {
        // Each row adds its name and a semicolon, so one string compares both the order and the
        // number of rows, and an empty list gives an empty string.
        std::string out;
        for (int32_t i = 0; i < model.itemCount(); ++i)
            out += utf8(model.row(i)->name) + ";";
        return out;
    }

    ScreenSizeBridge bridge {480, 800};
    std::unique_ptr<ScreenTestApplication> app;
    Book book;
    std::unique_ptr<contacts::ContactsStore> store;
    Manager manager;
    talks::TalkListServices services;
    test_support::PageContextFixture pages {cache};
    std::vector<std::string> modals;
    std::function<void(::Window&)> onModal;
    std::vector<talks::Talk*> opened;
    std::vector<std::string> messages;
};

TEST_F(TalkListDialogTest, OneTransportGoesStraightToTheContactsAndOpensTheNewTalk)
{
    talks::TalkListDialog dialog(pages.context(), services, false);
    open(dialog);
    EXPECT_EQ(utf8(dialog.title()), "Kestrun talks");
    // With no talks there is nothing to edit; the button comes alive below, once the first talk
    // exists.
    EXPECT_TRUE(dialog.editButton()->isDisabled());
    onModal = pickContact(u"smi");
    dialog.createTalk();
    // Only sms can send, so no menu asks for a transport and the contacts page is the one window
    // shown.
    EXPECT_EQ(modals, std::vector<std::string>{"contacts"});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(utf8(opened[0]->key().address), "+7 900 123");
    // The talk takes the contact's name with the last name first, although "smi" was all that was
    // typed.
    EXPECT_EQ(utf8(opened[0]->displayName()), "Smith John");
    EXPECT_EQ(names(dialog.model()), "Smith John;");
    EXPECT_FALSE(dialog.editButton()->isDisabled());
    // The pool's entries went with the contacts page.
    EXPECT_EQ(store->pool().inUse(), 0u);

    // A typed number that is no contact starts a talk with that number.
    onModal = pickContact(u"555");
    dialog.createTalk();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(utf8(opened[1]->key().address), "555");
    EXPECT_EQ(manager.talkCount(), 2u);

    // A cancelled page creates nothing.
    onModal = [](::Window& window) {
        if (auto* page = dynamic_cast<contacts::ContactsDialog*>(&window))
            page->onBack();
    };
    dialog.createTalk();
    EXPECT_EQ(manager.talkCount(), 2u);
    EXPECT_EQ(opened.size(), 2u);
    // A contact whose number has a talk already opens that talk.
    onModal = [](::Window& window) {
        if (auto* page = dynamic_cast<contacts::ContactsDialog*>(&window)) {
            page->panel().setTypedText(os::String(u"john"));
            page->confirm();
        }
    };
    dialog.createTalk();
    EXPECT_EQ(manager.talkCount(), 2u);
    ASSERT_EQ(opened.size(), 3u);
    // "john" finds the same contact by its first name. Comparing the pointers shows that the very
    // same talk was opened, where an equal address alone could also come from a duplicate.
    EXPECT_EQ(opened[2], opened[0]);
}

TEST_F(TalkListDialogTest, TwoTransportsAskAndNoneSaysSo)
{
    manager.friendsService = true;
    // Stands in for the friend picker: true means a friend was picked, and the two references
    // carry the answer that becomes the talk's name and user id.
    services.pickFriend = [](os::String& name, uint32_t& userId) {
        name = os::String(u"bob");
        userId = 10;
        return true;
    };
    talks::TalkListDialog dialog(pages.context(), services, false);
    open(dialog);
    // The menu's answer is given while the menu is still up, by sending the dialog the command its
    // friends entry would send.
    onModal = [&dialog](::Window& window) {
        if (dynamic_cast<ui::PopupMenu*>(&window)) {
            uint8_t close = 0;
            dialog.onMenuCommand(talks::TalkListDialog::friendsCommand, close);
        }
    };
    dialog.createTalk();
    // The friend picker runs no page of this dialog's.
    EXPECT_EQ(modals, std::vector<std::string>{"menu"});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->key().transport, talks::TalkKey::friendsService);
    EXPECT_EQ(opened[0]->key().userId, 10u);

    manager.sms = manager.friendsService = false;
    modals.clear();
    // With both transports off createTalk stops at a message: no menu, no contacts page, and the
    // one talk made above is still the only one.
    dialog.createTalk();
    EXPECT_TRUE(modals.empty());
    EXPECT_EQ(messages, std::vector<std::string>{"No message transport available right now!"});
    EXPECT_EQ(manager.talkCount(), 1u);
}

TEST_F(TalkListDialogTest, EditModeDeletesAtOnceAndNewMessagesReorder)
{
    manager.findOrCreateTalk(talks::TalkKey::ofPhone(os::String(u"+1 1")), os::String(u"Ann"))
        ->addMessages({message(10, false)});
    manager.findOrCreateTalk(talks::TalkKey::ofPhone(os::String(u"+1 2")), os::String(u"Bea"))
        ->addMessages({message(20, false)});
    talks::TalkListDialog dialog(pages.context(), services, false);
    open(dialog);
    EXPECT_EQ(names(dialog.model()), "Bea;Ann;");

    // The talks changed: a new message puts its talk first.
    manager.receiveTextMessage(os::String(u"+1 1"), os::String(), message(5, true));
    dialog.onMessage(talks::TalkManagerHost::talksChanged, 0);
    EXPECT_EQ(names(dialog.model()), "Ann;Bea;");

    // A chosen row opens its talk.
    choose(dialog, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(utf8(opened[0]->displayName()), "Bea");

    click(dialog, dialog.editButton());
    EXPECT_TRUE(dialog.editMode());
    EXPECT_EQ(utf8(dialog.editButton()->caption()), "Done");
    // Two talks are left, so after this delete one remains and edit mode goes on. The second
    // delete empties the list, which ends the mode, restores the caption and disables the button.
    EXPECT_TRUE(dialog.deleteRow(0));
    EXPECT_EQ(manager.talkCount(), 1u);
    EXPECT_TRUE(dialog.editMode());
    EXPECT_TRUE(dialog.deleteRow(0));
    EXPECT_EQ(manager.talkCount(), 0u);
    EXPECT_FALSE(dialog.editMode());
    EXPECT_EQ(utf8(dialog.editButton()->caption()), "Edit");
    EXPECT_TRUE(dialog.editButton()->isDisabled());
}

TEST_F(TalkListDialogTest, SelectModeHandsBackTheChosenOrTheCreatedTalk)
{
    manager.findOrCreateTalk(talks::TalkKey::ofPhone(os::String(u"+1 1")), os::String(u"Ann"))
        ->addMessages({message(10, false)});
    manager.findOrCreateTalk(talks::TalkKey::ofFriend(10), os::String(u"Bob"))->addMessages({message(20, false)});
    // Without the friends service its talk cannot be chosen.
    onModal = [](::Window& window) {
        auto* dialog = dynamic_cast<talks::TalkListDialog*>(&window);
        // ASSERT_NE leaves by a plain return, which fits here because the hook returns nothing.
        ASSERT_NE(dialog, nullptr);
        open(*dialog);
        EXPECT_NE(dialog->okButton(), nullptr);
        EXPECT_EQ(dialog->editButton(), nullptr);
        // Bob's message is the newer one, so he is row 0 and Ann is row 1. Choosing the
        // unavailable row yields no talk, and selectTalk returns null once the run ends.
        choose(*dialog, 0);
    };
    EXPECT_EQ(talks::selectTalk(pages.context(), services), nullptr);
    onModal = [](::Window& window) {
        if (auto* dialog = dynamic_cast<talks::TalkListDialog*>(&window)) {
            open(*dialog);
            choose(*dialog, 1);
        }
    };
    talks::Talk* chosen = talks::selectTalk(pages.context(), services);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(utf8(chosen->displayName()), "Ann");

    // A talk created from select mode is the answer.
    onModal = [this](::Window& window) {
        if (auto* dialog = dynamic_cast<talks::TalkListDialog*>(&window)) {
            open(*dialog);
            onModal = pickContact(u"smi");
            dialog->createTalk();
        }
    };
    chosen = talks::selectTalk(pages.context(), services);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(utf8(chosen->key().address), "+7 900 123");
    // None of the three runs went through services.openTalk: in select mode the talk is the return
    // value and the caller decides what to do with it.
    EXPECT_TRUE(opened.empty());
}

}
