/*
 * Checks that the permission items and InternetPermission stay in step over one shared setting. An
 * item writes the chosen value to the settings file, and the permission object reads that value
 * and, where it says to ask, questions the host and remembers the answer. The host's question
 * counter shows whether an answer was remembered or asked for again. Changing a value through an
 * item must drop the remembered answer, so the item and the permission object under test have to
 * be the same pair.
 */
#include "screens/settings/PermissionItems.h"

#include "screens/settings/InternetPermission.h"
#include "skin/images/ImageCache.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include "support/NullPromptHost.h"
#include "support/SettingsFileTest.h"

#include <gtest/gtest.h>

#include <string>

namespace permissionitemstest {

using settings::InternetPermission;

// Everything runs on the test's thread, which is the application's: questions are answered
// at once with the answer the test chose.
class AnsweringHost : public NullPromptHost {
public:
    // As the tests use them, 0 forbids and 1 allows.
    int32_t allowAnswer = 1;
    int32_t gprsAnswer = 1;
    // Counts both kinds of question together and is never reset, so the tests compare it with
    // running totals.
    int asked = 0;

    int32_t askAllow(const os::String&) override
    {
        ++asked;
        return allowAnswer;
    }
    int32_t askUseGprs(const os::String&) override
    {
        ++asked;
        return gprsAnswer;
    }
    bool isApplicationThread() override { return true; }
    // Runs the prompt before returning, so an answer is there as soon as the call that posted it
    // comes back.
    void postPrompt(settings::ApplicationThreadPrompt* prompt) override { prompt->run(); }
    bool isRoaming() override { return false; }
    uint32_t connectionKind() override { return 1; }
};

class PermissionItemsTest : public SettingsFileTest {
protected:
    ImageCache cache;
    AnsweringHost host;
};

TEST_F(PermissionItemsTest, ItemsShowTheSettingAndAChangeForgetsTheRunsAnswer)
{
    Settings& s = Settings::instance();
    s.CanUseInternetForServices.set(1);
    // Taken before the item is built, to prove that building and reading it writes nothing.
    const std::string before = contents();
    InternetPermission permission(s, host);
    settings::ServicesPermissionItem item(nullptr, cache, os::String(u"Connection with Internet"),
                                          s.CanUseInternetForServices, permission);
    ASSERT_EQ(item.count(), 3);
    EXPECT_EQ(item.valueAt(2), 2);
    EXPECT_EQ(item.selectedIndex(), 1);
    EXPECT_EQ(contents(), before);

    // Ask each time: "Forbid" is remembered for the run ...
    host.allowAnswer = 0;
    EXPECT_FALSE(permission.mayUseInternetForServices(nullptr));
    EXPECT_FALSE(permission.mayUseInternetForServices(nullptr));
    EXPECT_EQ(host.asked, 1);
    // ... until the item is changed, to whatever value.
    struct Step {
        int32_t choose;
        const char* line;
        int32_t answer;
        bool allowed;
        // Total since the start of the test, beginning at 1 from the question above. Value 2
        // refuses and value 0 allows without asking, even against the host's answer, so only the
        // two steps with value 1 raise it, to 2 and then 3.
        int asked;
    } steps[] = {
        {2, "CanUseInternetForServices = 2", 1, false, 1},
        {1, "CanUseInternetForServices = 1", 1, true, 2},
        {0, "CanUseInternetForServices = 0", 0, true, 2},
        {1, "CanUseInternetForServices = 1", 0, false, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        item.setChecked(step.choose, true);
        EXPECT_TRUE(hasLine(step.line)) << contents();
        host.allowAnswer = step.answer;
        EXPECT_EQ(permission.mayUseInternetForServices(nullptr), step.allowed);
        EXPECT_EQ(host.asked, step.asked);
    }
    // A stored value no option carries shows none chosen and writes nothing.
    s.CanUseInternetForServicesInRoaming.set(9);
    const std::string odd = contents();
    settings::PermissionSettingItem plain(nullptr, cache, os::String(u"Roaming"), s.CanUseInternetForServicesInRoaming);
    EXPECT_EQ(plain.selectedIndex(), -1);
    EXPECT_EQ(contents(), odd);
}

TEST_F(PermissionItemsTest, UpdateItemForgetsTheGprsAnswer)
{
    Settings& s = Settings::instance();
    s.ForbidGPRSInUpdater.set(1);
    InternetPermission permission(s, host);
    settings::UpdatePermissionItem item(nullptr, cache, os::String(u"Download through GPRS"), s.ForbidGPRSInUpdater,
                                        permission);
    host.gprsAnswer = 1;  // not this time
    EXPECT_FALSE(permission.mayDownloadUpdatesOverGprs(nullptr));
    EXPECT_FALSE(permission.mayDownloadUpdatesOverGprs(nullptr));
    EXPECT_EQ(host.asked, 1);
    item.setChecked(0, true);
    EXPECT_TRUE(hasLine("ForbidGPRSInUpdater = 0")) << contents();
    EXPECT_TRUE(permission.mayDownloadUpdatesOverGprs(nullptr));
    // Going back to 1 makes the next call ask again. The total becomes 2, since value 0 allowed
    // the download without a question.
    item.setChecked(1, true);
    host.gprsAnswer = 2;  // use GPRS
    EXPECT_TRUE(permission.mayDownloadUpdatesOverGprs(nullptr));
    EXPECT_EQ(host.asked, 2);
}

}
