/*
 * Carries a session's last activity across a restart: save turns its tick count into UTC seconds
 * and parse turns them back, since ticks start over at boot. Both measure the activity's age
 * against the injected clock. The reads in parse must keep the order of the appends in save.
 */
#include "services/cache/SessionFile.h"

#include "services/cache/CacheFileBytes.h"
#include "services/cache/SessionClock.h"

#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"
#include "os/io/FileSystem.h"

#include <vector>

namespace cache {

namespace {

// Anything larger is not a session file of ours.
constexpr size_t sessionFileLimit = 4096;

void throwDamagedSession()
{
    throw os::IOException();
}

}

SessionFile::SessionFile(const os::Path& path, const SessionClock& clock)
    : m_path(path)
    , m_clock(clock)
{
}

void SessionFile::parse(const uint8_t* bytes, size_t size)
{
    os::ByteCursor cursor(bytes, size, throwDamagedSession);
    if (cursor.u32() != magic || cursor.u8() != version)
        throwDamagedSession();
    uint32_t id = cursor.u32();
    int64_t stamp = cursor.i32();
    uint32_t elapsed = uint32_t(uint64_t(m_clock.utcSeconds() - stamp) * 1000u);
    uint32_t ticks = m_clock.tickCount();
    sessionId = id;
    // An activity 60 s old at tick 100000 becomes tick 40000; at tick 50000 it predates the boot
    // and becomes 0.
    lastActivity = elapsed < ticks ? ticks - elapsed : 0;
}

void SessionFile::load()
{
    std::vector<uint8_t> bytes;
    try {
        if (!CacheFileBytes::read(m_path, sessionFileLimit, bytes))
            return;
        parse(bytes.data(), bytes.size());
    } catch (const os::IOException&) {
        // A failed remove is tolerated when the file is gone anyway; the rethrow leaves both
        // fields as they were.
        if (!os::FileSystem::remove(m_path, false) && os::FileSystem::exists(m_path))
            throw;
        sessionId = 0;
        lastActivity = 0;
    }
}

void SessionFile::save()
{
    std::vector<uint8_t> bytes;
    bytes.reserve(fileSize);
    CacheFileBytes::appendU32(bytes, magic);
    bytes.push_back(version);
    CacheFileBytes::appendU32(bytes, sessionId);
    // Unsigned subtraction keeps the age right across one tick wrap; 2500 ms counts as 2 s.
    uint32_t sinceActivity = (m_clock.tickCount() - lastActivity) / 1000u;
    CacheFileBytes::appendU32(bytes, uint32_t(m_clock.utcSeconds() - int64_t(sinceActivity)));
    CacheFileBytes::write(m_path, bytes, 0600);
}

}
