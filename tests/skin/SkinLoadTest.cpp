/*
 * Exercises the package loader: what a load accepts, what it refuses, and what state it leaves
 * behind. Tests zip small generated trees or copy the built-in skin, then call load with a path, a
 * screen key and a flag that is true for the quick splash load and false for the full one. A
 * recurring check is that a refused load leaves the earlier skin in place and still able to open
 * its files. The style variant and current style are global, so teardown restores them for the
 * next test.
 */
#include "SkinTree.h"

#include "os/TempDeviceRoot.h"
#include "os/core/OwnedPtr.h"
#include "os/io/InputStream.h"
#include "skin/images/ImageCache.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"

#include <gtest/gtest.h>

namespace {

const ScreenKey portrait{480, 800, 254};
const ScreenKey landscape{800, 480, 254};

// The reset hook is a plain function without any context argument, so its count has to live in a
// global. The test that uses it sets it to zero first.
uint32_t g_keyboardResets = 0;

void countKeyboardReset()
{
    ++g_keyboardResets;
}

// Takes ownership of the stream and releases it on return. Both null and a zero-length stream
// count as not delivered.
bool delivers(os::InputStream* stream)
{
    os::OwnedPtr<os::InputStream> owned(stream);
    return stream && stream->size() > 0;
}

int32_t warningId()
{
    return int32_t(namedImage(NamedImage::ds_warning).body.named.id);
}

class SkinLoadTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SkinStyle::setVariant(true);
        SkinStyle::releaseCurrent();
    }

    // A package of two complete layouts; returns its device path.
    os::String twoLayouts(const std::string& name)
    {
        // The tree folder carries the package name, so two packages made in one test don't mix
        // their files.
        SkinTree tree(root.native("tree-" + name));
        tree.complete("480x800x254").complete("800x480x254");
        // An ASSERT would not compile here, because it returns without a value; a failed zip is
        // recorded and the path is returned anyway.
        EXPECT_TRUE(tree.zip(root.native(name)));
        return wide(("\\" + name).c_str());
    }

    int run(const std::string& command) { return std::system(command.c_str()); }

    TempDeviceRoot root;
    ImageCache cache;
};

TEST_F(SkinLoadTest, RotatingBackExchangesTablesWithoutIndexing)
{
    SkinPackage package(&cache);
    os::Path path(twoLayouts("two.qs2"));
    ASSERT_EQ(package.load(path, portrait, true), SkinPackage::loaded);
    ASSERT_EQ(package.load(path, portrait, false), SkinPackage::loaded);
    ASSERT_EQ(package.load(path, landscape, false), SkinPackage::loaded);
    // Both orientations have been loaded in full by now, so the package holds a table for each.
    // That has to happen before the archive is altered below.
    uint32_t clears = cache.clearCount();

    // Bytes after the end record: the directory can no longer be listed, while the style
    // text, whose place is known, still reads. Only a load that indexes nothing succeeds.
    std::ofstream(root.native("two.qs2"), std::ios::app | std::ios::binary) << "trailing bytes";
    EXPECT_EQ(package.load(path, portrait, false), SkinPackage::loaded);
    EXPECT_EQ(cache.clearCount(), clears + 1);
    ScreenKey layout;
    ASSERT_TRUE(package.currentLayout(layout));
    EXPECT_EQ(layout, portrait);
    EXPECT_EQ(package.load(path, landscape, false), SkinPackage::loaded);
    EXPECT_EQ(cache.clearCount(), clears + 2);
    // A third key needs the directory again and fails; the package stays as it was.
    EXPECT_EQ(package.load(path, ScreenKey{240, 400, 254}, false), SkinPackage::loadFailed);
    // The failed load must not have half switched the package: the layout is still the landscape
    // one from the last load that succeeded.
    ASSERT_TRUE(package.currentLayout(layout));
    EXPECT_EQ(layout, landscape);
}

TEST_F(SkinLoadTest, MissingPicturesFailTheLoadOnlyWhenRequired)
{
    SkinPackage package(&cache);
    os::Path good(twoLayouts("good.qs2"));
    ASSERT_EQ(package.load(good, portrait, false), SkinPackage::loaded);

    struct Case {
        const char* what;
        std::vector<std::string> removed;
        int32_t splashResult;
        int32_t fullResult;
    };
    // The two numbers are the expected results of the quick and the full load: 2 where the package
    // is accepted, 0 where it is refused. Removing a picture from both layouts leaves no fallback.
    // In the last row only the portrait copy is gone, so the landscape one steps in and both loads
    // succeed.
    const Case cases[] = {
        {"a required picture", {"480x800x254/ds_warning.png", "800x480x254/ds_warning.png"}, 2, 0},
        {"a splash picture", {"480x800x254/splash_bg.png", "800x480x254/splash_bg.png"}, 0, 0},
        {"the bold font", {"FontBD.ttf"}, 2, 0},
        {"an optional picture", {"480x800x254/np_bk_dlg.png", "800x480x254/np_bk_dlg.png"}, 2, 2},
        {"the better layout's copy only", {"480x800x254/ds_warning.png"}, 2, 2},
    };
    int index = 0;
    for (const Case& c : cases) {
        std::string name = "broken" + std::to_string(index++) + ".qs2";
        SkinTree tree(root.native("tree-" + name));
        tree.complete("480x800x254").complete("800x480x254");
        for (const std::string& removed : c.removed)
            tree.remove(removed);
        ASSERT_TRUE(tree.zip(root.native(name)));
        os::Path path(wide(("\\" + name).c_str()));

        // The quick load goes to a separate package, so the shared one meets the broken archive
        // directly from a complete good skin and can show what it keeps.
        SkinPackage fresh(nullptr);
        EXPECT_EQ(fresh.load(path, portrait, true), c.splashResult) << c.what;
        EXPECT_EQ(package.load(path, portrait, false), c.fullResult) << c.what;
        // After a refusal, the font, a keyboard layout and a picture must still open from the good
        // archive, not just the path be unchanged.
        if (c.fullResult == SkinPackage::loadFailed) {
            EXPECT_EQ(package.path(), good) << c.what;
            EXPECT_TRUE(delivers(package.openFile(os::String(u"FontBD.ttf")))) << c.what;
            EXPECT_TRUE(delivers(package.openKeyboardLayout(os::String(u"other"), 0))) << c.what;
            EXPECT_TRUE(delivers(package.openImage(warningId()))) << c.what;
        } else {
            // The accepted package has replaced the good one, so the good one is loaded again for
            // the next row. The result is loaded, not alreadyLoaded, because the path differs.
            ASSERT_EQ(package.load(good, portrait, false), SkinPackage::loaded);
        }
    }
}

TEST_F(SkinLoadTest, KeyboardReadsItsLayoutsAgainAfterAnArchiveChange)
{
    g_keyboardResets = 0;
    SkinPackage package(&cache);
    package.setKeyboardLayoutReset(countKeyboardReset);
    os::Path first(twoLayouts("first.qs2"));
    os::Path second(twoLayouts("second.qs2"));
    // The reset follows the archive, not the load: the quick load of the first file counts 1, its
    // full load and the rotation add nothing, nor does a load that fails. Only the second archive
    // brings the count to 2, although its contents are built the same way.
    ASSERT_EQ(package.load(first, portrait, true), SkinPackage::loaded);
    EXPECT_EQ(g_keyboardResets, 1u);
    ASSERT_EQ(package.load(first, portrait, false), SkinPackage::loaded);
    ASSERT_EQ(package.load(first, landscape, false), SkinPackage::loaded);
    EXPECT_EQ(g_keyboardResets, 1u);
    EXPECT_EQ(package.load(os::Path(os::String(u"\\missing.qs2")), portrait, false), SkinPackage::loadFailed);
    EXPECT_EQ(g_keyboardResets, 1u);
    ASSERT_EQ(package.load(second, portrait, false), SkinPackage::loaded);
    EXPECT_EQ(g_keyboardResets, 2u);
}

TEST_F(SkinLoadTest, BuiltInSkinLoadsForBothOrientationsDayAndNight)
{
    std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
    for (bool day : {true, false}) {
        for (const ScreenKey& key : {ScreenKey{480, 800, 254}, ScreenKey{800, 480, 254}}) {
            SkinStyle::setVariant(day);
            // A new package for each pass makes the first full load a real one; a package kept
            // from an earlier pass would carry over its tables. The variant is set beforehand, so
            // the style is loaded for the right half of the day.
            SkinPackage package(&cache);
            os::Path path(os::String(u"\\Kestrun.qs2"));
            ASSERT_EQ(package.load(path, key, true), SkinPackage::loaded);
            ASSERT_EQ(package.load(path, key, false), SkinPackage::loaded) << day << " " << key.width;
            EXPECT_EQ(package.load(path, key, false), SkinPackage::alreadyLoaded);
            EXPECT_TRUE(package.hasRequiredRootFiles());
            ScreenKey layout;
            ASSERT_TRUE(package.currentLayout(layout));
            EXPECT_EQ(layout, key);
            EXPECT_TRUE(delivers(package.openImage(warningId())));
            EXPECT_TRUE(delivers(package.openStyle(day)));
        }
    }
}

TEST_F(SkinLoadTest, DamagedArchivesAreRefused)
{
    SkinPackage package(&cache);
    os::Path good(twoLayouts("good.qs2"));
    ASSERT_EQ(package.load(good, portrait, false), SkinPackage::loaded);

    std::string tool = std::string(KESTRUN_PYTHON) + " '" KESTRUN_SOURCE_DIR "/tools/write_bad_skins.py' ";
    ASSERT_EQ(run(tool + "'" + root.root() + "'"), 0);
    SkinTree tree(root.native("tree-variants"));
    tree.complete("480x800x254");
    ASSERT_TRUE(tree.zip(root.native("deflated.qs2"), "-9"));
    // Entries are stored without compression here, which leaves the archive comment as the only
    // thing that could make this package fail.
    ASSERT_TRUE(tree.zip(root.native("comment.qs2"), "-0"));
    ASSERT_EQ(run("echo remark | zip -q -z '" + root.native("comment.qs2") + "'"), 0);
    ASSERT_TRUE(tree.zip(root.native("big-style.qs2"), "-0"));
    // The claimed size, 0xF0000000 or 4026531840 bytes, is far more than the archive holds, so the
    // range check must reject the style's entry without overflowing.
    ASSERT_EQ(run(tool + "--claim 0xF0000000 '" + root.native("big-style.qs2") + "' 480x800x254/day.skin"), 0);

    for (const char* name : {"short.qs2", "zero.qs2", "past-end.qs2", "directory-too-long.qs2", "wrapping.qs2",
                             "huge-entry.qs2", "name-260.qs2", "name-65535.qs2", "count-beyond.qs2"}) {
        os::Path path(wide((std::string("\\") + name).c_str()));
        // The quick load asks for less than the full one, so its refusal shows that the archive
        // itself is rejected, not that some picture is missing. The second package then shows that
        // a skin already in use survives the same file.
        SkinPackage fresh(nullptr);
        EXPECT_EQ(fresh.load(path, portrait, true), SkinPackage::loadFailed) << name;
        EXPECT_EQ(package.load(path, portrait, false), SkinPackage::loadFailed) << name;
        EXPECT_EQ(package.path(), good) << name;
        EXPECT_TRUE(delivers(package.openImage(warningId()))) << name;
    }
    // Deflated entries and one whose data would reach past the directory are left out of
    // the listing: the stored rest may serve the splash, never the whole skin.
    for (const char* name : {"deflated.qs2", "big-style.qs2"}) {
        os::Path path(wide((std::string("\\") + name).c_str()));
        EXPECT_EQ(package.load(path, portrait, false), SkinPackage::loadFailed) << name;
        EXPECT_EQ(package.path(), good) << name;
        EXPECT_TRUE(delivers(package.openImage(warningId()))) << name;
    }
    // A zip comment is allowed.
    SkinPackage commented(nullptr);
    EXPECT_EQ(commented.load(os::Path(wide("\\comment.qs2")), portrait, false), SkinPackage::loaded);
}

TEST_F(SkinLoadTest, Zip64RecordsLoadOrAreRefusedWhole)
{
    SkinTree tree(root.native("tree-zip64"));
    tree.complete("480x800x254");
    ASSERT_TRUE(tree.zip(root.native("zip64.qs2"), "-0 -fz"));
    SkinPackage package(&cache);
    // Either outcome is accepted, but nothing in between: a load that succeeds must deliver the
    // right bytes, and one that fails must leave no image bound.
    int32_t result = package.load(os::Path(os::String(u"\\zip64.qs2")), portrait, false);
    if (result == SkinPackage::loaded) {
        os::OwnedPtr<os::InputStream> stream(package.openImage(warningId()));
        ASSERT_TRUE(stream);
        std::string bytes(size_t(stream->size()), '\0');
        stream->read(bytes.data(), uint32_t(bytes.size()));
        // A generated picture holds its own path as its content, so a wrong data offset would show
        // up as different text.
        EXPECT_EQ(bytes, "480x800x254/ds_warning.png");
    } else {
        EXPECT_EQ(result, SkinPackage::loadFailed);
        EXPECT_FALSE(package.hasImage(warningId()));
    }
}

}
