/*
 * Runs the road-event dialogs and hands finished events to the source. editRoadEvent changes the
 * caller's info only on acceptance; submitNewRoadEvent then builds a fresh report from it, so the
 * two can be called one after the other for a new event.
 */
#include "screens/roadevents/RoadEventOperations.h"

#include "os/text/Translator.h"
#include "screens/roadevents/RoadEventDialog.h"
#include "screens/roadevents/RoadEventHost.h"
#include "screens/roadevents/RoadEventInfoDialog.h"
#include "screens/roadevents/RoadEventTypes.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"

namespace roadevents {

RoadEventHost::~RoadEventHost() = default;

bool editRoadEvent(const screens::PageContext& page, RoadEventInfo& info, bool isNew)
{
    RoadEventDialog dialog(info, isNew);
    page.modal.runModal(dialog);
    if (dialog.dialogResult() != ui::Dialog::accepted)
        return false;
    // Just the three editable fields are copied back; the time and the rest of the caller's info
    // stay.
    info.kind = dialog.info().kind;
    info.lanes = dialog.info().lanes;
    info.description = dialog.info().description;
    return true;
}

bool submitNewRoadEvent(RoadEventHost& host, const gfx::Point& point, const RoadEventInfo& info)
{
    RoadEventSource* client = host.client();
    if (!client || !isRoadEventType(info.kind))
        return false;
    RoadEventReport report;
    report.x = point.x;
    report.y = point.y;
    report.type = RoadEventReport::newEvent;
    // Starts from a fresh event instead of a copy of info, so the time is that of sending and no
    // other field of info slips in.
    report.event = newRoadEventInfo(host.now());
    report.event.kind = info.kind;
    report.event.lanes = info.lanes;
    report.event.description = limitedDescription(info.description);
    if (client->report(report))
        return true;
    host.showMessage(os::Translator::instance().translate(u"We can send no more event infos until offline."));
    return false;
}

int32_t showRoadEventInfo(const screens::PageContext& page, RoadEventHost& host, const gfx::Point& point,
                          const RoadEventInfo& info)
{
    // Has to come before the dialog is built on the same host.
    host.ensureJamsService();
    RoadEventInfoDialog dialog(host, point, info);
    page.modal.runModal(dialog);
    return dialog.dialogResult();
}

}  // namespace roadevents
