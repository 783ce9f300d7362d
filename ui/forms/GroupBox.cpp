/*
 * Builds a framed block of choices whose content is either a grid of check boxes or an option
 * group, picked once in the constructor. Rows enter through addRow() or insertRow(), which also
 * store the row's value, so one index serves the controls and the values alike. The query and
 * change methods branch on m_optionMode and forward to the option group or to the stored check
 * boxes. A column separator is added after the rows, because its height comes from the rows
 * present at that moment.
 */
#include "ui/forms/GroupBox.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/forms/CheckBox.h"
#include "ui/forms/OptionGroup.h"
#include "ui/layout/GridLayout.h"

#include <algorithm>

namespace ui {

namespace {

constexpr uint32_t separatorColourIndex = 44;
constexpr uint32_t groupTitleFont = 65;
constexpr uint32_t rowFont = 10;

// The scale is at least 1, also when there is no current style, so sizes multiplied by it never
// collapse to 0.
int32_t groupScale()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? std::max<int32_t>(style->pixelScale(), 1) : 1;
}

}  // namespace

SeparatorLine::SeparatorLine(Control* parent, int32_t horizontalMargin, int32_t topMargin, int32_t bottomMargin,
                             uint32_t colour, bool noInset)
    : MarginPanel(parent, 0, horizontalMargin, topMargin, bottomMargin)
    , m_colour(colour)
    , m_noInset(noInset)
{
}

void SeparatorLine::paint(os::Canvas& canvas)
{
    gfx::Rect r = getRect();
    if (!m_noInset)
        r = gfx::Rect{r.minX + horizontalMargin(), r.minY + topMargin(), r.maxX - horizontalMargin(),
                      r.maxY - bottomMargin()};
    // Margins wider than the rectangle turn the inset one inside out: 10 wide with margins of 6
    // gives 6 to 4, a width of -2, and nothing is filled.
    if (r.width() > 0 && r.height() > 0)
        canvas.fillRect(r, m_colour);
    paintChildren(canvas);
}

// Static because it runs while the base class is being constructed, before any member of GroupBox
// exists.
Control* GroupBox::makeContent(ImageCache& cache, bool optionMode)
{
    if (optionMode)
        return new OptionGroup(nullptr, cache);
    return new GridLayout(nullptr, 4 * groupScale(), 0, Align::FillWidth);
}

GroupBox::GroupBox(Control* parent, ImageCache& cache, const os::String& title, bool optionMode, bool withHeader)
    : FramePanel(parent, cache, title, makeContent(cache, optionMode), namedImage(NamedImage::np_group_box_alt_body),
                 withHeader ? &namedImage(NamedImage::np_group_box_alt_header) : nullptr, groupTitleFont)
    , m_cache(cache)
    , m_optionMode(optionMode)
{
    // The casts hold because makeContent() chose the type from the same flag. Exactly one of
    // m_options and m_grid is set; the other stays null.
    if (optionMode)
        m_options = static_cast<OptionGroup*>(content());
    else
        m_grid = static_cast<GridLayout*>(content());
}

GroupBox::~GroupBox() = default;

void GroupBox::setDisabled(bool disabled)
{
    // The flag is kept as well as passed on, because insertRow() applies it to check boxes added
    // later. In option mode m_rows is empty, so only the flag changes.
    m_disabled = disabled;
    for (CheckBox* box : m_rows)
        box->setDisabled(disabled);
}

void GroupBox::setAlignment(uint32_t alignment)
{
    // The content must get the alignment too: FramePanel::layout() copies the content's alignment
    // to the frame and would otherwise undo this call.
    if (content())
        content()->setAlignment(alignment);
    FramePanel::setAlignment(alignment);
}

void GroupBox::addRow(const os::String& caption, int32_t value, int32_t column)
{
    // The two sides fill downwards independently, in grid columns 0 and 2; column 1 is left for
    // the separator. Adding rows with columns 0, 1, 1 puts them in cells (0,0), (2,0) and (2,1).
    const uint32_t side = column == 0 ? 0 : 1;
    insertRow(caption, side == 0 ? 0 : 2, m_nextRow[side], value);
    ++m_nextRow[side];
}

void GroupBox::insertRow(const os::String& caption, uint32_t gridColumn, uint32_t row, int32_t value)
{
    // An option group places its options in the order added, so gridColumn and row are not used in
    // this mode.
    if (m_optionMode) {
        m_options->addOption(caption);
    } else {
        auto* box = new CheckBox(m_grid, m_cache, caption, 0, rowFont);
        box->setAlignment(Align::FillWidth);
        box->setDisabled(isDisabled());
        m_rows.push_back(box);
        GridLayout::addChild(m_grid, box, gridColumn, row, 1, 1, false);
    }
    // Pushed in both modes, which keeps m_values in step with the row indices.
    m_values.push_back(value);
}

void GroupBox::addColumnSeparator()
{
    // Nothing is added in option mode, which has no grid, or while addRow() has put nothing in the
    // second column.
    if (!m_grid || m_nextRow[1] == 0)
        return;
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const uint32_t colour = style ? uint32_t(style->colour(separatorColourIndex)) : 0;
    const int32_t scale = groupScale();
    // The last argument makes paint() fill the whole rectangle. At scale 2 the line is 4 wide with
    // margins of 4 on either side, so an inset fill would have no width left.
    auto* line = new SeparatorLine(m_grid, 2 * scale, 0, 0, colour, true);
    line->setAlignment(Align::FillHeight);
    line->setBounds({0, 0}, {2 * scale, 1});
    GridLayout::addChild(m_grid, line, 1, 0, 1, std::max<uint32_t>(m_grid->rowCount(), 1), false);
}

int32_t GroupBox::count() const
{
    return m_optionMode ? m_options->optionCount() : int32_t(m_rows.size());
}

CheckBox* GroupBox::row(int32_t index) const
{
    return !m_optionMode && index >= 0 && index < int32_t(m_rows.size()) ? m_rows[uint32_t(index)] : nullptr;
}

bool GroupBox::isChecked(int32_t index) const
{
    if (index < 0 || index >= count())
        return false;
    if (m_optionMode)
        return m_options->chosenIndex() == index;
    return m_rows[uint32_t(index)]->checked();
}

int32_t GroupBox::selectedIndex() const
{
    return m_optionMode ? m_options->chosenIndex() : -1;
}

void GroupBox::setChecked(int32_t index, bool checked)
{
    if (index < 0 || index >= count())
        return;
    // In option mode the checked argument is not read: the call chooses the option at index.
    if (m_optionMode)
        m_options->choose(index, nullptr);
    else
        m_rows[uint32_t(index)]->setChecked(checked);
}

int32_t GroupBox::indexOf(const Control* control) const
{
    for (int32_t i = 0; i < count(); ++i) {
        const Control* candidate = m_optionMode ? static_cast<const Control*>(m_options->option(i)) : m_rows[uint32_t(i)];
        if (candidate == control)
            return i;
    }
    return -1;
}

// Returns the first position not used, so calls can be chained: three rows starting at 5 take 5, 6
// and 7, and the result is 8.
int32_t GroupBox::setFocusOrder(Control* root, int32_t first)
{
    int32_t position = first;
    for (int32_t i = 0; i < count(); ++i) {
        Control* item = m_optionMode ? static_cast<Control*>(m_options->option(i)) : m_rows[uint32_t(i)];
        root->setChainPosition(item, position++);
    }
    return position;
}

int32_t GroupBox::valueAt(int32_t index) const
{
    return index >= 0 && index < int32_t(m_values.size()) ? m_values[uint32_t(index)] : 0;
}

}  // namespace ui
