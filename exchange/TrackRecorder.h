#pragma once

#include "exchange/TrackPoints.h"
#include "exchange/TrackWriter.h"
#include "gps/GpsFix.h"
#include "gps/GpsListener.h"
#include "os/core/Mutex.h"
#include "os/core/OwnedPtr.h"

#include <functional>

class DataFolders;
namespace os {
class Exception;
}
class GpsHub;
class RecentTrack;
class TrackRecorder;

// The recorder's listener on the GPS hub: turns the stream of reports into points and
// track breaks. A loss of position is remembered, so that the next position starts a new
// track; simulated reports never reach the file.
class TrackRecorderListener : public exchange::TrackPointListener {
public:
    explicit TrackRecorderListener(TrackRecorder& recorder);

private:
    void startSegment() override;
    bool addPoint(const GpsFix& fix) override;

    TrackRecorder& m_recorder;
};

// Records the travelled track into a track file (one per start, in the format the
// TracksFormat setting chooses) and switches the recent-track ring. Runs on the
// application thread; the recursive lock keeps the writer alive while it writes. A write
// or close error stops the recording and is shown once; nothing is thrown into the hub.
class TrackRecorder : public TrackWriterHost {
public:
    // Makes the writer of a TracksFormat value (0 MapSource, 1 GPX); null for a format
    // that is not available.
    using WriterFactory = std::function<os::OwnedPtr<TrackWriter>(int32_t format, TrackWriterHost& host)>;
    using Reporter = std::function<void(const os::String&)>;
    using TickSource = std::function<uint32_t()>;

    // The application's recorder.
    static TrackRecorder& instance();

    TrackRecorder();
    ~TrackRecorder() override;
    TrackRecorder(const TrackRecorder&) = delete;
    TrackRecorder& operator=(const TrackRecorder&) = delete;

    // The tracks folder comes from folders (none while null).
    void setFolders(DataFolders* folders) { m_folders = folders; }
    void setWriterFactory(WriterFactory factory) { m_factory = std::move(factory); }
    // Null restores the message box and the system tick count.
    void setReporter(Reporter reporter);
    void setTickSource(TickSource ticks);

    // Closes the track files a run that was ended while recording left unfinished (each
    // told once), starts recording when asked for and no route demo runs, then listens to
    // the hub's default source.
    void init(bool recordTrack, bool routeDemo, GpsHub* hub = nullptr);
    // Stops listening and closes the writer.
    void shutdown();
    // (Re)starts recording with a new writer of the TracksFormat setting; the file opens
    // at the first point.
    void start();
    // Stops recording: the file is finished and closed (one without points is removed).
    void stop();
    // Switches the recent-track ring on and off.
    // disable also marks a new segment and saves the ring.
    void enable();
    void disable();
    bool isRecording() const { return m_recording; }
    bool ringEnabled() const;

    // Writes the fix; false when it has no position, is an estimate (quality 9) or nothing
    // records.
    bool recordPoint(const GpsFix& fix);
    // The next point starts a new track of the open file.
    void newSegment();

    TrackRecorderListener& listener() { return m_listener; }
    // The writer while recording (null otherwise).
    TrackWriter* writer() const { return m_writer.get(); }

    // The recent-track ring that enable and disable switch (the application's by default).
    void setRecentTrack(RecentTrack* track) { m_recent = track; }

    os::Path tracksFolder() override;
    uint32_t& runningTrackNumber() override { return m_trackNumber; }
    int32_t storedTrackNumber() override;
    void storeTrackNumber(int32_t number) override;
    uint32_t ticks() override { return m_ticks(); }

private:
    void failed(const os::Exception& error);
    void repairUnfinishedTracks();

    os::Mutex m_lock;
    os::OwnedPtr<TrackWriter> m_writer;
    bool m_recording = false;
    uint32_t m_trackNumber = 0;
    // The message of a failing file is shown once until a file opens again.
    bool m_failureShown = false;
    TrackRecorderListener m_listener;
    GpsHub* m_hub = nullptr;
    DataFolders* m_folders = nullptr;
    WriterFactory m_factory;
    Reporter m_report;
    TickSource m_ticks;
    RecentTrack* m_recent;
};
