#include "FuzzSupport.h"

#include "os/core/OwnedPtr.h"
#include "os/io/InputStream.h"
#include "os/io/Path.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"

#include <cstddef>
#include <cstdint>

namespace {

// Reads a little of every stream, so that windows beyond the file show.
void touch(os::InputStream* stream)
{
    os::OwnedPtr<os::InputStream> owned(stream);
    if (!stream)
        return;
    uint8_t buffer[64];
    stream->read(buffer, sizeof buffer);
    if (stream->size() > 0xFFFFFFFFu)
        fuzz::fail("a stream larger than a package can hold");
}

}

// The input as a skin package file: both loads, then every picture id, the root files and
// the keyboard layouts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::Path path(fuzz::writeDeviceFile("skin.qs2", data, size));
    SkinPackage package(nullptr);
    const ScreenKey key{480, 800, 254};
    package.load(path, key, true);
    package.load(path, key, false);
    for (uint32_t id = 0; id < laneImageBase + laneImageCount; ++id) {
        if (package.hasImage(int32_t(id)))
            touch(package.openImage(int32_t(id)));
    }
    touch(package.openFile(os::String(u"Font.ttf")));
    touch(package.openStyle(true));
    for (uint32_t index = 0; index < 4; ++index)
        touch(package.openKeyboardLayout(os::String(u"alpha"), index));
    os::String codes[15];
    package.assignCountryImages(codes, 15);
    package.flagIndex(os::String(u"de"));
    SkinStyle::releaseCurrent();
    return 0;
}
