#pragma once

#include "os/io/DeviceRoot.h"
#include "os/io/Path.h"
#include "os/sys/Screen.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

// The built-in skin at 480 x 800 in a temporary device root of its own, for the run of a
// benchmark program; the folder goes with it. The name tells the programs' folders apart.
struct BenchSkin {
    explicit BenchSkin(const char* name)
    {
        std::string pattern = std::string("/tmp/kestrun-bench-") + name + "-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        if (!made)
            std::abort();
        folder = made;
        os::setDeviceRoot(folder);
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, folder + "/Kestrun.qs2");
        os::Screen::setSize(480, 800);
        package = std::make_unique<SkinPackage>(&cache);
        if (package->load(os::Path(u"\\Kestrun.qs2"), ScreenKey{480, 800, 254}, false) != SkinPackage::loaded)
            std::abort();
    }
    ~BenchSkin()
    {
        package.reset();
        SkinStyle::releaseCurrent();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    BenchSkin(const BenchSkin&) = delete;
    BenchSkin& operator=(const BenchSkin&) = delete;

    std::string folder;
    ImageCache cache;
    std::unique_ptr<SkinPackage> package;
};
