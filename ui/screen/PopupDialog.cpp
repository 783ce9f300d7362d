/*
 * Builds a centred box from a header and a body stacked in a grid, and paints it over a darkened
 * copy of the screen. The constructor takes the copy and creates the controls; layout then
 * measures the content's children and sizes the box around them. paint depends on m_savedScreen,
 * which layout drops once its size no longer matches.
 */
#include "ui/screen/PopupDialog.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/Application.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace ui {

namespace {

constexpr uint32_t popupCaptionFont = 41;

uint32_t popupFillColour()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    // Opaque black when there is no current style.
    return style ? uint32_t(style->colour(PopupDialog::fillColourIndex)) : 0xFF000000u;
}

}  // namespace

PopupDialog::PopupDialog(const os::String& caption, int32_t style)
    : Dialog(os::String(), false, false, false)
    , m_caption(caption)
    , m_style(style)
{
    // Copied during construction, so the picture shows what was there before this dialog paints.
    // Without a top window there is no copy, and paint uses the fill.
    os::Application* application = os::Application::instance();
    if (application && application->topWindow()) {
        m_savedScreen.reset(application->screenCanvasCopy());
        if (m_savedScreen)
            m_savedScreen->darkenRect(gfx::Rect{0, 0, m_savedScreen->width(), m_savedScreen->height()});
    }
    client()->setAlignment(Align::FillBoth);
    m_frame = new GridLayout(client(), 0, 0, Align::FillBoth);

    m_header = new ImagePanel(nullptr, cache(), namedImage(NamedImage::mb_header), true);
    const SkinBox& box = m_header->box();
    m_captionLabel = new Label(nullptr, cache(), m_caption, m_header->height(), box.textAlignFlags() | Align::FillWidth,
                               popupCaptionFont, box.colours[0].corner, true, nullptr, false);
    m_captionLabel->setAutoHeight(true);
    m_captionLabel->layout();
    Control::addChild(m_header, m_captionLabel);

    m_body = new ImagePanel(nullptr, cache(), namedImage(NamedImage::mb_body), true);
    m_content = new Control(m_body, Align::FillBoth);

    GridLayout::addChild(m_frame, m_header, 0, 0);
    GridLayout::addChild(m_frame, m_body, 0, 1);
}

PopupDialog::~PopupDialog() = default;

Control* PopupDialog::rootControl()
{
    return m_content;
}

void PopupDialog::layout(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    Dialog::layout(width, height);
    ControlSize screen;
    getSize(screen);
    // The copy is made only in the constructor, so once dropped it stays away, even if the screen
    // returns to its old size.
    if (m_savedScreen && (m_savedScreen->width() != screen.width || m_savedScreen->height() != screen.height))
        m_savedScreen.reset();

    // Children are laid out against three quarters of the screen width, 240 of 320, before their
    // extent is read.
    m_content->setBounds({0, 0}, {int32_t(double(screen.width) * 0.75), 0});
    gfx::Rect box{};
    for (uint32_t i = 0; i < m_content->childCount(); ++i) {
        const gfx::Rect r = m_content->child(i)->getRect();
        // While the box is empty the next child replaces it, so the union does not stretch to the
        // origin for nothing. Children at (10, 0)-(100, 20) and (10, 30)-(80, 50) give 90 by 50.
        if (box.minX >= box.maxX || box.minY >= box.maxY) {
            box = r;
            continue;
        }
        box.minX = std::min(box.minX, r.minX);
        box.minY = std::min(box.minY, r.minY);
        box.maxX = std::max(box.maxX, r.maxX);
        box.maxY = std::max(box.maxY, r.maxY);
    }
    // The body's padding surrounds the content, and the header's height is added on top. The sums
    // are 64-bit and clamped before narrowing.
    const int64_t w = int64_t(box.width()) + m_body->box().horizontalPadding(0);
    const int64_t h = int64_t(box.height()) + m_body->box().verticalPadding(0) + m_header->height();
    const int32_t boxWidth = int32_t(std::clamp<int64_t>(w, 0, INT32_MAX));
    const int32_t boxHeight = int32_t(std::clamp<int64_t>(h, 0, INT32_MAX));
    // A box 200 wide on a screen of 320 starts at 60; one wider than the screen starts at a
    // negative position and overhangs both sides.
    client()->setBounds({int32_t((int64_t(screen.width) - boxWidth) / 2), int32_t((int64_t(screen.height) - boxHeight) / 2)},
                        {boxWidth, boxHeight});
}

void PopupDialog::paint(os::Canvas& canvas)
{
    // The background covers whatever was on the canvas, so it has to come before Dialog::paint
    // draws the controls.
    if (!m_savedScreen)
        canvas.fillRect(gfx::Rect{0, 0, canvas.width(), canvas.height()}, popupFillColour());
    else
        m_savedScreen->bitmap().copyToXYWH(canvas, 0, 0, m_savedScreen->width(), m_savedScreen->height(), 0, 0);
    Dialog::paint(canvas);
}

// Empty overrides: progress calls on a popup do nothing, and the flags passed by pointer are left
// untouched.
void PopupDialog::showProgress(const os::String&, const os::String&, uint8_t*) {}
void PopupDialog::setProgressValue(int32_t, uint8_t*) {}
void PopupDialog::setProgressText(const os::String&) {}
void PopupDialog::hideProgress() {}

}  // namespace ui
