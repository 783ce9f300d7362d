/*
 * Lets road-event code run without a network or a user. Tests fill the stored events, and each
 * query is logged and answered from them in their stored order, so a test controls both the
 * content and the order of visits. Reports collect in a list until the test turns acceptance off.
 * The host hands out whichever source the test has set, which must outlive its use, and runs a
 * shown dialog by creating it, laying it out and calling the matching script before it returns.
 */
#pragma once

// A road-events client that records the reports handed to it and answers from a list of
// stored events, and a host that runs the road-event dialogs with a script.

#include "screens/roadevents/RoadEventDialog.h"
#include "screens/roadevents/RoadEventHost.h"
#include "screens/roadevents/RoadEventInfoDialog.h"
#include "screens/roadevents/RoadEventSource.h"
#include "support/Text.h"
#include "ui/Window.h"

#include <functional>
#include <string>
#include <vector>

namespace roadeventstest {

struct StoredEvent {
    int32_t x;
    int32_t y;
    roadevents::RoadEventInfo info;
};

inline roadevents::RoadEventInfo eventOf(int32_t kind, uint8_t lanes = 0, const char* text = "", uint32_t time = 0)
{
    roadevents::RoadEventInfo info;
    info.kind = kind;
    info.lanes = lanes;
    info.description = wide(text);
    info.time = time;
    return info;
}

class RecordingEvents : public roadevents::RoadEventSource {
public:
    // A refused report is not recorded, so the list holds just the accepted ones.
    bool report(const roadevents::RoadEventReport& report) override
    {
        if (!accepting)
            return false;
        reports.push_back(report);
        return true;
    }
    bool canSendReport() override { return accepting; }
    // Counts and logs the query before looking for matches, so a query that finds nothing still
    // shows.
    void eventsInRect(const gfx::Rect& rect, const roadevents::RoadEventVisit& visit) override
    {
        ++queries;
        rects.push_back(rect);
        for (const StoredEvent& event : events)
            if (gfx::Rect::contains(rect, gfx::Point{event.x, event.y}))
                visit(event.x, event.y, event.info);
    }

    std::vector<StoredEvent> events;
    std::vector<roadevents::RoadEventReport> reports;
    std::vector<gfx::Rect> rects;
    int queries = 0;
    bool accepting = true;
};

class ScriptedHost : public roadevents::RoadEventHost {
public:
    roadevents::RoadEventSource* client() override { return source; }
    void ensureJamsService() override { log.push_back("jams"); }
    // The dialogs the page context shows.
    void runModal(Window& window)
    {
        if (auto* dialog = dynamic_cast<roadevents::RoadEventDialog*>(&window)) {
            log.push_back("event dialog");
            dialog->onCreate();
            dialog->layout(480, 800);
            // An unset script leaves the dialog laid out but untouched.
            if (editScript)
                editScript(*dialog);
            return;
        }
        // Casting to a reference throws std::bad_cast for any other window, so an unexpected
        // dialog fails the test.
        auto& info = dynamic_cast<roadevents::RoadEventInfoDialog&>(window);
        log.push_back("info dialog");
        info.onCreate();
        info.layout(480, 800);
        if (infoScript)
            infoScript(info);
    }
    void showMessage(const os::String& text) override { messages.push_back(utf8(text)); }
    uint32_t now() override { return clock; }

    roadevents::RoadEventSource* source = nullptr;
    std::function<void(roadevents::RoadEventDialog&)> editScript;
    std::function<void(roadevents::RoadEventInfoDialog&)> infoScript;
    std::vector<std::string> log;
    std::vector<std::string> messages;
    // Fixed, so that times taken from now() are the same in each run.
    uint32_t clock = 1700000000;
};

}  // namespace roadeventstest
