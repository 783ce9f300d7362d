// The row drawers and the section list model on the built-in skin, with flag pictures made
// by ImageMagick and zipped into a copy of the skin: shortened texts against HarfBuzz's
// hb-shape, the flag fallback, measuring rules, and a list screen of section, flag,
// two-line and friend rows compared with a reviewed picture.
#include "gfx/Canvas.h"
#include "skin/SkinPackage.h"
#include "skin/TextPeers.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageKey.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/ItemTexts.h"
#include "skin/text/TextLayout.h"
#include "skin/text/TextPainter.h"
#include "ui/lists/BoxMinimum.h"
#include "skin/text/FontSet.h"
#include "tests/support/RecordingFitProbe.h"
#include "tests/ui/GoldenPicture.h"
#include "tests/ui/ScreenFixture.h"
#include "ui/lists/ListView.h"
#include "ui/lists/RowDrawing.h"
#include "ui/lists/SectionListModel.h"

#include "ui/widgets/ImageControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace rowdrawing {

using ui::ListModel;

// The picture the list screen test compares with, in the source tree, so that update mode can
// replace it in place.
const std::string listGolden = KESTRUN_SOURCE_DIR "/tests/fixtures/ui/list_screen.png";

// The built-in skin with two flags added: "flag_de.png" and "flag_default.png".
class FlagSkinFixture : public ScreenFixture {
protected:
    // The base class must run first, because it provides the skin file and the package that are
    // changed here. The flags are drawn, added to the archive on disk, and a new package is loaded
    // from it. A failed ASSERT ends the set-up, and the test body is then not run.
    void SetUp() override
    {
        ScreenFixture::SetUp();
        const std::string folder = root.native("flags");
        // The folder is named after the screen key 480, 800, 254, and the same folder name becomes
        // the path inside the archive.
        std::filesystem::create_directories(folder + "/480x800x254");
        const std::string de = folder + "/480x800x254/flag_de.png";
        const std::string fallback = folder + "/480x800x254/flag_default.png";
        // Three stripes on 30 x 20 pixels: rows 0 to 6 black, 7 to 13 red, 14 to 19 yellow. Later
        // tests count on the width of 30 and the height of 20.
        ASSERT_EQ(std::system(("convert -size 30x20 xc:'#000000' -fill '#DD0000' -draw 'rectangle 0,7 29,13' "
                               "-fill '#FFCC00' -draw 'rectangle 0,14 29,19' PNG32:'" + de + "'").c_str()), 0);
        ASSERT_EQ(std::system(("convert -size 30x20 xc:'#3050A0' -fill '#FFFFFF' -draw 'rectangle 12,0 17,19' "
                               "PNG32:'" + fallback + "'").c_str()), 0);
        // zip runs from inside the flags folder, so that the entries begin with 480x800x254 and
        // not with the temporary path. With -0 they are stored without compression, and the
        // entries already in the skin stay.
        ASSERT_EQ(std::system(("cd '" + folder + "' && zip -0 -X -q '" + root.native("Kestrun.qs2") +
                               "' 480x800x254/flag_de.png 480x800x254/flag_default.png").c_str()), 0);
        // The package loaded by the base class was read before the flags were added, so it gives
        // way to a new one on the same cache.
        delete package;
        package = new SkinPackage(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey{480, 800, 254}, false),
                  SkinPackage::loaded);
    }
};

using RowDrawingTest = FlagSkinFixture;

// The style is asked on each call, so the answer follows the skin loaded at the time. The number
// must be one the style has, since the pointer is dereferenced at once.
Font& font(uint32_t n)
{
    return *SkinStyle::current()->font(n);
}

// hb-shape's width of each text in the font's DejaVu face and size.
std::vector<double> harfBuzzWidths(Font& f, const std::vector<std::u16string>& texts, const std::string& path)
{
    // One text goes on each line and one width comes back for each, in the same order. A text must
    // therefore hold no line break.
    std::ofstream out(path, std::ios::binary);
    for (const std::u16string& t : texts)
        out << textpeers::toUtf8(t) << "\n";
    // Closing flushes the file, so the script that is started next reads it whole.
    out.close();
    const std::string command = std::string(KESTRUN_PEER_PYTHON) + " '" KESTRUN_SOURCE_DIR
                                "/tests/ui/peers/hb_widths.py' '" +
                                (f.isBold() ? textpeers::dejaVuBold : textpeers::dejaVu) + "' " +
                                std::to_string(f.pixelSize()) + " '" + path + "'";
    // A line that is not a number would count as 0, and a pipe that cannot be opened leaves the
    // list empty. Callers compare the number of widths with the number of texts before they index.
    std::vector<double> widths;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        widths.push_back(std::atof(buffer));
    // A missing pipe is given the status -1 and so fails like a script that ends with an error.
    // The failure is not fatal: the widths read so far are still returned.
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << command;
    return widths;
}

// Shortens five texts at three widths in three fonts and has HarfBuzz measure two strings for each
// shortened one: the text as shown, which must fit, and the text with one more character, which
// must not. Together they show that the cut is neither too late nor too early.
TEST_F(RowDrawingTest, ShortenedTextsFitTheirWidthsByHarfBuzz)
{
    const std::vector<std::u16string> texts = {
        u"Kurfürstendamm 231, Charlottenburg-Wilmersdorf, Berlin",
        u"Avenue des Champs-Élysées, 75008 Paris, France",
        u"Very long detail text that will not fit in the remaining space of the row",
        u"Short",
        u"Невский проспект, Санкт-Петербург, Россия",
    };
    // 46 and 47 are the fonts the two-line rows in these tests use for their first and second
    // line.
    for (uint32_t n : {46u, 47u, 10u}) {
        Font& f = font(n);
        SCOPED_TRACE(n);
        std::vector<std::u16string> cut;
        std::vector<std::u16string> longer;
        std::vector<int32_t> widths;
        for (int32_t width : {120, 233, 300}) {
            for (const std::u16string& t : texts) {
                const os::String shown = ui::ellipsizeText(os::String(t.c_str()), f, width);
                const std::u16string s(shown.c_str(), shown.length());
                // A text that came back whole has no cut to measure.
                if (s == t)
                    continue;
                ASSERT_GE(s.size(), 2u);
                EXPECT_EQ(s.substr(s.size() - 2), u"..");
                // The three vectors grow together, so index i means the same case in each. With 10
                // characters kept, s has 12 with its two dots, so s.size() - 1 takes 11 characters
                // of the original for the longer string.
                cut.push_back(s);
                // One more character would not have fitted.
                longer.push_back(t.substr(0, s.size() - 1) + u"..");
                widths.push_back(width);
            }
        }
        // Without one shortened text the checks below would have nothing to look at.
        ASSERT_FALSE(cut.empty());
        const auto fitted = harfBuzzWidths(f, cut, root.native("cut.txt"));
        const auto over = harfBuzzWidths(f, longer, root.native("longer.txt"));
        ASSERT_EQ(fitted.size(), cut.size());
        ASSERT_EQ(over.size(), cut.size());
        for (size_t i = 0; i < cut.size(); ++i) {
            SCOPED_TRACE(textpeers::toUtf8(cut[i]));
            // One pixel of leeway on either side: at a width of 120 the shown text may measure up
            // to 121, and the longer one must measure more than 119.
            EXPECT_LE(fitted[i], widths[i] + 1.0);
            EXPECT_GT(over[i], widths[i] - 1.0);
        }
    }
    // A text that fits exactly is kept as it is, without "..".
    Font& f = font(46);
    const os::String word(u"Exactly");
    // The measured width is the exact limit: at this width the word stays whole, and one pixel
    // less must change it.
    const int32_t exact = f.measureText(word.c_str(), word.length(), true).width;
    EXPECT_EQ(ui::ellipsizeText(word, f, exact), word);
    EXPECT_NE(ui::ellipsizeText(word, f, exact - 1), word);
    EXPECT_EQ(ui::ellipsizeText(os::String(), f, 0), os::String());
    // A negative width leaves no room even for the dots, yet the result is ".." and not an empty
    // text.
    const os::String none = ui::ellipsizeText(word, f, -5);
    EXPECT_EQ(none, os::String(u".."));
}

// Looks up a flag that exists, one that does not, and then both in a skin without flags. The
// second half replaces the package and clears the cache, so the order of the halves matters.
TEST_F(RowDrawingTest, FlagKeysFallBackToTheDefaultFlag)
{
    ImageKey key = namedImage(NamedImage::none);
    // The upper-case code finds flag_de.png, so the case of the country code does not matter.
    ASSERT_TRUE(ui::flagImageKey(cache, os::String(u"DE"), key));
    // A flag's id is the base plus its index in the package: index 3 gives flagImageBase + 3.
    EXPECT_EQ(key.body.named.id, flagImageBase + uint32_t(package->flagIndex(os::String(u"de"))));
    EXPECT_EQ(std::u16string(key.body.named.name), u"flag_de.png");
    ImageRef de = cache.get(key);
    ASSERT_TRUE(de);
    EXPECT_EQ(de.canvas()->width(), 30);
    // An unknown code still succeeds, because the default flag takes its place. False is left for
    // a skin that lacks both.
    ASSERT_TRUE(ui::flagImageKey(cache, os::String(u"zz"), key));
    EXPECT_EQ(std::u16string(key.body.named.name), u"flag_default.png");

    // The built-in skin alone has neither: the key keeps the empty name.
    delete package;
    // Flag ids count from the package's own index, so pictures cached from the first archive must
    // not answer for the second.
    cache.clear();
    std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Plain.qs2"));
    package = new SkinPackage(&cache);
    ASSERT_EQ(package->load(os::Path(wide("\\Plain.qs2")), ScreenKey{480, 800, 254}, false), SkinPackage::loaded);
    ImageKey empty = namedImage(NamedImage::none);
    EXPECT_FALSE(ui::flagImageKey(cache, os::String(u"de"), empty));
    EXPECT_FALSE(ui::flagImageKey(cache, os::String(u"default"), empty));
    EXPECT_EQ(empty.body.named.name[0], 0);
    // The height of 1 is a placeholder: with measureOnly true the row drawer moves the bottom edge
    // to the height it needs.
    gfx::Rect rect{0, 0, 300, 1};
    ui::drawFlagRow(measuringCanvas(), cache, rect, true, os::String(u"de"), os::String(u"Berlin"),
                    os::String(), {}, {});
    // Without any flag picture the row is as high as its title alone in font 46, with no room kept
    // for an icon.
    EXPECT_EQ(rect.height(), ui::measureIconText(cache, nullptr, os::String(u"Berlin"), font(46), 300).height);
}

// Rows are measured by calling their drawers with measureOnly true and comparing the resulting
// heights with font lines and the 20-pixel flag. The last part draws for real and tells the lines
// apart by colour.
TEST_F(RowDrawingTest, MeasuringRules)
{
    const os::String title(u"Berlin Hauptbahnhof");
    ImageKey flag = namedImage(NamedImage::none);
    ASSERT_TRUE(ui::flagImageKey(cache, os::String(u"de"), flag));
    // An icon taller than the text makes the block as tall as the icon, and wider by a space.
    const Size alone = ui::measureIconText(cache, nullptr, title, font(10), 400);
    const Size withFlag = ui::measureIconText(cache, &flag, title, font(10), 400);
    // The flag is 20 pixels high, so a text line of 14 would give 20 and a line of 26 would stay
    // 26.
    EXPECT_EQ(withFlag.height, std::max(alone.height, 20));

    // A product row without a status is exactly its title block; with one, status below.
    gfx::Rect product{0, 0, 400, 1};
    ui::drawProductRow(measuringCanvas(), cache, product, true, &flag, title, os::String(), {}, {});
    EXPECT_EQ(product.height(), ui::measureIconText(cache, &flag, title, font(46), 400).height);
    gfx::Rect withStatus{0, 0, 400, 1};
    ui::drawProductRow(measuringCanvas(), cache, withStatus, true, &flag, title, os::String(u"3 km"), {},
                       {});
    // The status adds its own line and a third of a line: with s = 15 that is 15 + 5 = 20 pixels.
    // One pixel of difference is allowed.
    const int32_t s = font(8).lineHeight();
    EXPECT_NEAR(withStatus.height(), product.height() + s + s / 3, 1);

    // The friend row measures the larger of the avatar and the text block.
    SkinBox box(ImageSize{1, 1});
    // The avatar is the empty picture here, so the height has to come from the two text lines.
    gfx::Rect friendRow{0, 0, 400, 1};
    ui::drawFriendRow(measuringCanvas(), cache, friendRow, true, namedImage(NamedImage::none),
                      os::String(u"Anna"), os::String(u"Online"), box);
    gfx::Rect titleDetail{0, 0, 400, 1};
    ui::drawTitleDetail(measuringCanvas(), titleDetail, true, os::String(u"Anna"), os::String(u"Online"),
                        box);
    EXPECT_EQ(friendRow.height(), titleDetail.height());
    EXPECT_EQ(titleDetail.height(), font(10).lineHeight() + font(2).lineHeight());
    gfx::Rect tall{0, 0, 400, 1};
    // With both texts empty the avatar decides, and the flag standing in for it is 20 pixels high.
    ui::drawFriendRow(measuringCanvas(), cache, tall, true, flag, os::String(u""), os::String(u""), box);
    EXPECT_EQ(tall.height(), 20);

    // A two-line row too low for its second line draws the first line only.
    TextLayout layout;
    os::Canvas low(os::format32, 400, 60);
    SkinBox colours(ImageSize{1, 1});
    // The title is drawn in black and the detail line in red, so a red pixel shows that the second
    // line was drawn.
    colours.colours[0].corner = 0xFF000000;
    colours.colours[1].corner = 0xFFFF0000;
    // The row is exactly one title line high while the canvas has 60 rows, so a second line drawn
    // below the row would still be found.
    ui::drawTwoLineRow(low, {0, 0, 400, font(46).lineHeight()}, nullptr, title, os::String(u"Left"),
                       os::String(u"Right"), layout, colours, 3, 46, 47);
    bool red = false;
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 400; ++x)
            red = red || (low.row(y)[x] & 0x00FF0000) == 0x00FF0000;
    EXPECT_FALSE(red);
    os::Canvas high(os::format32, 400, 120);
    ui::drawTwoLineRow(high, {0, 0, 400, 120}, nullptr, title, os::String(u"Left"), os::String(u"Right"), layout,
                       colours, 3, 46, 47);
    // The loop stops at the first red pixel, which is why the plain assignment cannot overwrite a
    // hit. Any shade with red and neither green nor blue counts, so the softened edge of a letter
    // is enough.
    for (int32_t y = 0; y < 120 && !red; ++y)
        for (int32_t x = 0; x < 400 && !red; ++x)
            red = (high.row(y)[x] & 0x00FFFFFF) != 0 && (high.row(y)[x] & 0x0000FFFF) == 0;
    EXPECT_TRUE(red);

    // Text lower than the icon is centred against it; without an icon it starts at the left.
    os::Canvas iconText(os::format32, 300, 80);
    // The reference is held in a variable because the bitmap passed below is taken from its
    // canvas.
    ImageRef picture = cache.get(flag);
    ui::drawIconText(iconText, {0, 0, 300, 80}, &picture.canvas()->bitmap(), os::String(u"x"), layout, font(2),
                     0xFF00FF00, false);
    // The search starts at column 31 because the flag fills columns 0 to 29, and its yellow stripe
    // has green in it too. What is found to the right of that can only be the text.
    int32_t top = -1;
    for (int32_t y = 0; y < 80 && top < 0; ++y)
        for (int32_t x = 31; x < 300; ++x)
            if ((iconText.row(y)[x] & 0x0000FF00) != 0) {
                top = y;
                break;
            }
    // Text placed at the top of the rectangle could put ink in row 0; centred against the icon it
    // starts lower.
    EXPECT_GT(top, 0);
}

// Type icons as a red square of 24 x 24, object icons of lines and areas as a green one
// (none for kind 3), for the rows and controls that ask the style for them.
class SquareIcons : public ListIconSource {
public:
    // Both sizes match the square drawn below, so text placed by the size starts to the right of
    // the drawn icon.
    Size primaryIconSize() override { return {24, 24}; }
    Size secondaryIconSize() override { return {24, 24}; }
    bool drawListIcon(const ListIconKey&, os::Canvas&, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool drawTypeIcon(os::Canvas& canvas, int32_t x, int32_t y, uint16_t type) override
    {
        types.push_back(type);
        canvas.fillRect(x, y, 24, 24, 0xFFFF0000);
        return true;
    }
    bool drawObjectIcon(os::Canvas& canvas, int32_t kind, uint16_t type, int32_t x, int32_t y, int32_t width,
                        int32_t height) override
    {
        // The request is noted before it is decided, so a refused kind appears in the list as
        // well.
        objects.push_back({kind, type});
        // Kind 0 is passed on as a type icon, so it lands in both lists and comes out red where
        // lines and areas are green.
        if (kind == 0)
            return drawTypeIcon(canvas, x, y, type);
        // False with nothing drawn tells the caller that there is no icon, and the row must then
        // look like one without a picture.
        if (kind == 3)
            return false;
        canvas.fillRect(x, y, width, height, 0xFF00FF00);
        return true;
    }
    // What was asked for, in order of asking, so that a test can check both the values and the
    // number of requests.
    std::vector<uint16_t> types;
    std::vector<std::pair<int32_t, uint16_t>> objects;
};

// Draws the same texts with and without an icon source and compares the canvases. The plain
// two-line row is the reference for each case that has no icon.
TEST_F(RowDrawingTest, TypeIconRowsAndBoxTextLines)
{
    SkinBox colours(ImageSize{1, 1});
    colours.colours[0].corner = 0xFF000000;
    colours.colours[1].corner = 0xFF0000FF;
    TextLayout layout;
    const gfx::Rect rect{0, 0, 400, 80};
    const os::String title(u"Fuel station");
    // Without an icon source the row is the plain two-line row.
    os::Canvas plain(os::format32, 400, 80);
    ui::drawTwoLineRow(plain, rect, nullptr, title, os::String(u"A"), os::String(u"1 km"), layout, colours, 3, 46, 47);
    os::Canvas noSource(os::format32, 400, 80);
    ui::drawTypeIconRow(noSource, rect, 0x2F01, title, os::String(u"A"), os::String(u"1 km"), layout, colours, 3);
    // The whole bitmap is compared, stride times 80 rows, so one differing pixel anywhere fails.
    EXPECT_EQ(std::memcmp(plain.row(0), noSource.row(0), size_t(plain.stride()) * 80), 0);
    SquareIcons icons;
    // The source is a global pointer to a local object. It is set back to null right after the
    // drawing, before the object goes out of scope and before another row could pick it up.
    setListIconSource(&icons);
    os::Canvas withIcon(os::format32, 400, 80);
    ui::drawTypeIconRow(withIcon, rect, 0x2F01, title, os::String(u"A"), os::String(u"1 km"), layout, colours, 3);
    setListIconSource(nullptr);
    EXPECT_EQ(icons.types, (std::vector<uint16_t>{0x2F01}));
    // The point 10, 10 lies inside the 24 x 24 square at the row's corner.
    EXPECT_EQ(withIcon.row(10)[10], 0xFFFF0000u);
    // The title starts after the icon and a space.
    int32_t firstInk = 400;
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 24; x < 400; ++x)
            if (withIcon.row(y)[x] != 0)
                firstInk = std::min(firstInk, x);
    // The text starts at 24 plus the width of a space in the title's font, with one pixel of
    // leeway: a space of 6 asks for column 29 or later.
    EXPECT_GE(firstInk, 24 + spaceWidth(font(46)) - 1);

    // An object's row takes the icon of its kind and type; a kind the style has no icon of
    // leaves the row without a picture, as the plain row.
    struct ObjectCase {
        int32_t kind;
        uint16_t type;
        // The colour expected at 10, 10, which tells the type icon's red from the object icon's
        // green.
        uint32_t pixel;
    };
    for (const ObjectCase& c : {ObjectCase{0, 0x2F01, 0xFFFF0000u}, ObjectCase{1, 0x06, 0xFF00FF00u},
                                ObjectCase{2, 0x17, 0xFF00FF00u}}) {
        // A new source for each case, so that its list holds this case's single request.
        SquareIcons objectIcons;
        setListIconSource(&objectIcons);
        os::Canvas row(os::format32, 400, 80);
        ui::drawObjectIconRow(row, rect, c.kind, c.type, title, os::String(u"A"), os::String(u"1 km"), layout, colours,
                              3);
        setListIconSource(nullptr);
        EXPECT_EQ(objectIcons.objects, (std::vector<std::pair<int32_t, uint16_t>>{{c.kind, c.type}})) << c.kind;
        EXPECT_EQ(row.row(10)[10], c.pixel) << c.kind;
        // The comparison begins at column 30, to the right of the 24-pixel square, so the icon's
        // colour does not enter it. A pixel takes 4 bytes, so 4 * 300 covers columns 30 to 329 of
        // the top pixel row.
        EXPECT_EQ(std::memcmp(row.row(0) + 30, withIcon.row(0) + 30, 4 * 300), 0) << c.kind;
    }
    {
        SquareIcons objectIcons;
        setListIconSource(&objectIcons);
        os::Canvas row(os::format32, 400, 80);
        // Kind 3 is refused by the source, so no room may be kept for an icon and the title must
        // start where it does in the plain row.
        ui::drawObjectIconRow(row, rect, 3, 0x17, title, os::String(u"A"), os::String(u"1 km"), layout, colours, 3);
        setListIconSource(nullptr);
        EXPECT_EQ(std::memcmp(plain.row(0), row.row(0), size_t(plain.stride()) * 80), 0);
    }
    // The object icon control draws the same icon at its origin, at the style's primary
    // icon size.
    {
        SquareIcons objectIcons;
        setListIconSource(&objectIcons);
        ui::ObjectIconControl control(nullptr, 1, 0x06);
        // The control is given the size it asks for itself, which has to come from the icon
        // source. The source is therefore set before the control is made.
        control.setBounds({40, 20}, control.size());
        ASSERT_GT(control.width(), 0);
        os::Canvas shown(os::format32, 200, 200);
        control.paint(shown);
        setListIconSource(nullptr);
        EXPECT_EQ(objectIcons.objects, (std::vector<std::pair<int32_t, uint16_t>>{{1, 0x06}}));
        // The first green pixel is at column 40 in row 20, and the pixels to its left and above it
        // are untouched, so the icon starts exactly at the control's origin.
        EXPECT_EQ(shown.row(20)[40], 0xFF00FF00u);
        EXPECT_EQ(shown.row(20)[39], 0u);
        EXPECT_EQ(shown.row(19)[40], 0u);
    }

    // A box text line is shortened to its rectangle.
    os::Canvas line(os::format32, 400, 40);
    // The rectangle ends at column 80 of a 400-pixel canvas, which leaves 320 columns where ink
    // running past it would show.
    ui::drawBoxTextLine(line, {0, 0, 80, 40}, os::String(u"A long line of text that cannot fit"), colours, 10);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 80; x < 400; ++x)
            EXPECT_EQ(line.row(y)[x], 0u);
}

// A box text line is placed by its box's own alignment: the list rows' box aligns left and
// centres down, so "Searching..." begins at the content's left edge half-way down; the
// friends lists' header strip centres its heading across. The ink is what differs from the
// same row drawn without a text.
TEST_F(RowDrawingTest, BoxTextLinesArePlacedByTheirBoxsAlignment)
{
    // The flag strip picks the drawer. The flag centredAcross is checked twice: against the
    // alignment read from the picture, and against where the ink really lies.
    struct Case {
        const char* what;
        NamedImage picture;
        bool strip;
        bool centredAcross;
    } cases[] = {
        {"list row", NamedImage::np_list_item, false, false},
        {"friends header strip", NamedImage::np_friends_list_header, true, true},
    };
    const os::String text(u"Searching...");
    const int32_t lineHeight = font(46).lineHeight();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row is a whole line and 20 pixels higher than its text, so a centred line lies
        // clearly apart from one at the top: a line of 40 gives a row of 100.
        const gfx::Rect rect{20, 10, 420, 10 + 2 * lineHeight + 20};
        SkinBox box(ImageSize{1, 1});
        imageKeyBox(cache, box, namedImage(c.picture), {rect.width(), rect.height()});
        EXPECT_EQ((box.alignment & SkinBox::AlignCentreX) != 0, c.centredAcross);
        // The text is placed inside the box's padding, so the ink is measured against this smaller
        // rectangle and not against the row.
        gfx::Rect content = rect;
        box.applyPadding(content, 0);
        // Draws the case on a new canvas with the given text. Two calls that differ in the text
        // alone give the same background, so the strip's own picture drops out of the comparison.
        const auto draw = [&](const os::String& shown) {
            auto canvas = std::make_unique<os::Canvas>(os::format32, 440, 200);
            if (c.strip)
                ui::drawHeaderStrip(*canvas, cache, rect, namedImage(c.picture), box, shown, 46);
            else
                ui::drawBoxTextLine(*canvas, content, shown, box, 46);
            return canvas;
        };
        const auto empty = draw(os::String());
        const auto drawn = draw(text);
        // The edges start inverted, so the first differing pixel sets all four. The right and
        // bottom edges are exclusive, hence the + 1. Without any ink minX stays above maxX, which
        // the ASSERT below catches.
        gfx::Rect ink{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 440; ++x)
                if (drawn->row(y)[x] != empty->row(y)[x])
                    ink = {std::min(ink.minX, x), std::min(ink.minY, y), std::max(ink.maxX, x + 1),
                           std::max(ink.maxY, y + 1)};
        ASSERT_LT(ink.minX, ink.maxX) << "no text drawn";
        EXPECT_GE(ink.minX, content.minX);
        EXPECT_LE(ink.maxX, content.maxX);
        // Sums of edges are twice the centres, which avoids halves: content from 30 to 410 and ink
        // from 150 to 290 both give 440. A difference of 4 therefore allows the centres to lie 2
        // pixels apart.
        if (c.centredAcross)
            EXPECT_NEAR(ink.minX + ink.maxX, content.minX + content.maxX, 4) << "the heading is not centred";
        else
            EXPECT_LE(ink.minX - content.minX, 3) << "the text begins " << ink.minX - content.minX << " pixels in";
        // Centred down: the line's ink lies about the content's middle, not at its top.
        EXPECT_NEAR(ink.minY + ink.maxY, content.minY + content.maxY, lineHeight / 2 + 2);
    }
}

// Titles of user data (2,000 characters, right-to-left, mixed scripts, stacks of combining
// marks) stay on the first line of a two-line row, shortened with "..": nothing of them
// reaches the detail line, and the fit check hears of each shortening and of no cut.
TEST_F(RowDrawingTest, HardTitlesStayOnTheirLine)
{
    // The long texts are built from whole phrases until they reach 2,000 characters and are cut to
    // exactly that length in the table of cases.
    std::u16string longText, rightToLeft, combining;
    while (longText.size() < 2000)
        longText += u"Kestrel Market Road ";
    while (rightToLeft.size() < 2000)
        rightToLeft += u"\u05e9\u05d5\u05e7 \u05d4\u05e2\u05d9\u05e8 \u0633\u0648\u0642 \u0627\u0644\u0645\u062f\u064a\u0646\u0629 ";
    // Eight marks are stacked on the same letter, above and below, so the glyphs reach far beyond
    // an ordinary line's ink.
    for (int i = 0; i < 8; ++i)
        combining += u"Ze\u0301\u0302\u0303\u0304\u0308\u030a\u0327\u0328";
    for (int i = 0; i < 20; ++i)
        combining += u" q\u0323\u0307";
    const std::u16string mixed = u"Stra\u00dfe \u6771\u4eac \u0645\u0631\u062d\u0628\u0627 \u0395\u03bb\u03bb\u03ac\u03b4\u03b1 "
                                 u"\u041c\u043e\u0441\u043a\u0432\u0430 (12) \u05e9\u05dc\u05d5\u05dd \u0939\u093f\u0928\u094d\u0926\u0940";
    SkinBox colours(ImageSize{1, 1});
    // The title is green and the detail line red, so a pixel's colour tells which line it came
    // from.
    colours.colours[0].corner = 0xFF00FF00;
    colours.colours[1].corner = 0xFFFF0000;
    const int32_t titleLine = font(46).lineHeight();
    // The row is just high enough for both lines and a gap of 3 units at the skin's pixel scale.
    // Lines of 30 and 24 at a scale of 1 give 57.
    const int32_t height = titleLine + 3 * SkinStyle::current()->pixelScale() + font(47).lineHeight();
    struct Case {
        const char* what;
        std::u16string title;
        bool shortened;
    };
    const Case cases[] = {{"long", longText.substr(0, 2000), true},
                          {"right-to-left", rightToLeft.substr(0, 2000), true},
                          {"mixed", mixed, true},
                          {"combining", combining, true},
                          {"short", u"The Mill", false}};
    // The type icon of a history row before the title.
    os::Canvas icon(os::format32, 24, 24);
    // The icon is pure blue, so it adds nothing to the search for green pixels.
    icon.fill(0xFF0000FF);
    // A portrait row and a landscape one: the widths shorten the texts at different places.
    for (const int32_t width : {400, 728})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(width));
        // The probe is local to one case, so its counts start from zero. It is attached to the
        // font sets of both lines and must be taken off again before it goes out of scope.
        RecordingProbe probe;
        font(46).fontSet().setFitProbe(&probe);
        font(47).fontSet().setFitProbe(&probe);
        os::Canvas row(os::format32, width, height);
        row.fill(0);
        TextLayout layout;
        ui::drawTwoLineRow(row, {0, 0, width, height}, &icon.bitmap(), os::String(c.title.c_str()),
                           os::String(u"Detail"), os::String(u"5 km"), layout, colours, 3, 46, 47);
        font(46).fontSet().setFitProbe(nullptr);
        font(47).fontSet().setFitProbe(nullptr);
        // Rows are scanned from top to bottom, so the last match is the lowest one. A pixel counts
        // when it has green and no red, which leaves out the detail line.
        int32_t lowestGreen = -1;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if ((row.row(y)[x] & 0x0000FF00) != 0 && (row.row(y)[x] & 0x00FF0000) == 0)
                    lowestGreen = y;
        EXPECT_GE(lowestGreen, 0);
        // Two pixels below the title line are allowed for ink that hangs over. Anything lower
        // would run into the detail line.
        EXPECT_LT(lowestGreen, titleLine + 2);
        EXPECT_EQ(probe.count(TextFitProbe::Misfit::Cut), 0u);
        EXPECT_EQ(probe.count(TextFitProbe::Misfit::TooTall), 0u);
        // The table says which titles are shortened at 400 pixels. The wider row holds more text,
        // so that expectation is not applied to it.
        if (width == 400) {
            EXPECT_EQ(probe.count(TextFitProbe::Misfit::Shortened) != 0, c.shortened);
        }
    }
}

// A list of sections: flags, two-line places and friends, rows as the screens would draw them.
class PlacesModel : public ui::SectionListModel {
public:
    // One row of the list as plain data. The kind decides which fields are read and what they
    // mean.
    struct Row {
        int kind;  // 0 flag, 1 two-line, 2 friend
        // Null for a row that continues the section above it. A row with a header opens a new
        // section.
        const char16_t* header;
        const char16_t* title;
        // For a flag row this is the country code handed to the flag lookup, not a text to show.
        const char16_t* detail;
        // Read by the flag and two-line rows. Friend rows do not use it and leave it null.
        const char16_t* right;
    };
    PlacesModel(ImageCache& cache, std::vector<Row> rows)
        : ui::SectionListModel(cache, false)
        , rows(std::move(rows))
    {
    }
    int32_t itemCount() const override { return int32_t(rows.size()); }
    bool opensSection() override { return row().header != nullptr; }
    void headerText(os::String& text) override { text = os::String(row().header); }
    // Serves both passes: when measuring, the canvas may be null and the shared measuring canvas
    // stands in. The flag and friend drawers handle measureOnly themselves, while the two-line row
    // has its height worked out here.
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override
    {
        os::Canvas& target = canvas ? *canvas : measuringCanvas();
        const Row& r = row();
        const SkinBox& box = rowBox();
        switch (r.kind) {
        case 0:
            ui::drawFlagRow(target, cache(), rect, measureOnly, os::String(r.detail), os::String(r.title),
                            os::String(r.right), box.colours[0], box.colours[2]);
            break;
        case 1:
            // The 3 is the same gap that is passed to drawTwoLineRow below, so the two must change
            // together. Title and detail lines of 30 and 24 pixels make a row of 57.
            if (measureOnly) {
                rect.maxY = rect.minY + SkinStyle::current()->font(46)->lineHeight() + 3 +
                            SkinStyle::current()->font(47)->lineHeight();
            } else {
                TextLayout layout;
                ui::drawTwoLineRow(target, rect, nullptr, os::String(r.title), os::String(r.detail),
                                   os::String(r.right), layout, box, 3, 46, 47);
            }
            break;
        default:
            ui::drawFriendRow(target, cache(), rect, measureOnly, namedImage(NamedImage::none), os::String(r.title),
                              os::String(r.detail), box);
        }
    }
    // The row follows the model's own position, so it is meaningful between beginRows and endRows,
    // while that position is inside the list.
    const Row& row() const { return rows[size_t(currentRow())]; }
    std::vector<Row> rows;
};

// Both rows carry the same texts and differ in the header alone, so the difference of their
// heights is the header band.
TEST_F(RowDrawingTest, SectionRowsMeasureBandAndRowAsOne)
{
    PlacesModel model(cache, {{1, u"Recent", u"A", u"b", u"c"}, {1, nullptr, u"A", u"b", u"c"}});
    // Index 5 is outside the two rows, so neither is selected and the box index shows the row's
    // place in the list.
    model.setSelectedIndex(5);
    model.beginRows(0);
    const int32_t first = model.measureRow(400);
    EXPECT_EQ(model.rowBoxIndex(), uint32_t(ListModel::Middle));
    model.nextRow();
    const int32_t second = model.measureRow(400);
    EXPECT_EQ(model.rowBoxIndex(), uint32_t(ListModel::Last));
    model.endRows();
    EXPECT_EQ(first, second + model.headerHeight());
    EXPECT_GE(model.headerHeight(), SkinStyle::current()->font(15)->lineHeight());
    os::Canvas canvas(os::format32, 400, 400);
    model.beginRows(0);
    // Painting in measure-only mode must return the same height as measureRow, or rows would be
    // laid out and drawn at different heights.
    EXPECT_EQ(model.paintRow(canvas, {0, 0, 400, 1}, true), first);
    model.endRows();
    // One item: the last-row box; with styleLastRow cleared, the middle box.
    PlacesModel single(cache, {{1, nullptr, u"A", u"b", u"c"}});
    single.setSelectedIndex(5);
    single.beginRows(0);
    EXPECT_EQ(single.rowBoxIndex(), uint32_t(ListModel::Last));
    single.endRows();
    model.setStyleLastRow(false);
    model.setSelectedIndex(5);
    // The walk starts at index 1, the last of the two rows, which had the last-row box before the
    // setting was cleared.
    model.beginRows(1);
    EXPECT_EQ(model.rowBoxIndex(), uint32_t(ListModel::Middle));
    model.endRows();
    // A header picture taller than its text gives every band its minimum height.
    SkinBox tall = model.headerBox();
    model.setHeaderImage(namedImage(NamedImage::np_list_single_item));
    EXPECT_GE(model.headerHeight(), ui::boxMinimumSize(cache, namedImage(NamedImage::np_list_single_item)).height);
    model.setHeaderBox(tall);
}

// Lays out a list of nine rows in three sections, paints it and compares it with the reviewed
// picture. The rows mix short and overlong texts, so shortening shows up in the comparison too.
TEST_F(RowDrawingTest, ListScreenEqualsTheReviewedPicture)
{
    // The skin made by the fixture has a flag for "de" but none for "fr" and "at", so the second
    // and third rows show the default flag.
    auto* model = new PlacesModel(
        cache, {
                   {0, u"Countries", u"Berlin Hauptbahnhof", u"de", u"3 km"},
                   {0, nullptr, u"Paris Gare de Lyon", u"fr", u"878 km"},
                   {0, nullptr, u"Wien Westbahnhof, a station whose name runs on", u"at", u""},
                   {1, u"Recent places", u"Kurfürstendamm 231, Charlottenburg-Wilmersdorf, Berlin",
                    u"Very long detail text that will not fit in the remaining space of the row", u"12.4 km"},
                   {1, nullptr, u"Alexanderplatz", u"Mitte", u"2.1 km"},
                   {1, nullptr, u"Невский проспект, Санкт-Петербург, Россия", u"Центральный район", u"1 534 km"},
                   {2, u"Friends", u"Anna", u"Online, 2 km away", nullptr},
                   {2, nullptr, u"Ben with a rather long name that the row shortens", u"Driving to work", nullptr},
                   {2, nullptr, u"Chloé", u"Offline since yesterday", nullptr},
               });
    ui::Control top(nullptr, 5);
    top.setBounds({0, 0}, {480, 800});
    auto* list = new ui::ListView(&top, ui::ScrollViewContext{cache, nullptr, nullptr, true}, model, true, true);
    list->setBounds({0, 0}, {480, 800});
    list->layout();
    // Index 4 is the Alexanderplatz row, counted over the rows without the header bands, so the
    // picture includes one selected row.
    model->setSelectedIndex(4);
    os::Canvas canvas(os::format32, 480, 800);
    canvas.fill(SkinStyle::current()->colour(0) | 0xFF000000);
    // The list is painted twice on the same canvas without a new fill between, and the picture
    // compared is the one after the second paint.
    list->paint(canvas);
    list->paint(canvas);
    EXPECT_GT(list->rowsBottom(), 300);
    const std::string painted = goldenpicture::writeFrame(canvas, root.native("list_screen.png"));
    // In update mode the reviewed picture is replaced before it is compared, so that run compares
    // the new picture with its own copy.
    if (std::getenv("KESTRUN_UPDATE_GOLDEN"))
        std::filesystem::copy_file(painted, listGolden, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(std::filesystem::exists(listGolden));
    EXPECT_EQ(goldenpicture::differingPixels(painted, listGolden), 0);
}

}  // namespace rowdrawing
