/*
 * Builds grids, panels, separators and spacers with sizes in multiples of the style's logical
 * pixel. The two grid helpers create a control without a parent, hand it to GridLayout::addChild
 * and then set its alignment and size, which the grid reads when it is laid out.
 */
#include "ui/layout/SkinContainers.h"

#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/Dispatcher.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/MarginPanel.h"
#include "ui/widgets/ImageControls.h"

#include <algorithm>

namespace ui {

int32_t logicalPixel()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && style->logPixel != 0 ? style->logPixel : 1;
}

GridLayout* createSkinGrid(Control* parent)
{
    int32_t gap = 4 * logicalPixel();
    return new GridLayout(parent, gap, gap, Align::FillWidth | Align::Top);
}

MarginPanel* createSkinPanel(Control* parent)
{
    int32_t margin = 4 * logicalPixel();
    return new MarginPanel(parent, 0, margin, margin, margin);
}

namespace {

int32_t spacerLength(int32_t units)
{
    // With a logical pixel of 2, 4 units give 8.
    return int32_t(std::clamp<int64_t>(int64_t(units) * logicalPixel(), 0, INT32_MAX));
}

}  // namespace

Control* addSeparatorToGrid(ImageCache& cache, GridLayout* grid, uint32_t column, uint32_t row, uint32_t columnSpan,
                            int32_t units, bool spacer)
{
    if (!grid)
        return nullptr;
    int32_t screenWidth = std::max(os::Dispatcher::screenSize().width, 0);
    Control* control;
    if (spacer)
        control = new MarginPanel(nullptr, 0, screenWidth, spacerLength(units), spacerLength(units));
    else
        control = new StretchedImageControl(nullptr, cache, namedImage(NamedImage::np_horz_separator));
    // The grid has not taken the control, so it is deleted here.
    if (!GridLayout::addChild(grid, control, column, row, columnSpan, 1, false)) {
        delete control;
        return nullptr;
    }
    control->setAlignment(Align::FillWidth);
    // The fill bit keeps the screen width out of the column sizes, while the height from units
    // sizes the row. With 0 units both directions fill, so the control sizes neither.
    if (units == 0)
        control->setAlignment(Align::FillBoth);
    else
        control->setBounds({0, 0}, {screenWidth, spacerLength(units)});
    return control;
}

Control* addVerticalSpacerToGrid(GridLayout* grid, uint32_t column, uint32_t row, int32_t units)
{
    if (!grid)
        return nullptr;
    int32_t screenHeight = std::max(os::Dispatcher::screenSize().height, 0);
    Control* control = new MarginPanel(nullptr, 0, logicalPixel(), screenHeight, screenHeight);
    if (!GridLayout::addChild(grid, control, column, row, 1, 1, false)) {
        delete control;
        return nullptr;
    }
    // The other way round from the separator: the width from units sizes the column, and the
    // height of one logical pixel does not count for the row.
    control->setAlignment(Align::FillHeight);
    if (units == 0)
        control->setAlignment(Align::FillBoth);
    else
        control->setBounds({0, 0}, {spacerLength(units), logicalPixel()});
    return control;
}

}  // namespace ui
