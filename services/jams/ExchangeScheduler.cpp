/*
 * Samples the current fix on a worker thread, queues the accepted ones as records and hands the
 * queue to the session as one packed message. tick appends to m_collected and raises m_dataEvent;
 * hasData consumes that event, and produce moves the records to m_sending and encodes them.
 * produce belongs between begin and end, which hold m_lock across the calls and must run on one
 * thread. m_runLock separately serialises start and stop, so that one worker exists at most.
 */
#include "services/jams/ExchangeScheduler.h"

#include "services/jams/JamCodeStream.h"
#include "services/session/ServicesSession.h"

#include "os/io/BitWriter.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/OutputStream.h"
#include "os/sys/PeriodicThread.h"
#include "render/tables/BytePacking.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace jams {

namespace {

constexpr uint8_t positionsChannel = 3;
constexpr uint32_t coordinateBits = 26;
constexpr uint32_t coordinateMax = (1u << coordinateBits) - 1;

// Maps a value from lo..hi to 0..67108863; a longitude of exactly 180 would give 67108864, which
// needs 27 bits.
uint32_t quantised(float value, float lo, float hi)
{
    // The top of the range would be 2^26, one past the field.
    return std::min(render::quantizeCoordinate(value, lo, hi, coordinateBits), coordinateMax);
}

// The 64-bit partner of bitLength, for delta maxima held as uint64_t: 0 needs 0 bits and 8 needs
// 4.
uint32_t bitLength64(uint64_t v)
{
    uint32_t n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Writes the low n bits, n up to 64.
void put(os::BitWriter& writer, uint32_t n, uint64_t value)
{
    // The writer takes 32-bit values, so a wider one goes as its low half first: n = 40 writes the
    // low 32 bits, then the 8 above them.
    if (n > 32) {
        writer.write(32, uint32_t(value));
        writer.write(n - 32, uint32_t(value >> 32));
    } else {
        writer.write(n, uint32_t(value));
    }
}

}

class ExchangeScheduler::Worker : public os::PeriodicThread {
public:
    explicit Worker(ExchangeScheduler& owner)
        : m_owner(owner)
    {
        setPeriod(tickMilliseconds);
    }
    // Stopped here, not left to the base destructor, because a round still running needs this
    // class's tick and m_owner.
    ~Worker() override { stop(); }

protected:
    void tick() override { m_owner.tick(); }

private:
    ExchangeScheduler& m_owner;
};

bool PositionRecord::accepts(const GpsFix& fix)
{
    const uint32_t needed = GpsFix::TimeValid | GpsFix::PositionValid | GpsFix::QualityValid |
                            GpsFix::HdopValid;
    if (!fix.has(needed) || (fix.flags & GpsFix::Simulated) || (fix.flags & GpsFix::NoPosition))
        return false;
    if (fix.quality != 3 && fix.quality != 5)
        return false;
    // Written as a positive range test so that a NaN is rejected too, since both comparisons are
    // then false.
    return fix.hdop >= 0.0f && fix.hdop <= 15.0f;
}

// Does not check the fix itself; callers run accepts first.
PositionRecord PositionRecord::of(const GpsFix& fix, const int32_t (&network)[6])
{
    PositionRecord record;
    record.time = fix.has(GpsFix::TimeValid) ? fix.time.toTimeT() : 0;
    record.x = quantised(fix.longitude, -180.0f, 180.0f);
    record.y = quantised(fix.latitude, -90.0f, 90.0f);
    // Clamped to fit the 4 bits it gets in the message and cut to a whole number, so 2.7 is kept
    // as 2.
    record.hdop = uint8_t(std::min(15.0f, std::max(0.0f, fix.hdop)));
    for (int i = 0; i < 6; ++i)
        record.c[i] = network[i];
    return record;
}

ExchangeScheduler::ExchangeScheduler(session::ServicesSession* session, ExchangeContext& context)
    : m_session(session)
    , m_context(context)
{
    if (m_session)
        m_session->setChannelProducer(this, positionsChannel);
}

ExchangeScheduler::~ExchangeScheduler()
{
    // The worker goes first, so no tick is running while the producer is unregistered and the
    // members are destroyed.
    stop(true, true);
    if (m_session)
        m_session->setChannelProducer(nullptr, positionsChannel);
}

void ExchangeScheduler::start(bool jams, bool friends)
{
    std::lock_guard<std::mutex> guard(m_runLock);
    // Only the step from idle to wanted makes a worker; a second start just adds its flag. The
    // thread starts before the flags are stored, so a very early first tick may find isRunning
    // false and do nothing.
    if (!m_jams.load() && !m_friends.load() && (jams || friends)) {
        if (m_session)
            m_session->addListener(this);
        m_worker.reset(new Worker(*this));
        m_worker->start();
    }
    if (jams)
        m_jams.store(true);
    if (friends)
        m_friends.store(true);
}

void ExchangeScheduler::stop(bool jams, bool friends)
{
    // The lock stays held while the worker is waited for, so tick must not take m_runLock.
    std::lock_guard<std::mutex> guard(m_runLock);
    const bool wasRunning = m_jams.load() || m_friends.load();
    if (jams)
        m_jams.store(false);
    if (friends)
        m_friends.store(false);
    // Nothing more to do if it was already idle or the other service still wants the track.
    if (!wasRunning || m_jams.load() || m_friends.load())
        return;
    if (m_session)
        m_session->removeListener(this);
    // Stopping waits for the round in progress.
    m_worker.reset();
}

bool ExchangeScheduler::isRunning() const
{
    return m_jams.load() || m_friends.load();
}

size_t ExchangeScheduler::collectedCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_collected.size();
}

// Expects the oldest record in front. With the newest at 10000, a record of 6400 stays and one of
// 6399 goes. The last condition handles a front record later than the newest, where the unsigned
// difference would wrap to a huge age.
void ExchangeScheduler::dropOld(std::deque<PositionRecord>& records)
{
    if (records.empty())
        return;
    const uint32_t newest = records.back().time;
    while (!records.empty() && newest - records.front().time > keepSeconds && records.front().time < newest)
        records.pop_front();
}

void ExchangeScheduler::tick()
{
    if (!isRunning() || !m_context.positionsPermitted())
        return;
    GpsFix fix;
    if (!m_context.currentFix(fix) || !PositionRecord::accepts(fix))
        return;
    int32_t network[6];
    m_context.networkValues(network);
    const PositionRecord record = PositionRecord::of(fix, network);
    bool due = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Not later than the newest record ever taken, sent or not: a fix read before the
        // last message went out would otherwise come back as a new record.
        if (m_hasNewest && record.time <= m_newestTime)
            return;
        // A separate flag, because 0 is a possible record time and cannot mean that none was taken
        // yet.
        m_hasNewest = true;
        m_newestTime = record.time;
        m_collected.push_back(record);
        dropOld(m_collected);
        // m_lastMessage starts at INT64_MIN / 2, so the first record is due at once and the
        // subtraction does not overflow. Later, with a frequency of 10 and a message sent at 100,
        // records are due from 110 on. Until produce moves m_lastMessage, each new record raises
        // the event again.
        due = !m_collected.empty() && m_context.localSeconds() - m_lastMessage >= m_context.exchangeFrequency();
    }
    // Done after m_lock is released, so a session thread that wakes is not held up by this round.
    if (due) {
        m_dataEvent.store(true);
        if (m_session)
            m_session->wake();
    }
}

bool ExchangeScheduler::hasData()
{
    // Taking the event clears it even if a check below fails. Nothing is lost then: the records
    // stay queued, and the next new record that is due raises it again.
    if (!m_dataEvent.exchange(false))
        return false;
    if (!isRunning() || !m_context.positionsPermitted())
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return !m_collected.empty();
}

void ExchangeScheduler::begin()
{
    // Kept locked until end, which makes tick wait before adding a record. The mutex is recursive
    // because produce locks it again on the same thread.
    m_lock.lock();
}

void ExchangeScheduler::end()
{
    // The records handed to produce are forgotten here, whether or not the write succeeded.
    m_sending.clear();
    m_lock.unlock();
}

bool ExchangeScheduler::produce(os::OutputStream& out, uint8_t& kind, uint8_t& subKind)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    kind = 1;
    subKind = 1;
    if (m_collected.empty())
        return false;
    // Appended, not assigned: records of an earlier produce call that no end has followed are sent
    // again with the new ones.
    for (const PositionRecord& record : m_collected)
        m_sending.push_back(record);
    m_collected.clear();
    dropOld(m_sending);
    const std::vector<uint8_t> message = buildMessage(m_sending);
    os::writeAll(out, message.data(), uint32_t(message.size()));
    // Set only after the write, so if writing throws, the next new record is due straight away.
    m_lastMessage = m_context.localSeconds();
    return true;
}

// The first record is written in full and the later ones as differences, in bit widths fitted to
// this message. The list is passed by value because reduction and delta coding rewrite it.
std::vector<uint8_t> ExchangeScheduler::buildMessage(std::deque<PositionRecord> records)
{
    os::ByteBufferOutputStream out(64);
    os::BitWriter writer(out);
    if (records.empty()) {
        writer.flush();
        return {};
    }
    // Widths of the time, x and y deltas, the base delta width, and of c5 and c6.
    uint32_t wT = 0, wX = 0, wY = 0, wB = 1, w5 = 0, w6 = 0;
    int64_t minDx = 0, minDy = 0;
    std::vector<uint64_t> dt(records.size()), dx(records.size()), dy(records.size());
    if (records.size() > 1) {
        // A stop is kept as its first and its last moment.
        std::deque<PositionRecord> reduced;
        reduced.push_back(records[0]);
        // True once the last kept record repeats the position before it. Positions A A A A B at
        // times 1 to 5 become A at 1, A at 4 and B at 5.
        bool previousRepeats = false;
        for (size_t i = 1; i < records.size(); ++i) {
            const PositionRecord& record = records[i];
            PositionRecord& previous = reduced.back();
            const bool same = record.x == previous.x && record.y == previous.y;
            if (same && previousRepeats) {
                // Only the time moves on; HDOP and network values stay those of the second record
                // of the stop.
                previous.time = record.time;
                continue;
            }
            reduced.push_back(record);
            previousRepeats = same;
        }
        records.swap(reduced);
        // c5 absolute; R0 takes the first later network values it lacks.
        for (PositionRecord& record : records)
            record.c[4] = record.c[4] == INT32_MIN ? INT32_MAX : std::abs(record.c[4]);
        // Unknown is 0 for c[4] and negative for the others. The first record must be filled
        // because its values decide below which fields the message carries: with c[0] of -1, -1
        // and 250, it takes 250.
        for (int k = 0; k < 6; ++k) {
            const bool lacks = k == 4 ? records[0].c[4] == 0 : records[0].c[k] < 0;
            if (!lacks)
                continue;
            for (size_t i = 1; i < records.size(); ++i) {
                const bool has = k == 4 ? records[i].c[4] != 0 : records[i].c[k] >= 0;
                if (has) {
                    records[0].c[k] = records[i].c[k];
                    break;
                }
            }
        }
        // The smallest step is subtracted from every step, so the stored deltas are never
        // negative. Steps of -3, 5 and 2 have the base -3 and are stored as 0, 8 and 5, in 4 bits
        // each.
        minDx = INT64_MAX;
        minDy = INT64_MAX;
        for (size_t i = 1; i < records.size(); ++i) {
            minDx = std::min(minDx, int64_t(records[i].x) - int64_t(records[i - 1].x));
            minDy = std::min(minDy, int64_t(records[i].y) - int64_t(records[i - 1].y));
        }
        if (records.size() == 1)
            minDx = minDy = 0;
        // Deltas against the predecessor as it stood: walk from the newest back to R1.
        const std::deque<PositionRecord> original = records;
        uint64_t maxT = 0, maxX = 0, maxY = 0;
        // The starting values mean "none seen": 0 is unknown for c[4], but a real value for c[5].
        int32_t max5 = 0, max6 = -1;
        dt.assign(records.size(), 0);
        dx.assign(records.size(), 0);
        dy.assign(records.size(), 0);
        for (size_t i = records.size() - 1; i >= 1; --i) {
            const PositionRecord& before = original[i - 1];
            PositionRecord& record = records[i];
            // Relies on times that do not go backwards, which tick ensures; a negative difference
            // would turn into a 64-bit value, and the 5-bit width field ends at 31.
            dt[i] = uint64_t(int64_t(original[i].time) - int64_t(before.time));
            dx[i] = uint64_t(int64_t(original[i].x) - int64_t(before.x) - minDx);
            dy[i] = uint64_t(int64_t(original[i].y) - int64_t(before.y) - minDy);
            maxT = std::max(maxT, dt[i]);
            maxX = std::max(maxX, dx[i]);
            maxY = std::max(maxY, dy[i]);
            // From here on -1 means "as before", so a value that becomes unknown cannot be told
            // from an unchanged one.
            for (int k = 0; k < 3; ++k) {
                if (record.c[k] == before.c[k])
                    record.c[k] = -1;
            }
            // The three values share one flag bit, so a change in one sends them all. After {250,
            // 1, 77}, the record {250, 1, 80} is first cut to {-1, -1, 80} and then filled up to
            // {250, 1, 80} again.
            if (record.c[0] >= 0 || record.c[1] >= 0 || record.c[2] >= 0) {
                for (int k = 0; k < 3; ++k) {
                    if (record.c[k] < 0)
                        record.c[k] = before.c[k] >= 0 ? before.c[k] : original[0].c[k];
                }
            }
            if (record.c[3] == before.c[3])
                record.c[3] = -1;
            if (record.c[5] == before.c[5])
                record.c[5] = -1;
            if (record.c[4] == before.c[4])
                record.c[4] = 0;
            max5 = std::max(max5, record.c[4]);
            max6 = std::max(max6, record.c[5]);
        }
        max5 = std::max(max5, records[0].c[4]);
        max6 = std::max(max6, records[0].c[5]);
        wT = bitLength64(maxT);
        wX = bitLength64(maxX);
        wY = bitLength64(maxY);
        // One sign bit plus the larger magnitude: bases of -3 and 2 need 2 + 1 = 3 bits. The
        // largest coordinate step takes 26 bits, so the width is at most 27 and fits its 5-bit
        // field.
        wB = bitLength64(uint64_t(std::max(std::llabs(minDx), std::llabs(minDy)))) + 1;
        w5 = max5 == 0 ? 0 : std::max<uint32_t>(1, bitLength(uint32_t(max5)));
        // A largest value of 0 still gets one bit, because width 0 leaves the field out of the
        // message.
        w6 = max6 < 0 ? 0 : std::max<uint32_t>(1, bitLength(uint32_t(max6)));
    }
    // Each width precedes the values that use it, so the stream can be read front to back. A base
    // is a sign and wB - 1 magnitude bits: -3 at wB = 3 is a 1, then 3 in two bits. A single
    // record has wB = 1, so its bases are just the sign bit.
    const PositionRecord& first = records[0];
    put(writer, 32, first.time);
    put(writer, 5, wT);
    put(writer, 5, wB);
    put(writer, coordinateBits, first.x);
    put(writer, 5, wX);
    put(writer, 1, minDx < 0 ? 1 : 0);
    put(writer, wB - 1, uint64_t(std::llabs(minDx)));
    put(writer, coordinateBits, first.y);
    put(writer, 5, wY);
    put(writer, 1, minDy < 0 ? 1 : 0);
    put(writer, wB - 1, uint64_t(std::llabs(minDy)));
    put(writer, 4, first.hdop);
    const uint32_t networkWidths[4] = {10, 10, 16, 16};
    bool has[4];
    for (int k = 0; k < 4; ++k) {
        // Settled by the first record for the whole message: a field it lacks takes no bits in
        // later records.
        has[k] = first.c[k] >= 0;
        put(writer, 1, has[k] ? 1 : 0);
        if (has[k])
            put(writer, networkWidths[k], uint32_t(first.c[k]));
    }
    put(writer, 5, w5);
    if (w5 > 0)
        put(writer, w5, uint32_t(first.c[4]));
    put(writer, 5, w6);
    if (w6 > 0)
        put(writer, w6, uint32_t(first.c[5]));
    // With steps of one second, wX = 4, wY = 3 and no network values, a record takes 1 + 4 + 3 + 4
    // = 12 bits.
    for (size_t i = 1; i < records.size(); ++i) {
        const PositionRecord& record = records[i];
        put(writer, wT, dt[i]);
        put(writer, wX, dx[i]);
        put(writer, wY, dy[i]);
        put(writer, 4, record.hdop);
        if (has[0] || has[1] || has[2]) {
            const bool any = record.c[0] >= 0 || record.c[1] >= 0 || record.c[2] >= 0;
            put(writer, 1, any ? 1 : 0);
            if (any) {
                for (int k = 0; k < 3; ++k) {
                    if (has[k])
                        put(writer, networkWidths[k], uint32_t(std::max(0, record.c[k])));
                }
            }
        }
        if (has[3]) {
            put(writer, 1, record.c[3] >= 0 ? 1 : 0);
            if (record.c[3] >= 0)
                put(writer, 16, uint32_t(record.c[3]));
        }
        // One bit tells whether a new value follows; 0 was set above for an unchanged one.
        if (w5 > 0) {
            put(writer, 1, record.c[4] > 0 ? 1 : 0);
            if (record.c[4] > 0)
                put(writer, w5, uint32_t(record.c[4]));
        }
        if (w6 > 0) {
            put(writer, 1, record.c[5] >= 0 ? 1 : 0);
            if (record.c[5] >= 0)
                put(writer, w6, uint32_t(record.c[5]));
        }
    }
    // Flushed before the bytes are taken, so that a last, partly filled byte is included.
    writer.flush();
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}
