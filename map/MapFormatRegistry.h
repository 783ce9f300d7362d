#pragma once

#include "map/ProbedFileType.h"
#include "os/core/String.h"

#include <cstdint>

class Map;
struct MapLocation;

namespace os {
class InputStream;
class StreamSource;
}

// Recognises one map format from the first bytes of a stream.
class MapFormatDetector : public FileTypeDetector {
};

// A map format: its file type and the creator of its map class.
class MapFormatEntry : public ProbedFileType {
public:
    // Builds the format's map over the location. Once called it owns the location's source
    // when it answers a map or throws; on null the caller still owns it.
    using Creator = Map* (*)(const MapLocation& location);

    MapFormatEntry(const char16_t* typeName, const os::String& pattern, const os::String& description,
        MapFormatDetector* detector, Creator creator);

    // A new map of the format over the location (see Creator); null when the format has
    // no map class or memory runs out.
    virtual Map* createMap(const MapLocation& location, uint32_t unused);

private:
    Creator m_creator;
};

// The map formats the program can open, asked in list order.
class MapFormatRegistry : public FileTypeList {
public:
    using RegistrationCallback = void (*)(MapFormatRegistry& registry);

    // The process-wide registry, built on first use: the built-in formats, then each
    // registration callback in the order they were added.
    static MapFormatRegistry& instance();
    // Adds a function that registers formats, unless it is listed already. Only callbacks
    // added before the first instance() take effect.
    static void addRegistrationCallback(RegistrationCallback callback);

    // With builtIns, the built-in formats and the callbacks' ones; else no format at all.
    explicit MapFormatRegistry(bool builtIns);

    // The first entry whose detector accepts the stream, or null.
    MapFormatEntry* findFormat(os::InputStream* stream) const;
    // Whether the first entry described by the extension is of an own map type.
    bool isOwnMap(const char16_t* extension) const;
    // Opens the map at the location with the first format that accepts it, loading the
    // sections of the mask. Owns the source from the call on, whatever happens. Null when
    // the format's open answers false; UnknownMapFormatException when no format accepts
    // the file; the exceptions of reading and opening pass on.
    Map* open(os::StreamSource* source, const MapLocation& location, uint32_t sectionMask, uint16_t language) const;

    // open() on the process-wide registry.
    static Map* openMap(os::StreamSource* source, const MapLocation& location, uint32_t sectionMask,
        uint16_t language);

    MapFormatEntry* entry(uint32_t index) const { return static_cast<MapFormatEntry*>(at(index)); }

private:
    void addBuiltIns();
};

// The type name of own map formats.
inline constexpr const char16_t* ownMapTypeName = u"Kestrun map";
