#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"
#include "ui/forms/FramePanel.h"
#include "ui/widgets/Button.h"

#include <cstdint>

class ImageCache;
struct ImageKey;

namespace ui {
class GridLayout;
class SegmentButton;
}

namespace roadevents {

// A captioned row of picture segments of which at most one is selected: the event types
// of the new-event dialog. Its caption sits on the event header picture, its segments in
// a grid that fills the width over the switch body picture. A tap on a segment selects it
// and reports notification 9 with the segment as sender.
class RoadEventTypeSwitch : public ui::FramePanel {
public:
    static constexpr uint32_t selectedNotification = 9;

    RoadEventTypeSwitch(Control* parent, ImageCache& cache, const os::String& caption);
    ~RoadEventTypeSwitch() override;

    // Appends a segment in the next column; the first takes the left pad pictures, the
    // one added as last the right pad, the others the middle pad. The picture is not
    // owned and must outlive the switch.
    void addSegment(const ImageKey* picture, bool last);
    // Selects the segment and clears the others; an index outside the segments clears all.
    void select(int32_t index);
    // -1 for none.
    int32_t selectedIndex() const;
    // The index of a segment, -1 when the control is none of them.
    int32_t indexOf(const ui::Control* control) const;
    uint32_t segmentCount() const { return m_segments.size(); }
    ui::SegmentButton* segment(uint32_t index) const { return index < m_segments.size() ? m_segments[index] : nullptr; }

private:
    ImageCache& m_cache;
    ui::GridLayout* m_grid;
    os::Vector<ui::SegmentButton*> m_segments;
};

// A lane of the new-event dialog as an on/off button: a tap flips it and reports
// notification 9 (not a click); while checked it shows its pressed picture.
class LaneToggleButton : public ui::Button {
public:
    static constexpr uint32_t toggledNotification = 9;

    LaneToggleButton(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& normal,
                     const ImageKey& pressed);

    void onClick(ui::ControlEvent& event) override;
    void setOn(bool on) { setChecked(on); }
    bool isOn() const { return checkedByte(); }
};

}  // namespace roadevents
