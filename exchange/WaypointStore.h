#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/Mutex.h"
#include "os/core/String.h"
#include "os/io/Path.h"
#include "os/text/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace os {
class OutputStream;
}

class DataFolders;
class PositionFilter;
class VoiceQueue;

// One saved waypoint. The fields from flags to temperature form the record image the
// waypoint file stores byte for byte (71 bytes, packed, little-endian); the links and the
// scratch fields after it belong to the list and its users.
struct Waypoint {
    enum Flag : uint32_t {
        Hidden = 0x1,
        NoAltitude = 0x2,
        DepthValid = 0x8,
        TemperatureValid = 0x10,
        ProximityAlerted = 0x8000,
    };
    static constexpr uint32_t recordSize = 71;
    static constexpr uint32_t oldRecordSize = 39;
    static constexpr uint32_t typeCount = 221;
    static constexpr uint32_t defaultType = 18;

    // Everything zero: position (0, 0), all-zero time, display 0, type 0, empty texts.
    Waypoint() = default;
    Waypoint(const Waypoint&) = delete;
    Waypoint& operator=(const Waypoint&) = delete;

    uint32_t flags = 0;
    gfx::Point position;
    os::DateTime time;
    float altitude = 0;
    // The "Notify prior" distance in metres; below 1 in absolute value: no alert.
    float proximity = 0;
    // The 14-bit type with the 2-bit display between its halves (type bits 0-7, display,
    // type bits 8-13).
    uint16_t typeAndDisplay = 0;
    uint8_t colour = 0;
    float depth = 0;
    float temperature = 0;
    os::String name;
    os::String description;
    os::String link;
    os::String text4;

    Waypoint* next = nullptr;
    Waypoint* nextCandidate = nullptr;
    int32_t sortDistance = 0;
    // The database writer's encoded name; never owned.
    const char* encodedName = nullptr;

    bool isHidden() const { return (flags & Hidden) != 0; }
    void hide() { flags |= Hidden; }
    uint32_t type() const { return (typeAndDisplay & 0xFFu) | ((typeAndDisplay >> 2) & 0x3F00u); }
    // Types past the last symbol become the default type.
    void setType(uint32_t type);
    // 0 symbol only, 1 with the name, 2 or 3 with the description.
    uint32_t display() const { return (typeAndDisplay >> 8) & 3u; }
    void setDisplay(uint32_t display);

    // The record image with x and y doubled, as the file holds it.
    void writeRecord(uint8_t out[recordSize]) const;
    // Copies the record-image fields of other (flags included).
    void copyRecord(const Waypoint& other);
};

// The user's waypoints: one singly linked list, loaded once from "DataWpts.02.bin" in the
// GPS data folder and written back whole after each change. Deleted waypoints stay in the
// list, hidden, until clear; the save leaves them out. Also keeps the proximity alert
// candidates. Everything runs on the application thread; the lock guards the save. A
// damaged file is kept as "<file>.bad"; one that cannot be read is told and never saved
// over in that run.
class WaypointStore {
public:
    // Reports a text to the user (a message box in the application).
    using Reporter = std::function<void(const os::String&)>;

    // The application's store.
    static WaypointStore& instance();

    WaypointStore();
    ~WaypointStore();
    WaypointStore(const WaypointStore&) = delete;
    WaypointStore& operator=(const WaypointStore&) = delete;

    // The GPS data folder comes from folders; null leaves the store without files.
    void setFolders(DataFolders* folders) { m_folders = folders; }
    // Where the proximity alerts read the position and speak; either may be null.
    void setPositionFilter(PositionFilter* filter) { m_filter = filter; }
    void setVoiceQueue(VoiceQueue* queue) { m_voice = queue; }
    DataFolders* folders() const { return m_folders; }
    PositionFilter* positionFilter() const { return m_filter; }
    VoiceQueue* voiceQueue() const { return m_voice; }
    // Null restores the message box.
    void setReporter(Reporter reporter);

    Waypoint* first() const { return m_first; }
    // A new waypoint: display 1, type 18, no alert, the altitude flagged when not valid.
    // A null name gives the next free number, a null description an empty one. When add,
    // the result is what add returns (maybe an older record); else the caller owns it.
    Waypoint* create(const gfx::Point& position, const os::DateTime& time, float altitude, bool altitudeValid,
        const os::Char* name, const os::Char* description, bool add);
    // Takes waypoint over and links it in at the head, or merges it into a record with the
    // same name, position and type (which becomes visible again) and deletes it. Returns
    // the record in the list.
    Waypoint* add(Waypoint* waypoint);
    bool nameExists(const os::String& name) const;
    // A free name: "001", "002" ... for the empty name; else the name, or "name (1)" ...
    void makeUniqueName(os::String& name) const;
    // Deletes every record (nothing is saved).
    void clear();

    // Fills the list from the waypoint file, from its ".tmp" when only that survived a
    // replace, or from the older "DataWpts.bin" (then converted at once). A damaged file is
    // reported; the records before the damage stay, and a damaged "DataWpts.02.bin" is
    // kept as "DataWpts.02.bin.bad". Stream errors pass to the caller.
    void load();
    // Writes the visible waypoints through the guarded atomic replace; stream errors (such
    // as os::OutOfFreeSpaceIOException) pass to the caller and leave the old file whole.
    void save();

    // Parses a waypoint file's body into the list's end; false when it is damaged (the
    // records before the damage are kept). old selects the 39-byte records.
    bool loadBody(const uint8_t* body, size_t size, bool old);
    // The body save writes.
    void writeBody(os::OutputStream& out) const;

    void rebuildProximityCandidates();
    void updateProximityAlerts();
    void resetProximity();
    float proximityMargin() const { return m_margin; }

    static constexpr const os::Char* fileName = u"DataWpts.02.bin";
    static constexpr const os::Char* oldFileName = u"DataWpts.bin";

private:
    os::Path folder() const;
    void append(Waypoint* waypoint);
    // copy: the ".bad" copy kept, or empty.
    void reportDamaged(const os::Path& path, const os::Path& copy);

    Waypoint* m_first = nullptr;
    Waypoint* m_last = nullptr;
    Waypoint* m_candidates = nullptr;
    float m_margin = 0;
    gfx::Point m_reference;
    os::Mutex m_lock;
    DataFolders* m_folders = nullptr;
    PositionFilter* m_filter = nullptr;
    VoiceQueue* m_voice = nullptr;
    Reporter m_report;
    // The file exists but could not be read: saves leave it alone.
    bool m_keepFile = false;
};
