// Keyboard layouts: the layout files (hand-checked bytes and the built-in skin's files),
// sheet choice and key placement, language lists, the catalogue over a skin reload, the
// multi-layout keyboard's switching and the four keyboard factories.
#include "gfx/Canvas.h"
#include "tests/ui/keyboard/KeyboardFixture.h"
#include "ui/keyboard/KeyboardLayoutReader.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"

#include <gtest/gtest.h>

#include <cstring>

namespace keyboardtest {

using ui::KeyboardKey;
using ui::KeyboardLayout;
using ui::KeyboardLayoutReader;
using ui::MultiLayoutKeyboard;
namespace KeyKind = ui::KeyKind;

// Little-endian bytes of a layout file.
struct Bytes {
    std::vector<uint8_t> data;
    // Keeps the low eight bits of the value and returns the object, so that a record can be
    // written as one chain of calls.
    Bytes& u8(uint32_t v)
    {
        data.push_back(uint8_t(v));
        return *this;
    }
    // The low byte goes first: 0x0409 becomes 09 04.
    Bytes& u16(uint32_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // Stores the bit pattern of the float, not a converted number: 2.0 is 0x40000000 and is
    // written 00 00 00 40.
    Bytes& f32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    // The length is one byte and counts characters, not bytes, so a string may have at most 255 of
    // them. "ab" is written 02 61 00 62 00.
    Bytes& str(const std::u16string& s)
    {
        u8(uint32_t(s.size()));
        for (char16_t c : s)
            u16(c);
        return *this;
    }
};

bool readBytes(const Bytes& b, os::Vector<os::RefPtr<KeyboardLayout>>& out)
{
    return KeyboardLayoutReader::read(b.data.data(), b.data.size(), out);
}

// One layout of two keys: a plain key "ab" captioned `caption` and a record of the given
// type; one sheet of one row with both cells, the second 2.0 wide.
Bytes oneLayout(uint32_t version, uint32_t secondType, const std::u16string& caption = u"", uint32_t caseMode = 0)
{
    // The fields must follow the order in which the reader takes them, as nothing in the file
    // marks where one begins. Each version test below adds or leaves out exactly the fields that
    // differ in that version.
    Bytes b;
    // Version 1 is written without a header, so its first two bytes are the layout count.
    if (version > 1)
        b.u32(KeyboardLayoutReader::magic).u32(version);
    b.u16(1);
    b.u8(0).u16(0x0409).u8(caseMode).str(u"Qwerty v3");
    b.u16(2);
    b.u8(0).u8(1).str(u"ab").str(caption);
    if (version >= 4)
        b.str(u"AB");
    // secondType is the record type byte. In version 4 a label follows only when that type is 0,
    // hence the condition below.
    b.u8(secondType).u8(3).str(u"x").str(u"<");
    if (version >= 4 && secondType == 0)
        b.str(u"");
    b.u16(1).u16(1).u16(2);
    // A cell is a key index, then a flag for the width and one for the height; a value follows
    // only a flag of 1. This cell has neither and takes the default of one unit.
    b.u32(0).u8(0).u8(0);
    // A record type above 2 makes no key, so index 1 would name a key the layout lacks and the
    // file would be refused. The cell then holds 0xFFFFFFFF, no key, but still takes its 2.0 units
    // of width.
    b.u32(secondType > 2 ? 0xFFFFFFFF : 1).u8(1).f32(2.0f).u8(0);
    if (version >= 2) {
        b.u16(2);
        // From version 3 a rule whose first value is 0 also carries a screen width and height
        // before the percentage. The rule starting with 166 has two values in either version.
        if (version >= 3)
            b.u32(0).u32(480).u32(800).u32(45);
        else
            b.u32(0).u32(45);
        b.u32(166).u32(58);
    }
    return b;
}

TEST(KeyboardLayoutReaderTest, VersionsAndRecords)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool read;
        uint32_t keys;
        uint32_t rules;
        const char16_t* label;
    };
    // The label column is what alternatives() gives for the key "ab". Below version 4 it is worked
    // out from the text, the layout's case and, in mixed case, the caption; in version 4 it is the
    // stored "AB", even though the layout is lower case.
    const std::vector<Case> cases = {
        {"version 1 without magic", oneLayout(1, 2), true, 2, 0, u"ab"},
        {"version 2: rules of two values", oneLayout(2, 2), true, 2, 2, u"ab"},
        {"version 3: a size rule of four values", oneLayout(3, 2), true, 2, 2, u"ab"},
        {"version 4: the label is stored", oneLayout(4, 2), true, 2, 2, u"AB"},
        {"an unknown record type takes no index", oneLayout(4, 3), true, 1, 2, u"AB"},
        {"mixed case follows an upper-case caption", oneLayout(3, 2, u"A", 2), true, 2, 2, u"AB"},
        {"mixed case follows a lower-case caption", oneLayout(3, 2, u"a", 2), true, 2, 2, u"ab"},
        {"mixed case keeps the text under a digit", oneLayout(3, 2, u"2", 2), true, 2, 2, u"ab"},
        {"upper-case layout", oneLayout(3, 2, u"", 1), true, 2, 2, u"AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::Vector<os::RefPtr<KeyboardLayout>> out;
        ASSERT_EQ(readBytes(c.bytes, out), c.read);
        ASSERT_EQ(out.size(), 1u);
        const KeyboardLayout& layout = *out[0];
        EXPECT_EQ(layout.languageId(), 0x0409);
        EXPECT_EQ(layout.sheetName(), u"Qwerty v3");
        ASSERT_EQ(layout.keyCount(), c.keys);
        EXPECT_EQ(layout.key(0)->alternatives(), c.label);
        EXPECT_EQ(layout.heightRules().size(), c.rules);
        ASSERT_EQ(layout.sheetCount(), 1u);
        // The plain cell is 1 unit wide and the second 2.0, so the row is 3.0, also when the
        // second cell has no key.
        EXPECT_EQ(layout.sheet(0)->widthUnits, 3.0f);
        // Byte 4 is the low byte of the version only when the four magic bytes come first. In the
        // version 1 file it is the high byte of 0x0409, which is 4, so the test on the rule count
        // has to come first.
        if (c.rules == 2 && c.bytes.data[4] >= 3) {
            EXPECT_EQ(layout.heightRules()[0].screenWidth, 480);
            // 480 by 800 matches the size rule exactly and gives 45 per cent. The turned screen
            // does not match it and takes the second rule, 58 per cent.
            EXPECT_EQ(layout.heightShare(480, 800), 0.45);
            EXPECT_EQ(layout.heightShare(800, 480), 0.58);
        }
    }
}

TEST(KeyboardLayoutReaderTest, RefusedFilesAddNothing)
{
    // A well-formed version 4 file in which only the version's low byte is changed, so the version
    // alone is the ground for refusal.
    Bytes v5 = oneLayout(4, 2);
    v5.data[4] = 5;
    Bytes none;
    none.u32(KeyboardLayoutReader::magic).u32(4).u16(0);
    Bytes countOnly;
    countOnly.u32(KeyboardLayoutReader::magic).u32(4).u16(1);
    Bytes badCell = oneLayout(4, 2);
    // The first cell's key index (after the key records) names key 7 of two.
    Bytes truncated = oneLayout(4, 2);
    // Cuts into the last percentage, which leaves one of its four bytes.
    truncated.data.resize(truncated.data.size() - 3);
    // Version 1 begins with the layout count, so byte 0 now promises two layouts while only one
    // follows. The first one reads well, yet it must not reach the output.
    Bytes twoLayoutsSecondBroken = oneLayout(1, 2);
    twoLayoutsSecondBroken.data[0] = 2;
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"version 5", v5}, {"no layouts", none}, {"ends after the count", countOnly}, {"truncated", truncated},
        {"second layout missing", twoLayoutsSecondBroken}, {"empty", Bytes{}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        os::Vector<os::RefPtr<KeyboardLayout>> out;
        EXPECT_FALSE(readBytes(bytes, out));
        EXPECT_EQ(out.size(), 0u);
    }
    // A version 1 file written by hand: one layout with the single key "a", and one sheet of one
    // row whose only cell names key 7.
    Bytes b;
    b.u16(1).u8(0).u16(0).u8(0).str(u"").u16(1).u8(0).u8(1).str(u"a").str(u"").u16(1).u16(1).u16(1);
    b.u32(7).u8(0).u8(0);
    os::Vector<os::RefPtr<KeyboardLayout>> out;
    EXPECT_FALSE(readBytes(b, out)) << "a cell naming a key the layout lacks";
    // Two sheets, the second of 65,535 rows without a cell: it could never be shown.
    Bytes emptySheet;
    emptySheet.u16(1).u8(0).u16(0).u8(0).str(u"").u16(1).u8(0).u8(1).str(u"a").str(u"").u16(2);
    emptySheet.u16(1).u16(1).u32(0).u8(0).u8(0);
    emptySheet.u16(65535);
    for (uint32_t r = 0; r < 65535; ++r)
        emptySheet.u16(0);
    // The output vector is the one from the check before, so the size of 0 below shows that
    // neither refused file added a layout.
    EXPECT_FALSE(readBytes(emptySheet, out)) << "an empty sheet";
    EXPECT_EQ(out.size(), 0u);
    // The same file with a cell in the second sheet is a layout.
    Bytes filled;
    filled.u16(1).u8(0).u16(0).u8(0).str(u"").u16(1).u8(0).u8(1).str(u"a").str(u"").u16(2);
    filled.u16(1).u16(1).u32(0).u8(0).u8(0);
    filled.u16(1).u16(1).u32(0).u8(0).u8(0);
    EXPECT_TRUE(readBytes(filled, out));
}

TEST(KeyboardLayoutModelTest, PlacementAndSheetChoice)
{
    // Keys are numbered in the order they are created on the layout: the three characters are 0 to
    // 2, the backspace key 3, and the spacer and "z" made further down 4 and 5. The rectangles
    // come back under the same numbers.
    KeyboardLayout layout(0, 0, 0, os::String());
    KeyboardKey* keys[3];
    for (uint32_t i = 0; i < 3; ++i) {
        keys[i] = new KeyboardKey(&layout, KeyKind::character, os::String(os::Char(u'a' + i)), os::String());
        keys[i]->place(0, i, 1.0f, 1.0f);
    }
    // A spacer placed in a row is an empty cell: the next key moves by its width.
    auto* tall = new KeyboardKey(&layout, KeyKind::backspace, os::String(), os::String());
    // Row 1 is left without cells on purpose. It still counts as a row, so the sheet is three rows
    // high.
    layout.setCellForKey(0, 2, 0, tall, 1.0f, 1.0f);
    // The sheet's size in units is worked out here, so this has to follow every change of cells
    // and come before rectangles are computed or a sheet is chosen.
    layout.computeExtents();
    os::Vector<gfx::Rect> rects;
    layout.computeKeyRects(rects, {0, 0}, 100, 100);
    // Column edges are rounded one by one: 33.3 gives 33, 66.7 gives 67, and the last reaches 100.
    // Rows are a whole 33 high each, so row 2 runs from 66 to 99 and one pixel is left over.
    EXPECT_EQ(rects[0], (gfx::Rect{0, 0, 33, 33}));
    EXPECT_EQ(rects[1], (gfx::Rect{33, 0, 67, 33}));
    EXPECT_EQ(rects[2], (gfx::Rect{67, 0, 100, 33}));
    EXPECT_EQ(rects[3], (gfx::Rect{0, 66, 33, 99}));

    // Filling only row 3 and row 7 makes sheets of 10 by 4 and 5 by 8 units, as the rows above
    // come into being empty. The index -1 stands for a cell without a key.
    KeyboardLayout two(0, 0, 0, os::String());
    for (uint32_t c = 0; c < 10; ++c)
        two.setCell(0, 3, c, -1, 1.0f, 1.0f);
    for (uint32_t c = 0; c < 5; ++c)
        two.setCell(1, 7, c, -1, 1.0f, 1.0f);
    two.computeExtents();
    // The area is 2.4 times as wide as high, near the first sheet's 10 / 4 = 2.5. The next one,
    // 240 by 400, is 0.6, near the second sheet's 5 / 8 = 0.625.
    two.chooseSheet(480, 200);
    EXPECT_EQ(two.currentSheet(), 0);
    two.chooseSheet(240, 400);
    EXPECT_EQ(two.currentSheet(), 1);
    // An area without width has no usable shape and falls back to sheet 0, although sheet 1 was
    // current.
    two.chooseSheet(0, 400);
    EXPECT_EQ(two.currentSheet(), 0);
    // A key two rows high in the last row makes the sheet one row taller.
    two.setCell(2, 1, 0, -1, 1.0f, 2.0f);
    two.computeExtents();
    // The key starts at row 1 and is 2 units high: 1 + 2 = 3.
    EXPECT_EQ(two.sheet(2)->heightUnits, 3.0f);

    auto* spacer = new KeyboardKey(&layout, KeyKind::spacer, os::String(), os::String());
    auto* after = new KeyboardKey(&layout, KeyKind::character, os::String(u"z"), os::String());
    spacer->place(1, 0, 1.0f, 1.0f);
    after->place(1, 1, 1.0f, 1.0f);
    layout.computeExtents();
    layout.computeKeyRects(rects, {0, 0}, 100, 100);
    // The spacer gets an empty rectangle, so there is nothing to hit, but its one unit out of
    // three pushes "z" to 33.
    EXPECT_EQ(rects[4], (gfx::Rect{}));
    EXPECT_EQ(rects[5].minX, 33);
    // The kind decides before the text: a backspace key types no character even if its text is
    // "z". The key is also asked without having a layout.
    EXPECT_FALSE((KeyboardKey(nullptr, KeyKind::backspace, os::String(u"z"), os::String()).typesChar(u'z')));
}

TEST(KeyboardLayoutModelTest, LanguageListsAreComparedWholeId)
{
    struct Case {
        const char16_t* list;
        uint16_t id;
        bool holds;
    };
    // Ids are compared as numbers, so "0ffff" equals 0xFFFF, while 0x19 and 0x40, which are only
    // part of the digits in the list, are not found. Spaces and tabs separate entries, but a comma
    // does not, and "fffff" is a different value.
    const Case cases[] = {
        {u"0409 0419", 0x0409, true}, {u"0409 0419", 0x0419, true}, {u"0409 0419", 0x19, false},
        {u"0409 0419", 0x409 >> 4, false}, {u"0409 0419 0ffff", 0xFFFF, true}, {u"0409 0419 ffff", 0xFFFF, true},
        {u" ", 0x0409, false}, {u"", 0x0409, false}, {u"19", 0x19, true}, {u"0409,0419", 0x0409, false},
        {u"fffff", 0xFFFF, false}, {u"  0409\t", 0x0409, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::languageListHolds(os::String(c.list), c.id), c.holds)
            << utf8Of(os::String(c.list)) << " " << c.id;
}

class KeyboardLayoutsTest : public KeyboardFixture {
protected:
    void SetUp() override
    {
        KeyboardFixture::SetUp();
        top.setBounds({0, 0}, {480, 800});
    }
    // Keeps the order in which the keyboard offers its layouts, and keeps repeats, since one
    // language can have more than one layout.
    static std::vector<uint32_t> offeredIds(const MultiLayoutKeyboard& k)
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < k.layoutCount(); ++i)
            out.push_back(k.offeredLayout(i)->languageId());
        return out;
    }
    // Bound once for the whole test. The reload test goes on using it after resetInstance, so it
    // relies on that call emptying the same object and not replacing it.
    ui::KeyboardLayoutCatalogue& catalogue = ui::KeyboardLayoutCatalogue::instance();
};

TEST_F(KeyboardLayoutsTest, TheBuiltInSkinsFilesAreRead)
{
    catalogue.loadAll(package);
    uint32_t byKind[4] = {};
    for (uint32_t i = 0; i < catalogue.size(); ++i)
        ++byKind[std::min(catalogue.at(i)->kind(), 3)];
    EXPECT_EQ(byKind[0], 5u);
    EXPECT_EQ(byKind[1], 4u);
    EXPECT_EQ(byKind[2], 1u);
    EXPECT_EQ(byKind[3], 1u);
    // A second load of a set already read reads nothing.
    const uint32_t before = catalogue.size();
    catalogue.load(1, package);
    EXPECT_EQ(catalogue.size(), before);
}

TEST_F(KeyboardLayoutsTest, TextKeyboardOffersTheListedLanguagesNeutralAndSymbols)
{
    catalogue.load(0, package);
    // Of the four layouts added here only the neutral one, id 0, is offered, and it comes after
    // the symbols. 0x19 is merely the low byte of 0x0419, 0x0407 is not in KbrdLangs, and "Other
    // sheet" is not the sheet named in KbrdSheetSwitch.
    catalogue.add(new KeyboardLayout(0, 0x19, 0, os::String(u"Qwerty v3")));
    catalogue.add(new KeyboardLayout(0, 0, -1, os::String()));
    catalogue.add(new KeyboardLayout(0, 0x0407, 0, os::String(u"Qwerty v3")));
    catalogue.add(new KeyboardLayout(0, 0x0409, 0, os::String(u"Other sheet")));
    MultiLayoutKeyboard* k = ui::createTextKeyboard(&top, cache, 0);
    EXPECT_EQ(offeredIds(*k), (std::vector<uint32_t>{0x0409, 0x0409, 0x0419, 0x0419, 0xFFFF, 0}));
    EXPECT_EQ(k->currentLanguageId(), 0x0409);
    EXPECT_TRUE(k->hasSymbolsAndLanguages());
}

TEST_F(KeyboardLayoutsTest, SwitchingLanguagesSymbolsShiftAndCapsLock)
{
    MultiLayoutKeyboard* k = ui::createTextKeyboard(&top, cache, 0x0409);
    const int32_t language = findKey(*k, KeyKind::nextLanguage);
    const int32_t symbols = findKey(*k, KeyKind::symbols);
    ASSERT_GE(language, 0);
    ASSERT_GE(symbols, 0);
    // The key shows the language it leads to, not the current one: the keyboard is in 0x0409 and
    // the caption is RU. The symbols key likewise shows "12" here and "ab" once the symbols are
    // up.
    EXPECT_EQ(k->key(uint32_t(language))->caption(), u"RU");
    EXPECT_EQ(k->key(uint32_t(symbols))->caption(), u"12");

    // Symbols, then the language key: off the symbols and on to the next language.
    tap(*k, uint32_t(symbols));
    EXPECT_TRUE(k->isSymbols());
    EXPECT_EQ(k->key(uint32_t(findKey(*k, KeyKind::symbols)))->caption(), u"ab");
    // Key indexes belong to the layout shown, so the key is looked up again after each switch and
    // the index found earlier is not reused.
    tap(*k, uint32_t(findKey(*k, KeyKind::nextLanguage)));
    EXPECT_EQ(k->currentLanguageId(), 0x0419);
    // Switching also stores the language in the settings, where it would carry over to later
    // keyboards; the fixture sets it back to 0.
    EXPECT_EQ(::Settings::instance().KbrdCurrentLang.get(), 0x0419);
    tap(*k, uint32_t(findKey(*k, KeyKind::nextLanguage)));
    EXPECT_EQ(k->currentLanguageId(), 0x0409);

    struct Step {
        const char* name;
        bool shift;
        bool caps;
        bool typeOne;
        int32_t caseShown;
        bool shiftAfter;
    };
    // The upper-case layout, case 1, shows when exactly one of shift and caps lock is on. Typing a
    // character drops shift but leaves caps lock alone.
    const Step steps[] = {
        {"shift", true, false, false, 1, true},
        {"shift falls after one character", true, false, true, 0, false},
        {"caps lock stays", false, true, true, 1, false},
        {"both on give lower case", true, true, false, 0, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The rows share one keyboard, so both states are set in each row and nothing is left over
        // from the row before.
        k->setCapsLock(s.caps);
        k->setShift(s.shift);
        if (s.typeOne) {
            EXPECT_EQ(tap(*k, uint32_t(findKey(*k, KeyKind::character))).size(), 1u);
        }
        EXPECT_EQ(k->currentLayout()->caseFlag(), s.caseShown);
        EXPECT_EQ(k->shift(), s.shiftAfter);
        EXPECT_EQ(k->capsLock(), s.caps);
    }
    // The caps-lock key toggles caps lock and its caption.
    k->setShift(false);
    k->setCapsLock(false);
    tap(*k, uint32_t(findKey(*k, KeyKind::capsLock)));
    EXPECT_TRUE(k->capsLock());
    EXPECT_EQ(k->key(uint32_t(findKey(*k, KeyKind::capsLock)))->caption(), u"CL");
}

TEST_F(KeyboardLayoutsTest, OneLanguageWithoutSymbolsDisablesBothSwitchKeys)
{
    catalogue.load(0, package);
    // Built by hand and not by a factory, so that it gets the layouts of 0x0409 alone: no second
    // language and no symbols to switch to.
    auto* k = new MultiLayoutKeyboard(&top, cache);
    for (uint32_t i = 0; i < catalogue.size(); ++i)
        if (catalogue.at(i)->languageId() == 0x0409)
            k->addLayout(catalogue.at(i));
    // Called once all layouts are added, since whether the switch keys have anywhere to go depends
    // on the full set.
    k->startLayouts();
    const int32_t language = findKey(*k, KeyKind::nextLanguage);
    const int32_t symbols = findKey(*k, KeyKind::symbols);
    EXPECT_FALSE(k->isKeyEnabled(uint32_t(language)));
    EXPECT_TRUE(k->key(uint32_t(language))->caption().isEmpty());
    EXPECT_FALSE(k->isKeyEnabled(uint32_t(symbols)));
    // Tapping a disabled key gives no key notification at all.
    EXPECT_EQ(tap(*k, uint32_t(language)), Typed{});
}

TEST_F(KeyboardLayoutsTest, SearchKeyboards)
{
    MultiLayoutKeyboard* cellular = ui::createSearchKeyboard(&top, cache, 0, false, true);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_GT(cellular->layoutCount(), 0u);
    for (uint32_t id : offeredIds(*cellular))
        EXPECT_EQ(id, 0u);
    MultiLayoutKeyboard* search = ui::createSearchKeyboard(&top, cache, 0x0419, false, false);
    // The order is that of the offered layouts and does not depend on the language asked for:
    // 0x0419 is current although 0x0409 stands first.
    EXPECT_EQ(offeredIds(*search), (std::vector<uint32_t>{0x0409, 0x0419, 0xFFFF}));
    EXPECT_EQ(search->currentLanguageId(), 0x0419);
    EXPECT_FALSE(search->enterEnabled());
    const int32_t enter = findKey(*search, KeyKind::enter);
    ASSERT_GE(enter, 0);
    EXPECT_FALSE(search->isKeyEnabled(uint32_t(enter)));

    // The numeric keypad gains a space bar and the keys A and B for the filter "12AB ".
    MultiLayoutKeyboard* numeric = ui::createSearchKeyboard(&top, cache, 0, true, false);
    os::Vector<os::Char> filter;
    for (os::Char c : std::u16string(u"12AB "))
        filter.push_back(c);
    // The keypad has 11 keys of its own, 0 to 10. The digits 1 and 2 of the filter are among them,
    // so only the space, A and B are added, as keys 11, 12 and 13.
    numeric->setAllowedCharacters(&filter);
    KeyboardLayout* keypad = numeric->currentLayout();
    ASSERT_EQ(keypad->keyCount(), 14u);
    EXPECT_EQ(keypad->key(11)->caption(), u"sp");
    EXPECT_EQ(keypad->key(11)->displayStyle(), ui::KeyStyle::icon);
    EXPECT_EQ(keypad->key(12)->text(), u"A");
    EXPECT_EQ(keypad->key(13)->text(), u"B");
    // The added keys must stand in both sheets, or they would vanish when the area changes shape.
    // They fill the first three cells of row 2 in one sheet and of row 1 in the other.
    for (uint32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(keypad->sheet(0)->rows[2][n].keyIndex, int32_t(11 + n));
        EXPECT_EQ(keypad->sheet(1)->rows[1][n].keyIndex, int32_t(11 + n));
    }
    // The filter also switches off existing keys whose character it does not hold, as key 2 shows.
    EXPECT_TRUE(numeric->isKeyEnabled(0));
    EXPECT_FALSE(numeric->isKeyEnabled(2));
    EXPECT_TRUE(numeric->isKeyEnabled(12));
    // The layout with the extra keys belongs to the catalogue and not to this keyboard, so they
    // are taken off again.
    catalogue.numericLayout().setExtraCharacters(nullptr);
}

TEST_F(KeyboardLayoutsTest, SpecialEntryKeyboards)
{
    MultiLayoutKeyboard* digits = ui::createKind2Keyboard(&top, cache);
    MultiLayoutKeyboard* coordinates = ui::createKind3Keyboard(&top, cache);
    ASSERT_EQ(digits->layoutCount(), 1u);
    ASSERT_EQ(coordinates->layoutCount(), 1u);
    EXPECT_EQ(digits->currentLayout()->kind(), 2);
    EXPECT_GE(findKey(*coordinates, KeyKind::twoState), 0);
    // The notification has kind 1 and carries the key's text. The search by first character picks
    // the N key out of the other character keys.
    EXPECT_EQ(tap(*coordinates, uint32_t(findKey(*coordinates, KeyKind::character, u"N"))), (Typed{{1, "N"}}));
}

TEST_F(KeyboardLayoutsTest, ASkinReloadNeverFreesTheLayoutShown)
{
    MultiLayoutKeyboard* k = ui::createTextKeyboard(&top, cache, 0);
    // A plain pointer that adds no reference, so the counts below show only what the catalogue and
    // the keyboard hold.
    KeyboardLayout* shown = k->currentLayout();
    const uint32_t uses = shown->useCount();
    ui::KeyboardLayoutCatalogue::resetInstance();
    EXPECT_EQ(catalogue.size(), 0u);
    // The catalogue has let go of its reference, and the one still held by the keyboard keeps the
    // layout alive. Without it these reads, the tap and the painting would touch freed memory.
    EXPECT_LT(shown->useCount(), uses);
    EXPECT_GE(shown->useCount(), 1u);
    EXPECT_EQ(tap(*k, uint32_t(findKey(*k, KeyKind::character, u"q"))), (Typed{{1, "q"}}));
    os::Canvas canvas(os::Canvas::format32, 480, 800);
    k->paint(canvas);
    // The next keyboard reads the files again.
    MultiLayoutKeyboard* next = ui::createTextKeyboard(&top, cache, 0);
    // The first keyboard still holds the old layout, so its address cannot have been used again,
    // and a different pointer proves a newly read layout.
    EXPECT_NE(next->currentLayout(), shown);
    EXPECT_GT(catalogue.size(), 0u);
}

TEST_F(KeyboardLayoutsTest, HeightFollowsTheSkinsRules)
{
    MultiLayoutKeyboard* k = ui::createTextKeyboard(&top, cache, 0);
    k->setBounds({0, 0}, {480, 800});
    // The height of 800 asked for is replaced by the one from the rules: 45 per cent of the
    // 800-pixel screen is 360.
    EXPECT_EQ(k->height(), 360);
}

}  // namespace keyboardtest
