// The friends settings page over the application's adapter and the real friends service:
// forgetting the password removes the kept login from the settings and from its file.

#include "app/AppFriendsSettings.h"
#include "screens/settings/FriendsSettingsPage.h"

#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/Button.h"

#include "support/FriendsServiceFixture.h"
#include "support/PageContextFixture.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace friendssettingsservicetest {

// Drives the page directly, with no modal loop: the fixture base supplies the friends service and
// its peer, and this class adds the skin and the application that a page needs.
class FriendsSettingsServiceTest : public friendstest::FriendsServiceFixture {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        package = std::make_unique<SkinPackage>(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey {480, 800, 254}, false),
                  SkinPackage::loaded);
        app = std::make_unique<ScreenTestApplication>(&cache);
    }
    void TearDown() override
    {
        stopRun();
        // The application and the package were both given the cache's address, so they go while
        // pages, which owns that cache, still exists.
        app.reset();
        package.reset();
        SkinStyle::releaseCurrent();
    }

    test_support::PageContextFixture pages;
    // Refers into pages, so pages has to stay declared above it.
    ImageCache& cache = pages.images;
    ScreenSizeBridge bridge {480, 800};
    std::unique_ptr<SkinPackage> package;
    std::unique_ptr<ScreenTestApplication> app;
};

TEST_F(FriendsSettingsServiceTest, ForgetPasswordResetsTheKeptLoginAndRemovesItsFile)
{
    // Skipping leaves the body at once but TearDown still runs, so stopRun is also reached when
    // startRun never was.
    if (!startPeer("{}"))
        GTEST_SKIP() << "openssl could not make the test certificates";
    startRun();
    Settings& settings = Settings::instance();
    settings.FriendsUserName.set(u"ann");
    settings.FriendsRT.set(true);
    service->tokenStore().write(u"stored-token");
    // Proves the file was there beforehand; otherwise its absence at the end would show nothing.
    ASSERT_TRUE(std::filesystem::exists(tokenFile()));
    AppFriendsSettings adapter(service.get());
    ASSERT_TRUE(adapter.hasCredentials());
    int confirmations = 0;
    settings::FriendsPageActions actions;
    // The comma expression counts the question and then answers yes, so the count tells whether
    // the page asked before forgetting.
    actions.askConfirmation = [&](const os::String&, const os::String&) { return ++confirmations, true; };
    settings::FriendsSettingsPage page(pages.context(), adapter, actions);
    ASSERT_FALSE(page.forgetButton()->isDisabled());
    page.onNotify(page.forgetButton(), ui::ControlNotification(ui::ControlNotification::clicked, page.forgetButton()));
    EXPECT_EQ(confirmations, 1);
    EXPECT_FALSE(settings.FriendsRT.get());
    EXPECT_TRUE(settings.FriendsToken.get().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(tokenFile()));
    // With no login left there is nothing to forget, so the button that started enabled must now
    // be off.
    EXPECT_TRUE(page.forgetButton()->isDisabled());
    // The service stays as it was: off, never turned on by the page.
    EXPECT_EQ(adapter.state(), settings::FriendsSettingsService::off);
}

}
