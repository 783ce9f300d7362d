// The list rows' type icons of the program over the built-in skin: each type draws the map's
// point picture of its style record, pixel for pixel as ImageMagick decodes that picture
// from the skin archive.

#include "app/AppListIcons.h"

#include "gfx/Canvas.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace applisticonstest {

class AppListIconsTest : public SettingsFileTest {
protected:
    void SetUp() override
    {
        if (!onPath("unzip") || !onPath("convert"))
            GTEST_SKIP() << "needs unzip and ImageMagick";
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        package = std::make_unique<SkinPackage>(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey{480, 800, 254}, false),
                  SkinPackage::loaded);
    }
    void TearDown() override
    {
        package.reset();
        SkinStyle::releaseCurrent();
    }

    // The RGBA bytes of a picture of the archive's portrait folder.
    std::vector<uint8_t> archivePicture(const std::string& name) const
    {
        const std::string out = root.native(name + ".rgba");
        const std::string command = "unzip -p " + quote(KESTRUN_BUILT_IN_SKIN) + " " + quote("480x800x254/" + name) +
                                    " | convert png:- -depth 8 rgba:" + quote(out);
        if (run(command) != 0)
            return {};
        std::ifstream file(out, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
    }

    ImageCache cache;
    std::unique_ptr<SkinPackage> package;
};

TEST_F(AppListIconsTest, ATypeDrawsThePointPictureOfItsStyleRecord)
{
    AppListIcons icons(*package);
    const Size size = icons.primaryIconSize();
    // The style measures the generic point picture for the list icons.
    ASSERT_EQ(size, (Size{24, 24}));
    struct Case {
        uint16_t type;
        const char* picture;
    };
    // Single types before their groups; an unlisted type takes the catch-all record.
    const Case cases[] = {
        {0x2F0B, "poi9.png"},  {0x2F01, "poi1.png"}, {0x2F05, "poi7.png"},
        {0x2A0E, "poi3.png"},  {0x2A05, "poi2.png"}, {0x2E05, "poi6.png"},
        {0x2C05, "poi10.png"}, {0x4711, "poi12.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        const std::vector<uint8_t> expected = archivePicture(c.picture);
        ASSERT_EQ(expected.size(), size_t(size.width) * size.height * 4);
        os::Canvas icon(os::format32, size.width, size.height);
        icon.fill(0);
        ASSERT_TRUE(icons.drawTypeIcon(icon, 0, 0, c.type));
        uint32_t opaque = 0, wrong = 0;
        for (int32_t y = 0; y < size.height; ++y)
            for (int32_t x = 0; x < size.width; ++x) {
                const uint8_t* p = &expected[(size_t(y) * size.width + x) * 4];
                const uint32_t drawn = icon.row(y)[x] & 0xFFFFFF;
                if (p[3] == 255) {
                    ++opaque;
                    wrong += drawn != ((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
                } else if (p[3] == 0) {
                    wrong += drawn != 0;
                }
            }
        EXPECT_GT(opaque, 100u);
        EXPECT_EQ(wrong, 0u);
    }
    // At an offset the picture moves with it.
    os::Canvas wide(os::format32, 60, 30);
    wide.fill(0);
    ASSERT_TRUE(icons.drawTypeIcon(wide, 30, 3, 0x2F0B));
    EXPECT_EQ(wide.row(15)[10] & 0xFFFFFF, 0u);
    EXPECT_NE(wide.row(15)[42] & 0xFFFFFF, 0u);
}

TEST_F(AppListIconsTest, WithoutAStyleThereAreNoIconsAndListKeysDrawNothing)
{
    AppListIcons icons(*package);
    os::Canvas icon(os::format32, 24, 24);
    icon.fill(0);
    ListIconKey key{1, 0x2F0B, 0};
    EXPECT_FALSE(icons.drawListIcon(key, icon, 0, 0, 24, 24));
    SkinStyle::releaseCurrent();
    EXPECT_EQ(icons.primaryIconSize(), (Size{0, 0}));
    EXPECT_EQ(icons.secondaryIconSize(), (Size{0, 0}));
    EXPECT_FALSE(icons.drawTypeIcon(icon, 0, 0, 0x2F0B));
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 24; ++x)
            ASSERT_EQ(icon.row(y)[x], 0u);
}

}  // namespace applisticonstest
