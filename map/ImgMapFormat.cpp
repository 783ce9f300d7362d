/*
 * Makes ".img" files known to the map format registry. The registered callback appends an entry
 * that pairs a signature probe with a factory for the map object.
 */
#include "map/ImgMapFormat.h"

#include "map/MapFormatRegistry.h"
#include "map/img/GarminImgMap.h"
#include "os/io/InputStream.h"

#include <new>

namespace {

// The image signature "DSKIMG" at byte 16, each byte XOR-ed with the file's mask.
class ImgDetector : public MapFormatDetector {
public:
    bool probe(os::InputStream* stream) override
    {
        // The signature takes bytes 16 to 21, so 22 bytes are the least that can match.
        if (!stream || uint32_t(stream->size()) < 22)
            return false;
        uint8_t head[22];
        stream->seek(0, os::seekStart);
        if (!os::readFully(*stream, head, sizeof head))
            return false;
        // 0x44 is 'D', so the first letter yields the mask and the other five test it: a stored
        // 0x45 gives mask 1, and 'S' (0x53) must then be stored as 0x52.
        const uint8_t mask = head[16] ^ 0x44;
        static const char signature[] = "DSKIMG";
        for (uint32_t i = 0; i < 6; ++i) {
            if (uint8_t(head[16 + i] ^ mask) != uint8_t(signature[i]))
                return false;
        }
        return true;
    }
};

Map* createImgMap(const MapLocation& location)
{
    return new (std::nothrow) GarminImgMap(location);
}

}

void ImgMapFormat::registerFormat()
{
    MapFormatRegistry::addRegistrationCallback(&ImgMapFormat::addEntry);
}

void ImgMapFormat::addEntry(MapFormatRegistry& registry)
{
    auto* detector = new (std::nothrow) ImgDetector;
    if (detector)
        registry.append(new (std::nothrow) MapFormatEntry(u"Garmin map", u"*.img", u"img", detector, &createImgMap));
}
