#pragma once

#include "exchange/ExchangeReaders.h"
#include "exchange/TrackWriter.h"
#include "map/ProbedFileType.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {
class InputStream;
}

namespace exchange {

// Recognisers of the exchange formats by their first bytes. Each reads from the stream's
// start, seeks back to it and compares letters without regard to case.
class GpxDetector : public FileTypeDetector {
public:
    bool probe(os::InputStream* stream) override;
};
class OziTrackDetector : public FileTypeDetector {
public:
    bool probe(os::InputStream* stream) override;
};
class OziWaypointDetector : public FileTypeDetector {
public:
    bool probe(os::InputStream* stream) override;
};
class OziRouteDetector : public FileTypeDetector {
public:
    bool probe(os::InputStream* stream) override;
};
class OziCeRouteDetector : public FileTypeDetector {
public:
    bool probe(os::InputStream* stream) override;
};
class MapSourceDetector : public FileTypeDetector {
public:
    bool probe(os::InputStream* stream) override;
};
class GdbDetector : public FileTypeDetector {
public:
    bool probe(os::InputStream* stream) override;
};

// Each format appends its descriptors at the end of a list. A descriptor whose reader or
// writer is not built yet recognises its files but creates nothing.
void addGdbTrackReader(FileTypeList& list);
void addGpxTrackReader(FileTypeList& list);
void addMapSourceTrackReader(FileTypeList& list);
void addOziTrackReader(FileTypeList& list);
// The .rte descriptor, then the .rt2 one.
void addOziRouteReaders(FileTypeList& list);
void addGdbWaypointReader(FileTypeList& list);
void addGpxWaypointReader(FileTypeList& list);
void addMapSourceWaypointReader(FileTypeList& list);
void addOziWaypointReader(FileTypeList& list);
// The route writers take the route from the source when they write.
void addGdbRouteWriter(FileTypeList& list, ExportedRouteSource source);
void addOziRouteWriter(FileTypeList& list, ExportedRouteSource source);
void addGdbWaypointWriter(FileTypeList& list);
void addGpxWaypointWriter(FileTypeList& list);
void addMapSourceWaypointWriter(FileTypeList& list);
void addOziWaypointWriter(FileTypeList& list);

// The recorder's track writers by the TracksFormat value: 0 MapSource, 1 GPX; null for
// another value.
os::OwnedPtr<TrackWriter> makeTrackWriter(int32_t format, TrackWriterHost& host);

// The lists of descriptors for each use, in probing order, and the recognition of a file.
class ExchangeFormatRegistry {
public:
    // Garmin GPS database, GPX, MapSource, OziExplorer track.
    static os::OwnedPtr<FileTypeList> trackFormats();
    // The track formats, then the OziExplorer route and CE route readers.
    static os::OwnedPtr<FileTypeList> routeImportFormats();
    // The database and OziExplorer route writers of the source's route.
    static os::OwnedPtr<FileTypeList> routeExportFormats(ExportedRouteSource source);
    static os::OwnedPtr<FileTypeList> waypointImportFormats();
    static os::OwnedPtr<FileTypeList> waypointExportFormats();

    // The first descriptor (in list order, writers skipped) whose detector accepts the
    // stream; null when none does.
    static FileType* recognise(const FileTypeList& list, os::InputStream& stream);
    // The reader of the first track descriptor that accepts the stream, which the reader
    // then owns; null when none does or the format has no reader (stream released).
    static os::OwnedPtr<TrackReader> createReader(const FileTypeList& list, os::OwnedPtr<os::InputStream> stream);
    static os::OwnedPtr<WaypointReader> createWaypointReader(const FileTypeList& list,
        os::OwnedPtr<os::InputStream> stream);
    // Opens a track file with the track list; null when it cannot be opened (its message
    // shown unless quiet) or no format recognises it.
    static os::OwnedPtr<TrackReader> openTrackFile(const os::String& path, bool quiet);
    static os::OwnedPtr<TrackReader> openFile(const os::String& path, const FileTypeList& list, bool quiet);
};

}  // namespace exchange
