/*
 * Checks which picture file of a skin package answers to which image id, by comparing the bytes an
 * id opens with the bytes unzip extracts from the same archive. The fixture builds a folder tree,
 * zips it and loads it in full for a portrait screen, so a test starts with a loaded package and
 * only queries or rebinds it. Comparing contents lets the tests tell apart files that share a name
 * in several layout folders. The day or night variant and the current style outlive a package, so
 * teardown sets them back.
 */
#include "SkinTree.h"

#include "nav/LaneImages.h"
#include "os/TempDeviceRoot.h"
#include "os/core/OwnedPtr.h"
#include "os/io/InputStream.h"
#include "skin/images/ImageCache.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

namespace {

const ScreenKey screen{480, 800, 254};
// Layout folders in the order the tests expect them to be preferred for this screen: the exact
// match, then width and height swapped, then another size. A file comes from the first of them
// that has it.
const char* const best = "480x800x254";
const char* const turned = "800x480x254";
const char* const small = "240x400x254";

// Ownership is taken before the null check, so both returns release the stream. Null becomes
// "(none)", which can't be mistaken for an empty file.
std::string readAll(os::InputStream* stream)
{
    os::OwnedPtr<os::InputStream> owned(stream);
    std::string bytes;
    if (!stream)
        return "(none)";
    bytes.resize(size_t(stream->size()));
    EXPECT_EQ(stream->read(bytes.data(), uint32_t(bytes.size())), bytes.size());
    return bytes;
}

// Reads the entry through unzip, a reader independent of the code under test. A name the archive
// lacks yields an empty string, not "(none)", so a mistyped expectation can't pass for an unbound
// id.
std::string unzipped(const std::filesystem::path& package, const std::string& name)
{
    std::string command = "unzip -p '" + package.string() + "' '" + name + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string bytes;
    std::array<char, 4096> buffer;
    // Appends by count, so zero bytes in a picture survive. A count of 0 marks the end of unzip's
    // output.
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
        bytes.append(buffer.data(), n);
    return bytes;
}

int32_t id(NamedImage image)
{
    return int32_t(namedImage(image).body.named.id);
}

// One package with three layouts and night folders, bound for a 480 x 800 screen.
class SkinImageBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SkinTree tree(root.native("tree"));
        tree.complete(best);
        // ds_kestrun lies in three layouts and must come from the best one; ds_folder is taken out
        // of the best, so the swapped layout has to supply it.
        tree.picture(std::string(turned) + "/ds_kestrun.png").picture(std::string(small) + "/ds_kestrun.png");
        tree.remove(std::string(best) + "/ds_folder.png").picture(std::string(turned) + "/ds_folder.png");
        tree.picture(std::string(best) + "/night/ds_warning.png");
        tree.picture(std::string(turned) + "/night/ds_find_update.png");
        for (const char* name :
             {"warn_4_60.png", "n_warn_4_60.png", "warn_11_20.png", "warn_3.png", "warn_4.png", "warn_200.png",
              "warn_4_-5.png", "poi_group-15003_p.png", "poi_group-14999.png", "poi_group-99999999.png", "wp0.png",
              "wp221.png", "wp222.png", "wp2000000000.png", "event_1.png", "event_0.png", "event_999999.png",
              "pmevent_2.png", "poi12.png", "poi3.png", "flag_at.png", "ct__1.png",
              "mb_lanes_straight_ourstraight.png", "mb_lanes_bg_center_x.png"})
            tree.picture(std::string(best) + "/" + name);
        tree.picture(std::string(best) + "/night/poi3.png");
        tree.picture(std::string(turned) + "/flag_de.png").picture(std::string(small) + "/flag_at.png");
        tree.picture(std::string(turned) + "/wp1.png").picture(std::string(small) + "/wp1.png");
        // None of these folders counts as a layout: docs has no size, 0x0x0 has zero sizes, and
        // 99999999999 is beyond the 4294967295 a 32-bit number can hold. The waypoint files in
        // them exist nowhere else in the tree, so a wrongly accepted folder would show up as a
        // bound id.
        tree.picture("docs/wp5.png").picture("docs/ds_kestrun.png").picture("0x0x0/wp6.png");
        tree.picture("99999999999x1x1/wp7.png");
        ASSERT_TRUE(tree.zip(package));
        package_.setLaneImageNaming(&lanes);
        ASSERT_EQ(package_.load(os::Path(os::String(u"\\skin.qs2")), screen, false), SkinPackage::loaded);
    }

    void TearDown() override
    {
        SkinStyle::setVariant(true);
        SkinStyle::releaseCurrent();
    }

    std::string image(int32_t imageId) { return readAll(package_.openImage(imageId)); }
    std::string file(const std::string& name) { return unzipped(package, name); }

    // Declaration order matters: the package path is built from root, and package_ comes last so
    // that it is destroyed before the cache and the lane naming it was given pointers to.
    TempDeviceRoot root;
    std::filesystem::path package = root.native("skin.qs2");
    LaneImageNames lanes;
    ImageCache cache;
    SkinPackage package_{&cache};
};

TEST_F(SkinImageBindingTest, FilesBindToTheIdsTheirNamesGive)
{
    const std::string b = std::string(best) + "/";
    struct Case {
        int32_t id;
        std::string file;  // empty: nothing bound
    };
    // Waypoint and event numbers count from one, so wp221.png sits at base + 220. POI types go by
    // rank instead: of 12 and 3, the lower takes base + 0 and the higher base + 1. Several ids may
    // share one file, as pm_ok and pm_ok_2 do.
    const Case cases[] = {
        {int32_t(warningImageBase) + 23, b + "warn_4_60.png"},
        {int32_t(warningImageBase) + 67, b + "n_warn_4_60.png"},
        {int32_t(warningImageBase) + 47, b + "warn_11_20.png"},
        {int32_t(warningImageBase) + 3, b + "warn_3.png"},
        {int32_t(warningImageBase) + 4, ""},   // warn_4.png: type 4 needs a second number
        {int32_t(warningImageBase) + 10, ""},  // warn_4_-5.png
        {int32_t(warningImageBase) + 119, ""},
        {int32_t(poiGroupImageBase) + 7, b + "poi_group-15003_p.png"},
        {int32_t(poiGroupImageBase) + 6, ""},
        {int32_t(waypointImageBase) + 0, b.substr(0, 0) + turned + "/wp1.png"},
        {int32_t(waypointImageBase) + 220, b + "wp221.png"},
        {int32_t(waypointImageBase) + 4, ""},  // docs/wp5.png
        {int32_t(waypointImageBase) + 5, ""},  // 0x0x0/wp6.png
        {int32_t(waypointImageBase) + 6, ""},  // 99999999999x1x1/wp7.png
        {int32_t(roadEventImageBase) + 0, b + "event_1.png"},
        {int32_t(roadEventMenuImageBase) + 1, b + "pmevent_2.png"},
        {int32_t(poiTypeImageBase) + 0, b + "poi3.png"},
        {int32_t(poiTypeImageBase) + 1, b + "poi12.png"},
        {int32_t(poiTypeImageBase) + 2, ""},
        {int32_t(laneImageBase) + 68, b + "mb_lanes_straight_ourstraight.png"},
        {int32_t(laneImageBase) + 1151, ""},
        {id(NamedImage::ds_kestrun), b + "ds_kestrun.png"},
        {id(NamedImage::ds_folder), std::string(turned) + "/ds_folder.png"},
        {id(NamedImage::pm_ok), b + "pm_ok.png"},
        {id(NamedImage::pm_ok_2), b + "pm_ok.png"},
        {id(NamedImage::mb_message_body_4), b + "mb_message_body.png"},
        {id(NamedImage::none), ""},
        {-1, ""},
        {int32_t(laneImageBase) + 1000000, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(package_.hasImage(c.id), !c.file.empty()) << c.id << " " << c.file;
        EXPECT_EQ(image(c.id), c.file.empty() ? "(none)" : file(c.file)) << c.id;
    }
    // The index here is the offset from poiTypeImageBase, so number 12 at index 1 belongs to the
    // picture at base + 1.
    const os::Vector<int32_t>& numbers = package_.poiNumbers();
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[0], 3);
    EXPECT_EQ(numbers[1], 12);
}

TEST_F(SkinImageBindingTest, NightFilesServeOnlyTheNightStyle)
{
    const std::string b = std::string(best) + "/";
    // The variant changes after the load and nothing is loaded again, so one load must keep both
    // the day and the night files within reach.
    SkinStyle::setVariant(false);
    EXPECT_EQ(image(id(NamedImage::ds_warning)), file(b + "night/ds_warning.png"));
    EXPECT_EQ(image(int32_t(poiTypeImageBase)), file(b + "night/poi3.png"));
    // The day picture comes from a better layout than this night file.
    EXPECT_EQ(image(id(NamedImage::ds_find_update)), file(b + "ds_find_update.png"));
    // Other ranges have no night variants.
    EXPECT_EQ(image(int32_t(warningImageBase) + 3), file(b + "warn_3.png"));
    SkinStyle::setVariant(true);
    EXPECT_EQ(image(id(NamedImage::ds_warning)), file(b + "ds_warning.png"));
    EXPECT_EQ(image(int32_t(poiTypeImageBase)), file(b + "poi3.png"));
}

TEST_F(SkinImageBindingTest, FlagsAndCountryPictures)
{
    // The index is also the offset from flagImageBase, and codes match in either letter case. The
    // second flag_at.png, in the small layout, gets no index of its own: base + 2 stays unbound.
    EXPECT_EQ(package_.flagIndex(os::String(u"AT")), 0);
    EXPECT_EQ(package_.flagIndex(os::String(u"de")), 1);
    EXPECT_EQ(package_.flagIndex(os::String(u"fr")), -1);
    EXPECT_EQ(image(int32_t(flagImageBase) + 0), file(std::string(best) + "/flag_at.png"));
    EXPECT_EQ(image(int32_t(flagImageBase) + 1), file(std::string(turned) + "/flag_de.png"));
    EXPECT_FALSE(package_.hasImage(int32_t(flagImageBase) + 2));

    // The style's load assigns its 15 empty codes, so "ct__1.png" (the empty code) fills
    // picture 1 of every slot.
    EXPECT_TRUE(package_.hasImage(int32_t(countryImageBase) + 1));
    // A slot spans nine ids, so picture 1 of slot 14 is at 14 * 9 + 1 = 127. Assigning again must
    // also clear old bindings: slot 3 now stands for "de", which has no picture here, so offset 28
    // becomes unbound.
    os::String codes[15];
    codes[3] = os::String(u"de");
    package_.assignCountryImages(codes, 15);
    for (int32_t k : {0, 1, 2, 4, 14})
        EXPECT_EQ(image(int32_t(countryImageBase) + k * 9 + 1), file(std::string(best) + "/ct__1.png")) << k;
    EXPECT_FALSE(package_.hasImage(int32_t(countryImageBase) + 3 * 9 + 1));
    EXPECT_FALSE(package_.hasImage(int32_t(countryImageBase) + 0));
}

}
