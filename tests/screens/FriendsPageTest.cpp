#include "screens/friends/FriendsPage.h"

#include "gfx/Canvas.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "support/DimmedUnderNotice.h"
#include "support/FriendsServiceFixture.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "tests/ui/GoldenPicture.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace friendspagetest {

// The answers that log in as user 77; the second script ends the session in answer to the
// first request after the login (a friend's removal).
const char* const loginAnswered = R"({"friends": {"answers": [
  {"on": 0, "send": [{"type": 1, "user": 77, "device": 6, "token": "tok-1", "fields": [], "devices": []}]}]}})";
const char* const loginThenClosed = R"({"friends": {"answers": [
  {"on": 0, "send": [{"type": 1, "user": 77, "device": 6, "token": "tok-1", "fields": [], "devices": []}]},
  {"on": 36, "send": [{"type": 2, "status": 10, "request_id": "same"}]}]}})";

class FriendsPageTest : public friendstest::FriendsServiceFixture {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        SkinStyle::setVariant(true);
        package = new SkinPackage(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey {480, 800, 254}, false),
                  SkinPackage::loaded);
        app = std::make_unique<ScreenTestApplication>(&cache);
    }
    void TearDown() override
    {
        stopRun();
        app.reset();
        delete package;
        SkinStyle::releaseCurrent();
    }
    bool startService(const char* script)
    {
        if (!startPeer(script))
            return false;
        Settings::instance().FriendsUserName.set(u"ann");
        startRun();
        return true;
    }
    std::unique_ptr<os::Canvas> frame(friends::FriendsPage& page)
    {
        auto canvas = std::make_unique<os::Canvas>(os::format32, 480, 800);
        canvas->fill(0xFF000000);
        page.paint(*canvas);
        return canvas;
    }

    ImageCache cache;
    SkinPackage* package = nullptr;
    ScreenSizeBridge bridge {480, 800};
    std::unique_ptr<ScreenTestApplication> app;
};

// The overlay appears when the page is first shown, stays through connecting and off alike,
// and goes with the root's disabling in the notice that brings the service online.
TEST_F(FriendsPageTest, OverlayFollowsTheServicesAvailability)
{
    if (!startService(loginAnswered))
        GTEST_SKIP() << "openssl could not make the test certificates";
    ASSERT_EQ(service->state(), 2u);
    friends::FriendsPage page(*service, wide("Ann"));
    page.layout(480, 800);
    ui::Control* root = page.rootControl();
    ASSERT_NE(root, nullptr);
    const uint32_t children = root->childCount();
    // Constructed while off: nothing until shown.
    EXPECT_EQ(page.unavailableOverlay(), nullptr);
    EXPECT_FALSE(root->isDisabled());

    page.onShown();
    friends::ServiceUnavailablePanel* overlay = page.unavailableOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(root->isDisabled());
    ASSERT_EQ(root->childCount(), children + 1);
    EXPECT_EQ(root->child(children), overlay);
    EXPECT_EQ(overlay->getRect(), root->getRect());
    EXPECT_EQ(utf8(overlay->label()->text()), "Service is unavailable");

    // Connecting and off are both unavailable: the same overlay, nothing rebuilt.
    page.stateChanged(0);
    page.stateChanged(2);
    EXPECT_EQ(page.unavailableOverlay(), overlay);
    EXPECT_EQ(root->childCount(), children + 1);

    page.stateChanged(1);
    EXPECT_EQ(page.unavailableOverlay(), nullptr);
    EXPECT_FALSE(root->isDisabled());
    EXPECT_EQ(root->childCount(), children);
    page.stateChanged(0);
    EXPECT_NE(page.unavailableOverlay(), nullptr);
    EXPECT_TRUE(root->isDisabled());
}

// A page open while the server ends the session: the notice dims it. Every pixel under the
// notice, its plate aside, has its red, green and blue halved against the disabled page
// painted without the notice, and nothing outside it changes (checked on the screenshots
// with PIL); the plate itself is not dimmed.
TEST_F(FriendsPageTest, SessionClosedByTheServerDimsThePage)
{
    if (std::system((std::string(KESTRUN_PEER_PYTHON) + " -c 'import PIL' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-PIL is not installed";
    if (!startService(loginThenClosed))
        GTEST_SKIP() << "openssl could not make the test certificates";
    friends::FriendsPage page(*service, wide("Ann"));
    page.layout(480, 800);
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(waitForState(1));
    page.onShown();
    ASSERT_EQ(page.unavailableOverlay(), nullptr);

    // The server answers the next request with "Session expired": the service leaves the
    // online state.
    service->removeFriend(10);
    ASSERT_TRUE(port.pumpUntil([&] { return service->state() != 1; }));
    ASSERT_NE(page.unavailableOverlay(), nullptr);
    EXPECT_TRUE(page.rootControl()->isDisabled());
    const gfx::Rect plate = page.unavailableOverlay()->child(0)->getRect();
    const gfx::Rect dimmed = page.unavailableOverlay()->getRect();
    // The page as it lies under the notice: disabled, the notice hidden.
    page.unavailableOverlay()->setHidden(true);
    const std::string before = goldenpicture::writeFrame(*frame(page), root.native("before.png"));
    page.unavailableOverlay()->setHidden(false);
    const std::string after = goldenpicture::writeFrame(*frame(page), root.native("after.png"));
    service->turnOff();

    long undimmed = -1;
    const long bad =
        dimmedtest::notHalvedUnderNotice(KESTRUN_PEER_PYTHON, root.native(""), before, after, plate, dimmed, undimmed);
    EXPECT_EQ(bad, 0) << plate.minX << "," << plate.minY << "," << plate.maxX << "," << plate.maxY;
    EXPECT_GT(undimmed, 0);
}

}  // namespace friendspagetest
