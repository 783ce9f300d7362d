/*
 * Provides a bar that sets its items in one row with stretching gaps between them, and a clock
 * button that sizes itself to its text. addItem() builds the row, layout() decides which items and
 * gaps are visible, and placeGrid() turns that into cells; setBounds() repeats only the placing.
 * The clock is counted as a user of a shared timer while it is shown. Its paint() records the hour
 * and minute, and needsUpdate() compares them with the present time.
 */
#include "screens/map/StatusBar.h"

#include "gfx/Canvas.h"
#include "screens/map/MapGauge.h"
#include "screens/map/MapOverlaySource.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "os/text/Translator.h"
#include "skin/text/Font.h"
#include "ui/layout/GridLayout.h"
#include "ui/settings/Settings.h"

#include <algorithm>

namespace {

const ImageKey& barPicture()
{
    return namedImage(NamedImage::mb_status_bar);
}

// Climbs to the topmost control and takes its width as the screen's; a bar without a parent gets
// its own width back.
int32_t screenWidthOf(const ui::Control* bar)
{
    const ui::Control* root = bar;
    while (root->parent())
        root = root->parent();
    return root->width();
}

// A gap between two items of the bar: it only takes room.
class StatusGap : public ui::Control {
public:
    StatusGap()
        : Control(nullptr, ui::Align::FillWidth)
    {
    }
};

}  // namespace

ClockTimer::~ClockTimer() = default;

StatusBar::StatusBar(Control* parent, ImageCache& cache)
    : Control(parent, ui::Align::FillWidth | ui::Align::Top | ui::Align::Left)
    , m_cache(cache)
    , m_grid(new ui::GridLayout(this, 0, 0, ui::Align::FillWidth))
{
    // The bar places the row itself (placeGrid); the grid only holds the cells.
    m_grid->setLayoutSuspended(true);
    m_height = overlayBox(cache, barPicture()).naturalHeight;
    setOriginAndSize(origin(), ui::ControlSize{screenWidthOf(this), m_height});
}

StatusBar::~StatusBar() = default;

void StatusBar::addItem(Control* item)
{
    if (!item)
        return;
    // A gap goes in before each item but the first, so gap i stands right after item i and there
    // is one gap fewer than items. layout() and placeGrid() rely on this pairing.
    if (!m_items.empty()) {
        Control* gap = new StatusGap();
        ui::GridLayout::addChild(m_grid, gap, m_grid->columnCount(), 0, 1, 1, true);
        m_spacers.push_back(gap);
    }
    ui::GridLayout::addChild(m_grid, item, m_grid->columnCount(), 0, 1, 1, true);
    m_items.push_back(item);
    // The bar grows to its tallest item and does not shrink again; setBounds() holds to the same
    // least height.
    if (item->height() > m_height) {
        m_height = item->height();
        setOriginAndSize(origin(), ui::ControlSize{screenWidthOf(this), m_height});
    }
}

gfx::Rect StatusBar::paddedRect() const
{
    gfx::Rect rect = getRect();
    SkinBox box;
    imageKeyBox(m_cache, box, barPicture(), ImageSize{std::max(width(), 1), std::max(height(), 1)});
    // The bar spans the screen whatever the picture stretches: only the paddings come off.
    rect.minX += box.left(0);
    rect.maxX -= box.right(0);
    rect.minY += box.top(0);
    rect.maxY -= box.bottom(0);
    return rect;
}

void StatusBar::placeGrid()
{
    // The grid spans the padded bar; its fill-width gaps share what the items leave.
    const gfx::Rect area = paddedRect();
    // Paddings larger than the bar leave nothing to place in, and the cells keep their earlier
    // bounds.
    if (area.maxX < area.minX || area.maxY < area.minY)
        return;
    m_grid->setBounds(gfx::Point{area.minX, area.minY}, ui::ControlSize{area.maxX - area.minX, area.maxY - area.minY});
    // One row: the visible items at their widths, the visible gaps sharing the rest.
    int64_t free = int64_t(area.maxX) - area.minX;
    uint32_t gaps = 0;
    for (uint32_t i = 0; i < m_items.size(); ++i) {
        if (!m_items[i]->isHidden())
            free -= m_items[i]->width();
        if (i < m_spacers.size() && !m_spacers[i]->isHidden() && (m_spacers[i]->getAlignment() & ui::Align::FillWidth))
            ++gaps;
    }
    // Items wider than the bar would make the rest negative; the gaps then get nothing and the row
    // runs over the right edge.
    free = std::max<int64_t>(free, 0);
    int64_t x = area.minX;
    uint32_t gapIndex = 0;
    // Positions are kept in 64 bits and cut to the 32-bit range only when a cell is made, so a
    // long row cannot wrap round.
    auto place = [&](Control* child, int64_t w) {
        const gfx::Rect cell{int32_t(std::min<int64_t>(x, INT32_MAX)), area.minY,
                             int32_t(std::min<int64_t>(x + w, INT32_MAX)), area.maxY};
        placeChild(m_grid, child, &cell);
        x += w;
    };
    for (uint32_t i = 0; i < m_items.size(); ++i) {
        if (!m_items[i]->isHidden())
            place(m_items[i], m_items[i]->width());
        if (i >= m_spacers.size() || m_spacers[i]->isHidden())
            continue;
        const bool fills = (m_spacers[i]->getAlignment() & ui::Align::FillWidth) != 0;
        // The remainder goes to the first gaps one pixel each, so the row fills the bar exactly:
        // 100 pixels over 3 gaps give 34, 33 and 33.
        const int64_t share = fills && gaps > 0 ? free / gaps + (gapIndex < uint64_t(free % gaps) ? 1 : 0) : 0;
        gapIndex += fills ? 1 : 0;
        place(m_spacers[i], share);
    }
}

void StatusBar::setBounds(gfx::Point origin, ui::ControlSize size)
{
    size.height = std::max(size.height, m_height);
    Control::setBounds(origin, size);
    placeGrid();
}

// Settles visibility first and positions last. Each gap takes over the hidden state of the item
// before it, then one of three corrections may apply, and placeGrid() reads the resulting flags
// and alignments.
void StatusBar::layout()
{
    const uint32_t items = m_items.size();
    if (items == 0)
        return;
    SkinBox box;
    imageKeyBox(m_cache, box, barPicture(), ImageSize{std::max(width(), 1), std::max(height(), 1)});
    // Counts the width inside the paddings, less each visible item, so a negative result is the
    // number of pixels too many.
    int64_t available = int64_t(width()) - box.horizontalPadding(0);
    const uint32_t withGap = items - 1;
    uint32_t hiddenWithGap = 0;
    for (uint32_t i = 0; i < items; ++i) {
        Control* item = m_items[i];
        const bool hidden = item->isHidden();
        if (i < withGap) {
            m_spacers[i]->setHidden(hidden);
            m_spacers[i]->setAlignment(hidden ? 0 : ui::Align::FillWidth);
            hiddenWithGap += hidden ? 1 : 0;
        }
        if (!hidden)
            available -= item->width();
    }
    const bool lastHidden = m_items[items - 1]->isHidden();
    if (available < 0) {
        // The last item (the clock) stays; the ones before it go from the right.
        for (uint32_t i = withGap; i-- > 0 && available < 0;) {
            if (m_items[i]->isHidden())
                continue;
            // With 120 pixels and items of 40, 60 and 50 the row is 30 too wide. Hiding the 60
            // leaves 30 spare, and the loop stops before the first item.
            m_items[i]->setHidden(true);
            available += m_items[i]->width();
            m_spacers[i]->setHidden(true);
            m_spacers[i]->setAlignment(0);
        }
    } else if (withGap > 0 && hiddenWithGap == withGap) {
        // Only the last item: the first gap pushes it to the right edge.
        m_spacers[0]->setHidden(false);
        m_spacers[0]->setAlignment(ui::Align::FillWidth);
    } else if (lastHidden && withGap >= 1 && hiddenWithGap + 1 < withGap) {
        // The last item hidden: the last visible gap goes, so the last visible item stands
        // at the right edge.
        for (uint32_t i = withGap; i-- > 0;) {
            if (!m_spacers[i]->isHidden()) {
                m_spacers[i]->setHidden(true);
                m_spacers[i]->setAlignment(0);
                break;
            }
        }
    }
    placeGrid();
}

void StatusBar::paint(os::Canvas& canvas)
{
    // The plate is skipped when the bar has no area, while the children are painted either way.
    if (width() > 0 && height() > 0)
        drawImageKeyInRect(m_cache, canvas, getRect(), barPicture(), 255);
    paintChildren(canvas);
}

// Hides the bar when no item is visible, which includes a bar with no items.
bool StatusBar::updateVisibility()
{
    bool anyShown = false;
    for (Control* item : m_items)
        anyShown |= !item->isHidden();
    return setHidden(!anyShown);
}

StatusClock::StatusClock(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source,
                         ClockTimer* timer)
    : MapButton(parent, cache, settings, namedImage(NamedImage::mb_clock_bg), namedImage(NamedImage::mb_clock_bg),
                namedImage(NamedImage::mb_clock_bg), os::String(), 0, clockFont)
    , m_source(source)
    , m_timer(timer)
{
    useTimer(true);
    // Gives the clock a size at once; the bar works from item widths when it places the row.
    StatusClock::layout();
}

StatusClock::~StatusClock()
{
    // Does nothing if hiding the clock has already released the timer.
    useTimer(false);
}

void StatusClock::useTimer(bool use)
{
    // The flag pairs each addClockUser() with one removeClockUser(), so repeated calls with the
    // same value do not upset the timer's count.
    if (use == m_timerUser || !m_timer)
        return;
    m_timerUser = use;
    if (use)
        m_timer->addClockUser();
    else
        m_timer->removeClockUser();
}

os::String StatusClock::caption() const
{
    const os::DateTime now = m_source.clockNow(false);
    if (!now.isValid())
        return os::String();
    // Five past three in the afternoon reads "15:05" or "03:05 PM".
    return now.format(settings().ClockFormat24H.get() ? u"%H:%M" : u"%I:%M %p");
}

void StatusClock::layout()
{
    const os::String text = caption();
    ui::ControlSize size{0, 0};
    // Without a font or a valid time only the picture's padding makes up the width, while the
    // height still matches the bar's plate.
    if (Font* font = overlayFont(clockFont); font && !text.isEmpty()) {
        const Size measured = font->measureText(text.c_str(), text.length(), true);
        size.width = measured.width;
        size.height = measured.height;
    }
    size.width += overlayBox(cache(), normalImage()).horizontalPadding(0);
    size.height = std::max(size.height, overlayBox(cache(), namedImage(NamedImage::mb_status_bar)).naturalHeight);
    setSizeDirectly(size);
}

bool StatusClock::setHidden(bool hidden)
{
    if (!MapButton::setHidden(hidden))
        return false;
    // Follows isHidden() rather than the argument, so the timer matches what the base class
    // settled on. A call the base answers with false leaves it alone.
    useTimer(!isHidden());
    return true;
}

void StatusClock::paint(os::Canvas& canvas)
{
    const os::DateTime now = m_source.clockNow(true);
    // needsUpdate() compares against these, so it keeps returning true until the clock has been
    // painted.
    m_shownHour = now.hour;
    m_shownMinute = now.minute;
    MapButton::paint(canvas);
}

bool StatusClock::needsUpdate() const
{
    const os::DateTime now = m_source.clockNow(true);
    return now.hour != m_shownHour || now.minute != m_shownMinute;
}

// Names the format that switchFormat() would change to, not the one in use.
os::String StatusClock::otherFormatCaption(Settings& settings)
{
    return os::Translator::instance().translate(settings.ClockFormat24H.get() ? u"12 hour format" : u"24 hour format");
}

void StatusClock::switchFormat(Settings& settings)
{
    BoolSetting& form = settings.ClockFormat24H;
    form.set(!form.get());
}

void StatusClock::activate()
{
    m_source.openClockMenu();
}
