/*
 * Takes the packets that answer the current request, decoding code chunks into the target store
 * and gathering record chunks for the listener. onPacket drops packets with another id, and both
 * chunk kinds share the sequence counter m_expected. A request ends through complete or finish,
 * which take the id out of m_current, so its later packets are ignored. Listener calls and
 * decoding run under their own locks.
 */
#include "services/jams/JamsChannelHandler.h"

#include "services/cache/DataCacheStore.h"
#include "services/jams/JamCodeStream.h"
#include "services/jams/JamsChannelListener.h"
#include "services/session/PacketInputStream.h"
#include "services/session/ServicesSession.h"
#include "services/session/SessionExceptions.h"

#include "os/io/BitReader.h"
#include "os/io/MemoryInputStream.h"

namespace jams {

namespace {

// The request id, the sequence number and the last flag come before a chunk's data.
constexpr uint32_t chunkHeaderBytes = 6;

uint32_t readRequestId(session::PacketInputStream& stream)
{
    uint8_t bytes[4];
    stream.read(bytes, 4);
    // Lowest byte first: 1, 2, 0, 0 is 513.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint8_t readU8(session::PacketInputStream& stream)
{
    return uint8_t(stream.readByte());
}

}

JamsChannelHandler::JamsChannelHandler(session::ServicesSession* session)
    : m_session(session)
{
}

void JamsChannelHandler::setListener(JamsChannelListener* listener)
{
    // Callbacks run under this lock, so once this returns the previous listener is no longer being
    // called. A callback must not call setListener, as the mutex is not recursive.
    std::lock_guard<std::mutex> guard(m_listenerLock);
    m_listener = listener;
}

void JamsChannelHandler::setTarget(cache::DataCacheStore* target)
{
    // decode holds this lock for a whole chunk, so after the return the previous store is no
    // longer written to.
    std::lock_guard<std::mutex> guard(m_targetLock);
    m_target = target;
}

void JamsChannelHandler::setCurrentRequest(uint32_t id)
{
    m_current.store(id);
}

void JamsChannelHandler::wakeSession()
{
    if (m_session)
        m_session->wake();
}

bool JamsChannelHandler::checkSequence(session::PacketInputStream& stream)
{
    const uint8_t sequence = readU8(stream);
    if (sequence != m_expected) {
        finish(1);
        return false;
    }
    // Wraps as a byte: 0 follows 255.
    m_expected = uint8_t(m_expected + 1);
    return true;
}

void JamsChannelHandler::finish(uint32_t result)
{
    // Taken and cleared before the listener is called, so a new request set from within onFinished
    // is not overwritten.
    const uint32_t id = m_current.exchange(noRequest);
    m_expected = 0;
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<uint8_t>().swap(m_records);
    {
        std::lock_guard<std::mutex> guard(m_listenerLock);
        if (m_listener)
            m_listener->onFinished(id, result);
    }
    wakeSession();
}

void JamsChannelHandler::complete()
{
    m_expected = 0;
    const uint32_t id = m_current.exchange(noRequest);
    {
        std::lock_guard<std::mutex> guard(m_listenerLock);
        if (m_listener) {
            // Code chunks leave m_records empty, so their requests end with onFinished alone.
            // Gathered bytes are handed over before the finish notice.
            if (!m_records.empty())
                m_listener->onData(std::move(m_records));
            m_listener->onFinished(id, 0);
        }
    }
    std::vector<uint8_t>().swap(m_records);
    wakeSession();
}

void JamsChannelHandler::decode(const std::vector<uint8_t>& bits)
{
    std::lock_guard<std::mutex> guard(m_targetLock);
    // Without a target the chunk is dropped, but its sequence number has been counted and the
    // request goes on.
    if (!m_target)
        return;
    // Set before decoding because a chunk that breaks off midway still leaves its changes in the
    // store.
    m_target->modified = true;
    os::MemoryInputStream input(bits.data(), uint32_t(bits.size()));
    os::BitReader reader(input, 0, 0);
    decodeJamCodes(reader, *m_target, m_cancel);
}

void JamsChannelHandler::onPacket(session::PacketInputStream& stream, uint8_t kind, uint8_t subKind,
                                  uint32_t payloadLength)
{
    if (kind != 1)
        throw session::PacketParsingException();
    const uint32_t id = readRequestId(stream);
    // The second test matters when nothing is requested: m_current is then noRequest itself, and a
    // packet with that id would match.
    if (id != m_current.load() || id == noRequest)
        return;
    switch (subKind) {
    case 1: {
        const uint8_t code = readU8(stream);
        // A reply restarts the numbering, so the first chunk after it must carry 0.
        m_expected = 0;
        // Only these three codes are followed by a level byte; the others report level 0.
        const uint8_t level = (code == 0 || code == 5 || code == 6) ? readU8(stream) : 0;
        std::lock_guard<std::mutex> guard(m_listenerLock);
        if (m_listener)
            m_listener->onReply(code, level);
        return;
    }
    case 2: {
        if (!checkSequence(stream))
            return;
        const uint8_t last = readU8(stream);
        // Also keeps the unsigned subtraction below from wrapping. A payload of 20 bytes leaves 14
        // of data.
        if (payloadLength <= chunkHeaderBytes) {
            finish(2);
            return;
        }
        std::vector<uint8_t> bits(payloadLength - chunkHeaderBytes);
        stream.read(bits.data(), uint32_t(bits.size()));
        decode(bits);
        // A cancelled decode is not reported as complete, even on the last chunk.
        if (!m_cancel.load() && last)
            complete();
        return;
    }
    case 3: {
        if (!checkSequence(stream))
            return;
        const uint8_t last = readU8(stream);
        // Unlike a code chunk, a record chunk may be empty: a payload of 6 bytes with the last
        // flag set just completes the request.
        const uint32_t size = payloadLength > chunkHeaderBytes ? payloadLength - chunkHeaderBytes : 0;
        // Tested before the buffer grows; going over the limit ends the request with result 2 and
        // frees what was gathered.
        if (m_records.size() + size > maxRecordBytes) {
            finish(2);
            return;
        }
        const size_t at = m_records.size();
        m_records.resize(at + size);
        if (size)
            stream.read(m_records.data() + at, size);
        if (last)
            complete();
        return;
    }
    default:
        throw session::PacketParsingException();
    }
}

}
