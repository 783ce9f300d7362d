// The friends login popup run modally on the built-in skin over the real friends service
// and the friends test server: the steps act on the top window as the loop reaches them.

#include "screens/friends/FriendsLogin.h"
#include "screens/friends/FriendsRegistration.h"

#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/MessageBox.h"
#include "ui/forms/CheckBox.h"
#include "ui/forms/TextInputField.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/PanelButtonBase.h"

#include "support/FriendsServiceFixture.h"
#include "support/PageContextFixture.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "support/Tools.h"
#include "tests/ui/GoldenPicture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace friendslogintest {

using Step = std::function<void(Window&)>;

class FriendsLoginTest : public friendstest::FriendsServiceFixture {
protected:
    static constexpr int32_t stepMessage = 980;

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

    // Runs showFriendsLogin with the steps; a window still open after them is cancelled
    // (and counted as stuck).
    void show(int32_t mode, std::vector<Step> steps)
    {
        m_steps = std::move(steps);
        m_next = 0;
        stuck = false;
        app->postMessage(stepMessage, 0);
        friends::showFriendsLogin(pages.context(), *service, mode);
    }

    void runStep()
    {
        Window* top = app->topWindow();
        if (!top)
            return;
        if (top->isClosed()) {
            // The next window is not up yet.
            app->postMessage(stepMessage, 0);
            return;
        }
        if (m_next >= m_steps.size()) {
            stuck = true;
            if (auto* dialog = dynamic_cast<ui::Dialog*>(top))
                dialog->cancel();
            return;
        }
        // Posted first: a step may open a box whose own loop takes the next step.
        app->postMessage(stepMessage, 0);
        m_steps[m_next++](*top);
    }

    static void tap(Window& window, ui::Control* control)
    {
        ASSERT_NE(control, nullptr);
        const gfx::Rect r = control->getRect();
        const int32_t x = (r.minX + r.maxX) / 2, y = (r.minY + r.maxY) / 2;
        window.onPointerDown(x, y);
        window.onPointerUp(x, y);
    }
    static friends::FriendsLoginDialog& login(Window& window)
    {
        auto* dialog = dynamic_cast<friends::FriendsLoginDialog*>(&window);
        EXPECT_NE(dialog, nullptr);
        return *dialog;
    }

    std::string settingsFile()
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.root()))
            if (entry.path().filename() == "settings.001.ini")
                return entry.path().string();
        return std::string();
    }
    // The lines of diff between the settings file as copied before and as it is now.
    std::vector<std::string> settingsDiff(const std::string& before)
    {
        std::vector<std::string> out;
        const std::string command = "diff '" + before + "' '" + settingsFile() + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return out;
        char line[512];
        while (fgets(line, sizeof line, pipe)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            if (text.rfind("< ", 0) == 0 || text.rfind("> ", 0) == 0)
                out.push_back(text);
        }
        pclose(pipe);
        return out;
    }
    std::string keepSettings(const std::string& name)
    {
        saveSettings();
        const std::string copy = root.native(name);
        std::filesystem::copy_file(settingsFile(), copy, std::filesystem::copy_options::overwrite_existing);
        return copy;
    }
    void startOnline(const std::string& script)
    {
        if (!startPeer(script))
            return;
        Settings::instance().FriendsUserName.set(u"ann");
        startRun();
    }

    ImageCache cache;
    test_support::PageContextFixture pages {cache};
    SkinPackage* package = nullptr;
    ScreenSizeBridge bridge {480, 800};
    std::unique_ptr<ScreenTestApplication> app;
    bool stuck = false;

private:
    std::vector<Step> m_steps;
    size_t m_next = 0;
};

const char* const loginAnswered = R"({"friends": {"answers": [
  {"on": 0, "send": [{"type": 1, "user": 77, "device": 6, "token": "tok-1", "fields": [], "devices": []}]}]}})";

// Ok and Cancel as a table of the settings they leave, read from the store and as the lines
// that diff shows between the settings file before and after: the popup starts with the
// stored login and an empty password; an empty password is refused with its message; the
// password shows as seven bullets and never reaches the settings; a 44th character is
// refused; Ok without "Remember password" forgets the token, Cancel forgets it too and
// turns the service off, keeping the user name.
TEST_F(FriendsLoginTest, OkAndCancelStoreTheAccountSettingsInOneBatch)
{
    if (!onPath("compare"))
        GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        const char* name;
        bool ok;
        std::vector<std::string> diff;
    };
    const Case cases[] = {
        {"ok", true,
         {"< FriendsToken = <kept in friends.token>", "< FriendsRT = 1", "> FriendsToken = ", "> FriendsRT = 0"}},
        {"cancel", false,
         {"< FriendsServiceEnabled = 1", "> FriendsServiceEnabled = 0", "< FriendsToken = <kept in friends.token>",
          "> FriendsToken = "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stopRun();
        shutDownSettings();
        startOnline(loginAnswered);
        if (!peer || !service)
            GTEST_SKIP() << "openssl could not make the test certificates";
        Settings& settings = Settings::instance();
        // As a run that had the service on, with a remembered password.
        settings.FriendsServiceEnabled.set(true);
        settings.FriendsShowRegisterButton.set(true);
        settings.FriendsRT.set(true);
        service->tokenStore().write(u"stored-token");
        const std::string before = keepSettings(std::string("before-") + c.name + ".ini");
        std::vector<std::string> boxes;
        std::string painted;
        show(0, {
                    [&](Window& w) {
                        friends::FriendsLoginDialog& dialog = login(w);
                        EXPECT_EQ(utf8(dialog.loginField()->text()), "ann");
                        EXPECT_TRUE(dialog.passwordField()->text().isEmpty());
                        EXPECT_TRUE(dialog.rememberBox()->checked());
                        EXPECT_FALSE(dialog.registerButton()->isHidden());
                        if (c.ok)
                            tap(w, dialog.okButton());
                    },
                    [&](Window& w) {
                        if (!c.ok) {
                            tap(w, login(w).cancelButton());
                            return;
                        }
                        auto* box = dynamic_cast<ui::QuestionBox*>(&w);
                        ASSERT_NE(box, nullptr);
                        boxes.push_back(utf8(box->text()));
                        tap(w, box->firstButton());
                    },
                    [&](Window& w) {
                        friends::FriendsLoginDialog& dialog = login(w);
                        std::u16string long43(43, u'a');
                        dialog.loginField()->setText(os::String(long43.c_str()));
                        EXPECT_FALSE(dialog.loginField()->insertChar(u'b'));
                        EXPECT_EQ(dialog.loginField()->text().length(), 43u);
                        dialog.loginField()->setText(u"ann");
                        dialog.passwordField()->setText(u"secret1");
                        EXPECT_EQ(utf8(dialog.passwordField()->displayText()), utf8(os::String(u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022")));
                        dialog.rememberBox()->setChecked(false);
                        os::Canvas canvas(os::format32, 480, 800);
                        w.paint(canvas);
                        painted = goldenpicture::writeFrame(canvas, root.native("friends_login.png"));
                        tap(w, dialog.okButton());
                    },
                });
        EXPECT_FALSE(stuck);
        EXPECT_EQ(boxes, c.ok ? std::vector<std::string> {"Please enter your password!"} : std::vector<std::string> {});
        EXPECT_EQ(settings.FriendsServiceEnabled.get(), c.ok);
        EXPECT_EQ(utf8(settings.FriendsUserName.get()), "ann");
        EXPECT_EQ(settings.FriendsRT.get(), false == c.ok ? true : false);
        EXPECT_TRUE(settings.FriendsToken.get().isEmpty());
        EXPECT_FALSE(std::filesystem::exists(tokenFile()));
        EXPECT_EQ(settingsDiff(before), c.diff);
        // Ok turned the service on (it may be online already), Cancel off.
        EXPECT_EQ(service->state() != 2, c.ok);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.root())) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(TempDeviceRoot::readFile(entry.path().string()).find("secret1"), std::string::npos)
                    << entry.path();
            }
        }
        if (c.ok) {
            // The reviewed picture: the fields, the bullets and the buttons; the caret's
            // blink may differ, so a few hundred pixels may.
            const std::string golden = KESTRUN_SOURCE_DIR "/tests/fixtures/screens/friends_login.png";
            if (std::getenv("KESTRUN_UPDATE_GOLDEN")) {
                std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
                std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
            }
            ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
            const long differing = goldenpicture::differingPixels(painted, golden);
            EXPECT_GE(differing, 0);
            EXPECT_LE(differing, 400);
            ASSERT_TRUE(port.pumpUntil([&] { return service->state() == 1; }));
            ASSERT_TRUE(peer->waitFor({"\"type\": 0,", "\"credential_kind\": 0", "\"credential_bytes\": 7"}));
        }
        service->turnOff();
        ASSERT_TRUE(flush());
    }
}

// Message 46 with value 2 after the code-22 refusal: the box offers "Register" and "OK";
// "OK" leads to the popup alone. While the service is online no box comes first.
TEST_F(FriendsLoginTest, TheLastErrorComesFirstUnlessTheServiceIsOnline)
{
    startOnline(R"({"friends": {"answers": [{"on": 0, "send": [{"type": 2, "status": 22}]}]}})");
    if (!peer || !service)
        GTEST_SKIP() << "openssl could not make the test certificates";
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(port.pumpUntil([&] { return !host.loginDialogs.empty(); }));
    EXPECT_EQ(host.loginDialogs, std::vector<uint32_t> {2});
    std::vector<std::string> seen;
    show(2, {
                [&](Window& w) {
                    auto* box = dynamic_cast<ui::ChoiceBox*>(&w);
                    ASSERT_NE(box, nullptr);
                    seen.push_back(utf8(box->text()));
                    for (uint32_t i = 0; i < box->buttonCount(); ++i)
                        seen.push_back(utf8(box->button(i)->caption()));
                    tap(w, box->button(1));
                },
                [&](Window& w) {
                    friends::FriendsLoginDialog& dialog = login(w);
                    seen.push_back("login " + std::to_string(dialog.registrationMode()));
                    tap(w, dialog.cancelButton());
                },
            });
    EXPECT_FALSE(stuck);
    EXPECT_EQ(seen, (std::vector<std::string> {"Authentication failed: device is not registered as yours\n", "Register",
                                               "OK", "login 0"}));
    service->turnOff();
    ASSERT_TRUE(flush());
    stopRun();
    shutDownSettings();

    startOnline(loginAnswered);
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(waitForState(1));
    seen.clear();
    // Mode 1 opens the registration of a new account at once, over the popup.
    show(1, {[&](Window& w) {
                 auto* registration = dynamic_cast<friends::FriendsRegistrationDialog*>(&w);
                 ASSERT_NE(registration, nullptr);
                 seen.push_back(registration->newAccountChosen() ? "new account" : "new device");
                 registration->cancel();
             },
             [&](Window& w) {
                 seen.push_back(dynamic_cast<friends::FriendsLoginDialog*>(&w) ? "login" : "box");
                 tap(w, login(w).cancelButton());
             }});
    EXPECT_EQ(seen, (std::vector<std::string> {"new account", "login"}));
    EXPECT_EQ(service->state(), 2u);
    ASSERT_TRUE(flush());
}

}  // namespace friendslogintest
