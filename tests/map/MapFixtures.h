#pragma once

#include "map/Map.h"
#include "os/io/InputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"
#include "support/NeutralMap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Test doubles shared by the map tests.
namespace maptest {

// A stream source over bytes in memory. It records its own deletion and that of the
// streams it opened in a shared log.
struct Log {
    std::vector<std::string> events;
    int openStreams = 0;
};

class LoggedStream : public os::MemoryInputStream {
public:
    LoggedStream(const std::vector<uint8_t>& bytes, Log* log)
        : os::MemoryInputStream(bytes.data(), uint32_t(bytes.size()))
        , m_log(log)
    {
        if (m_log)
            ++m_log->openStreams;
    }
    ~LoggedStream() override
    {
        if (m_log) {
            --m_log->openStreams;
            m_log->events.push_back("stream deleted");
        }
    }

private:
    Log* m_log;
};

class MemorySource : public os::StreamSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes, Log* log = nullptr)
        : m_bytes(std::make_shared<std::vector<uint8_t>>(std::move(bytes)))
        , m_log(log)
    {
    }
    ~MemorySource() override
    {
        if (m_log)
            m_log->events.push_back("source deleted");
    }
    os::InputStream* openStream(uint64_t, uint32_t) override { return new LoggedStream(*m_bytes, m_log); }
    os::StreamSource* clone() const override { return new MemorySource(*m_bytes, m_log); }
    uint64_t size() override { return m_bytes->size(); }

private:
    std::shared_ptr<std::vector<uint8_t>> m_bytes;
    Log* m_log;
};

// A map kind with every pure operation answering nothing; open answers what it is told.
class StubMap : public NeutralMap {
public:
    explicit StubMap(const MapLocation& location, bool opens = true)
        : NeutralMap(location)
        , m_opens(opens)
    {
    }
    bool open(uint32_t mask) override
    {
        openedMask = mask;
        return m_opens;
    }
    void drawPass(MapPainter& painter, OnlineDataLayer*, uint32_t extra) override;
    bool loadRoadElement(uint32_t id, RoadElement& element, uint32_t parts) override
    {
        loadCalls.push_back(parts);
        element.name = u"Main Street";
        return id != 0xDEAD;
    }

    void setMapRect(const gfx::Rect& rect) { setRect(rect); }

    uint32_t openedMask = 0;
    std::vector<uint32_t> loadCalls;
    std::vector<std::pair<uint32_t, uint32_t>> passes;

private:
    bool m_opens;
};

}
