#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/sys/AppMessage.h"
#include "os/sys/WorkerThread.h"
#include "services/TrafficCounter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class TrafficCounter;

namespace clients {

// What is asked about one map object.
struct PoiInfoItem {
    gfx::Point point;
    uint16_t typeCode = 0;
    os::String name;
};

// What the object-information request needs of the program. The settings are asked when
// the request is made, on the thread that makes it; the counter and postMessage also on the
// request's thread.
class PoiInfoHost {
public:
    virtual ~PoiInfoHost() = default;
    // "PoiInfoServerUrl": scheme, host and port of the mobile services server.
    virtual os::String serverUrl() = 0;
    // The locale code of the interface language.
    virtual os::String languageCode() = 0;
    // False when the user forbids internet use for the online services.
    virtual bool mayUseInternet() = 0;
    // Null: the requests are not counted.
    virtual os::RefPtr<TrafficCounter> trafficCounter() = 0;
    // Application message 34 with the finished request's os::MainThreadTask, which the
    // handler runs and deletes.
    virtual void postMessage(int32_t id, uintptr_t payload) = 0;
};

// Up-to-date information on the objects of one page: one GET for all of them on a thread
// of its own, one answer line per object handed to onLine there, then onFinished on the
// application thread: the thread posts message 34 with a task that owns the request, so
// the handler's run calls onFinished and its delete ends the request.
class PoiInfoRequest : public os::WorkerThread {
public:
    enum Status : uint32_t { succeeded = 0, failed = 1, stopped = 2 };
    static constexpr int32_t finishedMessage = os::AppMessage::callMessage;
    static constexpr const char16_t* path = u"/poi/info";
    static constexpr const char16_t* version = u"3.0";
    // Answers above this are refused before they are read.
    static constexpr uint32_t maxAnswerBytes = 1024 * 1024;

    PoiInfoRequest(const std::vector<PoiInfoItem>& items, PoiInfoHost& host);
    ~PoiInfoRequest() override;

    // Starts the thread; the creator then lets go of the object, which the handler of
    // message 34 deletes.
    bool begin() { return start(); }

    uint32_t status() const { return m_status.load(); }
    const std::vector<PoiInfoItem>& items() const { return m_items; }

    // The name with every comma, back-slash and line feed escaped by a back-slash (a line
    // feed as "\n"), so no name can add a line to the request.
    static os::String escapePoiName(const os::String& name);
    // One "%.16g,%.16g,%d,%ls" line per item (longitude, latitude, type, escaped name),
    // joined by line feeds.
    static os::String requestText(const std::vector<PoiInfoItem>& items);
    // Hands every part between line feeds, and the part after the last, to the callback;
    // returns how many there were.
    static uint32_t splitLines(const os::String& text, const std::function<void(const os::String&)>& line);

    // The exchange: true when the answer had one line per item.
    bool send();

protected:
    // Each answer line, on the request thread.
    virtual void onLine(const os::String& line) = 0;
    // On the application thread once the exchange has ended.
    virtual void onFinished() = 0;
    void run() override;

private:
    class Completion;

    std::vector<PoiInfoItem> m_items;
    PoiInfoHost& m_host;
    // The settings, taken when the request was made, in copies the request's thread owns.
    os::String m_serverUrl;
    os::String m_languageCode;
    bool m_mayConnect;
    std::atomic<uint32_t> m_status {failed};
};

}
