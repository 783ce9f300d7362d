#pragma once

#include "map/route/Iterator.h"
#include "map/route/RouteLeg.h"
#include "nav/RoadWarning.h"
#include "os/core/OwnedPtr.h"
#include "os/io/Path.h"

#include <cstdint>
#include <string>
#include <vector>

class Map;

namespace os {
class InputStream;
class OutputStream;
class StreamSource;
}

// Reads road warnings from a comma-separated text file: an optional index column, then
// longitude, latitude, type code, speed and, optionally, direction code and angle. The
// first line is a header only when it is not a warning; a header naming "idx" (any case)
// announces the index column. Blank lines are skipped; lines that do not parse, lie out of
// range or carry an unknown code are rejected.
class WarningTextReader {
public:
    // Lines longer than this are rejected whole.
    static constexpr uint32_t maxLineBytes = 1024;

    // The stream is borrowed and read from its present position.
    explicit WarningTextReader(os::InputStream& stream);

    // The next accepted warning; false at the end of the file.
    bool readRecord(RoadWarning& out);
    // Lines rejected so far (header and blank lines are not counted).
    uint32_t rejectedLines() const { return m_rejected; }

    // One line's warning; false when the line is rejected. hasIndex tells the format.
    static bool parseLine(const std::string& line, bool hasIndex, RoadWarning& out);

private:
    // False at the end of the stream; tooLong when the line was cut.
    bool nextLine(std::string& line, bool& tooLong);

    os::InputStream& m_stream;
    std::vector<uint8_t> m_buffer;
    size_t m_pos = 0;
    bool m_eof = false;
    bool m_hasIndex = false;
    bool m_firstLine = true;
    bool m_pendingHeader = true;
    uint32_t m_rejected = 0;
};

// The reader kinds by file extension. The standard registry reads "txt" files (kind 0).
class WarningFormatRegistry {
public:
    static constexpr int32_t noReader = 5;
    using Factory = WarningTextReader* (*)(os::InputStream& stream);
    struct Entry {
        int32_t kind = 0;
        Factory factory = nullptr;
        os::String extension;
    };

    static const WarningFormatRegistry& standard();

    // False, nothing added, when an entry of that kind exists.
    bool registerReader(const os::String& extension, int32_t kind, Factory factory);
    // The kind of the first entry whose extension equals the given one ignoring case;
    // noReader when none.
    int32_t kindOfExtension(const os::String& extension) const;
    const Entry* entryOfKind(int32_t kind) const;

private:
    std::vector<Entry> m_entries;
};

// One source file the database was built from, 272 bytes in the file.
struct WarningSource {
    static constexpr uint32_t size = 272;
    static constexpr uint32_t maxNameChars = 125;
    std::u16string name;
    uint32_t fileSize = 0;
    double lastWrite = 0.0;

    // The stored form of the file at the path now: absolute path cut to 125 characters,
    // size and time as the file system gives them.
    static WarningSource ofFile(const os::Path& path);
    void write(uint8_t* out) const;
    static WarningSource read(const uint8_t* in);
    bool operator==(const WarningSource& other) const
    {
        return name == other.name && fileSize == other.fileSize && lastWrite == other.lastWrite;
    }
};

// The records and the source list of the database while it is built.
class RoadWarningTable {
public:
    uint32_t addRecord(const RoadWarning& record);
    void addSource(const os::Path& path);
    // The record section (count, packed records, padding) then the sources; returns the
    // record section's length.
    uint32_t write(os::OutputStream& stream) const;

    const std::vector<RoadWarning>& records() const { return m_records; }
    const std::vector<WarningSource>& sources() const { return m_sources; }

private:
    std::vector<RoadWarning> m_records;
    std::vector<WarningSource> m_sources;
};

// Warnings found by a look-up and the Q15 latitude cosine of the query.
struct RoadWarningList {
    std::vector<RoadWarning> warnings;
    int32_t cosine = 32768;
};

// The road-warnings database "warns.qwi" of a folder, read from the file on demand.
class RoadWarningDatabase {
public:
    static constexpr uint32_t magic = 0x3249574F;

    RoadWarningDatabase();
    ~RoadWarningDatabase();

    // Opens folder\"warns.qwi"; false, the database empty, when it is missing, damaged or
    // foreign.
    bool load(const os::Path& folder);
    // Opens a database body (the bytes inside the CRC guard), taking ownership of the
    // source; false, the database empty, when a count or offset lies outside it.
    bool loadBody(os::StreamSource* body);
    // Brings folder\"warns.qwi" up to date with the warning files of the source folders
    // and loads it. A source that cannot be read is skipped; when the file cannot be
    // written the database stays empty and false is returned. Never throws.
    bool rebuild(const os::Path& folder, const std::vector<os::Path>& sourceFolders);
    void clear();

    bool isLoaded() const { return m_file.get() != nullptr; }
    uint32_t recordCount() const { return m_records.recordCount(); }
    bool record(uint32_t index, RoadWarning& out) { return m_records.readRecord(index, out); }
    const std::vector<WarningSource>& sources() const { return m_sources; }
    // Whether the last rebuild wrote a new file.
    bool rebuilt() const { return m_rebuilt; }

    // Every warning within maxDistance metres beyond its alert radius of point.
    void findNear(const gfx::Point& point, float maxDistance, RoadWarningList& out);
    // Every warning whose alert square meets the rectangle.
    void findInRect(const gfx::Rect& rect, std::vector<RoadWarning>& out);
    // Keeps the warnings that lie on the first 2,000 m of the route's road elements (within
    // 10 m of an element's line), in their order. Without an atlas the list stays.
    static void keepNearRoute(RoadWarningList& list, route::IteratorPtr<route::RoadObjects> objects, Map* atlas);

    // The files of the folder with a reader, in listing order.
    static void listSourceFiles(const os::Path& folder, std::vector<os::Path>& out);

private:
    bool needsRebuild(const std::vector<os::Path>& candidates);
    bool write(const os::Path& folder, const std::vector<os::Path>& candidates);

    os::OwnedPtr<os::StreamSource> m_file;
    os::OwnedPtr<os::InputStream> m_recordStream;
    os::OwnedPtr<os::InputStream> m_indexStream;
    std::vector<uint8_t> m_recordBytes;
    std::vector<uint8_t> m_indexBytes;
    RoadWarningDb m_records;
    std::vector<WarningSource> m_sources;
    bool m_rebuilt = false;
};

// Creates the database of dataFolder from the source folders; an unusable database
// leaves warnings off (nothing found) and start-up goes on.
os::OwnedPtr<RoadWarningDatabase> loadRoadWarnings(const os::Path& dataFolder,
                                                   const std::vector<os::Path>& sourceFolders);
