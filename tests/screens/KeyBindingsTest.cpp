// The key bindings: the eight defaults, the stored records and what bad stored values give.

#include "os/TempDeviceRoot.h"
#include "screens/map/KeyBindings.h"
#include "ui/settings/Settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace keybindingstest {

// Runs KeyBindings against the KeyBinds setting and compares whole tables, so an unexpected
// binding fails a test just as a missing one does. Stored values are built with records(), put in
// the setting and read back by a new KeyBindings through initKeyNames(). A table entry names a key
// by its index among the named keys, while a stored record holds that key's stroke as code,
// pressed and flags. The setting belongs to the shared Settings instance, so the fixture empties
// it before and after its tests.
struct Record {
    uint32_t action, changeable, code, pressed, flags;
};

os::ByteBuffer records(const std::vector<Record>& list)
{
    std::vector<uint8_t> bytes;
    // The words go out lowest byte first: 255 becomes FF 00 00 00, and five words make a record of
    // 20 bytes.
    for (const Record& r : list)
        for (uint32_t word : {r.action, r.changeable, r.code, r.pressed, r.flags})
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(uint8_t(word >> shift));
    return os::ByteBuffer(uint32_t(bytes.size()), bytes.data());
}

class KeyBindingsTest : public ::testing::Test {
protected:
    // An empty setting makes initKeyNames() fall back to the defaults, so a test does not depend
    // on what an earlier one stored.
    void SetUp() override { Settings::instance().KeyBinds.set(os::ByteBuffer()); }
    void TearDown() override { Settings::instance().KeyBinds.set(os::ByteBuffer()); }
    void store(const os::ByteBuffer& value) { Settings::instance().KeyBinds.set(value); }

    TempDeviceRoot root;
    KeyBindings bindings{&Settings::instance().KeyBinds};
};

TEST_F(KeyBindingsTest, AFirstStartGivesExactlyTheEightDefaults)
{
    bindings.initKeyNames();
    const std::vector<std::pair<int32_t, KeyBinding>> expected = {
        {0, {5, 0}}, {1, {3, 0}}, {2, {6, 0}}, {3, {4, 0}}, {4, {0, 0}}, {5, {2, 0}}, {6, {1, 0}}, {33, {7, 1}},
    };
    // Actions not listed keep a default KeyBinding, so the comparison also catches a ninth
    // binding.
    std::vector<KeyBinding> table(KeyBindings::actionCount);
    for (const auto& [action, binding] : expected)
        table[action] = binding;
    EXPECT_EQ(bindings.keyBindings(), table);
    EXPECT_EQ(bindings.defaultKeyBindings(), table);
    ASSERT_EQ(bindings.namedKeys().size(), 8u);
    EXPECT_EQ(bindings.namedKeys()[1].name, os::String(u"Soft\nRight"));
    // Up and Down act on the key going down, the others on its release.
    EXPECT_EQ(bindings.findNamedKey(38, 1, 0), 5);
    EXPECT_EQ(bindings.findNamedKey(38, 0, 0), -1);
    EXPECT_EQ(bindings.findNamedKey(9, 0, 0), 7);
    // The Tab code again, but with flags 8 instead of 0: code, pressed and flags must all agree.
    EXPECT_EQ(bindings.findNamedKey(9, 0, 8), -1);
    EXPECT_EQ(bindings.actionForKey(7), 33);
    EXPECT_EQ(bindings.actionForKey(-1), -1);
    // Action 0 holds key 5, whose stroke is code 38 going down; code 40 is a different key, and 68
    // is past the last action.
    EXPECT_TRUE(bindings.matches(0, KeyStroke{38, 1, 0}));
    EXPECT_FALSE(bindings.matches(0, KeyStroke{40, 1, 0}));
    EXPECT_FALSE(bindings.matches(68, KeyStroke{38, 1, 0}));
}

TEST_F(KeyBindingsTest, SavingAndLoadingKeepsActionKeyAndChangeable)
{
    bindings.initKeyNames();
    bindings.keyBindings()[33] = KeyBinding{-1, 0xFF};
    bindings.keyBindings()[20] = KeyBinding{7, 0xFF};
    bindings.keyBindings()[67] = KeyBinding{2, 1};
    bindings.saveKeyBindings();
    const os::ByteBuffer& stored = Settings::instance().KeyBinds.get();
    // Action 33 lost its key and is not written, while 20 and 67 are new: 8 - 1 + 2 = 9 records.
    ASSERT_EQ(stored.size(), 9u * KeyBindings::recordSize);
    // Action 20's record stands after action 6's: ascending action order, the Tab stroke,
    // the changeable byte 255 as it was.
    const os::ByteBuffer expected20 = records({{20, 255, 9, 0, 0}});
    EXPECT_EQ(std::memcmp(stored.data() + 7 * KeyBindings::recordSize, expected20.data(), KeyBindings::recordSize), 0);

    KeyBindings again(&Settings::instance().KeyBinds);
    again.initKeyNames();
    std::vector<KeyBinding> table = bindings.keyBindings();
    // Loading turns the stored 255 into 1. Action 33 has no record and comes back with key -1 and
    // 0xFF.
    table[20].changeable = 1;
    EXPECT_EQ(again.keyBindings(), table);
    EXPECT_EQ(again.keyBindings()[33], (KeyBinding{-1, 0xFF}));
}

TEST_F(KeyBindingsTest, StoredValuesByTheTable)
{
    const std::vector<KeyBinding> defaults = [] {
        KeyBindings fresh(nullptr);
        fresh.initKeyNames();
        return fresh.keyBindings();
    }();
    struct Case {
        const char* name;
        os::ByteBuffer value;
        bool loads;
        std::vector<std::pair<int32_t, KeyBinding>> bound;
    };
    // Lengths of 19, 21 and 25 are not multiples of 20, so the value is dropped whole, even where
    // its first 20 bytes would form a record.
    std::vector<uint8_t> bytes25(25, 0);
    const Case cases[] = {
        {"empty", os::ByteBuffer(), false, {}},
        {"25 bytes", os::ByteBuffer(25, bytes25.data()), false, {}},
        {"19 bytes", os::ByteBuffer(19, bytes25.data()), false, {}},
        {"21 bytes", os::ByteBuffer(21, bytes25.data()), false, {}},
        {"unbound stroke", records({{12, 1, 65, 0, 0}}), true, {{12, {-1, 1}}}},
        {"pressed 7 reads as down", records({{0, 0, 38, 7, 0}}), true, {{0, {5, 0}}}},
        {"actions 68 and above", records({{68, 1, 9, 0, 0}, {0xFFFFFFFF, 1, 9, 0, 0}, {40, 1, 9, 0, 0}}), true,
         {{40, {7, 1}}}},
        {"flags must match", records({{40, 1, 9, 0, 8}}), true, {{40, {-1, 1}}}},
        {"later record wins", records({{40, 1, 9, 0, 0}, {40, 0, 37, 0, 0}}), true, {{40, {6, 0}}}},
    };
    for (const Case& c : cases) {
        store(c.value);
        KeyBindings b(&Settings::instance().KeyBinds);
        b.initKeyNames();
        // A value that loads replaces the defaults instead of adding to them, so actions without a
        // record end up unbound. In the last case action 40 first gets key 7, then key 6 from code
        // 37, and ends as {6, 0}.
        std::vector<KeyBinding> table(KeyBindings::actionCount);
        for (const auto& [action, binding] : c.bound)
            table[action] = binding;
        EXPECT_EQ(b.keyBindings(), c.loads ? table : defaults) << c.name;
    }
}

TEST_F(KeyBindingsTest, RemovingEveryBindingStaysRemovedAfterARestart)
{
    bindings.initKeyNames();
    for (KeyBinding& binding : bindings.keyBindings())
        binding.key = -1;
    bindings.saveKeyBindings();
    // One record is written even with nothing bound, because an empty value would bring the
    // defaults back at the next start.
    EXPECT_EQ(Settings::instance().KeyBinds.get().size(), KeyBindings::recordSize);
    KeyBindings again(&Settings::instance().KeyBinds);
    again.initKeyNames();
    for (const KeyBinding& binding : again.keyBindings())
        EXPECT_EQ(binding.key, -1);
}

TEST(KeyActionNames, NamesByIndex)
{
    EXPECT_EQ(keyActionName(66), os::String(u"Open atlas"));
    EXPECT_EQ(keyActionName(10), os::String(u"Second keypad element "));
    EXPECT_EQ(keyActionName(16), keyActionName(35));
    EXPECT_EQ(keyActionName(30), os::String(u"Go to the page \"Route\""));
    // Indexes outside the names, above or below, give an empty string.
    EXPECT_TRUE(keyActionName(68).isEmpty());
    EXPECT_TRUE(keyActionName(-1).isEmpty());
}

}  // namespace keybindingstest
