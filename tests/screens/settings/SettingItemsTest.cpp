#include "screens/settings/SettingItems.h"

#include "skin/images/ImageCache.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include "os/TempDeviceRoot.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace settingitemstest {

using settings::CheckSettingItem;
using settings::ComboSettingItem;
using settings::SetSettingException;
using settings::TextSettingItem;

// Each test is a start of the program on a fresh device root, with the settings file real.
class SettingItemsTest : public ::testing::Test {
protected:
    SettingItemsTest()
    {
        shutDown();
        Settings::initialize();
        Settings::instance().MapFileName.get();
        SettingsRegistry::instance()->store().writeAll();
    }
    ~SettingItemsTest() override { shutDown(); }
    static void shutDown()
    {
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    std::string contents() const
    {
        return TempDeviceRoot::readFile(root.data("Software/Brask/Kestrun Navigator/settings.001.ini"));
    }
    bool hasLine(const std::string& line) const
    {
        const std::string text = "\n" + contents();
        return text.find("\n" + line + "\r\n") != std::string::npos || text.find("\n" + line + "\n") != std::string::npos;
    }
    uint32_t writes() const { return SettingsRegistry::instance()->store().writeCount(); }

    TempDeviceRoot root;
    ImageCache cache;
};

// Refuses every value, or takes the action over, as the test says.
class RefusingBinding : public settings::BoolSettingBinding {
public:
    using settings::BoolSettingBinding::BoolSettingBinding;
    bool refuse = false;
    bool takeOver = false;
    int performed = 0;
    void write(const int32_t& value) override
    {
        if (refuse)
            throw SetSettingException(os::String(u"EnableEvents"));
        settings::BoolSettingBinding::write(value);
    }
    bool overridesEdit(int32_t) override { return takeOver; }
    void performEdit() override { ++performed; }
};

TEST_F(SettingItemsTest, CheckBoxesWriteEachChangeAndRestoreOnRefusal)
{
    Settings& s = Settings::instance();
    s.EnableEvents.set(false);
    const std::string before = contents();
    const uint32_t writesBefore = writes();
    CheckSettingItem item(nullptr, cache, os::String(u"Road events"), 0, 0);
    auto* binding = new RefusingBinding(s.EnableEvents);
    item.bind(binding);
    // Binding shows the value and writes nothing.
    EXPECT_FALSE(item.checked());
    EXPECT_EQ(contents(), before);
    // The same value again leaves the file's bytes as they were.
    item.setChecked(false);
    EXPECT_EQ(writes(), writesBefore);
    EXPECT_EQ(contents(), before);

    struct Step {
        const char* name;
        bool refuse;
        bool takeOver;
        bool request;
        bool shown;
        const char* line;
    } steps[] = {
        {"on", false, false, true, true, "EnableEvents = 1"},
        {"off", false, false, false, false, "EnableEvents = 0"},
        {"refused", true, false, true, false, "EnableEvents = 0"},
        {"taken over", false, true, true, false, "EnableEvents = 0"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        binding->refuse = step.refuse;
        binding->takeOver = step.takeOver;
        item.setChecked(step.request);
        EXPECT_EQ(item.checked(), step.shown);
        EXPECT_TRUE(hasLine(step.line)) << contents();
    }
    EXPECT_EQ(binding->performed, 1);
    // A second binding is deleted, the first stays.
    item.bind(new settings::BoolSettingBinding(s.ShowJams));
    binding->takeOver = false;
    item.setChecked(true);
    EXPECT_TRUE(s.EnableEvents.get());
    EXPECT_FALSE(s.ShowJams.get());
}

TEST_F(SettingItemsTest, CombosWriteTheEntryValueAndTextsEveryKeystroke)
{
    Settings& s = Settings::instance();
    s.RoutingVehicle.set(7);
    ComboSettingItem combo(nullptr, cache, os::String(u"Vehicle"), false, nullptr, nullptr, nullptr, nullptr);
    combo.addItem(os::String(u"Car"), 2);
    combo.addItem(os::String(u"Bicycle"), 5);
    combo.bindSetting(new settings::IntSettingBinding(s.RoutingVehicle));
    // No entry carries 7: the selection stays as the combo had it, and nothing is written.
    EXPECT_EQ(combo.selectedIndex(), 0);
    EXPECT_EQ(s.RoutingVehicle.get(), 7);
    combo.setSelectedIndex(1);
    EXPECT_EQ(s.RoutingVehicle.get(), 5);
    EXPECT_TRUE(hasLine("RoutingVehicle = 5")) << contents();
    const std::string before = contents();
    const uint32_t writesBefore = writes();
    combo.setSelectedIndex(1);
    EXPECT_EQ(writes(), writesBefore);
    EXPECT_EQ(contents(), before);

    s.MapFileName.set(os::String(u"a"));
    TextSettingItem text(nullptr, cache, os::String(), 0, 1, false, 0, false, nullptr);
    text.bind(new settings::StringSettingBinding(s.MapFileName));
    EXPECT_EQ(utf8(text.text()), "a");
    const uint32_t typed = writes();
    text.insertChar(u'b');
    text.insertChar(u'c');
    text.insertChar(u'd');
    EXPECT_EQ(writes(), typed + 3);
    EXPECT_TRUE(hasLine("MapFileName = abcd")) << contents();
    text.deleteBack();
    EXPECT_TRUE(hasLine("MapFileName = abc")) << contents();
    const uint32_t same = writes();
    text.setText(os::String(u"abc"));
    EXPECT_EQ(writes(), same);
}

TEST(SetSettingExceptionTest, NamesTheKey)
{
    EXPECT_EQ(utf8(SetSettingException(os::String(u"Skin")).message()), "Can't set Skin setting.");
}

}
