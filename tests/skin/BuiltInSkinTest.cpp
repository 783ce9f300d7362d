// The built-in skin as the build makes it: its layouts load day and night, every picture
// the program names is there, bordered pictures give the records their forms promise, the
// package is stored and reproducible, and the generator refuses bad input.
#include "support/Text.h"
#include "support/Tools.h"
#include "os/TempDeviceRoot.h"
#include "os/core/OwnedPtr.h"
#include "os/io/ByteCursor.h"
#include "os/io/InputStream.h"
#include "nav/LaneImages.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "gfx/Canvas.h"
#include "skin/text/Font.h"
#include "skin/text/Size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// In the forms file the portrait key appears as the text "480x800x254", which the tests below use
// to select its pictures.
const ScreenKey builtInPortrait{480, 800, 254};
const ScreenKey builtInLandscape{800, 480, 254};

// One line of the generator's description: a picture of a layout and its form.
struct PictureForm {
    // The members follow the column order of the forms file, because builtInForms reads them in
    // this sequence.
    std::string layout;
    std::string name;
    std::string form;
    // Natural size without the one-pixel border: it is compared with the natural size of the box,
    // and the bitmap of a bordered picture is larger by 2 each way.
    int32_t width = 0;
    int32_t height = 0;
    // Compared directly with SkinBox::stretchable, and stateMode with the box's member of that
    // name, so the generator and the reader must use the same numeric values.
    uint32_t stretch = 0;
    int32_t stateMode = 0;
};

// Splits on white space, so no column may be empty or contain a blank. Reading stops at the first
// line that does not parse, and a file that cannot be opened gives an empty list. Tests that loop
// over the result therefore also demand a minimum count.
std::vector<PictureForm> builtInForms()
{
    std::vector<PictureForm> forms;
    std::ifstream in(KESTRUN_SKIN_FORMS);
    PictureForm f;
    while (in >> f.layout >> f.name >> f.form >> f.width >> f.height >> f.stretch >> f.stateMode)
        forms.push_back(f);
    return forms;
}

// Takes over the stream, so callers pass the result of an open call directly. A null stream and a
// short read both give an empty string.
std::string builtInBytes(os::InputStream* stream)
{
    os::OwnedPtr<os::InputStream> owned(stream);
    std::string bytes;
    if (!stream)
        return bytes;
    bytes.resize(size_t(stream->size()));
    if (stream->read(bytes.data(), uint32_t(bytes.size())) != bytes.size())
        bytes.clear();
    return bytes;
}

// Takes a path of the host system, not a device path. Binary mode keeps the bytes unchanged for
// comparison, and a file that cannot be opened reads as empty.
std::string readNative(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The command's standard output and error, and whether it succeeded.
bool capture(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return false;
    char buffer[4096];
    size_t n;
    // Drains the pipe before closing it, since a command that still had output to write could
    // otherwise be stopped and reported as failed.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // Zero means a normal exit with status 0. For a shell pipeline this is the status of its last
    // command.
    return ::pclose(pipe) == 0;
}

// The options come last after a blank, so a caller may also append its own to the returned text.
// The bad-input test does that, and its missing-font case gives --font a second time.
std::string skinTool(const std::string& output, const std::string& options = "")
{
    return std::string(KESTRUN_PYTHON) + " " + quote(KESTRUN_SKIN_TOOL) + " " + quote(output) + " --font " +
           quote(KESTRUN_SKIN_FONT) + " --bold " + quote(KESTRUN_SKIN_BOLD_FONT) + " " + options;
}

// Luminance as WCAG defines it: each sRGB channel is made linear and then weighted, giving 0 for
// black and 1 for white. The top byte is ignored, so the result describes only an opaque colour.
double relativeLuminance(uint32_t colour)
{
    auto channel = [](uint32_t value) {
        double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((colour >> 16) & 0xFF) + 0.7152 * channel((colour >> 8) & 0xFF) +
           0.0722 * channel(colour & 0xFF);
}

// The order of the arguments does not matter. Equal colours give 1, and black with white gives
// 1.05 / 0.05 = 21.
double contrastRatio(uint32_t a, uint32_t b)
{
    double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Gives each test its own device root holding a copy of the built package, and a fresh image
// cache. The style variant, the current style and the name registry are shared by the whole
// process, so only the first two are put back afterwards.
class BuiltInSkinTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2")); }
    // A test that ends in the night variant would otherwise pass it on to the next one, along with
    // its loaded style.
    void TearDown() override
    {
        SkinStyle::setVariant(true);
        SkinStyle::releaseCurrent();
    }

    // Builds a device path at the root of the temporary device. The host path of the same file
    // comes from root.native(name).
    static os::Path path(const char* name = "Kestrun.qs2")
    {
        return os::Path(wide((std::string("\\") + name).c_str()));
    }

    // The registry key of a registered picture name, or null.
    static const ImageKey* registered(const std::string& name)
    {
        ImageNameRegistry& registry = ImageNameRegistry::instance();
        // The registry is sorted before the lookup by name. The pointer returned below refers to
        // an entry inside the registry, so callers finish with it before asking for another name.
        registry.sortByName();
        int32_t index = registry.findByName(wide(name.c_str()));
        return index < 0 ? nullptr : &registry.at(uint32_t(index));
    }

    // Declared before the cache and so destroyed after it. Packages are locals of the test bodies
    // and are gone before either.
    TempDeviceRoot root;
    ImageCache cache;
};

TEST_F(BuiltInSkinTest, BothLayoutsLoadDayAndNightWithEveryRequiredPicture)
{
    ImageNameRegistry& registry = ImageNameRegistry::instance();
    const int32_t nightOnly = int32_t(namedImage(NamedImage::np_list_item).body.named.id);
    std::string dayListItem;
    // Day has to run first, because the night pass compares its picture with the one remembered
    // from the day pass.
    for (bool day : {true, false}) {
        for (const ScreenKey& key : {builtInPortrait, builtInLandscape}) {
            SCOPED_TRACE(std::string(day ? "day " : "night ") + std::to_string(key.width));
            // The variant is set before the load, which picks the style and the pictures to match
            // it.
            SkinStyle::setVariant(day);
            SkinPackage package(&cache);
            ASSERT_EQ(package.load(path(), key, true), SkinPackage::loaded);
            ASSERT_EQ(package.load(path(), key, false), SkinPackage::loaded);
            ScreenKey layout;
            ASSERT_TRUE(package.currentLayout(layout));
            EXPECT_EQ(layout, key);
            ASSERT_NE(SkinStyle::current(), nullptr);
            EXPECT_EQ(SkinStyle::current()->data().version, 0x10008u);
            uint32_t missing = 0;
            for (uint32_t i = 0; i < registry.size(); ++i) {
                const ImageKey& entry = registry.at(i);
                // Only entries marked as required count, and the placeholder key for "no image" is
                // passed over. Each missing picture is reported by name, so one run lists them
                // all.
                if (entry.body.named.required && entry != noImageKey() && !package.hasImage(int32_t(entry.body.named.id))) {
                    ++missing;
                    ADD_FAILURE() << utf8(entry.body.named.name) << " is missing";
                }
            }
            EXPECT_EQ(missing, 0u);
            // A picture whose colours change comes from night/ with the night style.
            std::string listItem = builtInBytes(package.openImage(nightOnly));
            // Bytes 1 to 3 of the PNG signature spell its name. This also rules out an empty read,
            // which would make the day and night comparison meaningless.
            ASSERT_EQ(listItem.substr(1, 3), "PNG");
            if (day)
                dayListItem = listItem;
            else
                EXPECT_NE(listItem, dayListItem);
        }
    }
}

// These pictures are found by a base id plus an offset. The warning range holds two forms of 44
// slots each: 11 kinds, 32 speeds from 0 to 155 in steps of 5, and kind 11. Offsets 4 and 48 must
// therefore stay empty.
TEST_F(BuiltInSkinTest, TheRunTimeFamiliesAreBound)
{
    // Declared before the package, which keeps its address, so that it is destroyed later. It is
    // handed over before the load.
    LaneImageNames lanes;
    SkinPackage package(&cache);
    package.setLaneImageNaming(&lanes);
    ASSERT_EQ(package.load(path(), builtInPortrait, false), SkinPackage::loaded);
    for (int32_t symbol = 0; symbol < int32_t(waypointSymbolCount); ++symbol)
        EXPECT_TRUE(package.hasImage(int32_t(waypointImageBase) + symbol)) << "wp" << symbol + 1;
    // Every warning slot of the day and night forms: kinds 0-10 (4 is the speed kind, named
    // with its value), speeds 0-155 and kind 11.
    for (int32_t slot = 0; slot < 88; ++slot)
        EXPECT_EQ(package.hasImage(int32_t(warningImageBase) + slot), slot % 44 != 4) << "warning slot " << slot;
    for (int32_t event = 0; event < 12; ++event) {
        EXPECT_TRUE(package.hasImage(int32_t(roadEventImageBase) + event));
        EXPECT_TRUE(package.hasImage(int32_t(roadEventMenuImageBase) + event));
    }
    // The count is checked first because the last element is read by its fixed index.
    const os::Vector<int32_t>& numbers = package.poiNumbers();
    ASSERT_EQ(numbers.size(), 24u);
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[23], 24);
    // Each direction word, alone, without a route and as the route's arrow.
    const std::pair<uint8_t, const char*> words[] = {{64, "utl"}, {32, "left"}, {16, "kl"}, {8, "straight"},
                                                      {4, "kr"},  {2, "right"}, {1, "utr"}};
    // Each word stands for one bit of the lane's direction mask. The three records differ only in
    // their route value: 0, the no-route bit, or the same direction bit.
    for (const auto& [bit, word] : words) {
        for (LaneRecord lane : {LaneRecord{bit, 0}, LaneRecord{bit, LaneRecord::noRouteBit}, LaneRecord{bit, bit}})
            EXPECT_TRUE(package.hasImage(laneImageId(lane, true))) << word << " " << int(lane.route);
    }
}

TEST_F(BuiltInSkinTest, BorderedPicturesGiveTheRecordsOfTheirForms)
{
    SkinPackage package(&cache);
    ASSERT_EQ(package.load(path(), builtInPortrait, false), SkinPackage::loaded);
    std::vector<PictureForm> forms = builtInForms();
    // A missing or cut-off forms file would let the loop pass with nothing checked, so the number
    // of lines is tested first.
    ASSERT_GT(forms.size(), 2000u);
    uint32_t checked = 0, texts = 0;
    for (const PictureForm& f : forms) {
        if (f.layout != "480x800x254" || f.form == "plain")
            continue;
        // The forms also name pictures that are not in the registry. Those have no key to look up
        // and are skipped.
        const ImageKey* key = registered(f.name);
        if (!key)
            continue;
        SCOPED_TRACE(f.name);
        ImageKey stretched;
        // The requested size is irrelevant here, since only the natural size and the other records
        // of the box are compared.
        ImageKey::initStretched(stretched, ImageSize{1, 1}, *key, -1.0f, -1.0f);
        SkinBox box;
        ASSERT_TRUE(cache.stretchedBox(box, stretched));
        EXPECT_EQ(box.naturalWidth, f.width);
        EXPECT_EQ(box.naturalHeight, f.height);
        EXPECT_EQ(box.stretchable, f.stretch);
        EXPECT_EQ(box.stateMode, f.stateMode);
        ++checked;
        // A box without states carries no text, so it counts as checked but skips the colour test.
        if (box.stateMode == SkinBox::StateModeNone)
            continue;
        // The POI filter rows' state marks are clear padded overlays without a text colour:
        // the caption under them is drawn in the colours of the row's own box.
        if (f.name.rfind("poi_group_select_", 0) == 0)
            continue;
        // The text colour of a text box stands out from the middle of its caption's place.
        ImageRef picture = cache.get(*key);
        ASSERT_TRUE(picture);
        const os::Canvas& canvas = *picture.canvas();
        // The 1 steps over the border column, which the paddings do not include. With a width of
        // 40 and paddings of 10 and 6, x is 1 + 10 + 24 / 2 = 23. The row y is found in the same
        // way.
        int32_t x = 1 + box.padLeft + (f.width - box.padLeft - box.padRight) / 2;
        int32_t y = 1 + box.padTop + (f.height - box.padTop - box.padBottom) / 2;
        uint32_t middle = reinterpret_cast<const uint32_t*>(canvas.bitmap().rowBytes(y))[x];
        // contrastRatio ignores alpha, so a translucent pixel would give a ratio that does not
        // describe what is seen.
        ASSERT_EQ(middle >> 24, 0xFFu) << "the middle of a text box is opaque";
        // 4.5 is the minimum WCAG sets for text of normal size. The text colour is that of state
        // 0.
        EXPECT_GE(contrastRatio(box.colours[0].corner, middle), 4.5)
            << std::hex << box.colours[0].corner << " on " << middle;
        ++texts;
    }
    // These floors catch a change in names or forms that would make the loop skip nearly
    // everything and still pass.
    EXPECT_GT(checked, 1000u);
    EXPECT_GT(texts, 200u);

    // The title bar carries white text with a black shadow in translucent markers, no
    // outline, and centres its content.
    ImageKey title;
    ImageKey::initStretched(title, ImageSize{1, 1}, namedImage(NamedImage::dlg_title), -1.0f, -1.0f);
    SkinBox box;
    cache.stretchedBox(box, title);
    EXPECT_EQ(box.colours[0].corner, 0xFEFFFFFFu);
    EXPECT_EQ(box.colours[0].row, 0xFE000000u);
    EXPECT_EQ(box.colours[0].column, 0u);
    EXPECT_EQ(box.alignment, uint32_t(SkinBox::AlignCentreX | SkinBox::AlignCentreY));

    // The menu button has the caption's place as state 0 and the icon's above it as state 1.
    ImageKey menu;
    ImageKey::initStretched(menu, ImageSize{1, 1}, namedImage(NamedImage::sm_menu_button), -1.0f, -1.0f);
    cache.stretchedBox(box, menu);
    ASSERT_EQ(box.stateMode, SkinBox::StateModeRows);
    EXPECT_EQ(box.stateCount, 2u);
    // top and bottom are insets from the two edges, so a smaller top lies higher in the picture.
    // The room left for state 1 is the height less both insets: 100 with insets of 8 and 28 would
    // leave exactly 64.
    EXPECT_GT(box.top(0), box.top(1));
    EXPECT_GE(box.naturalHeight - box.top(1) - box.bottom(1), 64) << "room for a 64-pixel icon";
}

// Every text box of the portrait layout whose content area holds the caption shows it,
// drawn through drawBoxText inside that area.
TEST_F(BuiltInSkinTest, EveryTextBoxDrawsItsCaption)
{
    SkinPackage package(&cache);
    ASSERT_EQ(package.load(path(), builtInPortrait, false), SkinPackage::loaded);
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    ASSERT_TRUE(style);
    // Style font 1 is used both for measuring here and for drawing below, so the style needs at
    // least two fonts.
    ASSERT_GT(style->fontCount(), 1u);
    const os::String caption(u"Menu");
    Font* font = style->font(1);
    ASSERT_NE(font, nullptr);
    // The measured size decides which boxes can hold the caption. It must come from the same font
    // and text as the drawing, or boxes would be wrongly skipped or wrongly tested.
    const Size captionSize = font->measureText(caption.c_str(), caption.length(), true);
    uint32_t boxes = 0;
    for (const PictureForm& f : builtInForms()) {
        if (f.layout != "480x800x254" || f.form == "plain")
            continue;
        const ImageKey* key = registered(f.name);
        if (!key)
            continue;
        SCOPED_TRACE(f.name);
        // Doubles the natural width but never goes below 200, so a width of 40 becomes 200 and 150
        // becomes 300. The height stays natural.
        const int32_t width = std::max(f.width * 2, 200), height = f.height;
        ImageKey stretched;
        ImageKey::initStretched(stretched, ImageSize{width, height}, *key, -1.0f, -1.0f);
        SkinBox box;
        ASSERT_TRUE(cache.stretchedBox(box, stretched));
        if (box.stateMode == SkinBox::StateModeNone)
            continue;
        gfx::Rect rect{0, 0, width, height};
        gfx::Rect content = rect;
        // Shrinks content in place from the whole rectangle to the area inside the paddings of
        // state 0.
        box.applyPadding(content, 0);
        // Edge pieces and thin bars hold no caption of this font.
        if (content.maxY - content.minY < captionSize.height || content.maxX - content.minX < captionSize.width)
            continue;
        os::Bitmap pixels(os::format32, os::BitmapSize{width, height});
        pixels.fillRect(rect, 0xFF000000);
        os::Canvas canvas(pixels);
        drawImageKeyInRect(cache, canvas, rect, *key, 255);
        // Taken after the picture and before the caption, so that the differences counted below
        // come from the text alone.
        const os::Bitmap before = canvas.bitmap();
        drawBoxText(canvas, rect, box, caption, 1, nullptr);
        uint32_t changed = 0, outside = 0;
        for (int32_t y = 0; y < height; ++y) {
            const uint32_t* now = reinterpret_cast<const uint32_t*>(canvas.bitmap().rowBytes(y));
            const uint32_t* was = reinterpret_cast<const uint32_t*>(before.rowBytes(y));
            for (int32_t x = 0; x < width; ++x) {
                if (now[x] == was[x])
                    continue;
                ++changed;
                // The maximum edges are exclusive: a pixel at x == content.maxX already lies
                // outside.
                if (x < content.minX || x >= content.maxX || y < content.minY || y >= content.maxY)
                    ++outside;
            }
        }
        EXPECT_GT(changed, 20u) << "no caption drawn";
        EXPECT_EQ(outside, 0u) << "caption outside the content area";
        ++boxes;
    }
    EXPECT_GT(boxes, 200u);
}

TEST_F(BuiltInSkinTest, TheStretchedHookReportsEverySourceId)
{
    struct Seen {
        std::vector<uint32_t> ids;
    } seen;
    // The observer is a plain function with a context pointer, so the lambda captures nothing and
    // reaches the list through context. The list is a local while the cache belongs to the
    // fixture, so the observer is removed before the body ends.
    cache.setStretchedSourceObserver([](uint32_t id, void* context) { static_cast<Seen*>(context)->ids.push_back(id); },
                                     &seen);
    SkinPackage package(&cache);
    ASSERT_EQ(package.load(path(), builtInPortrait, false), SkinPackage::loaded);
    const ImageKey& row = namedImage(NamedImage::np_list_item);
    const ImageKey& cursor = namedImage(NamedImage::cursor);
    ImageKey wide;
    ImageKey::initStretched(wide, ImageSize{300, 60}, row, -1.0f, -1.0f);
    ASSERT_TRUE(cache.get(wide));
    SkinBox box;
    ImageKey plain;
    ImageKey::initStretched(plain, ImageSize{1, 1}, cursor, -1.0f, -1.0f);
    cache.stretchedBox(box, plain);
    cache.get(cursor);
    // Three requests follow the load, but only two reports are expected. Asking for a stretched
    // picture or for the box of one reports its source, while the direct request for the cursor
    // does not.
    ASSERT_EQ(seen.ids.size(), 2u);
    EXPECT_EQ(seen.ids[0], row.body.named.id);
    EXPECT_EQ(seen.ids[1], cursor.body.named.id);
    // The forms name the second a plain picture: the kind of fault screen tests look for.
    std::set<std::string> plainNames;
    for (const PictureForm& f : builtInForms())
        if (f.form == "plain")
            plainNames.insert(f.name);
    EXPECT_EQ(plainNames.count("np_list_item.png"), 0u);
    EXPECT_EQ(plainNames.count("cursor.png"), 1u);

    cache.setStretchedSourceObserver(nullptr, nullptr);
    // The width of 301 makes a key that was not requested before, so a picture already held for
    // 300 cannot explain the absence of a report.
    ImageKey::initStretched(wide, ImageSize{301, 60}, row, -1.0f, -1.0f);
    cache.get(wide);
    EXPECT_EQ(seen.ids.size(), 2u);
}

TEST_F(BuiltInSkinTest, TheStylesCoverAreasRoadsAndPoints)
{
    SkinPackage package(&cache);
    // Indexed by the day flag: element 0 is the night colour and element 1 the day colour.
    uint32_t background[2] = {};
    for (bool day : {true, false}) {
        SkinStyle::setVariant(day);
        // Changing the layout together with the variant covers a different style and a different
        // layout on each pass.
        ASSERT_EQ(package.load(path(), day ? builtInPortrait : builtInLandscape, false), SkinPackage::loaded);
        const SkinStyleData& data = SkinStyle::current()->data();
        background[day] = data.colours[0];
        EXPECT_GE(data.polygons.size(), 10u);
        EXPECT_GE(data.polylines.size(), 15u);
        EXPECT_GE(data.points.size(), 10u);
        // Motorways have a casing and a label; buildings an edge and a shadow.
        const PolylineStyleLevel& motorway = data.polylines[0].levels[0];
        // The checks on element 0 rely on the order of the style records, so the type is verified
        // to show that this is the expected one.
        EXPECT_EQ(data.polylines[0].typeFirst, 1);
        EXPECT_EQ(motorway.lineKindB, 0);
        EXPECT_NE(motorway.labelFont, 0u);
        EXPECT_EQ(motorway.widthA.pixels, 8);
        EXPECT_EQ(data.polygons[0].typeFirst, 0x13);
        // The top byte is alpha, so any nonzero value means that the edge is drawn at least
        // faintly.
        EXPECT_NE(data.polygons[0].levels[0].edgeColour >> 24, 0u);
        // Points with pictures name "poi" files the package holds.
        uint32_t pictured = 0;
        for (const PointStyle& record : data.points) {
            if (record.levels.empty())
                continue;
            int16_t image = record.levels[0].image;
            if (image == noImageId)
                continue;
            ++pictured;
            // The image number is stored signed but used as an unsigned offset. Without the cast,
            // -32768 would be subtracted from the base instead of adding 32768.
            EXPECT_TRUE(package.hasImage(int32_t(poiTypeImageBase) + uint16_t(image))) << record.typeFirst;
        }
        EXPECT_GE(pictured, 8u);
    }
    EXPECT_NE(background[0], background[1]);
    // The night background is the darker one.
    EXPECT_LT(relativeLuminance(background[0]), relativeLuminance(background[1]));
}

// A reader of the layout file format, independent of the generator, that checks the
// structure: counts, strings, key indices of every cell and the height rules.
struct LayoutSummary {
    uint8_t setKind;
    uint16_t language;
    uint8_t caseMode;
    std::string sheet;
    uint32_t keys;
    uint32_t sheets;
};

// A string is one count byte followed by that many 16-bit units. Units from 0x80 up become '?', so
// the length and emptiness survive but the text itself can be compared only when it is ASCII.
// Returns false if the data ends early.
bool readString(os::ByteCursor& in, std::string& text)
{
    uint8_t units = 0;
    if (!in.tryU8(units))
        return false;
    text.clear();
    for (uint8_t i = 0; i < units; ++i) {
        uint16_t unit = 0;
        if (!in.tryU16(unit))
            return false;
        text += unit < 0x80 ? char(unit) : '?';
    }
    return true;
}

// Walks the file in order: a header, then for each layout its heading, its key table, its sheets
// of rows and cells, and its height rules. Each read is checked, so a cut-off file returns false
// instead of yielding zeros. After a failure, out still holds the layouts read before it.
bool readLayouts(const std::string& file, std::vector<LayoutSummary>& out)
{
    os::ByteCursor in(file.data(), file.size());
    uint32_t magic = 0, version = 0;
    uint16_t count = 0;
    if (!in.tryU32(magic) || magic != 0x4452424B || !in.tryU32(version) || version != 4 || !in.tryU16(count) ||
        count == 0)
        return false;
    for (uint16_t l = 0; l < count; ++l) {
        LayoutSummary s{};
        uint16_t keyCount = 0, sheetCount = 0, rules = 0;
        if (!in.tryU8(s.setKind) || !in.tryU16(s.language) || !in.tryU8(s.caseMode) || !readString(in, s.sheet) ||
            !in.tryU16(keyCount))
            return false;
        for (uint16_t k = 0; k < keyCount; ++k) {
            uint8_t type = 0, kind = 0;
            std::string text, caption, label;
            if (!in.tryU8(type) || type > 2 || !in.tryU8(kind) || !readString(in, text) || !readString(in, caption))
                return false;
            // Only keys of type 0 carry a third string. Reading it for the other types would shift
            // everything that follows.
            if (type == 0 && !readString(in, label))
                return false;
            if (kind == 1 && text.empty())
                return false;
        }
        if (!in.tryU16(sheetCount))
            return false;
        for (uint16_t sheet = 0; sheet < sheetCount; ++sheet) {
            uint16_t rows = 0;
            if (!in.tryU16(rows) || rows == 0)
                return false;
            for (uint16_t r = 0; r < rows; ++r) {
                uint16_t cells = 0;
                if (!in.tryU16(cells) || cells == 0)
                    return false;
                for (uint16_t c = 0; c < cells; ++c) {
                    uint32_t index = 0;
                    uint8_t has = 0;
                    // An index of all ones is accepted as a cell that refers to no key. It cannot
                    // clash with a real one, because keyCount has 16 bits.
                    if (!in.tryU32(index) || (index != 0xFFFFFFFF && index >= keyCount))
                        return false;
                    // Each cell ends with two optional values. A flag byte comes first, and four
                    // more bytes follow only if it is nonzero, so a cell takes between 6 and 14
                    // bytes.
                    for (int weight = 0; weight < 2; ++weight) {
                        if (!in.tryU8(has) || (has && !in.trySkip(4)))
                            return false;
                    }
                }
            }
        }
        if (!in.tryU16(rules) || rules == 0)
            return false;
        for (uint16_t r = 0; r < rules; ++r) {
            uint32_t aspect = 0;
            // The length of a rule depends on its first field: 4 + 12 = 16 bytes when that is
            // zero, otherwise 4 + 4 = 8.
            if (!in.tryU32(aspect) || !in.trySkip(aspect == 0 ? 12 : 4))
                return false;
        }
        s.keys = keyCount;
        s.sheets = sheetCount;
        out.push_back(s);
    }
    // Bytes left over mean that some count or optional field was misread, even if every single
    // read succeeded.
    return in.atEnd();
}

TEST_F(BuiltInSkinTest, KeyboardFilesHoldTheLayoutsTheKeyboardsAskFor)
{
    SkinPackage package(&cache);
    ASSERT_EQ(package.load(path(), builtInPortrait, false), SkinPackage::loaded);
    std::map<std::string, std::vector<LayoutSummary>> sets;
    for (const char* kind : {"alpha", "search", "other"}) {
        // Each kind has exactly one file: index 0 opens and parses, and index 1 gives null.
        std::string file = builtInBytes(package.openKeyboardLayout(os::String(wide(kind)), 0));
        ASSERT_TRUE(readLayouts(file, sets[kind])) << kind;
        EXPECT_EQ(package.openKeyboardLayout(os::String(wide(kind)), 1), nullptr) << kind;
    }
    // A match needs at least one key and one sheet, so a layout with the right heading but no
    // content does not count.
    auto has = [&](const char* set, uint8_t kind, uint16_t language, const char* sheet) {
        for (const LayoutSummary& s : sets[set])
            if (s.setKind == kind && s.language == language && s.sheet == sheet && s.keys > 0 && s.sheets > 0)
                return true;
        return false;
    };
    EXPECT_TRUE(has("alpha", 0, 0x0409, "Qwerty v3"));
    EXPECT_TRUE(has("alpha", 0, 0x0419, "Qwerty v3"));
    EXPECT_TRUE(has("alpha", 0, 0xFFFF, ""));
    EXPECT_TRUE(has("search", 1, 0x0409, "Qwerty v3"));
    EXPECT_TRUE(has("search", 1, 0x0419, "Qwerty v3"));
    EXPECT_TRUE(has("search", 1, 0, "Cellular"));
    EXPECT_TRUE(has("other", 2, 0, ""));
    EXPECT_TRUE(has("other", 3, 0, ""));
}

TEST_F(BuiltInSkinTest, ThePackageIsStoredCheckedAndMadeAlikeTwice)
{
    // A second build of the same inputs equals the build's package byte for byte.
    std::string again = root.native("again.qs2");
    std::string output;
    ASSERT_TRUE(capture(skinTool(again), output)) << output;
    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both packages in full.
    EXPECT_TRUE(readNative(again) == readNative(KESTRUN_BUILT_IN_SKIN));
    EXPECT_FALSE(std::filesystem::exists(again + ".tmp"));

    ASSERT_TRUE(capture("unzip -tq " + quote(KESTRUN_BUILT_IN_SKIN), output)) << output;
    ASSERT_TRUE(capture("zipinfo -v " + quote(KESTRUN_BUILT_IN_SKIN), output));
    size_t entries = 0, stored = 0;
    // Counts one match per archive entry in the verbose listing. Starting the next search at + 1
    // moves past the current match, and the method is looked for only up to the end of the same
    // line.
    for (size_t at = output.find("compression method:"); at != std::string::npos;
         at = output.find("compression method:", at + 1)) {
        ++entries;
        size_t end = output.find('\n', at);
        if (output.substr(at, end - at).find("none (stored)") != std::string::npos)
            ++stored;
    }
    EXPECT_GT(entries, 3000u);
    EXPECT_EQ(stored, entries);
    EXPECT_NE(output.find("There is no zipfile comment."), std::string::npos);

    // Placed after the archive checks, so those still count on a machine without pngcheck.
    if (!onPath("pngcheck"))
        GTEST_SKIP() << "pngcheck is not installed";
    std::string folder = root.native("unpacked");
    ASSERT_EQ(run("mkdir -p " + quote(folder) + " && cd " + quote(folder) + " && unzip -q " +
                  quote(KESTRUN_BUILT_IN_SKIN)),
              0);
    // xargs is the last command of the pipeline, and it returns nonzero when a pngcheck call
    // fails, which makes capture return false.
    ASSERT_TRUE(capture("cd " + quote(folder) + " && find . -name '*.png' -print0 | xargs -0 pngcheck -q", output))
        << output.substr(0, 2000);
}

TEST_F(BuiltInSkinTest, WithoutTheNightStyleOnlyTheNightVariantFails)
{
    std::string output;
    // Builds a package with only the portrait layout and without the night style, so the file
    // itself is valid and only the variant decides whether it loads.
    ASSERT_TRUE(capture(skinTool(root.native("nonight.qs2"), "--omit night.skin --layouts 480x800x254"), output))
        << output;
    SkinPackage package(&cache);
    ASSERT_EQ(package.load(path(), builtInPortrait, false), SkinPackage::loaded);
    SkinStyle::setVariant(false);
    // The complete package loads in the night variant, which ties the failure that follows to the
    // other file.
    ASSERT_EQ(package.load(path(), builtInLandscape, false), SkinPackage::loaded);
    EXPECT_EQ(package.load(path("nonight.qs2"), builtInPortrait, false), SkinPackage::loadFailed);
    // A failed load must leave the earlier package in use: its path is still reported and its
    // pictures can still be found.
    EXPECT_EQ(package.path().text(), path().text());
    EXPECT_TRUE(package.hasImage(int32_t(namedImage(NamedImage::ds_warning).body.named.id)));
    SkinStyle::setVariant(true);
    EXPECT_EQ(package.load(path("nonight.qs2"), builtInPortrait, false), SkinPackage::loaded);
}

TEST_F(BuiltInSkinTest, TheGeneratorStopsOnBadInputAndNamesTheCause)
{
    std::string manifests = KESTRUN_SOURCE_DIR "/tools";
    // Writes a small Python manifest that imports the normal rules as BASE, and body then defines
    // RULES from them. The stream is a temporary that closes at the end of the statement, so the
    // file is complete before the generator runs.
    auto manifest = [&](const std::string& name, const std::string& body) {
        std::string file = root.native(name);
        std::ofstream(file) << "import sys\nsys.path.insert(0, " << "'" << manifests << "')\n"
                            << "from skin.manifest import RULES as BASE\nfrom skin.rules import Rule\n"
                            << body;
        return file;
    };
    std::string table = readNative(KESTRUN_SOURCE_DIR "/skin/images/ImageNames.def");
    // The name is 61 letters plus ".png", 65 units in all, as the expected message says. It goes
    // into a copy of the table, leaving the real one untouched.
    std::ofstream(root.native("long.def"))
        << table << "KESTRUN_IMAGE_NAME(too_long, \"" << std::string(61, 'x') << ".png\", 1)\n";
    struct Case {
        const char* what;
        std::string options;
        const char* message;
    };
    // Each case makes one change and expects a fragment of the message that names its cause. In
    // the border case a picture of 0 x 8 gains one pixel on every side and becomes 2 x 10, too
    // narrow for a border.
    const Case cases[] = {
        {"a registered name without a rule",
         "--manifest " + quote(manifest("norule.py", "RULES = [r for r in BASE if r.pattern != 'cursor.png']\n")),
         "no rule of the manifest matches the picture cursor.png"},
        {"a rule that matches nothing",
         "--manifest " + quote(manifest("unused.py", "RULES = [Rule('zz_*.png', 'plain', (4, 4), 'fill')] + BASE\n")),
         "the manifest rule zz_*.png matches no picture"},
        {"a border on a picture under 3 x 3",
         "--manifest " + quote(manifest("tiny.py", "RULES = [Rule('cursor.png', 'icon', (0, 8), 'fill') if r.pattern == 'cursor.png' else r"
                                           " for r in BASE]\n")),
         "cursor.png: the rule cursor.png puts a border on a picture of 2 x 10, under 3 x 3"},
        {"a name longer than 63 units", "--table " + quote(root.native("long.def")),
         "is 65 units long, longer than 63"},
        {"a missing font", "--font " + quote(root.native("missing.ttf")), "cannot read the DejaVu font"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = root.native("bad.qs2");
        std::string output;
        EXPECT_FALSE(capture(skinTool(out) + c.options, output));
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // Neither a package nor its temporary file may remain. All cases share one output name, so
        // a leftover would also show up in the cases after it.
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
    }
}

}
