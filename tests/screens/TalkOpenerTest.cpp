/*
 * Checks that opening a talk finds it or makes it in the current manager, shows the dialog for it
 * and leaves no listener behind. The modal run ends in a recording application, which copies what
 * it needs from the live dialog and returns at once, or throws when told to. The manager keeps the
 * names passed for creation, so a test can tell a talk that was found from one that was made. The
 * rules for comparing talk keys, on which the lookup rests, are tested at the end.
 */
#include "screens/talks/TalkDialog.h"

#include "skin/images/ImageCache.h"
#include "support/PageContextFixture.h"
#include "support/Text.h"
#include "ui/Application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talkopenertest {

// An application whose modal run records the dialog and returns as if it was closed.
class ModalRecorder : public os::Application {
public:
    os::String appName() const override { return os::String(u"Test"); }
    void onOutOfMemory(const os::OutOfMemoryInfo&) override {}
    void checkStorage() override {}
    void terminate(bool) override {}
    void onInit() override {}
    int32_t onExit() override { return 0; }
    int32_t onMessage(int32_t, uintptr_t) override { return 0; }
    void onLowMemory(const os::OutOfMemoryInfo&) override {}
    void reportStructuredException(const os::ESEH&) override {}
    void reportException(const os::Exception&) override {}

    // Everything is read while the dialog is alive, since it is gone when openTalkDialog returns.
    // The record is stored before the throw, so a failing run still leaves one entry to check.
    void runModal(Window* window) override
    {
        auto* dialog = dynamic_cast<talks::TalkDialog*>(window);
        ASSERT_NE(dialog, nullptr);
        Shown shown;
        shown.talk = &dialog->talk();
        shown.title = utf8(dialog->title());
        shown.managerListeners = talks::TalkManager::current()->listenerCount();
        shown.talkListeners = dialog->talk().listenerCount();
        shown.talksInManager = talks::TalkManager::current()->talkCount();
        shows.push_back(shown);
        if (throwing)
            throw 7;
    }

    // The title is a copy and the counts are snapshots. The talk pointer stays usable afterwards
    // because the talk belongs to the manager and not to the dialog.
    struct Shown {
        talks::Talk* talk = nullptr;
        std::string title;
        uint32_t managerListeners = 0;
        uint32_t talkListeners = 0;
        uint32_t talksInManager = 0;
    };
    std::vector<Shown> shows;
    bool throwing = false;
};

// The talk manager with its calls counted and the names handed to it kept.
class CountingTalkManager : public talks::TalkManager {
public:
    talks::Talk* findTalk(const talks::TalkKey& key) override
    {
        ++finds;
        return talks::TalkManager::findTalk(key);
    }
    talks::Talk* findOrCreateTalk(const talks::TalkKey& key, const os::String& name) override
    {
        names.push_back(utf8(name));
        return talks::TalkManager::findOrCreateTalk(key, name);
    }
    int finds = 0;
    std::vector<std::string> names;
};

class KnownFriends : public talks::FriendNames {
public:
    // Only user 77 has a name here; the other ids get an empty string, so a title for them has to
    // come from the name passed in.
    os::String userName(uint32_t userId) override
    {
        return userId == 77 ? os::String(u"Seventy-Seven") : os::String();
    }
};

class TalkOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current manager is global while this one is a member of the fixture. TearDown clears
        // it, or the next test would find a pointer to a destroyed manager.
        talks::TalkManager::setCurrent(&manager);
        manager.setFriendNames(&friends);
        // Sends modal runs to the application, where ModalRecorder::runModal takes them.
        pages.modal.runInApplication();
    }
    void TearDown() override { talks::TalkManager::setCurrent(nullptr); }

    static talks::TalkKey phone(const char16_t* number)
    {
        talks::TalkKey key;
        key.transport = talks::TalkKey::textMessage;
        key.address = os::String(number);
        return key;
    }

    ModalRecorder application;
    ImageCache cache;
    test_support::PageContextFixture pages {cache};
    CountingTalkManager manager;
    KnownFriends friends;
};

TEST_F(TalkOpenerTest, AnExistingTalkKeepsItsName)
{
    talks::Talk* talk = manager.findOrCreateTalk(talks::TalkKey::ofFriend(5), os::String(u"Ann"));
    // Drops the entry left by the line above. If names is still empty at the end, the opener found
    // the talk and never asked for one to be created.
    manager.names.clear();
    talks::openTalkDialog(pages.context(), os::String(u"Someone else"), talks::TalkKey::ofFriend(5));
    ASSERT_EQ(application.shows.size(), 1u);
    EXPECT_EQ(application.shows[0].talk, talk);
    // The name passed to openTalkDialog is used only for a new talk, so "Someone else" shows up
    // neither in the title nor in the talk.
    EXPECT_EQ(application.shows[0].title, "Talk with Ann");
    EXPECT_EQ(utf8(talk->displayName()), "Ann");
    EXPECT_TRUE(manager.names.empty());
    // The dialog listened while shown and no longer does.
    EXPECT_EQ(application.shows[0].managerListeners, 1u);
    EXPECT_EQ(application.shows[0].talkListeners, 1u);
    EXPECT_EQ(manager.listenerCount(), 0u);
    EXPECT_EQ(talk->listenerCount(), 0u);
}

TEST_F(TalkOpenerTest, NewTalksAreMadeNamedAndKept)
{
    struct Case {
        const char* what;
        talks::TalkKey key;
        const char16_t* name;
        const char* title;
    };
    // The name passed in wins. Without one, a friend is named by the friend names, as with 77, and
    // a phone talk shows its number. The "%s%n%ls" case has to come out unchanged, which shows
    // that the name is treated as text and not as a format.
    const Case cases[] = {
        {"text message", phone(u"+441234"), u"Bob", "Talk with Bob"},
        {"friend", talks::TalkKey::ofFriend(9), u"Carol", "Talk with Carol"},
        {"friend without a name", talks::TalkKey::ofFriend(77), u"", "Talk with Seventy-Seven"},
        {"a name that looks like a format", phone(u"+1"), u"%s%n%ls", "Talk with %s%n%ls"},
        {"phone without a name shows its number", phone(u"+2"), u"", "Talk with +2"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so index 0 is always the run just made.
        application.shows.clear();
        const uint32_t before = manager.talkCount();
        talks::openTalkDialog(pages.context(), os::String(c.name), c.key);
        ASSERT_EQ(application.shows.size(), 1u) << c.what;
        EXPECT_EQ(application.shows[0].title, c.title) << c.what;
        // The talk is already in the manager while the dialog is shown, and the same count after
        // the call shows that closing the dialog does not remove it.
        EXPECT_EQ(application.shows[0].talksInManager, before + 1) << c.what;
        talks::Talk* found = manager.findTalk(c.key);
        EXPECT_EQ(found, application.shows[0].talk) << c.what;
        EXPECT_EQ(manager.talkCount(), before + 1) << c.what;
    }
    // The list stays sorted: every talk is found again by bisection.
    for (const Case& c : cases)
        EXPECT_NE(manager.findTalk(c.key), nullptr) << c.what;
    EXPECT_EQ(manager.findTalk(phone(u"+3")), nullptr);
}

TEST_F(TalkOpenerTest, OtherTransportsOpenNothing)
{
    talks::TalkKey key;
    key.transport = 1;
    key.userId = 5;
    talks::openTalkDialog(pages.context(), os::String(u"Dan"), key);
    EXPECT_TRUE(application.shows.empty());
    EXPECT_EQ(manager.talkCount(), 0u);
    // A key with this transport does not even equal itself, so a talk stored under it could never
    // be found again.
    EXPECT_FALSE(key.equals(key));
    // Without a talk manager nothing opens either.
    talks::TalkManager::setCurrent(nullptr);
    // The friend key is a valid one, so the absent manager is the only reason that nothing is
    // shown.
    talks::openTalkDialog(pages.context(), os::String(u"Dan"), talks::TalkKey::ofFriend(5));
    EXPECT_TRUE(application.shows.empty());
}

TEST_F(TalkOpenerTest, AFailingModalRunStillUnregistersTheDialog)
{
    application.throwing = true;
    // The recorder throws an int, which has to pass through openTalkDialog unchanged while the
    // dialog still takes its listeners away.
    EXPECT_THROW(talks::openTalkDialog(pages.context(), os::String(u"Eve"), talks::TalkKey::ofFriend(3)), int);
    ASSERT_EQ(application.shows.size(), 1u);
    EXPECT_EQ(manager.listenerCount(), 0u);
    talks::Talk* talk = manager.findTalk(talks::TalkKey::ofFriend(3));
    // The talk was made before the run failed and stays in the manager; only the dialog's
    // registrations are undone.
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(talk->listenerCount(), 0u);
}

// Friend keys compare by user id and ignore the address, while text-message keys compare by
// address and ignore the user id, as 99 shows. Default-built keys follow the second rule, and keys
// of the two sorts are never equal here.
TEST(TalkKeyTest, Equality)
{
    talks::TalkKey a = talks::TalkKey::ofFriend(4);
    talks::TalkKey b = talks::TalkKey::ofFriend(4);
    b.address = os::String(u"ignored for friends");
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(talks::TalkKey::ofFriend(5)));
    talks::TalkKey p, q;
    p.address = os::String(u"+1");
    q.address = os::String(u"+1");
    q.userId = 99;
    EXPECT_TRUE(p.equals(q));
    q.address = os::String(u"+2");
    EXPECT_FALSE(p.equals(q));
    EXPECT_FALSE(p.equals(a));
}

}  // namespace talkopenertest
