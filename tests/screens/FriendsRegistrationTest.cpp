// The registration dialog run modally on the built-in skin over the real friends service
// and the friends test server: the steps act on the top window as the loop reaches them.

#include "screens/friends/FriendsRegistration.h"

#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "ui/MessageBox.h"
#include "ui/forms/LabeledEdit.h"
#include "ui/forms/TextEdit.h"
#include "ui/settings/Settings.h"

#include "support/FriendsServiceFixture.h"
#include "support/PageContextFixture.h"
#include "support/PaintedArea.h"
#include "support/ScreenHarness.h"
#include "support/SecretInMemory.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include "ui/screen/CommandButton.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace friendsregistrationtest {


using Step = std::function<void(Window&)>;
using friends::FriendsRegistrationDialog;

class FriendsRegistrationTest : public friendstest::FriendsServiceFixture {
protected:
    static constexpr int32_t stepMessage = 981;

    void SetUp() override
    {
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        SkinStyle::setVariant(true);
        package = new SkinPackage(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey {480, 800, 254}, false),
                  SkinPackage::loaded);
        app = std::make_unique<ScreenTestApplication>(&cache);
        pages.modal.runInApplication();
        app->onMessageHook = [this](int32_t id, uintptr_t payload) -> int32_t {
            if (id == stepMessage) {
                runStep();
                return 1;
            }
            if (Window* top = app->topWindow())
                return top->onMessage(id, payload) ? 1 : 0;
            return 0;
        };
    }
    void TearDown() override
    {
        stopRun();
        app.reset();
        delete package;
        SkinStyle::releaseCurrent();
    }

    // Runs the registration with the steps; a window still open after them is cancelled
    // (and counted as stuck).
    bool run(int32_t mode, std::vector<Step> steps)
    {
        m_steps = std::move(steps);
        m_next = 0;
        stuck = false;
        app->postMessage(stepMessage, 0);
        login = u"ann";
        password = os::String();
        return friends::runFriendsRegistration(pages.context(), *service, login, password, mode);
    }
    void runStep()
    {
        Window* top = app->topWindow();
        if (!top)
            return;
        if (top->isClosed()) {
            app->postMessage(stepMessage, 0);
            return;
        }
        if (m_next >= m_steps.size()) {
            stuck = true;
            if (auto* dialog = dynamic_cast<ui::Dialog*>(top))
                dialog->cancel();
            return;
        }
        app->postMessage(stepMessage, 0);
        m_steps[m_next++](*top);
    }
    static FriendsRegistrationDialog& dialog(Window& window)
    {
        auto* found = dynamic_cast<FriendsRegistrationDialog*>(&window);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // A step that keeps the text of the message box on top and closes it.
    Step readBox()
    {
        return [this](Window& w) {
            auto* box = dynamic_cast<ui::MessageBox*>(&w);
            ASSERT_NE(box, nullptr);
            boxes.push_back(utf8(box->text()));
            box->cancel();
        };
    }
    static void fill(FriendsRegistrationDialog& d, const char16_t* login, const char16_t* password,
                     const char16_t* verify, const char16_t* device)
    {
        d.loginEdit()->setText(login);
        d.passwordEdit()->setText(password);
        d.verifyEdit()->setText(verify);
        d.deviceEdit()->setText(device);
    }
    bool startServer(const std::string& script)
    {
        if (!startPeer(script))
            return false;
        startRun();
        return true;
    }
    std::vector<std::string> registrations() { return peer->lines({"\"type\": 41,"}); }

    ImageCache cache;
    test_support::PageContextFixture pages {cache};
    SkinPackage* package = nullptr;
    ScreenSizeBridge bridge {480, 800};
    std::unique_ptr<ScreenTestApplication> app;
    bool stuck = false;
    std::vector<std::string> boxes;
    os::String login;
    os::String password;

private:
    std::vector<Step> m_steps;
    size_t m_next = 0;
};

const char* const deviceTaken =
    "Registration failed: your device is already registered. If you have registered this device before, you should "
    "use the previous Kestrun account. If you want to register this device on a new account, you should make sure it "
    "is not registered on an existing account (refer to https://friends.kestrun.net Private Area page). If this "
    "doesn't help, please contact technical support.";
const char* const pairInvalid =
    "Registration failed: login/password pair is invalid. If you do not have a Kestrun account yet, please use the "
    "\"Register new account\" mode.";

// Every answer of the server (and its silence) as the text it gives in each mode: the
// dialog waits with the application busy and ignores Cancel and back until then; a failure
// keeps the entries for another try, code 0 closes with the login and password as typed
// and clears the register button's setting.
TEST_F(FriendsRegistrationTest, EveryAnswerCodeGivesItsTextInEachMode)
{
    struct Case {
        int code;
        int32_t mode;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "Congratulations! Registration succeeded."},
        {0, 2, "Congratulations! Registration succeeded."},
        {50, 0, "Registration failed: you have entered a login which is already owned by someone else."},
        {50, 1, pairInvalid},
        {51, 0, "Registration failed: you have entered a bad password. Please choose another one."},
        {51, 1, pairInvalid},
        {52, 0, deviceTaken},
        {254, 1, "Registration failed: unexpected error happened (code 254). Please try again later."},
        {-1, 0,
         "Registration failed: server connection has timed out. Please make sure that you have a working Internet "
         "connection and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " in mode " + std::to_string(c.mode));
        stopRun();
        shutDownSettings();
        const std::string answer =
            c.code < 0 ? "[]" : R"([{"on": 41, "send": [{"type": 2, "status": )" + std::to_string(c.code) + "}]}]";
        if (!startServer(R"({"friends": {"answers": )" + answer + "}}"))
            GTEST_SKIP() << "openssl could not make the test certificates";
        Settings::instance().FriendsShowRegisterButton.set(true);
        boxes.clear();
        std::vector<std::string> seen;
        const bool registered = run(c.mode, {
            [&](Window& w) {
                FriendsRegistrationDialog& d = dialog(w);
                EXPECT_EQ(d.newAccountChosen(), c.mode == 0);
                EXPECT_EQ(d.verifyRow()->isHidden(), c.mode != 0);
                EXPECT_EQ(utf8(d.loginText()), "ann");
                EXPECT_TRUE(d.passwordText().isEmpty());
                EXPECT_TRUE(d.deviceEdit()->text().isEmpty());
                fill(d, u"ann", u"pw-9", c.mode == 0 ? u"pw-9" : u"", u"Phone");
                // The "Register" soft button sends, as Ok does.
                if (c.mode == 0) {
                    const gfx::Rect r = d.registerButton()->getRect();
                    w.onPointerDown((r.minX + r.maxX) / 2, (r.minY + r.maxY) / 2);
                    w.onPointerUp((r.minX + r.maxX) / 2, (r.minY + r.maxY) / 2);
                } else {
                    d.accept();
                }
                ASSERT_TRUE(d.isBusy());
                EXPECT_TRUE(app->isBusy());
                d.cancel();
                d.back();
                EXPECT_FALSE(d.isClosed());
                // Nothing answers twice while waiting.
                d.accept();
                ASSERT_TRUE(peer->waitFor({"\"type\": 41,", "\"login\": \"ann\""}));
                if (c.code < 0) {
                    now += 16;
                    service->onTimer();
                }
                // The answer opens its box inside the pump; the next step reads it.
                ASSERT_TRUE(port.pumpUntil([&] { return !d.isBusy(); }));
                EXPECT_FALSE(app->isBusy());
            },
            readBox(),
            [&](Window& w) {
                // A failure leaves the entries for another try.
                FriendsRegistrationDialog& d = dialog(w);
                seen.push_back(utf8(d.loginText()) + " " + utf8(d.passwordText()));
                d.cancel();
            },
        });
        EXPECT_FALSE(stuck);
        EXPECT_EQ(boxes, std::vector<std::string> {c.text});
        EXPECT_EQ(registered, c.code == 0);
        EXPECT_EQ(utf8(login), "ann");
        EXPECT_EQ(utf8(password), "pw-9");
        EXPECT_EQ(seen, c.code == 0 ? std::vector<std::string> {} : std::vector<std::string> {"ann pw-9"});
        EXPECT_EQ(Settings::instance().FriendsShowRegisterButton.get(), c.code != 0);
        const std::vector<std::string> sent = registrations();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0].find("\"device_name\": \"Phone\""), std::string::npos) << sent[0];
        // The request's mode byte: 0 a new account, 1 this device.
        EXPECT_NE(sent[0].find(c.mode == 0 ? "\"mode\": 0" : "\"mode\": 1"), std::string::npos) << sent[0];
        EXPECT_EQ(sent[0].find("pw-9"), std::string::npos) << sent[0];
    }
}

// A password typed into the dialog leaves no copy behind once the registration is done and
// the caller, which got it back, has wiped it: neither in the dialog's edits nor on its way
// to the server, as UTF-16 or as UTF-8.
TEST_F(FriendsRegistrationTest, ARegisteredPasswordLeavesNoCopyBehind)
{
    if (!startServer(R"({"friends": {"answers": [{"on": 41, "send": [{"type": 2, "status": 0}]}]}})"))
        GTEST_SKIP() << "openssl could not make the test certificates";
    const bool registered = run(0, {
        [&](Window& w) {
            FriendsRegistrationDialog& d = dialog(w);
            os::String secret = secretmemory::secretText();
            d.loginEdit()->setText(u"ann");
            d.passwordEdit()->setText(secret);
            d.verifyEdit()->setText(secret);
            d.deviceEdit()->setText(u"Phone");
            friends::wipeText(secret);
            d.accept();
            ASSERT_TRUE(port.pumpUntil([&] { return !d.isBusy(); }));
        },
        readBox(),
    });
    EXPECT_TRUE(registered);
    EXPECT_EQ(password.length(), 35u);
    friends::wipeText(password);
    ASSERT_TRUE(peer->waitFor({"\"type\": 41,", "\"login\": \"ann\""}));
    stopRun();
    EXPECT_EQ(secretmemory::writableCopiesOf(secretmemory::raisedTail()), std::vector<std::string> {});
    EXPECT_EQ(secretmemory::writableCopiesOf(secretmemory::raisedUtf16Tail()), std::vector<std::string> {});
}

// The checks in their order, each refusing with its text and sending nothing: the login's
// "@" anywhere, a login of blanks let through, Verify compared only for a new account and
// shown again when that is chosen, the device name in both modes, 43 characters at most.
TEST_F(FriendsRegistrationTest, EntriesAreCheckedInOrderAndNothingIsSent)
{
    if (!startServer(R"({"friends": {"answers": []}})"))
        GTEST_SKIP() << "openssl could not make the test certificates";
    struct Case {
        int32_t choose;
        const char16_t* login;
        const char16_t* password;
        const char16_t* verify;
        const char16_t* device;
        const char* text;
    };
    const Case cases[] = {
        {1, u"", u"pw", u"", u"Phone", "Please enter your login!"},
        {1, u"ann@home", u"pw", u"", u"Phone", "You have specified a bad login: symbol '@' is restricted."},
        {1, u"@", u"", u"", u"", "You have specified a bad login: symbol '@' is restricted."},
        {1, u"   ", u"", u"", u"Phone", "Please enter a password."},
        {1, u"ann", u"pw", u"other", u"", "Please enter a name for your device."},
        {0, u"ann", u"pw", u"other", u"Phone", "Please retype a password."},
        {0, u"ann", u"pw", u"pw", u"", "Please enter a name for your device."},
        {0, u"ann", u"pw", u"pw ", u"Phone", "Please retype a password."},
    };
    std::vector<Step> steps;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        steps.push_back([&c](Window& w) {
            FriendsRegistrationDialog& d = dialog(w);
            d.choose(c.choose);
            EXPECT_EQ(d.verifyRow()->isHidden(), c.choose == 1);
            fill(d, c.login, c.password, c.verify, c.device);
            d.accept();
            EXPECT_FALSE(d.isBusy());
        });
        steps.push_back(readBox());
        expected.push_back(c.text);
    }
    std::vector<size_t> lengths;
    steps.push_back([&](Window& w) {
        FriendsRegistrationDialog& d = dialog(w);
        const std::u16string long43(43, u'a');
        for (ui::TextEdit* edit : {d.loginEdit(), d.passwordEdit(), d.verifyEdit(), d.deviceEdit()}) {
            edit->setText(os::String(long43.c_str()));
            EXPECT_FALSE(edit->insertChar(u'b'));
            lengths.push_back(edit->text().length());
        }
        // Masked rows show seven bullets whatever the length.
        EXPECT_EQ(text(d.passwordEdit()->displayText()), u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
        d.cancel();
    });
    EXPECT_FALSE(run(1, std::move(steps)));
    EXPECT_FALSE(stuck);
    EXPECT_EQ(boxes, expected);
    EXPECT_EQ(lengths, std::vector<size_t>(4, 43));
    ASSERT_TRUE(flush());
    EXPECT_TRUE(registrations().empty());
    EXPECT_TRUE(Settings::instance().FriendsShowRegisterButton.get());
}

// Painted as a whole window in both modes, the "Register" soft button lies on the screen
// below the rows and its picture shows: hiding it changes the frame in its rectangle.
TEST_F(FriendsRegistrationTest, TheRegisterSoftButtonShowsInTheWholeWindow)
{
    if (!startServer(R"({"friends": {"answers": []}})"))
        GTEST_SKIP() << "openssl could not make the test certificates";
    std::vector<Step> steps;
    for (int32_t mode : {0, 1}) {
        steps.push_back([mode](Window& w) {
            FriendsRegistrationDialog& d = dialog(w);
            d.choose(mode);
            ui::CommandButton* button = d.registerButton();
            ASSERT_NE(button, nullptr);
            const gfx::Rect r = button->getRect();
            const std::string path = paintedarea::pathOf(*button);
            EXPECT_GT(r.maxX - r.minX, 40) << path;
            EXPECT_GT(r.maxY - r.minY, 20) << path;
            EXPECT_TRUE(r.minX >= 0 && r.minY >= 0 && r.maxX <= 480 && r.maxY <= 800) << path;
            EXPECT_NE(paintedarea::paintedArea(w, *button, false, r), paintedarea::paintedArea(w, *button, true, r))
                << "the button's rectangle paints the same without it\n" << path;
        });
    }
    steps.push_back([](Window& w) { dialog(w).cancel(); });
    EXPECT_FALSE(run(0, std::move(steps)));
    EXPECT_FALSE(stuck);
}

}  // namespace friendsregistrationtest
