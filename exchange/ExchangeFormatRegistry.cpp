/*
 * Recognises exchange files by their first bytes and creates the readers and writers for them.
 * Each format is a descriptor in a FileTypeList, joining a title, a file pattern, a factory and,
 * for imports, a detector. To open a file, its stream is probed by the detectors in list order,
 * and the first descriptor that matches turns the same stream into a reader. This works only
 * because a probe puts the stream back at its start. At the end, an adapter offers such a track
 * reader through the global TrackReader interface, delivering only points with a position and
 * turning exceptions into an end of track.
 */
#include "exchange/ExchangeFormatRegistry.h"

#include "exchange/GpxTrackReader.h"
#include "exchange/gdb/GdbFiles.h"
#include "exchange/gpx/GpxFiles.h"
#include "exchange/mapsource/MapSourceFiles.h"
#include "exchange/ozi/OziFiles.h"
#include "gps/GpsFix.h"
#include "os/core/CharCase.h"
#include "os/core/Exception.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/InputStream.h"
#include "ui/MessageBox.h"

#include <cstring>

namespace exchange {

namespace {

// Every exchange file that is shorter than this is refused by the binary and XML formats.
constexpr uint64_t smallestTaggedFile = 45;

// Up to count bytes from the start, the stream then back at the start.
uint32_t peek(os::InputStream& stream, uint8_t* out, uint32_t count)
{
    // The start is sought first as well, so the result does not depend on where the caller left
    // the stream.
    stream.seek(0, 1);
    uint32_t got = 0;
    // One read may return less than was asked for, so reading goes on until count bytes are there
    // or a read yields nothing. A short file gives a smaller result, which callers must check.
    while (got < count) {
        const uint32_t n = stream.read(out + got, count - got);
        if (n == 0)
            break;
        got += n;
    }
    // The next detector, and finally the reader, rely on finding the stream at its first byte.
    stream.seek(0, 1);
    return got;
}

// Only the ASCII letters are folded, by adding 32: 'O' (79) becomes 'o' (111). Other bytes must
// match exactly. Fewer bytes than the prefix has is a mismatch, so nothing past size is read.
bool startsWithNoCase(const uint8_t* bytes, uint32_t size, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (size < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        uint8_t a = bytes[i], b = uint8_t(prefix[i]);
        if (a >= 'A' && a <= 'Z')
            a = uint8_t(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = uint8_t(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

// count may be at most 32, the size of the local buffer, and must not be less than the length of a
// prefix, or that prefix could never match. second may be null for a format with a single heading.
bool probeText(os::InputStream* stream, uint32_t count, const char* first, const char* second)
{
    if (!stream)
        return false;
    uint8_t bytes[32] = {};
    const uint32_t got = peek(*stream, bytes, count);
    return startsWithNoCase(bytes, got, first) || (second && startsWithNoCase(bytes, got, second));
}

// "MsRcd" or "MsRcf" and a NUL in a file of at least 45 bytes.
bool probeGarmin(os::InputStream* stream, char last)
{
    // The size is tested before anything is read. The text probes have no such limit, so a short
    // file with the right heading still passes there.
    if (!stream || stream->size() < smallestTaggedFile)
        return false;
    uint8_t bytes[6] = {};
    if (peek(*stream, bytes, 6) < 6)
        return false;
    // Unlike the text headings, this tag is compared with case. The fifth byte alone tells the two
    // formats apart.
    return std::memcmp(bytes, "MsRc", 4) == 0 && bytes[4] == uint8_t(last) && bytes[5] == 0;
}

// The reader of a descriptor; null for a format whose reader is not built yet.
using TrackReaderMaker = os::OwnedPtr<TrackReader> (*)(os::OwnedPtr<os::InputStream> stream);
using WaypointReaderMaker = os::OwnedPtr<WaypointReader> (*)(os::OwnedPtr<os::InputStream> stream);
using WriterMaker = os::OwnedPtr<ExchangeWriter> (*)();

// One class serves all the track formats, since they differ only in the data and the function
// given to the constructor. The extension "gdb" also yields the pattern "*.gdb".
class TrackDescriptor : public TrackFileType {
public:
    TrackDescriptor(const char16_t* title, const char16_t* extension, FileTypeDetector* detector,
        TrackReaderMaker maker)
        : TrackFileType(title, os::String::concat(os::String(u"*."), os::String(extension)), os::String(extension),
              detector)
        , m_maker(maker)
    {
    }
    os::OwnedPtr<TrackReader> createReader(os::OwnedPtr<os::InputStream> stream) override
    {
        // The stream is handed on only when there is a maker. Otherwise it is released with the
        // parameter and the caller gets an empty pointer.
        return m_maker ? m_maker(std::move(stream)) : os::OwnedPtr<TrackReader>();
    }

private:
    TrackReaderMaker m_maker;
};

// The counterpart for waypoints. It is a separate type because its readers have another interface,
// and createWaypointReader() picks descriptors by that base class.
class WaypointDescriptor : public WaypointFileType {
public:
    WaypointDescriptor(const char16_t* title, const char16_t* extension, FileTypeDetector* detector,
        WaypointReaderMaker maker)
        : WaypointFileType(title, os::String::concat(os::String(u"*."), os::String(extension)),
              os::String(extension), detector)
        , m_maker(maker)
    {
    }
    os::OwnedPtr<WaypointReader> createReader(os::OwnedPtr<os::InputStream> stream) override
    {
        return m_maker ? m_maker(std::move(stream)) : os::OwnedPtr<WaypointReader>();
    }

private:
    WaypointReaderMaker m_maker;
};

// Writers have no detector, as there is no file to recognise. The maker takes no arguments, so a
// format that needs data from the caller cannot use this class.
class WriterDescriptor : public WriterFileType {
public:
    WriterDescriptor(const char16_t* title, const char16_t* extension, WriterMaker maker)
        : WriterFileType(title, os::String::concat(os::String(u"*."), os::String(extension)), os::String(extension))
        , m_maker(maker)
    {
    }
    os::OwnedPtr<ExchangeWriter> createWriter() override
    {
        return m_maker ? m_maker() : os::OwnedPtr<ExchangeWriter>();
    }

private:
    WriterMaker m_maker;
};

// A route writer of the database or OziExplorer format over the caller's route.
class RouteWriterDescriptor : public WriterFileType {
public:
    // The descriptor keeps its own source, so it does not depend on the caller's variable.
    // createWriter() passes the member on without moving from it, and can therefore be called
    // again.
    RouteWriterDescriptor(const char16_t* title, const char16_t* extension, ExportedRouteSource source, bool database)
        : WriterFileType(title, os::String::concat(os::String(u"*."), os::String(extension)), os::String(extension))
        , m_source(std::move(source))
        , m_database(database)
    {
    }
    os::OwnedPtr<ExchangeWriter> createWriter() override
    {
        if (m_database)
            return os::OwnedPtr<ExchangeWriter>(new GdbRouteWriter(m_source));
        return os::OwnedPtr<ExchangeWriter>(new OziRouteWriter(m_source));
    }

private:
    ExportedRouteSource m_source;
    bool m_database;
};

// These titles are shared by the track, waypoint and writer descriptors, so a format carries the
// same name in each list.
const char16_t* const gdbTitle = u"Garmin GPS database";
const char16_t* const gpxTitle = u"GPX Document";
const char16_t* const mapSourceTitle = u"MapSource Document";

void addTo(FileTypeList& list, FileType* type)
{
    list.append(type);
}

os::OwnedPtr<FileTypeList> newList()
{
    return os::OwnedPtr<FileTypeList>(new FileTypeList);
}

}  // namespace

// The XML declaration is looked for at byte 0 and again at byte 3, where it stands after a UTF-8
// byte order mark. Hence 8 bytes: 3 skipped and 5 compared. The skipped bytes are not examined,
// and the root element is not either, so other XML documents match too.
bool GpxDetector::probe(os::InputStream* stream)
{
    if (!stream || stream->size() < smallestTaggedFile)
        return false;
    uint8_t bytes[8] = {};
    const uint32_t got = peek(*stream, bytes, 8);
    // The test for 3 bytes must come first: got is unsigned, and got - 3 would wrap to a huge size
    // for a shorter read.
    return startsWithNoCase(bytes, got, "<?xml") || (got >= 3 && startsWithNoCase(bytes + 3, got - 3, "<?xml"));
}

bool OziTrackDetector::probe(os::InputStream* stream)
{
    // The longer heading has 31 characters, so 32 bytes cover both. A new heading must fit the
    // count given here.
    return probeText(stream, 32, "OziExplorer Track Point File", "OziExplorer CE Track Point File");
}

bool OziWaypointDetector::probe(os::InputStream* stream)
{
    return probeText(stream, 29, "OziExplorer CE Waypoint File", "OziExplorer Waypoint File");
}

bool OziRouteDetector::probe(os::InputStream* stream)
{
    return probeText(stream, 26, "OziExplorer CE Route File", "OziExplorer Route File");
}

// This heading begins with "H1,", so a file that matches here cannot match OziRouteDetector, and
// the order of the two in a list does not matter.
bool OziCeRouteDetector::probe(os::InputStream* stream)
{
    return probeText(stream, 30, "H1,OziExplorer CE Route2 File", nullptr);
}

bool MapSourceDetector::probe(os::InputStream* stream)
{
    return probeGarmin(stream, 'd');
}

bool GdbDetector::probe(os::InputStream* stream)
{
    return probeGarmin(stream, 'f');
}

void addGdbTrackReader(FileTypeList& list)
{
    addTo(list, new TrackDescriptor(gdbTitle, u"gdb", new GdbDetector, &makeGdbTrackReader));
}

void addGpxTrackReader(FileTypeList& list)
{
    addTo(list, new TrackDescriptor(gpxTitle, u"gpx", new GpxDetector, &makeGpxTrackReader));
}

void addMapSourceTrackReader(FileTypeList& list)
{
    addTo(list, new TrackDescriptor(mapSourceTitle, u"mps", new MapSourceDetector, &makeMapSourceTrackReader));
}

void addOziTrackReader(FileTypeList& list)
{
    addTo(list, new TrackDescriptor(u"OziExplorer track", u"plt", new OziTrackDetector, &makeOziTrackReader));
}

// Routes are imported through the track reader interface, which is why both formats use
// TrackDescriptor.
void addOziRouteReaders(FileTypeList& list)
{
    addTo(list, new TrackDescriptor(u"OziExplorer routes", u"rte", new OziRouteDetector, &makeOziRouteReader));
    addTo(list, new TrackDescriptor(u"OziCE routes", u"rt2", new OziCeRouteDetector, &makeOziCeRouteReader));
}

void addGdbWaypointReader(FileTypeList& list)
{
    addTo(list, new WaypointDescriptor(gdbTitle, u"gdb", new GdbDetector, &makeGdbWaypointReader));
}

void addGpxWaypointReader(FileTypeList& list)
{
    addTo(list, new WaypointDescriptor(gpxTitle, u"gpx", new GpxDetector, &makeGpxWaypointReader));
}

void addMapSourceWaypointReader(FileTypeList& list)
{
    addTo(list, new WaypointDescriptor(mapSourceTitle, u"mps", new MapSourceDetector, &makeMapSourceWaypointReader));
}

void addOziWaypointReader(FileTypeList& list)
{
    addTo(list, new WaypointDescriptor(u"OziExplorer waypoints", u"wpt", new OziWaypointDetector, &makeOziWaypointReader));
}

void addGdbRouteWriter(FileTypeList& list, ExportedRouteSource source)
{
    // The flag selects the writer: true gives GdbRouteWriter here, false gives OziRouteWriter
    // below. It must agree with the title and extension beside it.
    addTo(list, new RouteWriterDescriptor(gdbTitle, u"gdb", source, true));
}

void addOziRouteWriter(FileTypeList& list, ExportedRouteSource source)
{
    addTo(list, new RouteWriterDescriptor(u"OziExplorer routes", u"rte", source, false));
}

void addGdbWaypointWriter(FileTypeList& list)
{
    addTo(list, new WriterDescriptor(gdbTitle, u"gdb", &makeGdbWaypointWriter));
}

void addGpxWaypointWriter(FileTypeList& list)
{
    addTo(list, new WriterDescriptor(gpxTitle, u"gpx", &makeGpxWaypointWriter));
}

void addMapSourceWaypointWriter(FileTypeList& list)
{
    addTo(list, new WriterDescriptor(mapSourceTitle, u"mps", &makeMapSourceWaypointWriter));
}

void addOziWaypointWriter(FileTypeList& list)
{
    addTo(list, new WriterDescriptor(u"OziExplorer waypoints", u"wpt", &makeOziWaypointWriter));
}

// Format 0 gives the MapSource writer and 1 the GPX writer. Any other number gives an empty
// pointer, which the caller has to check for.
os::OwnedPtr<TrackWriter> makeTrackWriter(int32_t format, TrackWriterHost& host)
{
    if (format == 0)
        return os::OwnedPtr<TrackWriter>(new MapSourceTrackWriter(host));
    if (format == 1)
        return os::OwnedPtr<TrackWriter>(new GpxTrackWriter(host));
    return {};
}

// The order here is also the order of probing. The four detectors exclude one another by their
// first bytes, so at present it does not decide which format is found.
os::OwnedPtr<FileTypeList> ExchangeFormatRegistry::trackFormats()
{
    os::OwnedPtr<FileTypeList> list = newList();
    addGdbTrackReader(*list);
    addGpxTrackReader(*list);
    addMapSourceTrackReader(*list);
    addOziTrackReader(*list);
    return list;
}

// Starts from the track formats, so a route import also accepts ordinary track files.
os::OwnedPtr<FileTypeList> ExchangeFormatRegistry::routeImportFormats()
{
    os::OwnedPtr<FileTypeList> list = trackFormats();
    addOziRouteReaders(*list);
    return list;
}

os::OwnedPtr<FileTypeList> ExchangeFormatRegistry::routeExportFormats(ExportedRouteSource source)
{
    os::OwnedPtr<FileTypeList> list = newList();
    // Each call receives its own copy of the source, so the two descriptors share no variable of
    // this function.
    addGdbRouteWriter(*list, source);
    addOziRouteWriter(*list, source);
    return list;
}

os::OwnedPtr<FileTypeList> ExchangeFormatRegistry::waypointImportFormats()
{
    os::OwnedPtr<FileTypeList> list = newList();
    addGdbWaypointReader(*list);
    addGpxWaypointReader(*list);
    addMapSourceWaypointReader(*list);
    addOziWaypointReader(*list);
    return list;
}

os::OwnedPtr<FileTypeList> ExchangeFormatRegistry::waypointExportFormats()
{
    os::OwnedPtr<FileTypeList> list = newList();
    addGdbWaypointWriter(*list);
    addGpxWaypointWriter(*list);
    addMapSourceWaypointWriter(*list);
    addOziWaypointWriter(*list);
    return list;
}

// Goes by content alone; the file's extension plays no part. Entries without a detector are
// skipped and the first match wins. The result points into the list and must not be used after the
// list is gone.
FileType* ExchangeFormatRegistry::recognise(const FileTypeList& list, os::InputStream& stream)
{
    for (uint32_t i = 0; i < list.count(); ++i) {
        FileType* type = list.at(i);
        FileTypeDetector* detector = type->detector();
        if (detector && detector->probe(&stream))
            return type;
    }
    return nullptr;
}

os::OwnedPtr<TrackReader> ExchangeFormatRegistry::createReader(const FileTypeList& list,
    os::OwnedPtr<os::InputStream> stream)
{
    if (!stream)
        return {};
    // Probing has to finish before the stream is moved away in the next statement. The cast yields
    // null both when nothing matched and when the match is not a track format, and either way the
    // result is empty.
    auto* type = dynamic_cast<TrackFileType*>(recognise(list, *stream));
    return type ? type->createReader(std::move(stream)) : os::OwnedPtr<TrackReader>();
}

os::OwnedPtr<WaypointReader> ExchangeFormatRegistry::createWaypointReader(const FileTypeList& list,
    os::OwnedPtr<os::InputStream> stream)
{
    if (!stream)
        return {};
    auto* type = dynamic_cast<WaypointFileType*>(recognise(list, *stream));
    return type ? type->createReader(std::move(stream)) : os::OwnedPtr<WaypointReader>();
}

os::OwnedPtr<TrackReader> ExchangeFormatRegistry::openTrackFile(const os::String& path, bool quiet)
{
    os::OwnedPtr<FileTypeList> list = trackFormats();
    // The list dies when this function returns, which the reader survives: its descriptor passes
    // only the stream to the maker.
    return openFile(path, *list, quiet);
}

// An empty result means either that the file could not be opened or that no format matched; only
// the first case shows a message, and only when quiet is false. Exceptions thrown later, while
// probing or creating the reader, are not caught here and reach the caller.
os::OwnedPtr<TrackReader> ExchangeFormatRegistry::openFile(const os::String& path, const FileTypeList& list,
    bool quiet)
{
    os::OwnedPtr<os::InputStream> stream;
    try {
        stream.reset(new os::CachedFileInputStream(path));
    } catch (const os::IOException& error) {
        if (!quiet)
            showMessageText(error.message());
        return {};
    }
    return createReader(list, std::move(stream));
}

}  // namespace exchange

namespace {

// The demo track's reader over the exchange formats' track reader.
class DemoTrackAdapter : public ::TrackReader {
public:
    explicit DemoTrackAdapter(os::OwnedPtr<exchange::TrackReader> reader)
        : m_reader(std::move(reader))
    {
    }
    // The next point with a position; the ends of tracks between them are passed over. A
    // file that breaks off ends the track there.
    bool readPoint(GpsFix& fix) override
    {
        try {
            for (;;) {
                // Work is done on a copy, so the caller's fix stays unchanged when no further
                // point is found. The position flag is cleared first; otherwise the flag of the
                // previous fix would make an entry without a position look valid.
                GpsFix point = fix;
                point.flags &= ~uint32_t(GpsFix::PositionValid);
                if (!m_reader->readPoint(point))
                    return false;
                if (point.has(GpsFix::PositionValid)) {
                    fix = point;
                    return true;
                }
                // An entry without a position ends the loop only if the reader has nothing left.
                // Otherwise it is a gap between tracks and the next entry is tried.
                if (m_reader->isExhausted())
                    return false;
            }
        } catch (const os::Exception&) {
            return false;
        }
    }
    void rewind() override
    {
        try {
            m_reader->rewind();
        } catch (const os::Exception&) {
            // The next read reports the end again.
        }
    }
    uint32_t progress(uint32_t scale) override { return m_reader->progressPercent(scale); }

private:
    os::OwnedPtr<exchange::TrackReader> m_reader;
};

}  // namespace

// Opens quietly, so a missing or unreadable file shows no message. The caller gets an empty
// pointer whether the file did not open, was not recognised or broke off while its reader was
// being made.
os::OwnedPtr<::TrackReader> openTrackFile(const os::Path& path)
{
    os::OwnedPtr<exchange::TrackReader> reader;
    try {
        reader = exchange::ExchangeFormatRegistry::openTrackFile(path.text(), true);
    } catch (const os::Exception&) {
        // A file that breaks off while it is read is no track to play.
        return {};
    }
    if (!reader)
        return {};
    // The two TrackReader types are unrelated despite the shared name, hence the adapter, which
    // takes over the inner reader.
    return os::OwnedPtr<::TrackReader>(new DemoTrackAdapter(std::move(reader)));
}
