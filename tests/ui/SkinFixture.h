/*
 * Copies the skin file into a temporary device root and loads it through the fixture's own image
 * cache, after which derived tests build widgets on that cache and the current style until
 * teardown.
 */
#pragma once

#include "os/TempDeviceRoot.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <filesystem>

// The built-in skin loaded for the 480 x 800 screen into a fresh image cache, for the
// widget tests.
class BuiltInSkinFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        SkinStyle::setVariant(true);
        package = new SkinPackage(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey{480, 800, 254}, false),
                  SkinPackage::loaded);
        ASSERT_TRUE(SkinStyle::current());
    }
    void TearDown() override
    {
        // The package was given the cache's address, so it goes first, while the cache member is
        // still alive.
        delete package;
        SkinStyle::releaseCurrent();
    }

    static const ImageKey& key(NamedImage image) { return namedImage(image); }

    TempDeviceRoot root;
    ImageCache cache;
    SkinPackage* package = nullptr;
};
