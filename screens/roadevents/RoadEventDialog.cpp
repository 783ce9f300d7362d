/*
 * Lets the user enter or change a road event. The controls start from the caller's event, and the
 * dialog's copy is written only on Ok. A tap on a type segment arrives as a notification that
 * retitles the switch and shows or hides the lane row, while the click on Ok gathers type, lanes
 * and description from the controls and closes. Types count from 1 and segments from 0, so the
 * code converts by one each time it passes between them.
 */
#include "screens/roadevents/RoadEventDialog.h"

#include "os/text/Translator.h"
#include "screens/roadevents/RoadEventControls.h"
#include "screens/roadevents/RoadEventTypes.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/LabeledEdit.h"
#include "ui/forms/TextInputField.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/SkinContainers.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace roadevents {

namespace {

constexpr uint32_t descriptionFont = 43;
// The text-input dialog of a free text of one line.
constexpr uint32_t descriptionInputKind = 0;

os::String dialogText(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// The type's name is part of the caption, so the caption has to be built again whenever the type
// changes.
os::String switchCaption(uint32_t type)
{
    os::String caption = dialogText(u"Type");
    caption.append(u": ");
    caption.append(roadEventTypeName(type));
    return caption;
}

// Speed cameras and other warnings are not on a lane.
bool hasLanes(uint32_t type)
{
    // Every type but these two counts as having lanes, so a type added later shows the lane row
    // unless it is named here.
    return type != speedCamera && type != otherWarning;
}

}  // namespace

RoadEventDialog::RoadEventDialog(const RoadEventInfo& info, bool isNew)
    : ui::Dialog(dialogText(isNew ? u"New event" : u"Edit event"), true, true, true)
    , m_info(info)
{
    ImageCache& images = cache();
    // Slot 0 holds the picture of type 1. The segments are given the addresses of these members
    // and measure the pictures as they are built, so the slots are filled first. The array has 4
    // slots, which roadEventTypeCount must not exceed.
    for (uint32_t i = 0; i < roadEventTypeCount; ++i)
        m_typePictures[i] = roadEventMenuPicture(int64_t(i) + 1);
    // A kind that is no known type is replaced here, before the caption and the selection are
    // derived from it.
    const uint32_t type = isRoadEventType(info.kind) ? uint32_t(info.kind) : invalidRoadEvent;

    ui::GridLayout* grid = ui::createSkinGrid(client());

    m_typeSwitch = new RoadEventTypeSwitch(nullptr, images, switchCaption(type));
    m_typeSwitch->setAlignment(ui::Align::FillWidth | ui::Align::Top);
    for (uint32_t i = 0; i < roadEventTypeCount; ++i)
        m_typeSwitch->addSegment(&m_typePictures[i], i + 1 == roadEventTypeCount);
    // Type 1 selects segment 0; a value outside the segments leaves none selected.
    m_typeSwitch->select(int32_t(type) - 1);
    ui::GridLayout::addChild(grid, m_typeSwitch, 0, 0);

    auto* lanes = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth | ui::Align::Top);
    m_left = new LaneToggleButton(nullptr, images, dialogText(u"Left\nlane"), namedImage(NamedImage::np_event_left_lane),
                                  namedImage(NamedImage::np_event_left_lane_p));
    m_middle = new LaneToggleButton(nullptr, images, dialogText(u"Middle\nlane"),
                                    namedImage(NamedImage::np_event_middle_lane),
                                    namedImage(NamedImage::np_event_middle_lane_p));
    m_right = new LaneToggleButton(nullptr, images, dialogText(u"Right\nlane"),
                                   namedImage(NamedImage::np_event_right_lane),
                                   namedImage(NamedImage::np_event_right_lane_p));
    uint32_t column = 0;
    for (LaneToggleButton* toggle : {m_left, m_middle, m_right}) {
        toggle->setAlignment(ui::Align::FillWidth);
        ui::GridLayout::addChild(lanes, toggle, column++, 0);
    }
    m_left->setOn((info.lanes & leftLane) != 0);
    m_middle->setOn((info.lanes & middleLane) != 0);
    m_right->setOn((info.lanes & rightLane) != 0);
    // Kept so that showType() can hide or show the three toggles as one row.
    m_lanesRow = lanes;
    ui::GridLayout::addChild(grid, lanes, 0, 1, 1, 1, true);

    auto* field = new ui::TextInputField(nullptr, images, os::String(), ui::TextEdit::SingleLine, 0,
                                         descriptionInputKind, dialogText(u"Description"), descriptionFont,
                                         &namedImage(NamedImage::np_labeled_editbox));
    field->setMaximumLength(int32_t(maxDescriptionLength));
    // The incoming text passes through the same limit as the text read back on Ok, whatever length
    // the caller's description has.
    field->setText(limitedDescription(info.description));
    m_description = field;
    auto* row = new ui::LabeledEdit(nullptr, images, dialogText(u"Description"), field);
    // The caption column is as wide as the left lane toggle less the caption frame's sides.
    SkinBox frame(ImageSize{1, 1});
    imageKeyBox(images, frame, namedImage(NamedImage::np_label_editbox), {1, 1});
    // A toggle 90 wide with frame sides of 12 gives a caption column of 78. Sides wider than the
    // toggle give 0 instead of a negative width.
    row->setLabelWidth(std::max(0, m_left->width() - frame.horizontalPadding(0)));
    row->setAlignment(ui::Align::FillWidth);
    ui::GridLayout::addChild(grid, row, 0, 2);

    createClientArea(false, false);
    // Both buttons are added before the focus list below, which reads leftButton() and
    // rightButton().
    addBackOrCancelButton(true);
    addMapOrOkButton(false);
    // The focus order is the description, the left button, then the right button, at positions 0,
    // 1 and 2.
    int32_t position = 0;
    for (ui::Control* control : {static_cast<ui::Control*>(m_description), static_cast<ui::Control*>(leftButton()),
                                 static_cast<ui::Control*>(rightButton())})
        registerFocusable(control, position++);
    // A lane-less type starts without lanes too: a speed camera never goes out with lane bits.
    if (!hasLanes(type)) {
        for (LaneToggleButton* toggle : {m_left, m_middle, m_right})
            toggle->setOn(false);
        m_lanesRow->setHidden(true);
    }
}

RoadEventDialog::~RoadEventDialog() = default;

void RoadEventDialog::onCreate()
{
    ui::Dialog::onCreate();
    // The focus starts on the right button, whose click accepts.
    setFocus(rightButton());
}

void RoadEventDialog::relayout()
{
    // The dialog may have no root to lay out, in which case the call does nothing.
    if (root())
        root()->updateLayout();
}

void RoadEventDialog::showType(uint32_t type)
{
    const bool lanes = hasLanes(type);
    // The toggles are cleared and not just hidden, because accept() reads them whether or not the
    // row is visible. Going from a type with lanes to a speed camera and back therefore leaves all
    // three lanes off.
    if (!lanes) {
        for (LaneToggleButton* toggle : {m_left, m_middle, m_right})
            toggle->setOn(false);
    }
    m_lanesRow->setHidden(!lanes);
    m_typeSwitch->setTitle(switchCaption(type));
    // The layout runs last, so that it takes in both the row's visibility and the new caption.
    relayout();
}

void RoadEventDialog::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    ui::Dialog::onNotify(sender, notification);
    if (!sender)
        return;
    switch (notification.code) {
    case ui::ControlNotification::clicked:
        if (sender == rightButton())
            accept();
        else if (sender == leftButton())
            cancel();
        break;
    case RoadEventTypeSwitch::selectedNotification: {
        // The lane toggles report the same code 9, so the sender is looked up among the segments:
        // a toggle gives -1 and is ignored. The switch has already moved its selection by now, so
        // a real tap matches selectedIndex().
        const int32_t index = m_typeSwitch->indexOf(sender);
        if (index >= 0 && index == m_typeSwitch->selectedIndex())
            showType(uint32_t(index) + 1);
        break;
    }
    default:
        break;
    }
}

void RoadEventDialog::accept()
{
    // Segment 2 becomes kind 3, and no selection (-1) becomes kind 0. Only the kind, lanes and
    // description are replaced; other fields of the event keep what the caller passed in.
    m_info.kind = m_typeSwitch->selectedIndex() + 1;
    // The bits are gathered from zero, so a lane the user switched off does not survive from the
    // old value.
    uint8_t lanes = 0;
    if (m_left->isOn())
        lanes |= leftLane;
    if (m_middle->isOn())
        lanes |= middleLane;
    if (m_right->isOn())
        lanes |= rightLane;
    m_info.lanes = lanes;
    m_info.description = limitedDescription(m_description->text());
    setDialogResult(accepted);
    close(0);
}

void RoadEventDialog::cancel()
{
    setDialogResult(cancelled);
    close(0);
}

}  // namespace roadevents
