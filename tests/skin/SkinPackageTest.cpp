/*
 * Runs the package loader against the real built-in skin and against copies of it that were cut,
 * commented or stripped of entries. The first test follows one package from the quick splash load
 * to the full load and through rotations, counting how often the picture cache is cleared. Others
 * open files by name, and load unusable packages over a good one to see that the good one stays in
 * service. A full load sets a global current style, which teardown releases.
 */
#include "os/io/InputStream.h"
#include "os/core/OwnedPtr.h"
#include "os/TempDeviceRoot.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/text/Font.h"
#include "skin/SkinPackage.h"
#include "skin/images/ImageNameRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const ScreenKey portrait254{480, 800, 254};
const ScreenKey landscape254{800, 480, 254};

// Inside single quotes the shell takes spaces and other special characters literally, so a path
// arrives as one argument.
std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

// Callers compare the result with 0, the status of a command that succeeded.
int runShell(const std::string& command)
{
    return std::system(command.c_str());
}

// Packages made by the skin tool and by zip, in a temporary device root.
class SkinPackageTest : public ::testing::Test {
protected:
    // The built-in package copied to the root; returns its device path.
    os::String builtIn(const std::string& name)
    {
        // copy_file throws when the target exists, so a name can be used once per test; the root
        // is a new one for each test.
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native(name));
        return wide(("\\" + name).c_str());
    }

    // The tool's package without the named entries: the built-in package, which the tool
    // made, copied without them (the bytes the tool's --omit writes, without drawing every
    // picture again).
    os::String madeWithout(const std::string& name, const std::vector<std::string>& omitted)
    {
        const std::string copier = KESTRUN_SOURCE_DIR "/tests/skin/skin_without.py";
        std::string command = std::string(KESTRUN_PYTHON) + " " + quoted(copier) + " " + quoted(KESTRUN_BUILT_IN_SKIN) +
                              " " + quoted(root.native(name));
        // The entries are passed on as given, without a layout folder. A script that fails is
        // reported together with its command, but the path is still returned, so the load that
        // follows fails as well.
        for (const std::string& entry : omitted)
            command += " " + quoted(entry);
        EXPECT_EQ(runShell(command), 0) << command;
        return wide(("\\" + name).c_str());
    }

    // Frees the stream on both returns. Null and an empty stream both give an empty string, so
    // tests that care about the difference compare the pointer with nullptr instead.
    std::string readAll(os::InputStream* stream)
    {
        os::OwnedPtr<os::InputStream> owned(stream);
        std::string bytes;
        if (!stream)
            return bytes;
        bytes.resize(size_t(stream->size()));
        EXPECT_EQ(stream->read(bytes.data(), uint32_t(bytes.size())), bytes.size());
        return bytes;
    }

    void TearDown() override { SkinStyle::releaseCurrent(); }

    TempDeviceRoot root;
    ImageCache cache;
};

TEST_F(SkinPackageTest, BuiltInPackageLoadsQuickThenFully)
{
    SkinPackage package(&cache);
    os::String path = builtIn("Kestrun.qs2");
    EXPECT_EQ(package.load(os::Path(path), portrait254, true), SkinPackage::loaded);
    EXPECT_TRUE(package.isSplashOnly());
    EXPECT_EQ(SkinStyle::current(), nullptr);
    // Taken after the quick load, so only clears from here on are counted: one for the full load,
    // none for the repeats, and one for each rotation, which makes three at the end.
    uint32_t clearsBefore = cache.clearCount();

    // The full load after a quick one indexes again; a second full load has nothing to do.
    EXPECT_EQ(package.load(os::Path(path), portrait254, false), SkinPackage::loaded);
    EXPECT_FALSE(package.isSplashOnly());
    EXPECT_EQ(package.path().text(), path);
    EXPECT_EQ(cache.clearCount(), clearsBefore + 1);
    // The quick load left no current style; the full load is what creates it.
    ASSERT_NE(SkinStyle::current(), nullptr);
    // The major version is in the upper 16 bits and the minor in the lower: version 1.8 gives 1 *
    // 65536 + 8 = 0x10008.
    EXPECT_EQ(SkinStyle::current()->data().version, 0x10008u);
    // The style's fonts come from the package's two faces.
    EXPECT_GT(SkinStyle::current()->font(4)->lineHeight(), 0);
    EXPECT_FALSE(SkinStyle::current()->data().points.empty());
    // A full load also covers a later quick request for the same path and screen, so neither
    // repeat does any work.
    EXPECT_EQ(package.load(os::Path(path), portrait254, false), SkinPackage::alreadyLoaded);
    EXPECT_EQ(package.load(os::Path(path), portrait254, true), SkinPackage::alreadyLoaded);
    EXPECT_EQ(cache.clearCount(), clearsBefore + 1);

    ScreenKey layout;
    ASSERT_TRUE(package.currentLayout(layout));
    EXPECT_EQ(layout, portrait254);
    // A rotation picks the other layout and drops the cached pictures, both ways.
    EXPECT_EQ(package.load(os::Path(path), landscape254, false), SkinPackage::loaded);
    ASSERT_TRUE(package.currentLayout(layout));
    EXPECT_EQ(layout, landscape254);
    EXPECT_EQ(cache.clearCount(), clearsBefore + 2);
    EXPECT_EQ(package.load(os::Path(path), portrait254, false), SkinPackage::loaded);
    ASSERT_TRUE(package.currentLayout(layout));
    EXPECT_EQ(layout, portrait254);
    EXPECT_EQ(cache.clearCount(), clearsBefore + 3);
}

TEST_F(SkinPackageTest, RootFilesAndLayoutFiles)
{
    SkinPackage package(nullptr);
    // Before any load there is nothing to search, and the answer is null rather than a failure.
    EXPECT_EQ(package.openFile(os::String(u"Font.ttf")), nullptr);
    ASSERT_EQ(package.load(os::Path(builtIn("Kestrun.qs2")), portrait254, false), SkinPackage::loaded);

    // Root names match in any letter case; the fonts are the ones the tool copied in.
    std::string font = readAll(package.openFile(os::String(u"FONT.TTF")));
    EXPECT_EQ(font.size(), std::filesystem::file_size(KESTRUN_SKIN_FONT));
    // The length is given explicitly because the text begins with a zero byte and would otherwise
    // be taken as empty. These are the four bytes a TrueType file starts with.
    EXPECT_EQ(font.substr(0, 4), std::string("\0\1\0\0", 4));
    EXPECT_FALSE(readAll(package.openFile(os::String(u"fontbd.ttf"))).empty());
    EXPECT_EQ(package.openFile(os::String(u"missing.ttf")), nullptr);
    EXPECT_EQ(package.openFile(os::String()), nullptr);

    // Each keyboard set has one file: index 1 is the next set's file, which does not count.
    std::string alpha = readAll(package.openKeyboardLayout(os::String(u"alpha"), 0));
    EXPECT_EQ(alpha.substr(0, 4), "KBRD");
    EXPECT_EQ(package.openKeyboardLayout(os::String(u"alpha"), 1), nullptr);
    EXPECT_NE(readAll(package.openKeyboardLayout(os::String(u"Search"), 0)), "");
    EXPECT_EQ(package.openKeyboardLayout(os::String(u"none"), 0), nullptr);

    // The text compared is exactly 24 characters, so whatever follows the version in the style
    // doesn't matter.
    EXPECT_EQ(readAll(package.openStyle(true)).substr(0, 24), "Kestrun Skin Version 1.8");
    EXPECT_FALSE(readAll(package.openStyle(false)).empty());
    // A PNG file has one non-text byte before the letters, so the comparison starts at position 1.
    EXPECT_EQ(readAll(package.openPatternStrip(0)).substr(1, 3), "PNG");
    EXPECT_EQ(package.openPatternStrip(1), nullptr);
}

TEST_F(SkinPackageTest, BrokenPackagesFailAndKeepThePreviousSkin)
{
    SkinPackage package(nullptr);
    os::String good = builtIn("good.qs2");
    ASSERT_EQ(package.load(os::Path(good), portrait254, false), SkinPackage::loaded);

    // Made by zip: compressed entries; and the stored package with an archive comment, which
    // still loads.
    std::filesystem::create_directories(root.native("plain/480x800x192"));
    // Long runs of one character make zip compress these files rather than store them, which is
    // what the test needs: the loader takes stored entries only.
    std::ofstream(root.native("plain/Font.ttf")) << std::string(4000, 'a');
    std::ofstream(root.native("plain/480x800x192/day.skin")) << "Kestrun Skin Version 1.8\n" << std::string(4000, ' ');
    ASSERT_EQ(runShell("cd " + quoted(root.native("plain")) + " && zip -q -r ../deflated.qs2 ."), 0);
    std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("comment.qs2"));
    ASSERT_EQ(runShell("echo remark | zip -q -z " + quoted(root.native("comment.qs2"))), 0);
    // A zip file keeps its directory and end record at the end, so half a file has lost both.
    std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("cut.qs2"));
    std::filesystem::resize_file(root.native("cut.qs2"), std::filesystem::file_size(KESTRUN_BUILT_IN_SKIN) / 2);
    // Opening the stream is enough to create the file; nothing is written, so its size is 0.
    std::ofstream(root.native("empty.qs2")).flush();

    struct Case {
        const char* name;
        os::String path;
        bool quick;
    };
    // The flag selects the load that has to fail. Archives that can't be read at all are tried
    // with the quick load, while packages missing a single part need the full one: the last test
    // shows that a package without the bold font passes the quick load.
    const Case cases[] = {
        {"empty path", os::String(), false},
        {"missing file", os::String(u"\\nothing.qs2"), true},
        {"empty file", os::String(u"\\empty.qs2"), true},
        {"compressed entries", os::String(u"\\deflated.qs2"), true},
        {"cut short", os::String(u"\\cut.qs2"), true},
        {"no bold font", madeWithout("nobold.qs2", {"FontBD.ttf"}), false},
        {"no keyboard", madeWithout("nokeys.qs2", {"kbrd_layouts_other.dat"}), false},
        {"no style", madeWithout("nostyle.qs2", {"day.skin"}), false},
        {"no required picture", madeWithout("nopicture.qs2", {"ds_warning.png"}), false},
    };
    const int32_t warning = int32_t(namedImage(NamedImage::ds_warning).body.named.id);
    for (const Case& c : cases) {
        // One package goes through all the rows without being loaded again, so the checks below
        // also show that failures don't add up.
        EXPECT_EQ(package.load(os::Path(c.path), portrait254, c.quick), SkinPackage::loadFailed) << c.name;
        EXPECT_EQ(package.path().text(), good) << c.name;
        // A refused quick load must not turn the full skin into a splash-only one.
        EXPECT_FALSE(package.isSplashOnly()) << c.name;
        EXPECT_FALSE(readAll(package.openFile(os::String(u"fontbd.ttf"))).empty()) << c.name;
        EXPECT_FALSE(readAll(package.openKeyboardLayout(os::String(u"other"), 0)).empty()) << c.name;
        EXPECT_EQ(readAll(package.openImage(warning)).substr(1, 3), "PNG") << c.name;
    }
    // This succeeds on the same package after all the refusals, so they have left nothing that
    // blocks a later load.
    EXPECT_EQ(package.load(os::Path(os::String(u"\\comment.qs2")), portrait254, false), SkinPackage::loaded);
    EXPECT_EQ(readAll(package.openImage(warning)).substr(1, 3), "PNG");
}

TEST_F(SkinPackageTest, PackageWithoutBoldFontStillServesTheSplash)
{
    SkinPackage package(nullptr);
    os::String path = madeWithout("nobold.qs2", {"FontBD.ttf"});
    EXPECT_EQ(package.load(os::Path(path), portrait254, true), SkinPackage::loaded);
    EXPECT_EQ(package.load(os::Path(path), portrait254, false), SkinPackage::loadFailed);
    // The refused full load leaves the quick one in place: the package still serves the splash and
    // still reports itself as splash-only.
    EXPECT_TRUE(package.isSplashOnly());
}

}
