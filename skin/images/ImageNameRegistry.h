#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"
#include "skin/images/ImageKey.h"

#include <cstdint>

// The named skin pictures, by id: the place of each definition in ImageNames.def.
enum class NamedImage : uint32_t {
#define KESTRUN_IMAGE_NAME(identifier, name, required) identifier,
#include "skin/images/ImageNames.def"
#undef KESTRUN_IMAGE_NAME
    count
};

inline constexpr uint32_t namedImageCount = uint32_t(NamedImage::count);

// The number of waypoint symbols; symbol indices run from 0 below it.
inline constexpr uint32_t waypointSymbolCount = 221;

// The id ranges of pictures whose names are made at run time, one after the other after
// the last named id.
inline constexpr uint32_t warningImageCount = 1024;
inline constexpr uint32_t poiGroupImageCount = 2048;
inline constexpr uint32_t poiTypeImageCount = 1024;
inline constexpr uint32_t roadEventImageCount = 256;
inline constexpr uint32_t roadEventMenuImageCount = 256;
inline constexpr uint32_t countryImageCount = 300;
inline constexpr uint32_t flagImageCount = 1024;

inline constexpr uint32_t warningImageBase = namedImageCount;
inline constexpr uint32_t poiGroupImageBase = warningImageBase + warningImageCount;
inline constexpr uint32_t poiTypeImageBase = poiGroupImageBase + poiGroupImageCount;
inline constexpr uint32_t waypointImageBase = poiTypeImageBase + poiTypeImageCount;
inline constexpr uint32_t roadEventImageBase = waypointImageBase + waypointSymbolCount;
inline constexpr uint32_t roadEventMenuImageBase = roadEventImageBase + roadEventImageCount;
inline constexpr uint32_t countryImageBase = roadEventMenuImageBase + roadEventMenuImageCount;
inline constexpr uint32_t flagImageBase = countryImageBase + countryImageCount;
inline constexpr uint32_t laneImageBase = flagImageBase + flagImageCount;
// The lane range is open-ended; a lane record addresses no id at or beyond this offset.
inline constexpr uint32_t laneImageCount = 1024 + 128;

// The mark of the splash screen's pictures.
inline constexpr os::Char splashNamePrefix[] = u"splash_";

// The process-wide list of the named picture keys. It is filled on first use, in
// definition order; the first skin package sorts it by name for the look-ups by file name.
// Application thread only, except the first use, which may come from any thread before
// the application thread runs.
class ImageNameRegistry {
public:
    static ImageNameRegistry& instance();

    ImageNameRegistry(const ImageNameRegistry&) = delete;
    ImageNameRegistry& operator=(const ImageNameRegistry&) = delete;

    // The entries, in definition order until sorted, in name order afterwards.
    uint32_t size() const { return m_entries.size(); }
    const ImageKey& at(uint32_t index) const { return *m_entries[index]; }

    // The key of a named picture, by id.
    const ImageKey& key(NamedImage image) const { return m_keys[uint32_t(image)]; }

    // Orders the entries by name; later calls do nothing.
    void sortByName();
    bool isSorted() const { return m_sorted; }

    // The index of some entry whose name equals the file name (any letter case), or -1;
    // the entries must be sorted.
    int32_t findByName(const os::String& fileName) const;
    // The run [first, end) of the entries whose name equals the file name; false (and an
    // empty run) when there is none.
    bool findAllByName(const os::String& fileName, uint32_t& first, uint32_t& end) const;

private:
    ImageNameRegistry();

    void add(ImageKey& key, const os::Char* name, uint8_t required);

    ImageKey m_keys[namedImageCount];
    os::Vector<const ImageKey*> m_entries;
    uint32_t m_nextId = 0;
    bool m_sorted = false;
};

// The key of a named picture.
inline const ImageKey& namedImage(NamedImage image)
{
    return ImageNameRegistry::instance().key(image);
}

// The definition with the empty name: no picture.
inline const ImageKey& noImageKey()
{
    return namedImage(NamedImage::none);
}
