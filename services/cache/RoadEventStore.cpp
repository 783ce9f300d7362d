/*
 * Stores road events by map point and converts them to and from compact record bodies. An added
 * event is encoded and queued in the record file; after a commit, rectangle queries walk the
 * stored entries and decode the bodies that match. Two file generations alternate, so the old
 * files stay until the new ones have been written and opened.
 */
#include "services/cache/RoadEventStore.h"

#include "os/core/ByteBuffer.h"
#include "os/text/TextConversion.h"
#include "os/text/Translator.h"


namespace cache {

namespace {

// Kind, lanes, time and the text's byte count come before the text.
constexpr size_t eventFixedSize = 8;
// The record's length is a u16 of the fixed part and the text.
constexpr size_t eventTextLimit = 0xFFFF - eventFixedSize;

}

os::String RoadEventInfo::lanesText(os::Translator& translator) const
{
    if (lanes == 0)
        return os::String();
    static const os::Char* const names[3] = {u"Right lane", u"Middle lane", u"Left lane"};
    os::String text;
    // Bits are read from the lowest up, which fixes the order of the names: lanes = 5 gives "Right
    // lane, Left lane." and lanes = 8 gives just ".".
    for (int bit = 0; bit < 3; ++bit) {
        if (!(lanes & (1u << bit)))
            continue;
        if (text.length() != 0)
            text.append(u", ");
        text.append(translator.translate(names[bit]));
    }
    text.append(u".");
    return text;
}

std::vector<uint8_t> RoadEventInfo::encode() const
{
    os::ByteBuffer utf8;
    const int32_t written = os::toUtf8Buffer(description, utf8);
    // The text's bytes without its zero, cut before a character where the record's u16
    // length would not hold them.
    size_t keep = written > 1 ? size_t(written) - 1 : 0;
    // The limit is 65,535 - 8 = 65,527 bytes with the zero, so at most 65,526 bytes of text are
    // kept. Bytes of the form 10xxxxxx continue a character; stepping back until the first dropped
    // byte is not one of them keeps the cut between characters.
    if (keep + 1 > eventTextLimit) {
        keep = eventTextLimit - 1;
        while (keep > 0 && (utf8.data()[keep] & 0xC0) == 0x80)
            --keep;
    }
    const size_t textBytes = keep + 1;
    // Filled with zeros, so the byte after the text is already its end mark. "abc" gives textBytes
    // = 4 and a body of 12 bytes.
    std::vector<uint8_t> body(eventFixedSize + textBytes, 0);
    body[0] = uint8_t(kind);
    body[1] = lanes;
    // Lowest byte first, as decode reads it: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        body[2 + i] = uint8_t(time >> (8 * i));
    body[6] = uint8_t(textBytes);
    body[7] = uint8_t(textBytes >> 8);
    for (size_t i = 0; i < keep; ++i)
        body[eventFixedSize + i] = utf8.data()[i];
    return body;
}

bool RoadEventInfo::decode(const uint8_t* body, size_t size, RoadEventInfo& out)
{
    if (size < eventFixedSize)
        return false;
    out.kind = body[0];
    out.lanes = body[1];
    out.time = uint32_t(body[2]) | uint32_t(body[3]) << 8 | uint32_t(body[4]) << 16 | uint32_t(body[5]) << 24;
    size_t textBytes = size_t(body[6]) | size_t(body[7]) << 8;
    // A byte count larger than the body is cut to what is there, so the text is never read past
    // the end.
    if (textBytes > size - eventFixedSize)
        textBytes = size - eventFixedSize;
    out.description = os::String();
    if (textBytes > 0)
        os::fromUtf8(out.description, reinterpret_cast<const char*>(body + eventFixedSize), uint32_t(textBytes));
    return true;
}

RoadEventStore::RoadEventStore(const os::Path& folder)
    : m_folder(folder)
    , m_events(HashFile::KeyKind::point, 1)
{
}

os::String RoadEventStore::basePath(bool flag) const
{
    return os::Path(m_folder, flag ? u"event0." : u"event1.").text();
}

// When neither generation opens, the flag stays flipped: starting from false it ends as true, and
// the next commit writes "event1.".
bool RoadEventStore::openExisting()
{
    if (m_events.open(basePath(m_generation)))
        return true;
    m_generation = !m_generation;
    return m_events.open(basePath(m_generation));
}

void RoadEventStore::addEvent(int32_t x, int32_t y, const RoadEventInfo& event)
{
    std::vector<uint8_t> body = event.encode();
    m_events.addRecord(HashKey::point(x, y), body.data(), body.size());
}

void RoadEventStore::removeEvent(int32_t x, int32_t y) { m_events.remove(HashKey::point(x, y)); }

void RoadEventStore::clear() { m_events.clear(); }

void RoadEventStore::eventsInRect(const gfx::Rect& rect,
                                  const std::function<void(int32_t, int32_t, const RoadEventInfo&)>& visit) const
{
    if (m_events.storedCount() == 0)
        return;
    std::vector<uint8_t> body;
    m_events.forEachStored([&](const HashKey& key, uint32_t offset) {
        // The key holds the coordinates as unsigned words; the cast brings negative ones back, so
        // 4294967291 is -5 again.
        const int32_t x = int32_t(key.first);
        const int32_t y = int32_t(key.second);
        if (x < rect.minX || x > rect.maxX || y < rect.minY || y > rect.maxY)
            return;
        RoadEventInfo event;
        if (m_events.readRecord(offset, body) && RoadEventInfo::decode(body.data(), body.size(), event))
            visit(x, y, event);
    });
}

void RoadEventStore::commit()
{
    const os::String oldBase = basePath(m_generation);
    const os::String newBase = basePath(!m_generation);
    // Saved before the flag flips, so a throw leaves the flag on the old generation.
    m_events.save(newBase);
    m_generation = !m_generation;
    m_events.open(newBase);
    HashFile::removeFiles(oldBase);
}

}
