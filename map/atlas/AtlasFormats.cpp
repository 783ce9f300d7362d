/*
 * Recognises atlas data in two shapes, a bare index and a container, and ties each to the function
 * that builds its map. A detector judges the stream; the creator paired with it makes an Atlas or
 * an AtlasV19. registerAtlasFormats joins the pairs into entries for the registry and passes over
 * a pair when memory runs out.
 */
#include "map/atlas/AtlasFormats.h"

#include "map/Qm3Container.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "os/io/InputStream.h"

#include <new>

namespace {

Map* createAtlas(const MapLocation& location)
{
    return new (std::nothrow) Atlas(location);
}

Map* createAtlasV19(const MapLocation& location)
{
    return new (std::nothrow) AtlasV19(location);
}

constexpr const char16_t* atlasTypeName = u"Kestrun atlas";

}

bool AtlasFormatDetector::probe(os::InputStream* stream)
{
    if (!AtlasIndexHeader::isValid(stream))
        return false;
    stream->seek(0, os::seekStart);
    AtlasIndexHeader header;
    if (!header.read(*stream))
        return false;
    const uint32_t format = header.u32(AtlasIndexHeader::mapsFormat);
    // Format 18 passes only the detector built with false, 19 only the one built with true, and 20
    // neither.
    return m_format19 ? format == 19 : format < 19;
}

bool AtlasContainerDetector::probe(os::InputStream* stream)
{
    if (!stream || stream->size() < 12)
        return false;
    return Qm3Container(*stream).accepts(m_versionLimit);
}

void registerAtlasFormats(MapFormatRegistry& registry)
{
    struct Format {
        MapFormatDetector* detector;
        MapFormatEntry::Creator creator;
        const char16_t* typeName;
        const char16_t* pattern;
        const char16_t* extension;
    };
    const Format formats[] = {
        {new (std::nothrow) AtlasFormatDetector(false), &createAtlas, nullptr, u"", u""},
        {new (std::nothrow) AtlasFormatDetector(true), &createAtlasV19, nullptr, u"", u""},
        {new (std::nothrow) AtlasContainerDetector(2), &createAtlas, atlasTypeName, u"*.qm3", u"qm3"},
        {new (std::nothrow) AtlasContainerDetector(3), &createAtlasV19, atlasTypeName, u"*.qm7", u"qm7"},
    };
    // Moves on only after an insertion, so a skipped format leaves no gap in the positions.
    uint32_t at = 0;
    for (const Format& f : formats) {
        if (!f.detector)
            continue;
        auto* entry = new (std::nothrow) MapFormatEntry(f.typeName, f.pattern, f.extension, f.detector, f.creator);
        if (!entry) {
            // No entry took the detector over, so it is still owned here.
            delete f.detector;
            continue;
        }
        registry.insert(at++, entry);
    }
}
