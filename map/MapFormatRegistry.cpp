/*
 * Finds the format of a map file by letting the entries' detectors probe its stream in list order,
 * then has the matching entry create the map and opens it. The process-wide list is filled while
 * the registry is constructed, built-in formats before callbacks, and the first entry to accept a
 * stream wins. open() takes the source over at once and passes it on to the created map.
 */
#include "map/MapFormatRegistry.h"

#include "map/Map.h"
#include "map/UnknownMapFormatException.h"
#include "map/own/OwnMapClasses.h"
#include "map/own/OwnMapDetector.h"
#include "map/qtx/QtxMap.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

#include <new>


namespace {

// Built on first use, so a static initialiser in another source file can add a callback whatever
// the initialisation order.
os::Vector<MapFormatRegistry::RegistrationCallback>& callbacks()
{
    static os::Vector<MapFormatRegistry::RegistrationCallback> list;
    return list;
}

// Compares characters, not pointers; neither may be null. "ab" and "abc" stop at the terminator
// against 'c' and differ.
bool sameText(const char16_t* a, const char16_t* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}

MapFormatEntry::MapFormatEntry(const char16_t* typeName, const os::String& pattern, const os::String& description,
    MapFormatDetector* detector, Creator creator)
    : ProbedFileType(typeName, pattern, description, detector)
    , m_creator(creator)
{
}

Map* MapFormatEntry::createMap(const MapLocation& location, uint32_t)
{
    return m_creator ? m_creator(location) : nullptr;
}

MapFormatRegistry& MapFormatRegistry::instance()
{
    static MapFormatRegistry registry(true);
    return registry;
}

void MapFormatRegistry::addRegistrationCallback(RegistrationCallback callback)
{
    uint32_t index = 0;
    if (!callback || callbacks().indexOf(callback, index))
        return;
    callbacks().push_back(callback);
}

MapFormatRegistry::MapFormatRegistry(bool builtIns)
{
    if (!builtIns)
        return;
    addBuiltIns();
    for (RegistrationCallback callback : callbacks())
        callback(*this);
}

void MapFormatRegistry::addBuiltIns()
{
    for (uint32_t kind = 0; kind < OwnMapDetector::kindCount; ++kind) {
        auto* detector = new (std::nothrow) OwnMapDetector(OwnMapDetector::Kind(kind));
        // Without memory for its detector a kind is left out and the remaining kinds are still
        // tried.
        if (!detector)
            continue;
        append(new (std::nothrow) MapFormatEntry(ownMapTypeName, u"*.qm2", u"qm2", detector,
            ownMapCreator(OwnMapDetector::Kind(kind))));
    }
    // The globe picture follows the own map formats.
    QtxMap::registerFormat(*this);
}

MapFormatEntry* MapFormatRegistry::findFormat(os::InputStream* stream) const
{
    for (uint32_t i = 0; i < count(); ++i) {
        MapFormatEntry* candidate = entry(i);
        if (candidate->detector() && candidate->detector()->probe(stream))
            return candidate;
    }
    return nullptr;
}

bool MapFormatRegistry::isOwnMap(const char16_t* extension) const
{
    if (!extension)
        return false;
    const FileType* candidate = findByExtension(os::String(extension));
    return candidate && candidate->typeName() && sameText(candidate->typeName(), ownMapTypeName);
}

Map* MapFormatRegistry::open(os::StreamSource* source, const MapLocation& location, uint32_t sectionMask,
    uint16_t language) const
{
    os::OwnedPtr<os::StreamSource> owned(source);
    if (count() == 0 || !source)
        throw UnknownMapFormatException(location.path, location.offset);
    MapFormatEntry* format = nullptr;
    {
        // The inner scope ends the probe stream before the map is created over the same source.
        os::OwnedPtr<os::InputStream> probe(owned->openStream(0, 0));
        format = findFormat(probe.get());
    }
    if (!format)
        throw UnknownMapFormatException(location.path, location.offset);

    MapLocation where(location);
    where.source = owned.get();
    Map* map = nullptr;
    try {
        map = format->createMap(where, 0);
    } catch (...) {
        // A creator that throws already owns the source, so letting go here prevents a second
        // delete.
        owned.release();
        throw;
    }
    // On null the source is still ours, and owned deletes it on return.
    if (!map)
        return nullptr;
    // From here the map owns the source; deleting the map is enough on both failure paths below.
    owned.release();

    // Set before open() so the language is in place while the sections load.
    map->m_language = language;
    try {
        if (map->open(sectionMask))
            return map;
    } catch (...) {
        delete map;
        throw;
    }
    delete map;
    return nullptr;
}

Map* MapFormatRegistry::openMap(os::StreamSource* source, const MapLocation& location, uint32_t sectionMask,
    uint16_t language)
{
    return instance().open(source, location, sectionMask, language);
}
