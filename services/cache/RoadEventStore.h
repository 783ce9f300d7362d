#pragma once

#include "services/cache/HashRecordFile.h"

#include "gfx/geometry/Rect.h"
#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace os {
class Translator;
}

namespace cache {

// A road event as the rest of the program sees it.
struct RoadEventInfo {
    int32_t kind = 0;
    // Bit 0 right lane, bit 1 middle lane, bit 2 left lane.
    uint8_t lanes = 0;
    os::String description;
    // Seconds since 1970 (UTC).
    uint32_t time = 0;

    // The lanes as text: the translations of "Right lane", "Middle lane" and "Left lane"
    // for the bits set, joined by ", " and ended by "."; empty for no bits at all, "." for
    // bits that name none of the three.
    os::String lanesText(os::Translator& translator) const;

    // The record body: kind, lanes, time, the UTF-8 text's byte count with its zero and the
    // text. A description too long for the record's u16 length is cut before a character.
    std::vector<uint8_t> encode() const;
    // The fields of a record body; false when it is shorter than its fixed part.
    static bool decode(const uint8_t* body, size_t size, RoadEventInfo& out);
};

// The road events of the road-events client in the store folder of its "event" data set:
// a hashed record file keyed by map point whose generations are "event1." (flag false)
// and "event0." (flag true). Additions wait for commit, which writes the other generation
// and deletes the old one.
class RoadEventStore {
public:
    explicit RoadEventStore(const os::Path& folder);

    bool generation() const { return m_generation; }
    // Opens the files of the current flag or, failing that, of the other (keeping the
    // flipped flag); false when neither opens.
    bool openExisting();
    void addEvent(int32_t x, int32_t y, const RoadEventInfo& event);
    // The event at the point goes with the next commit.
    void removeEvent(int32_t x, int32_t y);
    // Forgets the stored events and every pending change: the next commit holds only what
    // is added after.
    void clear();
    // Whether the open files hold an event.
    bool hasEvents() const { return m_events.storedCount() != 0; }
    // Every stored event whose point lies in the rectangle, edges included; pending ones
    // are not visited.
    void eventsInRect(const gfx::Rect& rect,
                      const std::function<void(int32_t x, int32_t y, const RoadEventInfo&)>& visit) const;
    // Throws os::IOException when the new generation cannot be written; the old one
    // stays open.
    void commit();
    os::String basePath(bool generation) const;
    const HashRecordFile& file() const { return m_events; }

private:
    os::Path m_folder;
    bool m_generation = false;
    HashRecordFile m_events;
};

}
