/*
 * Builds a row of left arrow, bar and right arrow with a caption under each end, and can keep a
 * group title in step with the bar. Both constructors end in build, which creates the remaining
 * children. layout sizes the captions first, as the box's height follows from them, and then fits
 * the bar between the arrows. handleEvent reads what the children raised: an arrow click becomes a
 * new low value, a value change goes to valueChanged and on to the owning group, which asks
 * formatTitle for its title.
 */
#include "ui/forms/TrackBox.h"

#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/TextLayout.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/forms/TrackBar.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace ui {

namespace {

constexpr uint32_t captionFont = 12;
constexpr uint32_t leftCaptionAlignment = 37;
constexpr uint32_t rightCaptionAlignment = 38;

// Reads the caption colours out of the layout record of a group-box picture, so they follow the
// skin. Only colours[0] is used; the geometry in the record is dropped.
Label::Colours captionColours(ImageCache& cache)
{
    SkinBox box(ImageSize{1, 1});
    imageKeyBox(cache, box, namedImage(NamedImage::np_group_box_body), {1, 1});
    return Label::Colours{box.colours[0].corner, box.colours[0].column, box.colours[0].row};
}

}  // namespace

TrackBox::TrackBox(Control* parent, ImageCache& cache, int32_t minimum, int32_t maximum,
                   const os::String& leftCaption, const os::String& rightCaption, bool rangeMode)
    : Control(parent, Align::FillWidth)
    , m_cache(cache)
    , m_trackBar(new TrackBar(this, cache, minimum, maximum, rangeMode))
{
    build(leftCaption, rightCaption);
}

TrackBox::TrackBox(Control* parent, ImageCache& cache, TrackBar* trackBar, const os::String& leftCaption,
                   const os::String& rightCaption)
    : Control(parent, Align::FillWidth)
    , m_cache(cache)
    , m_trackBar(trackBar)
{
    build(leftCaption, rightCaption);
}

TrackBox::~TrackBox() = default;

void TrackBox::build(const os::String& leftCaption, const os::String& rightCaption)
{
    // The first constructor makes the bar with this box as its parent already; a bar handed in by
    // a caller is adopted here.
    if (m_trackBar->parent() != this)
        Control::addChild(this, m_trackBar);
    m_leftArrow = new ImageButtonBase(this, m_cache, namedImage(NamedImage::ds_track_left),
                                      &namedImage(NamedImage::ds_track_left_p));
    m_rightArrow = new ImageButtonBase(this, m_cache, namedImage(NamedImage::ds_track_right),
                                       &namedImage(NamedImage::ds_track_right_p));
    const Label::Colours colours = captionColours(m_cache);
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    Label::Style caption;
    caption.textColour = colours.text;
    caption.outlineColour = colours.outline;
    caption.shadowColour = colours.shadow;
    caption.height = style ? style->defaultFontHeight() : 0;
    caption.fontIndex = captionFont;
    caption.singleLine = 0;
    caption.padded = 0;
    caption.alignment = leftCaptionAlignment;
    caption.textLayout = new TextLayout;
    m_leftCaption = new Label(this, m_cache, leftCaption, caption);
    // The captions name the ends of a bar that runs left to right in every language, so
    // the left one stays at the left end when a right-to-left language right-aligns labels.
    if (m_leftCaption->getAlignment() != leftCaptionAlignment)
        m_leftCaption->setAlignment(leftCaptionAlignment);
    caption.alignment = rightCaptionAlignment;
    // The right label gets a TextLayout of its own instead of the one already given to the left
    // label.
    caption.textLayout = new TextLayout;
    m_rightCaption = new Label(this, m_cache, rightCaption, caption);
    for (Label* label : {m_leftCaption, m_rightCaption}) {
        label->setAutoHeight(true);
        label->layout();
    }
    if (Control* top = root())
        top->registerFocusable(m_trackBar);
}

Control* TrackBox::part(int32_t index) const
{
    switch (index) {
    case 0:
        return m_leftArrow;
    case 1:
        return m_rightArrow;
    case 2:
        return m_trackBar;
    case 3:
        return m_leftCaption;
    case 4:
        return m_rightCaption;
    default:
        return nullptr;
    }
}

void TrackBox::setDisabled(bool disabled)
{
    for (int32_t i = 0; i < int32_t(partCount); ++i)
        if (Control* c = part(i))
            c->setDisabled(disabled);
}

void TrackBox::setCaptions(const os::String& left, const os::String& right)
{
    m_leftCaption->setText(left);
    m_rightCaption->setText(right);
}

// Runs at the start of each layout, so the captions pick up changed skin colours without being
// rebuilt.
void TrackBox::applyCaptionColours()
{
    const Label::Colours colours = captionColours(m_cache);
    m_leftCaption->setColours(colours);
    m_rightCaption->setColours(colours);
}

void TrackBox::layout()
{
    applyCaptionColours();
    const int32_t x = origin().x;
    const int32_t y = origin().y;
    const int32_t w = width();
    const int32_t h = height();
    // This first pass gives each label half the width so that its height can be read below; the
    // final origins depend on the arrows and follow later.
    m_leftCaption->setBounds(m_leftCaption->origin(), {w / 2, h});
    m_rightCaption->setBounds(m_rightCaption->origin(), {w / 2, h});
    const int32_t captionHeight = std::max(m_leftCaption->height(), m_rightCaption->height());
    // The incoming height is replaced: the box is as tall as the arrow row plus the taller
    // caption.
    setSizeDirectly({w, captionHeight + m_rightArrow->height()});
    m_leftCaption->setBounds({x, y + m_leftArrow->height()}, m_leftCaption->size());
    m_rightCaption->setBounds({x + w / 2, y + m_leftArrow->height()}, m_rightCaption->size());
    m_leftArrow->setBounds({x, y}, m_leftArrow->size());
    m_rightArrow->setBounds({x + w - m_rightArrow->width(), y}, m_rightArrow->size());
    // An arrow exactly 1 wide reserves no room. Otherwise both sides reserve the left arrow's
    // width, and the max keeps barWidth from going negative in a box narrower than two arrows.
    const int32_t inset = m_leftArrow->width() == 1 ? 0 : m_leftArrow->width();
    const int32_t barWidth = std::max(w - 2 * inset, 0);
    m_trackBar->setBounds({x + inset, y}, {barWidth, m_rightArrow->height()});
    m_trackBar->layout();
    // With w = 300 and arrows 40 wide, barWidth is 220. A bar that settles on 210 moves by 5 to x
    // + 45, the left arrow goes to x + 5 and the right arrow to x + 255, leaving 5 free at each
    // end.
    if (m_trackBar->width() != barWidth) {
        // The bar kept whole tiles: it is centred and the arrows touch it.
        const int32_t shift = (barWidth - m_trackBar->width()) / 2;
        m_trackBar->setBounds({m_trackBar->origin().x + shift, y}, m_trackBar->size());
        m_leftArrow->setBounds({m_trackBar->origin().x - inset, y}, m_leftArrow->size());
        m_rightArrow->setBounds({m_trackBar->origin().x + m_trackBar->width(), y}, m_rightArrow->size());
    }
}

void TrackBox::handleEvent(ControlEvent& event)
{
    // The base class runs first because the children raise their notifications while it handles
    // the event. The box may have been removed in the course of that, so wasRemoved is asked
    // before any member is used.
    Control::handleEvent(event);
    if (!event.handled || event.wasRemoved(this))
        return;
    ControlNotification* last = event.lastNotification();
    if (!last)
        return;
    const auto onPath = [&](const Control* c) {
        for (Control* p : event.path)
            if (p == c)
                return true;
        return false;
    };
    if (last->code == ControlNotification::clicked) {
        // Both steps stop at the ends of the int32 range, where one more would be signed overflow.
        if (onPath(m_leftArrow))
            m_trackBar->setValueInt(m_trackBar->lowValue() == INT32_MIN ? INT32_MIN : m_trackBar->lowValue() - 1,
                                    &event, TrackBar::LowThumb);
        else if (onPath(m_rightArrow))
            m_trackBar->setValueInt(m_trackBar->lowValue() == INT32_MAX ? INT32_MAX : m_trackBar->lowValue() + 1,
                                    &event, TrackBar::LowThumb);
    } else if (last->code == TrackBar::valueChangedNotification) {
        if (auto* value = dynamic_cast<ValueNotification*>(last))
            valueChanged(value->value);
    }
}

// The argument is not needed, as the group reads both thumbs from the bar. A box without an owner
// does nothing here.
void TrackBox::valueChanged(int32_t)
{
    if (m_owner)
        m_owner->updateTitle();
}

// Static because it runs while the base class is still being constructed, when the group has no
// members to use. The box starts without a parent and is handed to FramePanel as its content.
TrackBox* TrackBoxGroup::makeBox(ImageCache& cache, TrackBar* trackBar, const os::String& left,
                                 const os::String& right)
{
    return new TrackBox(nullptr, cache, trackBar, left, right);
}

TrackBoxGroup::TrackBoxGroup(Control* parent, ImageCache& cache, TrackBar* trackBar, const os::String& leftCaption,
                             const os::String& rightCaption)
    : FramePanel(parent, cache, os::String(), makeBox(cache, trackBar, leftCaption, rightCaption),
                 namedImage(NamedImage::np_group_box_alt_body), &namedImage(NamedImage::np_group_box_alt_header), 65)
    , m_box(static_cast<TrackBox*>(content()))
{
    // Value changes reach the group from here on. The constructor sets no title; that waits for
    // the first updateTitle.
    m_box->setOwner(this);
}

os::String TrackBoxGroup::formatTitle(int32_t, int32_t)
{
    return os::String();
}

void TrackBoxGroup::updateTitle()
{
    setTitle(formatTitle(m_box->trackBar()->lowValue(), m_box->trackBar()->highValue()));
}

TrackBar* TrackBoxGroup::trackBar() const
{
    return m_box->trackBar();
}

void TrackBoxGroup::setCaptions(const os::String& left, const os::String& right)
{
    m_box->setCaptions(left, right);
}

}  // namespace ui
