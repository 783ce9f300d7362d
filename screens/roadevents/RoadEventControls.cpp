/*
 * Supplies two tappable controls: a row of picture segments of which one is chosen, and an on/off
 * button. A tapped segment calls back into its owner, which looks up the segment's index and sets
 * the chosen flag of every segment; only then does the tap raise its notification. The order of
 * the segment vector is also the column order, and the selection is kept nowhere but in the
 * segments' own flags.
 */
#include "screens/roadevents/RoadEventControls.h"

#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/PanelButtonBase.h"

#include <algorithm>

namespace roadevents {

namespace {

constexpr uint32_t switchCaptionFont = 65;
constexpr uint32_t laneCaptionFont = 21;

// A segment tells its switch first, so the switch's selection is whole before the screen
// hears of the tap.
class TypeSegment final : public ui::SegmentButton {
public:
    TypeSegment(RoadEventTypeSwitch& owner, ImageCache& cache, const ImageKey& normal, const ImageKey& pressed,
                const ImageKey* picture)
        : ui::SegmentButton(nullptr, cache, normal, pressed, picture, os::String())
        , m_owner(owner)
    {
        setAlignment(ui::Align::FillWidth);
        // The type picture is drawn inside the pad's padding: a pad picture lower or narrower
        // than that grows, so that the picture never reaches over the pad's edges.
        if (picture) {
            // The pad is measured in its second state when it has one, else in state 0. With 10 of
            // horizontal padding and a picture 40 wide, a pad 44 wide grows to 50 and one 60 wide
            // stays as it is.
            const uint32_t state = box().stateCount > 1 ? 1 : 0;
            const ui::ControlSize inner = ui::pictureSize(cache, *picture);
            setBounds(origin(), {std::max(width(), inner.width + box().horizontalPadding(state)),
                                 std::max(height(), inner.height + box().verticalPadding(state))});
        }
    }

    void onClick(ui::ControlEvent& event) override
    {
        m_owner.select(m_owner.indexOf(this));
        event.notify(RoadEventTypeSwitch::selectedNotification, this);
        event.handled = 1;
        event.target = this;
    }

private:
    RoadEventTypeSwitch& m_owner;
};

}  // namespace

// The grid is created inside the base call and fetched again through content(), so the static cast
// relies on content() returning that same grid.
RoadEventTypeSwitch::RoadEventTypeSwitch(Control* parent, ImageCache& cache, const os::String& caption)
    : ui::FramePanel(parent, cache, caption, new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth | ui::Align::Top),
                     namedImage(NamedImage::np_event_body_switch), &namedImage(NamedImage::np_event_header),
                     switchCaptionFont)
    , m_cache(cache)
    , m_grid(static_cast<ui::GridLayout*>(content()))
{
}

RoadEventTypeSwitch::~RoadEventTypeSwitch() = default;

void RoadEventTypeSwitch::addSegment(const ImageKey* picture, bool last)
{
    // Emptiness has to be read before the segment is pushed. First wins over last, so a lone
    // segment takes the left pad even when it is added as the last one.
    const bool first = m_segments.empty();
    const NamedImage normal = first ? NamedImage::np_event_left_pad
                              : last ? NamedImage::np_event_right_pad
                                     : NamedImage::np_event_middle_pad;
    const NamedImage pressed = first ? NamedImage::np_event_left_pad_p
                               : last ? NamedImage::np_event_right_pad_p
                                      : NamedImage::np_event_middle_pad_p;
    auto* segment = new TypeSegment(*this, m_cache, namedImage(normal), namedImage(pressed), picture);
    // The size before the push is the new segment's column: 0 for the first, 3 for the fourth.
    ui::GridLayout::addChild(m_grid, segment, m_segments.size(), 0);
    m_segments.push_back(segment);
}

void RoadEventTypeSwitch::select(int32_t index)
{
    // The comparison is made in 64 bits, so an index of -1 stays negative and matches no segment.
    // This method raises no notification itself; only a segment's click does.
    for (uint32_t i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChosen(int64_t(i) == index);
}

int32_t RoadEventTypeSwitch::selectedIndex() const
{
    for (uint32_t i = 0; i < m_segments.size(); ++i)
        if (m_segments[i]->isChosen())
            return int32_t(i);
    return -1;
}

int32_t RoadEventTypeSwitch::indexOf(const ui::Control* control) const
{
    for (uint32_t i = 0; i < m_segments.size(); ++i)
        if (m_segments[i] == control)
            return int32_t(i);
    return -1;
}

LaneToggleButton::LaneToggleButton(Control* parent, ImageCache& cache, const os::String& caption,
                                   const ImageKey& normal, const ImageKey& pressed)
    : ui::Button(parent, cache, caption, normal, &pressed, laneCaptionFont)
{
    // The checked look is the pressed picture.
    setCheckedImage(&pressed);
}

void LaneToggleButton::onClick(ui::ControlEvent& event)
{
    // The flip comes before the notification, so a listener that reads isOn() gets the new state.
    setOn(!isOn());
    event.notify(toggledNotification, this);
    event.handled = 1;
}

}  // namespace roadevents
