// Layout files written by tools/kbrd_fixture.py (python's struct) in every version, read
// and laid out: the key rectangles, the sheet an area takes and the alternatives labels.

#include "os/TempDeviceRoot.h"
#include "support/Tools.h"
#include "ui/keyboard/KeyboardLayout.h"
#include "ui/keyboard/KeyboardLayoutReader.h"

#include <gtest/gtest.h>

#include <string>

namespace keyboardlayoutfilestest {

using ui::KeyboardLayout;

// Two layouts: three keys over three rows (a, b and c in the first, d in the last), and a
// layout of two sheets, 10 keys by 4 rows and 5 by 8.
std::string layoutSpec(uint32_t version, bool magic)
{
    std::string wide, tall;
    for (int r = 0; r < 4; ++r)
        wide += std::string(r ? "," : "") + "[null,null,null,null,null,null,null,null,null,null]";
    for (int r = 0; r < 8; ++r)
        tall += std::string(r ? "," : "") + "[null,null,null,null,null]";
    return R"({"version":)" + std::to_string(version) + R"(,"magic":)" + (magic ? "true" : "false") +
           R"(,"layouts":[
        {"kind":0,"language":1033,"case":0,"sheet":"Qwerty",
         "keys":[{"kind":1,"text":"ab","caption":"a","label":"AB"},{"kind":1,"text":"b"},{"kind":1,"text":"c"},
                 {"kind":3,"text":"","caption":"<"}],
         "sheets":[[[0,1,2],[],[3]]],
         "rules":[{"aspect":0,"width":480,"height":800,"percent":45},{"aspect":166,"percent":58}]},
        {"kind":1,"language":65535,"case":1,"keys":[{"kind":1,"text":"x"}],
         "sheets":[[)" + wide + "],[" + tall + R"(]]}]})";
}

TEST(KeyboardLayoutFilesTest, EveryVersionGivesTheSameRectanglesSheetsAndLabels)
{
    TempDeviceRoot root;
    struct Case {
        uint32_t version;
        bool magic;
        const char16_t* label;
        uint32_t rules;
    };
    // Before version 4 the label is the key's text in the layout's case.
    const Case cases[] = {{1, false, u"ab", 0}, {1, true, u"ab", 0}, {2, true, u"ab", 2}, {3, true, u"ab", 2},
                          {4, true, u"AB", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + (c.magic ? " with magic" : ""));
        root.writeFile(root.native("spec.json"), layoutSpec(c.version, c.magic));
        ASSERT_EQ(run(std::string(KESTRUN_PEER_PYTHON) + " " KESTRUN_SOURCE_DIR "/tools/kbrd_fixture.py " +
                      quote(root.native("spec.json")) + " " + quote(root.native("layout.bin"))),
                  0);
        const std::string bytes = TempDeviceRoot::readFile(root.native("layout.bin"));
        os::Vector<os::RefPtr<KeyboardLayout>> layouts;
        ASSERT_TRUE(ui::KeyboardLayoutReader::read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                   layouts));
        ASSERT_EQ(layouts.size(), 2u);
        KeyboardLayout& keys = *layouts[0];
        EXPECT_EQ(keys.languageId(), 1033);
        EXPECT_EQ(keys.sheetName(), u"Qwerty");
        ASSERT_EQ(keys.keyCount(), 4u);
        EXPECT_EQ(keys.key(0)->alternatives(), c.label);
        EXPECT_EQ(keys.heightRules().size(), c.rules);
        keys.chooseSheet(100, 100);
        os::Vector<gfx::Rect> rects;
        keys.computeKeyRects(rects, {0, 0}, 100, 100);
        ASSERT_EQ(rects.size(), 4u);
        EXPECT_EQ(rects[0], (gfx::Rect{0, 0, 33, 33}));
        EXPECT_EQ(rects[1], (gfx::Rect{33, 0, 67, 33}));
        EXPECT_EQ(rects[2], (gfx::Rect{67, 0, 100, 33}));
        EXPECT_EQ(rects[3], (gfx::Rect{0, 66, 33, 99}));
        KeyboardLayout& sheets = *layouts[1];
        EXPECT_EQ(sheets.languageId(), KeyboardLayout::symbolsLanguage);
        ASSERT_EQ(sheets.sheetCount(), 2u);
        sheets.chooseSheet(480, 200);
        EXPECT_EQ(sheets.currentSheet(), 0);
        sheets.chooseSheet(240, 400);
        EXPECT_EQ(sheets.currentSheet(), 1);
    }
}

}  // namespace keyboardlayoutfilestest
