/*
 * Supplies the rows of the route list: row 0 is a live widget, and a later row r shows m_items[r -
 * 1]. Items are copied from the source's iterator into m_items as rows are needed, and fill()
 * starts that over when the route changes or its first item has been passed. Painting and
 * measuring branch on currentRow(), with rowContent() deciding what paintRowContent() draws for an
 * item. Pointer events on row 0 go through RouteWidgetRow to the control inside the widget that
 * took the press.
 */
#include "screens/routes/RoutePointsModel.h"

#include "gfx/Canvas.h"
#include "gps/ValueFormat.h"
#include "map/route/RoadPosition.h"
#include "os/text/Translator.h"
#include "render/geometry/GroundGeometry.h"
#include "screens/map/MapOverlaySource.h"
#include "screens/routes/RouteWidget.h"
#include "skin/SkinStyle.h"
#include "skin/images/CachedImage.h"
#include "skin/images/GeneratedPictures.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/ItemTexts.h"
#include "skin/text/TextLayout.h"
#include "ui/Application.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/ImageControls.h"

#include <algorithm>
#include <cmath>

namespace routes {

namespace {

constexpr int32_t minimumRowsAhead = 5;
constexpr int32_t junctionPictureSize = 40;

// Whether the control still belongs to the tree (compared by address only: a control
// that left it may be gone).
bool treeHolds(const ui::Control* top, const ui::Control* wanted)
{
    // A null on either side is false, so a press that no control took also ends here.
    if (!top || !wanted)
        return false;
    if (top == wanted)
        return true;
    for (uint32_t i = 0; i < top->childCount(); ++i)
        if (treeHolds(top->child(i), wanted))
            return true;
    return false;
}

int32_t styleScale()
{
    // Falls back to 1 without a style, which keeps the sizes multiplied by it above zero.
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? std::max<int32_t>(style->pixelScale(), 1) : 1;
}

// Sets the application busy for the scope's length.
class BusyScope {
public:
    BusyScope()
    {
        if (os::Application* application = os::Application::instance())
            application->setBusy(true);
    }
    ~BusyScope()
    {
        if (os::Application* application = os::Application::instance())
            application->setBusy(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

}  // namespace

RouteWidgetRow::RouteWidgetRow(RouteWidget& widget)
    : m_widget(widget)
{
}

void RouteWidgetRow::handOn(ui::ControlEvent& event, ui::Control* target)
{
    ui::ControlEvent inner(event.type, event.point);
    inner.hasPoint = 1;
    inner.target = target;
    ui::Control::offerToTop(&m_widget, inner);
    // Only a press changes the remembered control, and a press nobody handled clears it, so later
    // events cannot reach the control of an earlier press.
    if (event.type == ui::ControlEvent::Press)
        m_pressed = inner.handled ? inner.target : nullptr;
    // Notifications raised inside the widget sit in the local event and would be lost with it if
    // they were not moved out.
    event.takeNotifications(inner);
}

bool RouteWidgetRow::onRowPressed(int32_t row, ui::ControlEvent& event)
{
    if (row != 0)
        return false;
    handOn(event, nullptr);
    // Row 0 counts as handled even when no control in the widget took the press.
    return true;
}

bool RouteWidgetRow::onRowReleased(int32_t row, ui::ControlEvent& event)
{
    if (row != 0)
        return false;
    // A control the widget dropped since the press (its face was rebuilt) gets nothing.
    if (treeHolds(&m_widget, m_pressed))
        handOn(event, m_pressed);
    // The pressed control is kept here because onRowClicked still needs it; the click is what
    // clears it.
    return true;
}

bool RouteWidgetRow::onRowClicked(int32_t row, ui::ControlEvent& event)
{
    if (row != 0)
        return false;
    if (treeHolds(&m_widget, m_pressed))
        handOn(event, m_pressed);
    m_pressed = nullptr;
    return true;
}

RoutePointsModel::RoutePointsModel(ImageCache& cache, Settings& settings, MapOverlaySource& source, GpsHub* hub)
    : ui::ListModel(cache, false)
    , m_source(source)
{
    setEmptyText(os::Translator::instance().translate(u"The list of points is empty."));
    fill();
    m_source.addRouteObserver(this);
    m_widget = os::OwnedPtr<RouteWidget>(new RouteWidget(nullptr, cache, settings, source, hub));
    // The row helper keeps a reference to the widget, so the widget is created first; the order of
    // the members destroys them the other way round.
    m_widgetRow = os::OwnedPtr<RouteWidgetRow>(new RouteWidgetRow(*m_widget));
}

RoutePointsModel::~RoutePointsModel()
{
    m_source.removeRouteObserver(this);
}

void RoutePointsModel::fill()
{
    m_iterator = m_source.routeItems();
    m_items.clear();
    route::RoadPosition start;
    m_hasExplicitStart = m_source.explicitStart(start);
    // The start is stored with the length remaining right now, so its distance compares with
    // m_source.remainingLength() like that of the other items.
    if (m_hasExplicitStart)
        m_items.push_back(route::RoutePoint(route::RoutePointEx(start), 0xFFFFFFFFu, m_source.remainingLength()));
}

bool RoutePointsModel::ensureLoaded(int32_t i)
{
    // The index counts items, not list rows: 4 asks for five loaded items. A negative index, as
    // row 0 gives in nextRow(), needs nothing.
    if (i < 0 || uint32_t(i) < m_items.size())
        return true;
    if (!route::isValid(m_iterator))
        return false;
    // Set only after the early returns, so moving over loaded rows does not touch the busy flag.
    BusyScope busy;
    while (m_items.size() <= uint32_t(i) && route::isValid(m_iterator)) {
        m_items.push_back(*m_iterator->current());
        m_iterator->next();
    }
    return m_items.size() > uint32_t(i);
}

const route::RoutePoint* RoutePointsModel::itemAt(int32_t row) const
{
    if (row < 1 || uint32_t(row) > m_items.size())
        return nullptr;
    // The pointer leads into the vector, so a later ensureLoaded() or fill() can invalidate it;
    // use it before loading more.
    return &m_items[size_t(row - 1)];
}

ui::ImageButtonBase* RoutePointsModel::stopButton() const
{
    return m_widget->stopButton();
}

int32_t RoutePointsModel::itemCount() const
{
    if (!m_source.hasActiveRoute())
        return 1;
    // Counts loaded items plus the widget row, so 7 items give 8 rows and the count grows as more
    // are pulled; hasMoreItems() tells whether the iterator has any left.
    if (!m_items.empty())
        return int32_t(std::min<uint64_t>(uint64_t(m_items.size()) + 1, INT32_MAX));
    return m_hasExplicitStart ? 3 : 2;
}

bool RoutePointsModel::hasMoreItems() const
{
    return route::isValid(m_iterator);
}

void RoutePointsModel::beginRows(int32_t index)
{
    ui::ListModel::beginRows(index);
    // From index 10 with 3 rows per screen the minimum of 5 applies, and items up to index 15 are
    // loaded. The 64-bit sum keeps an index near INT32_MAX from overflowing.
    ensureLoaded(int32_t(std::min<int64_t>(int64_t(index) + std::max(rowsPerScreen(), minimumRowsAhead), INT32_MAX)));
}

bool RoutePointsModel::nextRow()
{
    const bool moved = ui::ListModel::nextRow();
    // Row r needs item r - 1. When the list did not move, only the first item is ensured.
    ensureLoaded(moved ? currentRow() - 1 : 0);
    return moved;
}

int32_t RoutePointsModel::currentRow() const
{
    return m_rowOverride != -1 ? m_rowOverride : ui::ListModel::currentRow();
}

int32_t RoutePointsModel::paintRow(os::Canvas& canvas, const gfx::Rect& rect, bool measure)
{
    if (currentRow() != 0)
        return ui::ListModel::paintRow(canvas, rect, measure);
    // The widget is placed anew at each paint because the row's rectangle can move; its height is
    // its own, the same one measureRow() reports.
    m_widget->setBounds(gfx::Point{rect.minX, rect.minY}, ui::ControlSize{rect.width(), m_widget->ownHeight()});
    ui::Control::paintChild(m_widget.get(), canvas);
    return m_widget->height();
}

int32_t RoutePointsModel::measureRow(int32_t width)
{
    if (currentRow() == 0)
        return m_widget->ownHeight();
    return ui::ListModel::measureRow(width);
}

bool RoutePointsModel::rowContent(int32_t row, RowContent& content) const
{
    const route::RoutePoint* item = itemAt(row);
    if (!item)
        return false;
    const int32_t k = row - 1;
    const bool startRow = k == 0 && m_hasExplicitStart;
    // With 7 items loaded itemCount() is 8, so the last row is k = 6, the last item pulled so far.
    const bool lastRow = k == itemCount() - 2;
    content = RowContent();
    // An item's routeDistance is measured back from the route's end. With 50 to reach the route,
    // 10000 remaining and an item at 9200, the row shows 50 + 800 = 850.
    content.distance = startRow ? 0.0f
                                : float(m_source.distanceToRoute()) +
                                      (m_source.remainingLength() - item->routeDistance);
    if (!std::isfinite(content.distance))
        content.distance = 0.0f;
    // The order matters: start and last row win over the target flag, and junction is set only for
    // an item that has a manoeuvre, which paintRowContent() relies on.
    if (startRow)
        content.icon = namedImage(NamedImage::rp_green);
    else if (lastRow)
        content.icon = namedImage(NamedImage::rp_red);
    else if (item->has(route::RoutePoint::isTargetFlag))
        content.icon = namedImage(NamedImage::rp_yellow);
    else
        content.junction = item->manoeuvre != nullptr;
    content.name = item->name;
    if (content.name.isEmpty() && item->manoeuvre)
        content.name = item->manoeuvre->name;
    // A nameless turn is told by the way it leads, when the item after it is known.
    const route::RoutePoint* next = itemAt(row + 1);
    if (content.name.isEmpty() && !item->has(route::RoutePoint::isTargetFlag) && next)
        content.name = cardinalDirectionName(
            cardinalDirectionIndex(mapBearingDegrees(item->position.point(), next->position.point())));
    return true;
}

void RoutePointsModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    const int32_t junction = junctionPictureSize * styleScale();
    if (measureOnly || !canvas) {
        // Measuring changes only the bottom edge, making the row tall enough for both the text and
        // the junction picture: at scale 2 the picture needs 80 pixels.
        rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + std::max(contentHeight(), junction), INT32_MAX));
        return;
    }
    RowContent content;
    if (!rowContent(currentRow(), content))
        return;
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const UnitOptions& units = m_source.unitOptions();
    const os::String distance = formatDistance(content.distance, units);
    TextLayout titleLayout;
    ItemTexts texts;
    // The texts take pointers to the name, the distance and the layout, so these locals must live
    // until the row is drawn.
    texts.title = content.name.c_str();
    texts.titlePainter = &titleLayout;
    texts.titleFont = style && itemFont < style->fontCount() ? style->font(itemFont) : nullptr;
    texts.value = distance.c_str();
    texts.valueFont = style && distanceFont < style->fontCount() ? style->font(distanceFont) : nullptr;
    if (content.junction) {
        // Neither the item nor its manoeuvre is checked for null, since rowContent() sets junction
        // only when both exist.
        const route::RoutePoint* item = itemAt(currentRow());
        GuidanceJunction picture;
        picture.flags = item->flags;
        picture.hasDetails = true;
        // A negative class becomes 0 before the conversion; -1 would otherwise turn into
        // 4294967295.
        picture.maneuverType = uint32_t(std::max(item->manoeuvre->turnClass, 0));
        picture.otherRoads = item->manoeuvre->sideRoads;
        ImageRef drawn = drawJunctionPicture(cache(), ImageSize{junction, junction}, picture);
        drawRowTextWithBitmap(*canvas, rect, drawn ? &drawn->canvas.bitmap() : nullptr, texts, false, 0);
        return;
    }
    drawRowTextWithImage(*canvas, rect, content.icon, texts, false, 0);
}

void RoutePointsModel::markChanged()
{
    setHasNewItems(true);
}

void RoutePointsModel::routeProgressed(uint32_t)
{
    // The first item is passed once less route remains than its own distance: an item at 9200 is
    // dropped when 9100 remain, and kept at 9300. A stored start goes as soon as the remaining
    // length falls below its value at the last fill.
    if (m_items.empty() || !(m_items[0].routeDistance > m_source.remainingLength()))
        return;
    markChanged();
    fill();
}

void RoutePointsModel::routeChanged()
{
    // Unlike progress, a changed route rebuilds unconditionally, even from an empty list.
    markChanged();
    fill();
}

}  // namespace routes
