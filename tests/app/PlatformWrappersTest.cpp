/*
 * Checks that the power, browser, clipboard and identity wrappers pass their calls to the
 * installed host and give empty answers when there is none. The fixture installs a recording host
 * and detaches it again, then releases the power manager so the next test starts with a new one.
 * The exit flags need no host and are tested without the fixture.
 */
#include "FakeHost.h"

#include "app/HostServices.h"
#include "os/sys/Browser.h"
#include "os/sys/Clipboard.h"
#include "os/sys/DeviceIdentity.h"
#include "os/core/ExitFlags.h"
#include "os/sys/PowerManager.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PlatformWrappersTest : public ::testing::Test {
protected:
    void SetUp() override { HostServices::instance().setHost(host.object()); }
    void TearDown() override
    {
        HostServices::instance().setHost(nullptr);
        os::PowerManager::release();
    }

    FakeHost host;
};

}

TEST_F(PlatformWrappersTest, PowerFlagReachesTheHostAsOneOrZero)
{
    os::PowerManager* power = os::PowerManager::instance();
    EXPECT_EQ(os::PowerManager::instance(), power);
    power->setKeepAwake(1);
    power->setKeepAwake(0);
    // Any non-zero value is reduced to 1 before it reaches the host, so 2 is recorded as 1.
    power->setKeepAwake(2);
    EXPECT_EQ(host.power.requests, (std::vector<BOOL>{1, 0, 1}));

    os::PowerManager::release();
    // After a release, `instance()` yields a working manager again; its request is the fourth one
    // recorded.
    os::PowerManager::instance()->setKeepAwake(1);
    EXPECT_EQ(host.power.requests.size(), 4u);
}

TEST_F(PlatformWrappersTest, BrowserClipboardAndIdentityGoThroughTheHost)
{
    os::openUrl(u"https://example.org/maps");
    EXPECT_EQ(host.browser.urls, std::vector<std::u16string>{u"https://example.org/maps"});

    os::Clipboard::instance().setText(u"52.5, 13.4");
    EXPECT_EQ(host.clipboard.contents, u"52.5, 13.4");
    // Changing the host's contents behind the wrapper shows that reading asks the host and does
    // not return the text set earlier.
    host.clipboard.contents = u"from host";
    EXPECT_EQ(text(os::Clipboard::instance().text()), u"from host");

    host.deviceInfo.identityText = u"ID-42";
    EXPECT_EQ(text(os::deviceIdentity()), u"ID-42");
}

TEST_F(PlatformWrappersTest, WithoutAHostTheWrappersAnswerEmpty)
{
    HostServices::instance().setHost(nullptr);
    // The fixture's host is still alive but detached, so an unchanged call count proves that
    // nothing reached it.
    size_t callsBefore = host.calls().size();
    os::PowerManager::instance()->setKeepAwake(1);
    os::openUrl(u"https://example.org/");
    os::Clipboard::instance().setText(u"lost");
    EXPECT_TRUE(os::Clipboard::instance().text().isEmpty());
    EXPECT_TRUE(os::deviceIdentity().isEmpty());
    EXPECT_EQ(host.calls().size(), callsBefore);
}

TEST(ExitFlagsTest, StartsClearedAndIsOneRecord)
{
    os::ExitFlags& flags = os::ExitFlags::instance();
    // The record is shared by the whole process, so this holds only while nothing run earlier has
    // set a flag.
    EXPECT_EQ(flags.exitRequested, 0);
    EXPECT_EQ(flags.hideActive, 0);
    EXPECT_EQ(&os::ExitFlags::instance(), &flags);
}
