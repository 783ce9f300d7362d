/*
 * Exchanges road events with the server over channel 4 and keeps the received ones in a folder of
 * cache files. An arriving update is parsed whole, applied to a pending copy of the current
 * generation and committed; then its acknowledgement is queued and the session woken, so that
 * produce can send it. Reports and position requests leave through produce as well. m_lock guards
 * the outgoing queues and the request flags, while RoadEventsData guards its pending copy with a
 * lock of its own and hands readers shared references.
 */
#include "services/clients/RoadEventsClient.h"

#include "services/cache/CacheFileBytes.h"
#include "services/cache/SessionClock.h"
#include "services/session/PacketInputStream.h"
#include "services/session/PacketStrings.h"
#include "services/session/ServicesSession.h"
#include "services/session/SessionExceptions.h"

#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"
#include "os/io/DataWriter.h"
#include "os/io/OutputStream.h"
#include "os/text/TextConversion.h"

#include <cstring>

namespace clients {

namespace {

// Given to ByteCursor as its failure callback, so the plain u8, u16 and u32 reads need no check of
// their own: a short payload ends in this exception.
[[noreturn]] void packetCutShort() { throw session::PacketParsingException(); }

// The smallest added event: two points, kind, lanes, time and an empty description.
constexpr size_t minAddedEvent = 4 + 4 + 1 + 1 + 4 + 2;
// An x and a y of 4 bytes each.
constexpr size_t removedEvent = 8;

void appendI32(std::vector<uint8_t>& out, uint32_t value) { cache::CacheFileBytes::appendU32(out, value); }

}  // namespace

RoadEventsUpdate RoadEventsUpdate::read(const uint8_t* data, size_t size)
{
    os::ByteCursor cursor(data, size, &packetCutShort);
    RoadEventsUpdate update;
    update.updateId = cursor.u32();
    update.full = cursor.u8() == 1;
    const uint16_t added = cursor.u16();
    // Checked before the reserve, so a count that the payload cannot hold never causes an
    // allocation: 1000 added events need at least 16000 bytes still unread.
    if (!cursor.has(size_t(added) * minAddedEvent))
        throw session::PacketParsingException();
    update.added.reserve(added);
    for (uint32_t i = 0; i < added; ++i) {
        Added event;
        // Decoding gives the lower edge of the grid cell: x = 1000 travels as 4194307 and comes
        // back as 768, y = 1000 travels as 4194311 and comes back as 896.
        event.x = RoadEventPoint::decodeX(cursor.u32());
        event.y = RoadEventPoint::decodeY(cursor.u32());
        const uint8_t eventKind = cursor.u8();
        if (eventKind == 0 || eventKind > 4)
            throw session::PacketParsingException();
        event.info.kind = eventKind;
        event.info.lanes = cursor.u8();
        event.info.time = cursor.u32();
        const uint16_t length = cursor.u16();
        const uint8_t* text = nullptr;
        if (!cursor.tryTake(text, length))
            throw session::PacketParsingException();
        // Up to the first zero, leniently.
        const void* zero = length ? std::memchr(text, 0, length) : nullptr;
        // With length 10 and a zero at index 4 only 4 bytes are converted, yet the cursor has
        // already passed all 10 and stands at the next event.
        const uint32_t used = zero ? uint32_t(static_cast<const uint8_t*>(zero) - text) : length;
        if (used)
            os::fromUtf8(event.info.description, reinterpret_cast<const char*>(text), used);
        update.added.push_back(std::move(event));
    }
    const uint16_t removed = cursor.u16();
    if (!cursor.has(size_t(removed) * removedEvent))
        throw session::PacketParsingException();
    update.removed.reserve(removed);
    for (uint32_t i = 0; i < removed; ++i) {
        const int32_t x = RoadEventPoint::decodeX(cursor.u32());
        const int32_t y = RoadEventPoint::decodeY(cursor.u32());
        update.removed.push_back({x, y});
    }
    return update;
}

RoadEventGeneration::RoadEventGeneration(const os::Path& folder, bool fresh)
    : m_folder(folder)
    , m_store(folder)
{
    // A folder whose files cannot be opened is treated like a stale one: it is emptied and the
    // store starts without events.
    if (fresh || !m_store.openExisting()) {
        cache::CacheFileStore::removeMatchingFiles(folder, os::String(u"*"));
        m_store.clear();
    }
}

// The member order matters: m_folder takes over the source's files first, and only then does the
// body open m_store on them.
RoadEventGeneration::RoadEventGeneration(const os::Path& folder, const RoadEventGeneration& source)
    : m_folder(folder, source.m_folder)
    , m_store(folder)
{
    m_store.openExisting();
}

RoadEventGeneration::~RoadEventGeneration() = default;

RoadEventsData::RoadEventsData(const os::Path& cacheFolder, cache::StoreCounter& counter, bool stale)
    : m_files(cacheFolder, u"event", counter)
{
    m_current.replace(os::SharedRef<RoadEventGeneration>(new RoadEventGeneration(m_files.current(), stale)));
}

RoadEventsData::~RoadEventsData() = default;

// Makes the pending copy on first use and returns the same one until commitUpdate takes it. The
// copy's folder is marked for deletion from the start, so a copy that is dropped or fails to
// commit leaves no files behind. The pointer stays owned here and must not be used after
// commitUpdate.
RoadEventGeneration* RoadEventsData::beginUpdate()
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    if (!m_pending) {
        os::SharedRef<RoadEventGeneration> current = m_current.take();
        m_pending.reset(new RoadEventGeneration(m_files.newStoreFolder(), *current));
        m_pending->folder().setDeleteOnDestruction(true);
    }
    return m_pending.get();
}

void RoadEventsData::commitUpdate()
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    if (!m_pending)
        return;
    os::OwnedPtr<RoadEventGeneration> pending = std::move(m_pending);
    // An unmodified copy dies here with its folder, and the current generation stays in place.
    if (!pending->modified)
        return;
    // The order protects the old generation: if this commit throws, the copy is still marked for
    // deletion and the index still names the previous folder. Only after the index is written is
    // the previous folder given up.
    pending->store().commit();
    pending->modified = false;
    pending->folder().setDeleteOnDestruction(false);
    m_files.setCurrent(pending->folder().path());
    m_files.writeIndex();
    // The previous folder is only marked here. Its files go when the last reader holding a
    // reference lets go of that generation.
    if (os::SharedRef<RoadEventGeneration> previous = m_current.take())
        previous->folder().setDeleteOnDestruction(true);
    m_current.replace(os::SharedRef<RoadEventGeneration>(pending.release()));
}

// Channel 4 as it arrives: updates and status messages.
class RoadEventsClient::PacketHandler : public session::ChannelHandler {
public:
    PacketHandler(RoadEventsClient& client)
        : m_client(client)
    {
    }

    void onPacket(session::PacketInputStream& stream, uint8_t kind, uint8_t subKind, uint32_t payloadLength) override
    {
        // Empty packets are accepted whatever their kind, since this test comes before the kind is
        // checked.
        if (payloadLength == 0)
            return;
        if (kind != 1)
            throw session::PacketParsingException();
        std::vector<uint8_t> payload(payloadLength);
        stream.read(payload.data(), payloadLength);
        os::ByteCursor cursor(payload.data(), payload.size(), &packetCutShort);
        if (subKind == 1) {
            readUpdate(payload);
        } else if (subKind == 4) {
            // Read only to step over it; the byte after it decides whether the application is
            // told.
            cursor.u32();
            if (cursor.u8() == 21)
                m_client.m_host.postMessage(serverStatusMessage, 0);
        } else {
            throw session::PacketParsingException();
        }
    }

private:
    // The whole update is read before anything is kept: a bad one changes nothing.
    void readUpdate(const std::vector<uint8_t>& payload)
    {
        const RoadEventsUpdate update = RoadEventsUpdate::read(payload.data(), payload.size());
        const bool full = update.full;
        const size_t added = update.added.size();
        const size_t removed = update.removed.size();
        RoadEventsData& data = *m_client.m_data;
        RoadEventGeneration* pending = data.beginUpdate();
        if (full) {
            // A full update replaces every stored event, even with none of its own.
            pending->store().clear();
            pending->modified = true;
        }
        // Additions come before removals, so a point found in both lists ends up removed.
        for (const RoadEventsUpdate::Added& event : update.added)
            pending->store().addEvent(event.x, event.y, event.info);
        for (const auto& point : update.removed)
            pending->store().removeEvent(point.first, point.second);
        // A partial update with two empty lists leaves the flag unset: commitUpdate then drops the
        // copy and no redraw is asked for, but the update is still acknowledged.
        if (added + removed != 0)
            pending->modified = true;
        // Committed before onUpdate, so an update whose commit throws is not acknowledged.
        data.commitUpdate();
        m_client.onUpdate(update.updateId);
        if (added + removed != 0 || full)
            m_client.m_host.requestRedraw();
    }

    RoadEventsClient& m_client;
};

RoadEventsClient::RoadEventsClient(const os::Path& cacheFolder, cache::StoreCounter& counter,
                                   session::ServicesSession& session, RoadEventsHost& host,
                                   const cache::SessionClock& clock)
    : m_session(session)
    , m_host(host)
    , m_clock(clock)
    , m_sessionFile(os::Path(cacheFolder, u"event.session"), clock)
{
    try {
        m_sessionFile.load();
    } catch (const os::Exception&) {
        // Zero activity counts as stale below, so a session file that cannot be read also discards
        // the stored events.
        m_sessionFile.sessionId = 0;
        m_sessionFile.lastActivity = 0;
    }
    const uint32_t now = clock.tickCount();
    // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFF00 to 0x100 it
    // gives 512 ms. The limit staleMs is 40 minutes.
    const bool stale = m_sessionFile.lastActivity == 0 || now - m_sessionFile.lastActivity > staleMs;
    m_data.reset(new RoadEventsData(cacheFolder, counter, stale));
    m_handler.reset(new PacketHandler(*this));
    // With events left from the last run the server is asked for changes only; an empty store
    // needs the full set.
    m_fullUpdate = !m_data->current()->store().hasEvents();
}

RoadEventsClient::~RoadEventsClient()
{
    try {
        m_sessionFile.save();
    } catch (const os::Exception&) {
        // The next start asks for everything again.
    }
    // The session holds plain pointers to this client and its handler, so they are withdrawn
    // before the handler is destroyed. The handler uses m_data and therefore goes before it.
    unregisterClient();
    m_handler.reset();
    m_data.reset();
}

bool RoadEventsClient::report(const RoadEventReport& report)
{
    if (report.type == RoadEventReport::none)
        return false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        bool replaced = false;
        for (RoadEventReport& waiting : m_reports) {
            if (waiting.x == report.x && waiting.y == report.y) {
                waiting = report;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // Only a report on a new point is refused when 16 are waiting; a replacement takes no
            // extra place and still succeeds.
            if (m_reports.size() >= maxQueuedReports)
                return false;
            m_reports.push_back(report);
        }
        // produce sends waiting reports first, so the position request set here follows them.
        m_refresh = true;
    }
    // Without registration the report simply stays in the queue.
    if (m_registered)
        m_session.wake();
    return true;
}

bool RoadEventsClient::canSendReport()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_reports.size() < maxQueuedReports;
}

session::ChannelHandler& RoadEventsClient::packetHandler() { return *m_handler; }

bool RoadEventsClient::fullUpdateWanted()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_fullUpdate;
}

void RoadEventsClient::applySetting(bool force)
{
    if (m_host.eventsEnabled()) {
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            // Combined with the old value, so an unforced call does not cancel a request that is
            // still waiting.
            m_refresh = m_refresh || force;
        }
        registerClient();
        if (force)
            m_session.wake();
    } else {
        unregisterClient();
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Ensures that a position request is waiting when the events are enabled again.
        m_refresh = true;
    }
}

void RoadEventsClient::registerClient()
{
    // Makes repeated calls harmless: onTimer comes through here on every tick through
    // applySetting.
    if (m_registered)
        return;
    m_session.addListener(this);
    m_session.setChannelProducer(this, channel);
    m_session.setChannelHandler(m_handler.get(), channel);
    m_host.startTimer(timerMs);
    m_registered = true;
}

void RoadEventsClient::unregisterClient()
{
    if (!m_registered)
        return;
    m_session.setChannelProducer(nullptr, channel);
    m_session.setChannelHandler(nullptr, channel);
    m_session.removeListener(this);
    m_host.stopTimer();
    m_registered = false;
}

void RoadEventsClient::eventsInRect(const gfx::Rect& rect,
                                    const std::function<void(int32_t, int32_t, const RoadEventInfo&)>& visit)
{
    // The reference keeps this generation and its files alive during the visit, even if an update
    // replaces the current one meanwhile.
    os::SharedRef<RoadEventGeneration> current = m_data->current();
    current->store().eventsInRect(rect, visit);
}

bool RoadEventsClient::hasData()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_refresh || !m_reports.empty() || !m_acknowledgements.empty();
}

// Holds m_lock until end, which must run on the same thread. The mutex is recursive because
// hasData and produce lock it again in between.
void RoadEventsClient::begin() { m_lock.lock(); }

void RoadEventsClient::end() { m_lock.unlock(); }

// Writes at most one message per call, in fixed order: a report, else an acknowledgement, else a
// position request. False means that nothing was waiting and nothing was written.
bool RoadEventsClient::produce(os::OutputStream& out, uint8_t& kind, uint8_t& subKind)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    kind = 1;
    std::vector<uint8_t> body;
    if (!m_reports.empty()) {
        const RoadEventReport report = m_reports.front();
        m_reports.pop_front();
        subKind = 3;
        // Reports and position requests share this running number; acknowledgements do not use it.
        appendI32(body, m_requestNumber++);
        appendI32(body, RoadEventPoint::encodeX(report.x));
        appendI32(body, RoadEventPoint::encodeY(report.y));
        body.push_back(uint8_t(report.type));
        // A new event ends with its description, which goes straight to the stream after the body,
        // so this branch does its own write and returns. The other types use the common write at
        // the end.
        if (report.type == RoadEventReport::newEvent) {
            body.push_back(uint8_t(report.event.kind));
            body.push_back(report.event.lanes);
            out.write(body.data(), uint32_t(body.size()));
            os::DataWriter writer(out);
            session::writeShortString(writer, report.event.description);
            return true;
        }
    } else if (!m_acknowledgements.empty()) {
        const Acknowledgement ack = m_acknowledgements.front();
        m_acknowledgements.pop_front();
        subKind = 2;
        appendI32(body, ack.updateId);
        body.push_back(ack.flag);
        // onUpdate queues flag 0, so once an acknowledgement goes out, later position requests no
        // longer ask for the full set.
        m_fullUpdate = ack.flag != 0;
    } else if (m_refresh) {
        subKind = 0;
        int32_t x = 0;
        int32_t y = 0;
        // The host is called with m_lock held.
        m_host.requestPoint(x, y);
        appendI32(body, m_requestNumber++);
        body.push_back(m_fullUpdate ? 1 : 0);
        // Sent as plain 32-bit values, unlike the report's points, which go through encodeX and
        // encodeY.
        appendI32(body, uint32_t(x));
        appendI32(body, uint32_t(y));
        m_refresh = false;
    } else {
        return false;
    }
    out.write(body.data(), uint32_t(body.size()));
    return true;
}

void RoadEventsClient::onUpdate(uint32_t updateId)
{
    // Only noted in memory here; the destructor saves it, and the next start judges staleness by
    // it.
    m_sessionFile.sessionId = m_session.sessionId();
    m_sessionFile.lastActivity = m_clock.tickCount();
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_acknowledgements.push_back({updateId, 0});
    }
    m_session.wake();
}

}
