#pragma once

#include "screens/roadevents/RoadEventSource.h"
#include "skin/images/ImageKey.h"
#include "ui/screen/Dialog.h"

#include <cstdint>

namespace ui {
class Control;
class TextEdit;
}

namespace roadevents {

class LaneToggleButton;
class RoadEventTypeSwitch;

// The "New event" (or "Edit event") dialog: the event's type on a switch, the lanes it
// concerns (only for accidents and roadworks) and a description of at most 512
// characters. It edits a copy; Ok (result 1) writes the choices into that copy, Back
// leaves it as it was (result 0).
class RoadEventDialog : public ui::Dialog {
public:
    RoadEventDialog(const RoadEventInfo& info, bool isNew);
    ~RoadEventDialog() override;

    void onCreate() override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    // Type = the selected segment + 1 (0 for none), the lane bits of the checked toggles
    // and the field's text; result 1.
    void accept() override;
    void cancel() override;

    const RoadEventInfo& info() const { return m_info; }
    RoadEventTypeSwitch* typeSwitch() const { return m_typeSwitch; }
    ui::Control* lanesRow() const { return m_lanesRow; }
    LaneToggleButton* leftLaneToggle() const { return m_left; }
    LaneToggleButton* middleLaneToggle() const { return m_middle; }
    LaneToggleButton* rightLaneToggle() const { return m_right; }
    ui::TextEdit* descriptionEdit() const { return m_description; }

private:
    void showType(uint32_t type);
    void relayout();

    RoadEventInfo m_info;
    ImageKey m_typePictures[4];
    RoadEventTypeSwitch* m_typeSwitch = nullptr;
    ui::Control* m_lanesRow = nullptr;
    LaneToggleButton* m_left = nullptr;
    LaneToggleButton* m_middle = nullptr;
    LaneToggleButton* m_right = nullptr;
    ui::TextEdit* m_description = nullptr;
};

}  // namespace roadevents
