/*
 * Tests how the layouts of a skin package are ranked for a screen, and the signs of the comparison
 * between two layouts. Folders are turned into layouts, ranked in place and written as short
 * texts, so comparing one list of strings checks the order and the usable flags together.
 */
#include "skin/LayoutOrder.h"
#include "skin/SkinPackage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Folder {
    int32_t width, height, resolution;
};

std::string named(const SkinLayout& layout)
{
    return std::to_string(layout.width) + "x" + std::to_string(layout.height) + "x" +
           std::to_string(layout.resolution) + (layout.usable ? "" : "!");
}

TEST(LayoutOrderTest, LayoutsRankForTheScreen)
{
    struct Case {
        ScreenKey screen;
        std::vector<Folder> layouts;
        // Best first; "!" marks an unusable layout.
        std::vector<std::string> ranked;
    };
    // Resolutions 208 and 300 are both 46 away from 254, and the higher one goes first. 1024 x 768
    // is marked unusable beside other folders but stays usable when it is the only one, while 2048
    // x 2048 stays usable beside 240 x 400 and merely ranks after it. In the aspect ratio case 240
    // / 400 = 0.6 equals 480 / 800.
    const Case cases[] = {
        {{480, 800, 254},
         {{240, 400, 254}, {800, 480, 254}, {480, 800, 254}},
         {"480x800x254", "800x480x254", "240x400x254"}},
        {{480, 800, 254}, {{480, 800, 192}, {480, 800, 254}}, {"480x800x254", "480x800x192"}},
        {{480, 800, 254}, {{480, 800, 208}, {480, 800, 300}}, {"480x800x300", "480x800x208"}},
        {{480, 800, 254}, {{240, 400, 254}, {320, 480, 254}}, {"320x480x254", "240x400x254"}},
        {{480, 800, 254}, {{1024, 768, 254}, {960, 640, 254}}, {"1024x768x254!", "960x640x254!"}},
        {{480, 800, 254}, {{1024, 768, 254}}, {"1024x768x254"}},
        {{480, 800, 254},
         {{1024, 768, 254}, {240, 400, 254}, {960, 640, 254}},
         {"240x400x254", "1024x768x254!", "960x640x254!"}},
        {{480, 800, 254}, {{2048, 2048, 254}, {240, 400, 254}}, {"240x400x254", "2048x2048x254"}},
        // Neither fits with the screen's resolution: the screen's aspect ratio wins.
        {{480, 800, 254}, {{400, 400, 160}, {240, 400, 160}}, {"240x400x160", "400x400x160"}},
        // Huge folder sizes neither overflow nor crash.
        {{480, 800, 254},
         {{2147483647, 2147483647, 2147483647}, {1, 1, 1}, {2147483647, 1, 0}},
         {"1x1x1", "2147483647x2147483647x2147483647!", "2147483647x1x0!"}},
    };
    for (const Case& c : cases) {
        os::Vector<SkinLayout> layouts;
        for (const Folder& folder : c.layouts) {
            SkinLayout layout;
            layout.width = folder.width;
            layout.height = folder.height;
            layout.resolution = folder.resolution;
            layouts.push_back(layout);
        }
        SkinPackage::rankLayouts(layouts, c.screen);
        std::vector<std::string> ranked;
        for (const SkinLayout& layout : layouts)
            ranked.push_back(named(layout));
        EXPECT_EQ(ranked, c.ranked) << c.ranked.front();
    }
}

TEST(LayoutOrderTest, ComparisonIsAntisymmetricOnTheCasesAbove)
{
    const ScreenKey screen{480, 800, 254};
    const Folder folders[] = {{480, 800, 254}, {800, 480, 254}, {240, 400, 254}, {480, 800, 192},
                              {320, 480, 254}, {400, 400, 160}, {240, 400, 160}, {600, 600, 254}};
    LayoutOrder order(screen);
    for (const Folder& a : folders) {
        for (const Folder& b : folders) {
            SkinLayout x, y;
            x.width = a.width, x.height = a.height, x.resolution = a.resolution;
            y.width = b.width, y.height = b.height, y.resolution = b.resolution;
            int32_t forward = order.compare(x, y), backward = order.compare(y, x);
            // For a folder compared with itself both results are the same value, and the check
            // then holds for 0 alone, so equal layouts have to compare equal. The loops visit a
            // pair in both orders, which covers the opposite signs as well.
            EXPECT_EQ(forward < 0, backward > 0) << named(x) << " " << named(y);
        }
    }
}

}
