/*
 * Frames a content control by wrapping it in a body picture and, when a header is given, stacking
 * a titled header picture above it. Both constructors end in build(), which settles which control
 * is the root: the body panel itself, or a grid holding header and body. layout() then works only
 * through that root, handing it alignment and bounds and taking its resulting size as the frame's
 * own.
 */
#include "ui/forms/FramePanel.h"

#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/Font.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

namespace ui {

namespace {

const ImageKey& groupBoxBody(bool withHeader, bool headerlessBody)
{
    // headerlessBody is read only when there is no header, so (true, true) and (true, false) give
    // the same picture.
    if (withHeader)
        return namedImage(NamedImage::np_group_box_body);
    return namedImage(headerlessBody ? NamedImage::np_group_box_body_without_header
                                     : NamedImage::np_group_box_body_without_spaces);
}

Label::Colours headerColours(const SkinBox& box)
{
    return Label::Colours{box.colours[0].corner, box.colours[0].column, box.colours[0].row};
}

}  // namespace

FramePanel::FramePanel(Control* parent, ImageCache& cache, const os::String& title, Control* content,
                       const ImageKey& body, const ImageKey* header, uint32_t titleFont)
    : Control(parent, content ? content->getAlignment() : 0)
    , m_cache(cache)
    , m_content(content)
    , m_hasHeader(header != nullptr)
{
    build(title, body, header, titleFont);
}

FramePanel::FramePanel(Control* parent, ImageCache& cache, const os::String& title, Control* content,
                       bool withHeader, bool headerlessBody, uint32_t titleFont)
    : Control(parent, content ? content->getAlignment() : 0)
    , m_cache(cache)
    , m_content(content)
    , m_hasHeader(withHeader)
{
    build(title, groupBoxBody(withHeader, headerlessBody),
          withHeader ? &namedImage(NamedImage::np_group_box_header) : nullptr, titleFont);
}

FramePanel::~FramePanel() = default;

void FramePanel::build(const os::String& title, const ImageKey& body, const ImageKey* header, uint32_t titleFont)
{
    m_body = new ImagePanel(nullptr, m_cache, body, true);
    if (m_content)
        Control::addChild(m_body, m_content);
    // A missing header key overrides the flag. Clearing m_hasHeader makes setTitle() and layout()
    // skip the title, and the body panel becomes the root directly, with no grid around it.
    if (!m_hasHeader || !header) {
        m_hasHeader = 0;
        Control::addChild(this, m_body);
        m_root = m_body;
        return;
    }
    auto* grid = new GridLayout(this, 0, 0, m_content ? m_content->getAlignment() : 0);
    m_header = new ImagePanel(nullptr, m_cache, *header, true);
    Label::Style style;
    const Label::Colours colours = headerColours(m_header->box());
    style.textColour = colours.text;
    style.outlineColour = colours.outline;
    style.shadowColour = colours.shadow;
    os::RefPtr<SkinStyle> skinStyle = SkinStyle::current();
    // Without a current style or without fonts the line height falls back to 0, so the label is
    // still built.
    Font* font = skinStyle && skinStyle->fontCount() != 0 ? skinStyle->font(titleFont) : nullptr;
    style.height = font ? font->lineHeight() : 0;
    style.alignment = m_header->box().textAlignFlags() | Align::FillWidth;
    style.fontIndex = titleFont;
    style.singleLine = 1;
    m_titleLabel = new Label(m_header, m_cache, title, style);
    m_titleLabel->setAutoHeight(true);
    m_titleLabel->layout();
    GridLayout::addChild(grid, m_header, 0, 0);
    GridLayout::addChild(grid, m_body, 0, 1);
    m_root = grid;
}

void FramePanel::setTitle(const os::String& text)
{
    if (m_hasHeader && m_titleLabel)
        m_titleLabel->setText(text);
}

void FramePanel::layout()
{
    // The colours are read from the header's box again at each layout, so the title follows the
    // box as it is now, not as it was in build().
    if (m_hasHeader && m_titleLabel && m_header)
        m_titleLabel->setColours(headerColours(m_header->box()));
    // This must come before the root is set up, since the root is given the frame's own alignment
    // on the next step.
    if (m_content)
        Control::setAlignment(m_content->getAlignment());
    m_root->setAlignment(getAlignment());
    m_root->setBounds(origin(), size());
    // The root may settle on a size other than the one offered, so the frame copies the size back
    // after setBounds().
    setSizeDirectly(m_root->size());
}

}  // namespace ui
