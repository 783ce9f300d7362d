#pragma once

#include "gfx/geometry/Point.h"
#include "screens/roadevents/RoadEventSource.h"
#include "skin/images/ImageKey.h"
#include "ui/screen/Dialog.h"

#include <cstdint>

namespace ui {
class Control;
class Label;
class PanelButtonBase;
}

namespace roadevents {

class RoadEventHost;

// The "Event info" dialog of an event someone reported: its type, its age, its lanes
// and description, and the user's verdict. Confirm reports "confirm" and closes with
// result 1, Reject reports "reject" and closes with 0; Back and Map send nothing. A
// verdict the client refuses is told to the user and closes with 0.
class RoadEventInfoDialog : public ui::Dialog {
public:
    RoadEventInfoDialog(RoadEventHost& host, const gfx::Point& position, const RoadEventInfo& info);
    ~RoadEventInfoDialog() override;

    void onCreate() override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    // Hands the verdict on the dialog's event to the client: action 0 when confirmed,
    // else 1, with a fresh event record. False when there is no client or it refused.
    bool sendVerdict(bool confirmed);

    // The age line's text: "Add %ls ago" with the age in words (0 for a creation time not
    // before now).
    static os::String ageText(uint32_t now, uint32_t created);
    // The lanes text, then the description (a blank between them); empty for neither.
    static os::String detailsText(const RoadEventInfo& info);

    const gfx::Point& position() const { return m_position; }
    const RoadEventInfo& info() const { return m_info; }
    ui::Label* typeLabel() const { return m_typeLabel; }
    ui::Label* ageLabel() const { return m_ageLabel; }
    // Null when the event has neither lanes nor a description.
    ui::Label* detailsLabel() const { return m_detailsLabel; }
    ui::PanelButtonBase* confirmButton() const { return m_confirm; }
    ui::PanelButtonBase* rejectButton() const { return m_reject; }

private:
    void answer(bool confirmed);

    RoadEventHost& m_host;
    gfx::Point m_position;
    RoadEventInfo m_info;
    ImageKey m_typePicture;
    ui::Label* m_typeLabel = nullptr;
    ui::Label* m_ageLabel = nullptr;
    ui::Label* m_detailsLabel = nullptr;
    ui::PanelButtonBase* m_confirm = nullptr;
    ui::PanelButtonBase* m_reject = nullptr;
};

}  // namespace roadevents
