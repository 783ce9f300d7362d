#pragma once

#include "gfx/geometry/Rect.h"
#include "services/cache/RoadEventStore.h"
#include "services/clients/RoadEventsClient.h"

#include <cstdint>
#include <functional>

namespace roadevents {

using RoadEventInfo = cache::RoadEventInfo;
using RoadEventReport = clients::RoadEventReport;
using RoadEventVisit = std::function<void(int32_t x, int32_t y, const RoadEventInfo& info)>;

// The road-events client as the road-event screens reach it: reports handed over for
// sending, and the stored events of a map rectangle. The client itself queues and sends;
// tests stand in a recording one. Application thread only; a visit must not call back
// into the source.
class RoadEventSource {
public:
    virtual ~RoadEventSource();

    // False when the client refused the report (its queue is full).
    virtual bool report(const RoadEventReport& report) = 0;
    // Whether a report would be taken now.
    virtual bool canSendReport() = 0;
    // Every stored event whose point lies in the rectangle, edges included.
    virtual void eventsInRect(const gfx::Rect& rect, const RoadEventVisit& visit) = 0;
};

// The source over the program's road-events client.
class ClientRoadEventSource final : public RoadEventSource {
public:
    explicit ClientRoadEventSource(clients::RoadEventsClient& client)
        : m_client(client)
    {
    }

    bool report(const RoadEventReport& report) override { return m_client.report(report); }
    bool canSendReport() override { return m_client.canSendReport(); }
    void eventsInRect(const gfx::Rect& rect, const RoadEventVisit& visit) override { m_client.eventsInRect(rect, visit); }

private:
    clients::RoadEventsClient& m_client;
};

}  // namespace roadevents
