/*
 * Queues what the jams channel has to send and writes it as packets, one per produce call. The
 * service's calls leave acknowledgements, or the parts of a single pending request, under the
 * recursive lock, and the queueing calls wake the session. A request queued before the last one
 * was sent takes its place, because only one counter, one routing choice and one list of map
 * entries are kept.
 */
#include "services/jams/JamsChannelProducer.h"
#include "services/jams/JamsChannelHandler.h"

#include "services/cache/CacheFileBytes.h"
#include "services/cache/DataCacheStore.h"
#include "services/session/ServicesSession.h"

#include "os/io/OutputStream.h"

namespace jams {

JamsChannelProducer::JamsChannelProducer(session::ServicesSession* session, JamsRequestContext& context)
    : m_session(session)
    , m_context(context)
{
}

uint32_t JamsChannelProducer::optionsWord(const RoutingChoice& choice)
{
    // The vehicle fills three bits and also decides bit 6. Vehicle 1 with optimization 1, toll
    // roads avoided and jams in use gives 1 + 8 + 16 + 64 + 256 = 345, while the default choice
    // gives just 2.
    uint32_t word = choice.vehicle & 7;
    word |= (choice.optimization & 1) << 3;
    word |= choice.avoidTollRoads ? 1u << 4 : 0;
    word |= choice.avoidUTurns ? 1u << 5 : 0;
    word |= (choice.vehicle & 7) <= 1 ? 1u << 6 : 0;
    word |= choice.avoidUnpavedRoads ? 1u << 7 : 0;
    word |= choice.useJams ? 1u << 8 : 0;
    return word;
}

void JamsChannelProducer::wakeSession()
{
    if (m_session)
        m_session->wake();
}

uint32_t JamsChannelProducer::queueRequest(const cache::DataCacheStore& store, bool mapsChanged)
{
    // The settings are read here, on the caller's thread, never by the session thread.
    const RoutingChoice choice = m_context.routingChoice();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_choice = choice;
    if (m_mapEntries.empty() || mapsChanged) {
        m_mapEntries.clear();
        m_mapCount = std::min(store.itemCount(), maxMapEntries);
        // An entry takes 8 bytes: a u32 stamp, a u16 year and one byte each for month and day. The
        // entries keep the store's item order, the same index by which
        // JamsService::updateRoutingMap looks up a block of map records.
        for (uint32_t i = 0; i < m_mapCount; ++i) {
            const cache::MapJamData& item = *store.itemAt(i);
            cache::CacheFileBytes::appendU32(m_mapEntries, item.dataStamp);
            cache::CacheFileBytes::appendU16(m_mapEntries, item.year);
            m_mapEntries.push_back(item.month);
            m_mapEntries.push_back(item.day);
        }
    }
    // After 0xFFFFFFFE the counter goes back to 1, as 0xFFFFFFFF is the handler's noRequest and
    // must not become a request's id.
    m_counter = m_counter + 1 == 0xFFFFFFFF ? 1 : m_counter + 1;
    if (m_replyHandler)
        m_replyHandler->setCurrentRequest(m_counter);
    m_pending = true;
    wakeSession();
    return m_counter;
}

void JamsChannelProducer::setReplyHandler(JamsChannelHandler* handler)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_replyHandler = handler;
}

void JamsChannelProducer::setFull(bool full)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_full = full;
}

bool JamsChannelProducer::full()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_full;
}

void JamsChannelProducer::queueAcknowledgement(uint32_t requestId, uint8_t result)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_acknowledgements.push_back({requestId, result});
    wakeSession();
}

bool JamsChannelProducer::hasData()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return !m_acknowledgements.empty() || m_pending;
}

void JamsChannelProducer::begin()
{
    // The lock stays held until end, which must run on the same thread. The mutex is recursive so
    // that hasData and produce can lock it again in between.
    m_lock.lock();
}

void JamsChannelProducer::end()
{
    m_lock.unlock();
}

bool JamsChannelProducer::produce(os::OutputStream& out, uint8_t& kind, uint8_t& subKind)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    kind = 1;
    std::vector<uint8_t> payload;
    if (!m_acknowledgements.empty()) {
        const Acknowledgement ack = m_acknowledgements.front();
        m_acknowledgements.pop_front();
        cache::CacheFileBytes::appendU32(payload, ack.requestId);
        payload.push_back(ack.result);
        subKind = 10;
    } else if (m_pending) {
        int32_t x = 0;
        int32_t y = 0;
        m_context.requestPosition(x, y);
        // The fixed part is 4 + 1 + 4 + 4 + 4 + 2 = 19 bytes, so a request for two maps is 35
        // bytes long.
        cache::CacheFileBytes::appendU32(payload, m_counter);
        payload.push_back(m_full ? 1 : 0);
        cache::CacheFileBytes::appendU32(payload, optionsWord(m_choice));
        cache::CacheFileBytes::appendU32(payload, uint32_t(x));
        cache::CacheFileBytes::appendU32(payload, uint32_t(y));
        cache::CacheFileBytes::appendU16(payload, uint16_t(m_mapCount));
        payload.insert(payload.end(), m_mapEntries.begin(), m_mapEntries.end());
        subKind = 0;
        // Both flags are spent with this packet: a later request is full only if setFull asks for
        // it again.
        m_pending = false;
        m_full = false;
    } else {
        return false;
    }
    os::writeAll(out, payload.data(), uint32_t(payload.size()));
    return true;
}

}
