/*
 * Runs a connection to a server on a worker thread and carries the packets of several service
 * channels over it. serve connects, sends the opening, waits for the session info, and then
 * alternates between collecting packets from the producers, writing them and reading incoming ones
 * until it is woken. Written packets move from m_sendQueue to m_sentQueue, from which a resumed
 * session can send them again. Both queues are worked on by the session thread; m_lock guards the
 * handler and producer tables, and m_unsentLock the figures that waitSendQueueEmpty watches.
 */
#include "services/session/ServicesSession.h"

#include "os/core/Types.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DataReader.h"
#include "os/io/DataWriter.h"
#include "os/io/IOExceptions.h"
#include "os/io/OutputStream.h"
#include "os/net/SecureConnection.h"
#include "os/net/SocketReadStream.h"
#include "os/net/SocketStreams.h"
#include "os/net/SocketWriteStream.h"
#include "os/core/ScopedLock.h"
#include "os/core/Wipe.h"
#include "os/sys/TickCount.h"
#include "os/text/DateTime.h"
#include "services/session/ChannelHandler.h"
#include "services/session/ChannelProducer.h"
#include "services/session/PacketInputStream.h"
#include "services/session/SessionExceptions.h"
#include "services/session/SessionListenerHub.h"
#include "services/session/SessionNotice.h"
#include "services/session/WakeableTlsSocket.h"
#include "ui/MessageBox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace session {

namespace {

// The refusal code of the connection's permission check that means the user said no.
constexpr int32_t refusedByUser = 1;
// The code of a check that found no network: nothing the user must be told.
constexpr int32_t noNetwork = 2;
// While ready, the wait for incoming data looks at the wake event this often.
constexpr uint32_t wakeSliceMs = 10;
// Payload bytes are read in steps of at most this many, so the buffer grows with what
// arrives rather than with what a header declares.
constexpr uint32_t payloadStep = 64 * 1024;

// Exactly count bytes, or the connection counts as ended.
void readExactly(os::InputStream& stream, void* buffer, uint32_t count)
{
    // A stream may deliver less than was asked for, so each pass goes on where the last one
    // stopped. A count of 0 returns without touching the stream.
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        uint32_t got = stream.read(bytes + done, count - done);
        if (got == 0)
            throw os::EOFException();
        done += got;
    }
}

uint32_t loadLittle32(const uint8_t* p)
{
    // Put together byte by byte, so the byte order of the machine does not matter: 05 01 00 00
    // gives 0x105, which is 261.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}

ServicesSession::ServicesSession(os::SocketStreams* streams, uint32_t savedSessionId, NoticePort& port)
    : m_streams(streams)
    , m_hub(new SessionListenerHub(port))
    , m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    // A saved id other than 0 makes the first opening use mode 1 and name that session; 0 leads to
    // mode 0.
    m_sessionId.id.store(savedSessionId);
}

ServicesSession::~ServicesSession()
{
    // The thread has to end before the descriptor is closed, because its waits and drainWake use
    // m_wakeFd.
    stop();
    if (m_wakeFd != -1)
        ::close(m_wakeFd);
}

void ServicesSession::wake()
{
    // Both signals are needed: the session loop tests the event, while the descriptor ends a wait
    // on the socket early.
    m_wake.set();
    if (m_wakeFd != -1) {
        const uint64_t one = 1;
        // A full counter is as woken as it gets.
        [[maybe_unused]] ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
}

void ServicesSession::writeIdentity(os::DataWriter& writer)
{
    // Filled on first use and then reused for later connections, until restart clears the flag.
    if (!m_identityFilled.load()) {
        fillIdentity();
        m_identityFilled.store(true);
    }
    writer.write(m_identity, sizeof(m_identity));
}

bool ServicesSession::isCurrentSession(uint32_t id)
{
    os::ScopedLock lock(m_sessionId.lock);
    uint32_t current = m_sessionId.id.load();
    // 0 means that there is no session, so it does not match even when the caller passes 0 as
    // well.
    return current != 0 && current == id;
}

void ServicesSession::setSessionId(uint32_t id)
{
    os::ScopedLock lock(m_sessionId.lock);
    m_sessionId.id.store(id);
}

bool ServicesSession::isRunning()
{
    // The worker clears its active flag a moment after its finished event.
    return isActive() && !finishedEvent().isSet();
}

void ServicesSession::restart()
{
    // Cleared before the checks, so that even without a restart now the next opening fills the
    // identity afresh.
    m_identityFilled.store(false);
    if (!isActive() || isStopRequested())
        return;
    stop();
    start();
}

void ServicesSession::setChannelHandler(ChannelHandler* handler, uint8_t channel)
{
    // Only channels 1 to 6 are accepted; channel 0 is handled by dispatch itself. Another number
    // is ignored without an error.
    if (channel < firstServiceChannel || channel > lastServiceChannel)
        return;
    // dispatch calls handlers under this same lock. Once a call from another thread returns, the
    // previous handler is no longer running and will not be called again for this channel.
    os::ScopedLock lock(m_lock);
    m_handlers[channel] = handler;
}

void ServicesSession::setChannelProducer(ChannelProducer* producer, uint8_t channel)
{
    if (channel < firstServiceChannel || channel > lastServiceChannel)
        return;
    // produceOutgoing holds this lock for its whole round, so a call from another thread may wait
    // until the producers have finished.
    os::ScopedLock lock(m_lock);
    m_producers[channel] = producer;
}

void ServicesSession::addListener(ServicesSessionListener* listener)
{
    bool had = m_hub->addListener(listener);
    // A thread that is still stopping is waited for first: never two session threads.
    if (!had)
        start();
}

void ServicesSession::removeListener(ServicesSessionListener* listener)
{
    // This only signals the stop and does not wait for it; the thread may still be running on
    // return.
    if (!m_hub->removeListener(listener))
        stopEvent().set();
}

os::String ServicesSession::lastError() const
{
    os::ScopedLock lock(m_errorLock);
    // The copy is made inside the lock, as in setLastError, so the text is not read while the
    // session thread replaces it.
    return os::String::detachCopy(m_lastError);
}

void ServicesSession::setLastError(const os::String& text)
{
    os::ScopedLock lock(m_errorLock);
    m_lastError = os::String::detachCopy(text);
}

void ServicesSession::queueNotice(os::OwnedPtr<SessionNotice> notice)
{
    m_hub->queueNotice(std::move(notice));
}

uint32_t ServicesSession::utcNow()
{
    return os::DateTime::now(true).toTimeT();
}

void ServicesSession::closeConnection()
{
    if (m_streams)
        m_streams->connection().close();
}

void ServicesSession::writeHeader(uint8_t channel, os::Vector<uint8_t>& out, uint32_t bodyLength, uint8_t kind,
                                  uint8_t subKind, bool withId, uint16_t packetId)
{
    // The vector is cut to the header's size, so a caller that wants the body behind it has to
    // append it after this call.
    out.resize(withId ? PacketHeader::sizeWithId : PacketHeader::sizeWithoutId);
    uint8_t* p = out.data();
    p[0] = PacketHeader::version;
    p[1] = channel;
    p[2] = subKind;
    p[3] = kind;
    p[4] = withId ? PacketHeader::withIdFlags : 0;
    // The id counts as part of the length: a body of 300 bytes with an id gives 302, written low
    // byte first as 2E 01 00 00.
    uint32_t length = bodyLength + (withId ? 2 : 0);
    for (int i = 0; i < 4; ++i)
        p[5 + i] = uint8_t(length >> (8 * i));
    if (withId) {
        p[9] = uint8_t(packetId);
        p[10] = uint8_t(packetId >> 8);
    }
}

void ServicesSession::readHeader(os::InputStream& stream, PacketHeader& header)
{
    uint8_t version = 0;
    // Read on its own, so a wrong version is refused without waiting for eight more bytes that may
    // not come.
    readExactly(stream, &version, 1);
    if (version != PacketHeader::version) {
        setLastError(os::String(u"Wrong meta-protocol version!"));
        closeConnection();
        throw TalkBrokenException();
    }
    uint8_t fields[8];
    readExactly(stream, fields, sizeof(fields));
    // Sub-kind comes before kind on the wire, in the same order as writeHeader puts them.
    header.channel = fields[0];
    header.subKind = fields[1];
    header.kind = fields[2];
    header.flags = fields[3];
    uint32_t length = loadLittle32(fields + 4);
    header.hasId = header.flags == PacketHeader::withIdFlags;
    if (header.hasId) {
        // The id is part of the length: a shorter length cannot frame the packet.
        if (length < 2)
            throw os::IOException(os::String(u"Packet too short"));
        uint8_t id[2];
        readExactly(stream, id, 2);
        header.packetId = uint16_t(id[0] | id[1] << 8);
        length -= 2;
    }
    header.payloadLength = length;
}

void ServicesSession::readSessionInfo(os::InputStream& stream, SessionInfo& info)
{
    os::DataReader reader(stream);
    // The value is discarded; the read only moves the stream on to the type.
    reader.readUInt32();
    info.type = reader.readByte();
    info.sessionId = uint32_t(reader.readInt32());
    if (info.type == SessionInfo::infoResumedAfter)
        info.packetId = uint16_t(reader.readUInt16());
}

void ServicesSession::resetSession()
{
    // With no received id the next opening cannot choose mode 2, so it does not ask to resume
    // after a packet of the session given up here.
    m_lastReceivedId = 0;
    m_hasReceivedId = false;
    // Packets not yet sent are lost together with the sent ones. noteSendQueue has to follow, or a
    // thread in waitSendQueueEmpty would go on waiting for them.
    m_sendQueue.clear();
    m_sentQueue.clear();
    noteSendQueue();
    queueNotice(os::OwnedPtr<SessionNotice>(new SessionClosedNotice));
}

void ServicesSession::onSessionInfo(const SessionInfo& info)
{
    if (info.type == SessionInfo::infoResumedAfter) {
        bool found = false;
        // The newest packet is at the front. With 9, 8, 7, 6 held and 7 named by the server, 9 and
        // then 8 go to the front of the send queue, which now starts 8, 9; 7 stays alone here and
        // 6 is dropped.
        while (!m_sentQueue.empty()) {
            SessionPacketRef packet = m_sentQueue.front();
            m_sentQueue.pop_front();
            if (packet->packetId() == info.packetId) {
                // The server holds this one: only it stays as the last acknowledged.
                m_sentQueue.clear();
                // Kept so that the next resume still finds it if the server names the same packet
                // again.
                m_sentQueue.push_back(packet);
                found = true;
                break;
            }
            // Newest first into the front, so the unacknowledged go out oldest first.
            m_sendQueue.push_front(packet);
        }
        noteSendQueue();
        // The named packet is no longer held, so it is unknown what the server lacks. Everything
        // is reset, including the packets just moved back, and the exception sends serve to a new
        // connection.
        if (!found) {
            resetSession();
            throw TalkBrokenException();
        }
    } else if (m_mode == 2) {
        // The opening asked to resume after a packet, but the answer names none, so the queues no
        // longer fit what the server holds.
        resetSession();
    } else {
        // Modes 0 and 1 do not resume, so what went out on an earlier connection is not sent
        // again; packets still waiting in m_sendQueue stay and go out now.
        m_sentQueue.clear();
    }
    // This ends the loop in awaitSessionInfo and lets dispatch pass service packets on.
    m_ready = true;
    setSessionId(info.sessionId);
    if (info.type == SessionInfo::infoNew)
        queueNotice(os::OwnedPtr<SessionNotice>(new SessionStartedNotice));
}

void ServicesSession::dispatch(PacketInputStream& stream, const PacketHeader& header)
{
    try {
        if (header.channel == controlChannel) {
            if (header.kind != serverControlKind)
                return;
            if (header.subKind == sessionInfoSubKind) {
                SessionInfo info;
                readSessionInfo(stream, info);
                onSessionInfo(info);
            } else if (header.subKind == sessionClosedSubKind) {
                // With the id at 0 the next opening uses mode 0 and names no session.
                setSessionId(0);
                resetSession();
                throw TalkBrokenException();
            }
            return;
        }
        // Packets before the session info belong to no session yet.
        if (!m_ready || header.channel >= channelSlots)
            return;
        // The handler runs with the lock held, so it must not wait for a thread that needs this
        // lock to go on.
        os::ScopedLock lock(m_lock);
        if (ChannelHandler* handler = m_handlers[header.channel])
            handler->onPacket(stream, header.kind, header.subKind, header.payloadLength);
    } catch (const PacketParsingException&) {
        throw;
    } catch (const TalkBrokenException&) {
        throw;
    } catch (const os::Exception&) {
        // An IOException from a handler is changed here too; unchanged, serve would take it for a
        // lost connection and connect again.
        throw PacketProcessingException();
    }
}

void ServicesSession::readPayload(os::InputStream& stream, uint32_t length, os::Vector<uint8_t>& payload)
{
    // Tested before memory is reserved, because the length is whatever the header declared.
    if (length > maxPayloadLength)
        throw os::IOException(os::String(u"Packet too long"));
    uint32_t done = 0;
    while (done < length) {
        // A payload of 150000 bytes is read in steps of 65536, 65536 and 18928.
        uint32_t step = std::min(length - done, payloadStep);
        // Doubling, so that a long payload is not copied once per step.
        if (payload.capacity() < done + step
            && !payload.reserve(std::min(length, std::max(done + step, 2 * payload.capacity()))))
            throw os::IOException(os::String(u"Packet too long"));
        if (!payload.resize(done + step))
            throw os::IOException(os::String(u"Packet too long"));
        readExactly(stream, payload.data() + done, step);
        done += step;
    }
}

void ServicesSession::readPacket()
{
    os::InputStream& stream = m_streams->input();
    PacketHeader header;
    readHeader(stream, header);
    os::Vector<uint8_t> payload;
    // The whole payload is taken off the connection before dispatch, so a handler that reads too
    // little still leaves the stream at the next header.
    readPayload(stream, header.payloadLength, payload);
    PacketInputStream packet(payload.data(), payload.size());
    try {
        dispatch(packet, header);
    } catch (const PacketParsingException&) {
        // The packet is dropped; its id still counts as received.
    }
    // Recorded after dispatch, because a session info can reset these fields. A closed session
    // leaves by exception, so the id of its last packet does not count for the next session.
    if (header.hasId) {
        m_hasReceivedId = true;
        m_lastReceivedId = header.packetId;
    }
}

bool ServicesSession::produceOutgoing()
{
    bool queued = false;
    // Held for the whole round, so no producer can be replaced between its begin and end.
    os::ScopedLock lock(m_lock);
    for (uint8_t channel = firstServiceChannel; channel <= lastServiceChannel; ++channel) {
        ChannelProducer* producer = m_producers[channel];
        if (!producer || !producer->hasData())
            continue;
        // Before the producer hands its data over, so that no waiter sees it drained and
        // the send queue still empty; cleared however the round ends.
        noteProducing(true);
        struct ProducingGuard {
            ServicesSession& session;
            ~ProducingGuard() { session.noteProducing(false); }
        } producing{*this};
        producer->begin();
        // Once per channel: a producer that sets neither repeats the previous values.
        uint8_t kind = 0;
        uint8_t subKind = 0;
        // The producer's first false ends the loop; the packet is created only after a true, so
        // that last call uses up no id.
        for (;;) {
            os::ByteBufferOutputStream body(packetCapacity);
            if (!producer->produce(body, kind, subKind))
                break;
            SessionPacketRef packet(new SessionPacket(m_nextPacketId, utcNow()));
            // The id has 16 bits on the wire, and the cast takes it from 65535 back to 0.
            m_nextPacketId = uint16_t(m_nextPacketId + 1);
            body.takeBytes(packet->body());
            // The header carries the body's size, so it is written after takeBytes has filled the
            // body.
            writeHeader(channel, packet->header(), packet->body().size(), kind, subKind, true, packet->packetId());
            m_sendQueue.push_back(packet);
            // Counted before the guard clears m_producing, so a waiter does not find both figures
            // clear while this packet is queued.
            noteSendQueue();
            queued = true;
        }
        producer->end();
    }
    return queued;
}

void ServicesSession::flushSendQueue()
{
    os::OutputStream& out = m_streams->output();
    os::Vector<uint8_t> wire;
    while (!m_sendQueue.empty() && !isStopRequested()) {
        // The packet leaves the send queue only after writeAll has returned. When the write
        // throws, it is still at the front for the next connection.
        SessionPacketRef packet = m_sendQueue.front();
        // Header and body in one write: one record on the connection.
        wire.resize(0);
        wire.append(packet->header().data(), packet->header().size());
        if (!packet->body().empty())
            wire.append(packet->body().data(), packet->body().size());
        os::writeAll(out, wire.data(), wire.size());
        os::wipeMemory(wire.data(), wire.size());
        // Entering at the front gives the newest-first order that onSessionInfo and
        // trimResendWindow rely on.
        m_sentQueue.push_front(packet);
        m_sendQueue.pop_front();
        noteSendQueue();
    }
    trimResendWindow(utcNow());
}

void ServicesSession::noteSendQueue()
{
    std::lock_guard<std::mutex> guard(m_unsentLock);
    // A copy of the size, so that other threads can wait without touching the queue, which has no
    // lock. It has to be renewed after each change of the queue.
    m_unsent = m_sendQueue.size();
    if (m_unsent == 0)
        m_unsentChanged.notify_all();
}

bool ServicesSession::waitSendQueueEmpty(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_unsentLock);
    // Both parts are needed: while a producer hands its data over, m_unsent can be 0 with packets
    // still to come. Data that a producer holds before its round starts is not seen here. The
    // result is false when the time runs out first.
    return m_unsentChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                    [&] { return m_unsent == 0 && !m_producing; });
}

void ServicesSession::noteProducing(bool producing)
{
    std::lock_guard<std::mutex> guard(m_unsentLock);
    m_producing = producing;
    // A round that queued nothing changes no count, so its end has to wake the waiters itself.
    if (!producing && m_unsent == 0)
        m_unsentChanged.notify_all();
}

void ServicesSession::trimResendWindow(uint32_t now)
{
    uint64_t total = 0;
    for (auto it = m_sentQueue.begin(); it != m_sentQueue.end(); ++it) {
        total += (*it)->wireSize();
        // The walk goes from newest to oldest, so the first packet past either limit is erased
        // with all those behind it. If the byte limit were 1000, sizes of 400, 500 and 300 would
        // reach 1200 at the third, and only the first two would stay. The sums are 64 bits wide,
        // so the time plus the window cannot wrap.
        if (uint64_t(now) > uint64_t((*it)->time()) + resendWindowSeconds || total > resendWindowBytes) {
            m_sentQueue.erase(it, m_sentQueue.end());
            return;
        }
    }
}

void ServicesSession::sendOpening()
{
    os::ByteBufferOutputStream buffer(openingCapacity);
    os::DataWriter writer(buffer);
    writer.writeInt32(0);
    const uint8_t three = 3;
    writer.write(&three, 1);
    writeIdentity(writer);
    writeVersion(writer);
    writePlatform(writer);
    uint32_t id = sessionId();
    // Mode 0 has no session id, 1 has an id but no received packet, and 2 has both. It decides
    // which fields follow, and onSessionInfo uses it again to judge the answer.
    m_mode = id == 0 ? 0 : (m_hasReceivedId ? 2 : 1);
    writer.write(&m_mode, 1);
    if (m_mode != 0)
        writer.writeInt32(int32_t(id));
    if (m_mode == 2)
        writer.writeInt16(m_lastReceivedId);
    os::Vector<uint8_t> payload;
    buffer.takeBytes(payload);
    os::Vector<uint8_t> wire;
    // The opening carries no packet id and goes past both queues, so it is not among the packets a
    // resume sends again.
    writeHeader(controlChannel, wire, payload.size(), openingKind, openingSubKind, false, 0);
    wire.append(payload.data(), payload.size());
    os::writeAll(m_streams->output(), wire.data(), wire.size());
}

bool ServicesSession::waitIncoming(uint32_t milliseconds, bool endOnWake)
{
    // Used while waiting for the session info, when a wake has no use yet because nothing may be
    // sent.
    if (!endOnWake)
        return m_streams->waitReadable(milliseconds);
    auto* wakeable = dynamic_cast<WakeableConnection*>(&m_streams->connection());
    if (wakeable && m_wakeFd != -1) {
        // A wake that falls between m_wake.reset and drainWake leaves the event set but the
        // descriptor empty, so only this test notices it.
        if (m_wake.isSet() || isStopRequested())
            return false;
        return wakeable->waitReadableOrWoken(milliseconds, m_wakeFd);
    }
    // Without a descriptor to watch, the wait is cut into slices so that a wake is noticed soon:
    // 25 ms become about 10, 10 and 5.
    uint32_t start = os::tickCount();
    for (;;) {
        uint32_t waited = os::tickCount() - start;
        if (waited >= milliseconds || m_wake.isSet() || isStopRequested())
            return false;
        if (m_streams->waitReadable(std::min(wakeSliceMs, milliseconds - waited)))
            return true;
    }
}

void ServicesSession::drainWake()
{
    if (m_wakeFd == -1)
        return;
    // One read sets the counter back to 0 however many wakes were added to it. When it is already
    // 0, the nonblocking read fails at once, which does no harm.
    uint64_t count = 0;
    [[maybe_unused]] ssize_t got = ::read(m_wakeFd, &count, sizeof count);
}

void ServicesSession::awaitSessionInfo()
{
    uint32_t start = os::tickCount();
    while (!m_ready && !isStopRequested()) {
        // The limit counts from the start of the wait, so other packets that arrive first do not
        // begin it afresh.
        if (os::tickCount() - start >= m_sessionInfoTimeoutMs)
            throw os::IOException(os::String(u"No answer from the server"));
        if (waitIncoming(sessionInfoWaitMs, false))
            readPacket();
    }
}

uint32_t ServicesSession::retryWait(uint32_t failures)
{
    if (failures == 0)
        return connectCadenceMs;
    // The first failure keeps the basic wait and each further one doubles it: twice after two,
    // four times after three, up to the longest. The loop ends at that limit, so a long run of
    // failures does not keep doubling.
    uint32_t wait = connectCadenceMs;
    for (uint32_t i = 1; i < failures && wait < longestRetryWaitMs; ++i)
        wait *= 2;
    return std::min(wait, longestRetryWaitMs);
}

bool ServicesSession::connectOnce(bool& previousAllowed)
{
    // One attempt per cadence, also after a connection that ended at once; a server that
    // refuses is asked less and less often.
    if (m_attempted) {
        const uint32_t wait = retryWait(m_failedConnections);
        uint32_t since = os::tickCount() - m_lastAttemptTick;
        // Waiting on the stop event lets a stop end the pause early; the false then takes serve
        // back to its own stop test.
        if (since < wait && stopEvent().wait(wait - since))
            return false;
    }
    m_attempted = true;
    // Stamped before connecting, so the time the attempt takes counts towards the next wait.
    m_lastAttemptTick = os::tickCount();
    int32_t code = 0;
    bool connected = m_streams->connection().connect(&stopEvent(), &code);
    // Only a refusal by the user counts as not allowed; an attempt that fails for another reason
    // leaves the connection allowed.
    bool allowed = connected || code != refusedByUser;
    m_connectionAllowed.store(allowed);
    // serve starts with false, so a refusal at the very first attempt queues no notice, while an
    // allowed attempt does.
    if (allowed != previousAllowed) {
        queueNotice(os::OwnedPtr<SessionNotice>(new ConnectionChangedNotice(allowed)));
        previousAllowed = allowed;
    }
    if (connected) {
        m_failedConnections = 0;
        m_failureTold = false;
        return true;
    }
    const os::String reason = m_streams->errorText();
    setLastError(reason);
    // A refusal by the user or a missing network does not add to the count, so it does not
    // lengthen the wait between attempts.
    if (code != refusedByUser && code != noNetwork) {
        ++m_failedConnections;
        // A server that refuses the secure connection is told once for a run of failures;
        // a connection that works again ends the run. An unreachable network is not told.
        if (code == os::SecureConnection::handshakeRefused && !m_failureTold) {
            m_failureTold = true;
            m_hub->reportFailure(os::String::format(
                ui::translatedFormat(u"The online services refused the connection (%ls). The program tries again later.")
                    .c_str(),
                reason));
        }
    }
    return false;
}

void ServicesSession::run()
{
    serve();
}

void ServicesSession::serve()
{
    if (!m_streams) {
        // Nothing to connect: the thread only waits for its stop.
        stopEvent().wait(os::infinite);
        return;
    }
    bool previousAllowed = false;
    bool finalFlush = true;
    try {
        while (!isStopRequested()) {
            try {
                // False stands for a stop as well as a failed attempt; the loop condition tells
                // them apart, and the next connectOnce does the waiting.
                if (!connectOnce(previousAllowed))
                    continue;
                if (isStopRequested())
                    break;
                // Cleared for each connection, or awaitSessionInfo would return at once after a
                // reconnect and service packets would pass before the new session info.
                m_ready = false;
                sendOpening();
                awaitSessionInfo();
                while (!isStopRequested()) {
                    // The wake is cleared before the producers are asked, so data that arrives
                    // after the question sets it again and brings another round. Cleared
                    // afterwards, that wake would be lost.
                    m_wake.reset();
                    drainWake();
                    produceOutgoing();
                    flushSendQueue();
                    while (!m_wake.isSet() && !isStopRequested()) {
                        if (waitIncoming(readyPollMs, true))
                            readPacket();
                    }
                }
            } catch (const TalkBrokenException&) {
                // The thrower closed the connection or reset the session.
            } catch (const os::IOException& failure) {
                // The queues and the last received id are left as they are, so the next opening
                // can ask to resume the session.
                setLastError(failure.message());
                closeConnection();
                if (isStopRequested())
                    finalFlush = false;
            }
        }
    } catch (const os::Exception&) {
        // A failing handler or control message: the thread ends without a notice.
        closeConnection();
        return;
    }
    if (finalFlush) {
        try {
            produceOutgoing();
            flushSendQueue();
        } catch (const os::IOException&) {
        }
    }
    closeConnection();
}

}
