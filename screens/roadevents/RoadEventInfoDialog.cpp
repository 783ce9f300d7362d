/*
 * Shows a reported road event and passes the user's verdict on it to the host's client. The
 * constructor stacks a header with the type, a body with the age and detail lines, and the two
 * verdict buttons beneath. A click on a verdict button runs through answer() to sendVerdict(),
 * whose success decides whether the dialog closes quietly or shows a message first. The host is
 * held by reference and is used for the clock, the client and the messages, so it must outlive the
 * dialog.
 */
#include "screens/roadevents/RoadEventInfoDialog.h"

#include "gps/ValueFormat.h"
#include "os/text/Translator.h"
#include "screens/roadevents/RoadEventHost.h"
#include "screens/roadevents/RoadEventTypes.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/layout/SkinContainers.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/PanelButtonBase.h"

namespace roadevents {

namespace {

constexpr uint32_t typeFont = 39;
constexpr uint32_t ageFont = 23;
constexpr uint32_t detailsFont = 47;
constexpr uint32_t verdictFont = 21;

os::String infoText(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// Reads the box of a named picture so that labels can take their colour and alignment from the
// picture they stand on.
SkinBox pictureBox(ImageCache& cache, NamedImage image)
{
    SkinBox box(ImageSize{1, 1});
    imageKeyBox(cache, box, namedImage(image), {1, 1});
    return box;
}

// Colour and alignment come from the body picture's box, so the age and the details differ only in
// font. The width is filled and the height follows the text, which leaves room for a long
// description.
ui::Label* bodyLabel(ImageCache& cache, const os::String& text, uint32_t font, const SkinBox& body)
{
    auto* label = new ui::Label(nullptr, cache, text, 0, body.textAlignFlags() | ui::Align::FillWidth, font,
                                body.colours[0].corner, false, nullptr, false);
    label->setAutoHeight(true);
    return label;
}

// The body: the stretched picture, the event's picture in the box's icon column (its
// second state; the content box when the picture has one state only), the lines over both.
class BodyPanel : public ui::ImagePanel {
public:
    BodyPanel(ImageCache& cache, const ImageKey& image, const ImageKey& icon)
        : ui::ImagePanel(nullptr, cache, image, false)
        , m_icon(icon)
    {
    }

    void paint(os::Canvas& canvas) override
    {
        // The base paint is not called, so this method has to draw the children itself; without
        // the last call the lines would not appear. The order matters too, as each step draws over
        // the one before.
        ui::drawPicture(cache(), canvas, stretchedKey(), origin());
        drawBoxStateImage(cache(), canvas, getRect(), box(), m_icon, box().stateCount > 1 ? 1 : 0, 255);
        paintChildren(canvas);
    }

private:
    // A copy of the key, so the panel does not depend on the caller's one staying alive.
    ImageKey m_icon;
};

// A verdict button: the pad picture as one pressable panel around its icon and caption,
// both kept at the left while the pad stretches.
ui::PanelButtonBase* verdictButton(ImageCache& cache, const os::String& caption, NamedImage pad, NamedImage padPressed,
                                   NamedImage icon)
{
    auto* button = new ui::PanelButtonBase(nullptr, cache, namedImage(pad), namedImage(padPressed), namedImage(pad));
    const SkinBox box = pictureBox(cache, pad);
    auto* row = new ui::GridLayout(button, 0, 0, ui::Align::FillWidth);
    ui::GridLayout::addChild(row, new ui::ImageControl(nullptr, cache, namedImage(icon)), 0, 0);
    auto* text = new ui::Label(nullptr, cache, caption, 0, ui::Align::Left, verdictFont,
                               box.colours[0].corner, true, nullptr, false);
    text->setAutoWidth(true);
    text->setAutoHeight(true);
    ui::GridLayout::addChild(row, text, 1, 0);
    // The empty third column is the one that asks for the spare width, which leaves the icon and
    // the auto-width caption at their own size.
    ui::GridLayout::addChild(row, new ui::Control(nullptr, ui::Align::FillWidth), 2, 0);
    return button;
}

}  // namespace

RoadEventInfoDialog::RoadEventInfoDialog(RoadEventHost& host, const gfx::Point& position, const RoadEventInfo& info)
    : ui::Dialog(infoText(u"Event info"), true, true, true)
    , m_host(host)
    , m_position(position)
    , m_info(info)
    , m_typePicture(roadEventMenuPicture(info.kind))
{
    ImageCache& images = cache();
    const SkinBox headerBox = pictureBox(images, NamedImage::np_event_header);
    const SkinBox body = pictureBox(images, NamedImage::np_event_body);

    auto* header = new ui::ImagePanel(nullptr, images, namedImage(NamedImage::np_event_header), true);
    header->setAlignment(ui::Align::FillWidth);
    m_typeLabel = new ui::Label(header, images, roadEventTypeName(info.kind), 0,
                                headerBox.textAlignFlags() | ui::Align::FillWidth, typeFont,
                                headerBox.colours[0].corner, true, nullptr, false);
    m_typeLabel->setAutoHeight(true);

    auto* lines = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth | ui::Align::Top);
    // The age is worked out once, from the host's clock at the moment the dialog is built, and
    // this code does not renew it while the dialog is open.
    m_ageLabel = bodyLabel(images, ageText(m_host.now(), info.time), ageFont, body);
    ui::GridLayout::addChild(lines, m_ageLabel, 0, 0);
    const os::String details = detailsText(info);
    // Without any details no second line is made, and the age label stands alone in the grid.
    if (!details.isEmpty()) {
        m_detailsLabel = bodyLabel(images, details, detailsFont, body);
        ui::GridLayout::addChild(lines, m_detailsLabel, 0, 1);
    }
    auto* panel = new BodyPanel(images, namedImage(NamedImage::np_event_body), m_typePicture);
    panel->setAlignment(ui::Align::FillWidth);
    ui::Control::addChild(panel, lines);

    auto* flow = new ui::FlowPanel(nullptr, 0, ui::Align::FillWidth | ui::Align::Top);
    ui::LayoutPanel::add(flow, header);
    ui::LayoutPanel::add(flow, panel);

    ui::GridLayout* grid = ui::createSkinGrid(client());
    // The event spans both columns, so the two verdict buttons can share the row beneath it with
    // one column each.
    ui::GridLayout::addChild(grid, flow, 0, 0, 2, 1);
    m_confirm = verdictButton(images, infoText(u"Confirm"), NamedImage::np_event_left_new,
                              NamedImage::np_event_left_new_p, NamedImage::pm_ok_popup);
    m_reject = verdictButton(images, infoText(u"Reject"), NamedImage::np_event_right_new,
                             NamedImage::np_event_right_new_p, NamedImage::pm_close_menu_popup);
    m_confirm->setAlignment(ui::Align::FillWidth);
    m_reject->setAlignment(ui::Align::FillWidth);
    ui::GridLayout::addChild(grid, m_confirm, 0, 1);
    ui::GridLayout::addChild(grid, m_reject, 1, 1);

    createClientArea(false, false);
    // The two buttons are added before the focus list below, which reads leftButton() and
    // rightButton().
    addBackOrCancelButton(true);
    addMapOrOkButton(true);
    // The focus order is Confirm, Reject, left button, right button, at positions 0 to 3. The
    // trailing underscore keeps the counter apart from the position parameter.
    int32_t position_ = 0;
    for (ui::Control* control :
         {static_cast<ui::Control*>(m_confirm), static_cast<ui::Control*>(m_reject),
          static_cast<ui::Control*>(leftButton()), static_cast<ui::Control*>(rightButton())})
        registerFocusable(control, position_++);
}

RoadEventInfoDialog::~RoadEventInfoDialog() = default;

void RoadEventInfoDialog::onCreate()
{
    ui::Dialog::onCreate();
    // The focus starts on the left button, whose click sends no verdict.
    setFocus(leftButton());
}

os::String RoadEventInfoDialog::ageText(uint32_t now, uint32_t created)
{
    // The test keeps the unsigned subtraction from wrapping. Created at 900 with now at 1000 gives
    // 100 seconds; created at 1000 with now at 900 would wrap to 4294967196 and counts as 0
    // instead.
    const uint32_t age = created < now ? now - created : 0;
    // The translated text is itself the format string, so each translation has to keep the one
    // %ls.
    return os::String::format(infoText(u"Add %ls ago").c_str(), formatDuration(age, false));
}

os::String RoadEventInfoDialog::detailsText(const RoadEventInfo& info)
{
    os::String text = info.lanesText(os::Translator::instance());
    const os::String description = limitedDescription(info.description);
    if (!description.isEmpty()) {
        // Lanes text "left" and description "oil" give "left oil"; when either is missing, no
        // blank is added.
        if (!text.isEmpty())
            text.append(u' ');
        text.append(description);
    }
    return text;
}

bool RoadEventInfoDialog::sendVerdict(bool confirmed)
{
    // The client is asked for at each verdict and not kept, since the host may have none at that
    // moment.
    RoadEventSource* client = m_host.client();
    if (!client)
        return false;
    RoadEventReport report;
    report.x = m_position.x;
    report.y = m_position.y;
    report.type = confirmed ? RoadEventReport::confirm : RoadEventReport::reject;
    // The event record is made from the current time alone, so the type, lanes and description
    // shown are not copied into the report. Only the position ties the verdict to the event on
    // screen.
    report.event = newRoadEventInfo(m_host.now());
    return client->report(report);
}

void RoadEventInfoDialog::answer(bool confirmed)
{
    // False stands for a missing client as well as a refusal, and the user gets the same message
    // for both. Even a Confirm then ends as cancelled, so the caller does not take it for a
    // verdict that was sent.
    if (!sendVerdict(confirmed)) {
        m_host.showMessage(infoText(u"We can send no more event infos until offline."));
        setDialogResult(cancelled);
        close(0);
        return;
    }
    // The accepted result therefore means a Confirm that the client took. A Reject that was sent
    // ends with the same result as a plain close, so the caller cannot tell the two apart by the
    // result.
    setDialogResult(confirmed ? accepted : cancelled);
    close(0);
}

void RoadEventInfoDialog::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    ui::Dialog::onNotify(sender, notification);
    if (!sender || notification.code != ui::ControlNotification::clicked)
        return;
    if (sender == m_confirm) {
        answer(true);
    } else if (sender == m_reject) {
        answer(false);
    } else if (sender == leftButton() || sender == rightButton()) {
        // The right button has no action of its own here; it closes with the same result as the
        // left one.
        setDialogResult(cancelled);
        close(0);
    }
}

}  // namespace roadevents
