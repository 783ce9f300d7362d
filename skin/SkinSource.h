#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"
#include "os/io/Path.h"
#include "skin/ScreenKey.h"

#include <cstdint>

namespace os {
class InputStream;
}

// What the program asks of a skin: loading it for a screen and the streams of its files.
// Every stream returned is new and owned by the caller.
class SkinSource {
public:
    virtual ~SkinSource() = default;

    virtual int32_t load(const os::Path& path, const ScreenKey& key, bool splashOnly) = 0;
    virtual os::InputStream* openFile(const os::String& name) const = 0;
    virtual os::InputStream* openKeyboardLayout(const os::String& kind, uint32_t index) const = 0;
    virtual os::InputStream* openStyle(bool day) const = 0;
    virtual os::InputStream* openPatternStrip(uint32_t variant) const = 0;
    virtual os::InputStream* openImage(int32_t id) const = 0;
    virtual bool hasImage(int32_t id) const = 0;
    virtual int32_t flagIndex(const os::String& countryCode) const = 0;
    virtual void assignCountryImages(const os::String* codes, uint32_t count) = 0;
    virtual const os::Vector<int32_t>& poiNumbers() const = 0;
    virtual bool currentLayout(ScreenKey& key) const = 0;

    // The picture ranges whose sizes the style measures: the point pictures and the
    // run-time pictures that follow them.
    enum PictureRange : uint32_t {
        pointPictures = 0,
        runtimePictures = 1,
    };
    // The pixel size of picture number of the range; false when there is none.
    virtual bool pictureSize(PictureRange range, int32_t number, int32_t& width, int32_t& height) const
    {
        (void)range;
        (void)number;
        width = height = 0;
        return false;
    }
};
