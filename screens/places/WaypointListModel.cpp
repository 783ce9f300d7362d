/*
 * Turns the store's linked list of waypoints into sorted rows and paints them. A rebuild walks the
 * list, drops hidden and unmatched waypoints, gathers the search fragments and sorts by a distance
 * computed once per waypoint. The map centre is captured at that moment and used again for the
 * distance texts, so order and texts agree even if the map moves later. Rows are borrowed
 * pointers, so a change in the store needs a rebuild before the rows reflect it.
 */
#include "screens/places/WaypointListModel.h"

#include "exchange/WaypointStore.h"
#include "gps/UnitOptions.h"
#include "gps/ValueFormat.h"
#include "map/MapTypes.h"
#include "os/text/Translator.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapView.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageKey.h"
#include "skin/text/TextLayout.h"
#include "ui/lists/MatchedLetters.h"
#include "ui/lists/RowDrawing.h"
#include "ui/lists/WaypointSymbolList.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace places {

namespace {

constexpr uint32_t waypointNameFont = 46;
constexpr uint32_t waypointDescriptionFont = 47;
// The gap between the picture and the texts, as the history rows have it.
constexpr int32_t rowGapUnits = 3;

// Metres rounded to the nearest whole metre; what no int holds (a NaN from a bad record
// included) sorts last.
int32_t roundedMetres(float metres)
{
    const double rounded = std::floor(double(metres) + 0.5);
    // The negated test also lets a NaN in, since every comparison with it is false. A negative
    // result such as -3 becomes 0, while a NaN fails the second test too and gets the maximum. An
    // ordinary 412.5 skips this branch and gives 413.
    if (!(rounded >= 0.0))
        return rounded < 0.0 ? 0 : std::numeric_limits<int32_t>::max();
    // The limit is tested before the cast because converting a double that int32_t cannot hold is
    // undefined.
    return rounded >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                   : int32_t(rounded);
}

// Drops the fragments from index from on that an earlier name gave already. The same few
// fragments come back for most names (every "Sta" of "Station"): kept once, they spare the
// hints' normalising a sort of thousands of equal texts.
void dropRepeatedFragments(os::Vector<os::String>& fragments, uint32_t from)
{
    // Compacts in place: kept is the end of the unique part. With Sta, Sto already there, from = 2
    // and new Sta, Ste, the second Sta is skipped, Ste moves to index 2 and the size becomes 3.
    uint32_t kept = from;
    for (uint32_t i = from; i < fragments.size(); ++i) {
        bool seen = false;
        for (uint32_t j = 0; j < kept && !seen; ++j)
            seen = fragments[j] == fragments[i];
        if (seen)
            continue;
        if (kept != i)
            fragments[kept] = fragments[i];
        ++kept;
    }
    fragments.resize(kept);
}

}  // namespace

WaypointListModel::WaypointListModel(ImageCache& cache, WaypointStore& store)
    : ui::ListModel(cache, false)
    , m_store(store)
{
    setEmptyText(os::Translator::instance().translate(u"No waypoint matches the search criteria."));
    rebuild();
}

WaypointListModel::~WaypointListModel() = default;

void WaypointListModel::setPattern(const CharPattern& pattern)
{
    m_pattern = pattern;
    rebuild();
}

void WaypointListModel::rebuild()
{
    m_rows.clear();
    *m_info = SearchResultInfo();
    const MapView& view = globalMapView();
    m_centre = gfx::Point{view.centerX, view.centerY};
    for (Waypoint* w = m_store.first(); w; w = w->next) {
        // Taken before matchText, which may append fragments for this name; the entries before
        // this index are already free of repeats.
        const uint32_t fragmentsBefore = m_info->fragments.size();
        if (w->isHidden() || !matchText(w->name))
            continue;
        dropRepeatedFragments(m_info->fragments, fragmentsBefore);
        w->sortDistance = roundedMetres(greatCircleDistance(m_centre, w->position));
        m_rows.push_back(w);
    }
    m_info->normalise();
    // Comparing the stored integers keeps the ordering valid for std::sort even when a distance
    // was NaN. Rows with equal rounded distances come in no particular order.
    std::sort(m_rows.begin(), m_rows.end(),
              [](const Waypoint* a, const Waypoint* b) { return a->sortDistance < b->sortDistance; });
    // Fewer rows can leave the selection past the end: index 4 with three rows left becomes 2, and
    // with no rows it becomes 0.
    if (selectedIndex() >= itemCount())
        setSelectedIndex(std::max(itemCount() - 1, 0));
}

Waypoint* WaypointListModel::waypointAt(int32_t row) const
{
    if (row < 0 || row >= itemCount())
        return nullptr;
    return m_rows[size_t(row)];
}

os::String WaypointListModel::distanceText(int32_t row) const
{
    const Waypoint* w = waypointAt(row);
    if (!w || m_editMode)
        return os::String();
    UnitOptions units;
    units.refresh();
    return formatDistance(greatCircleDistance(m_centre, w->position), units);
}

int32_t WaypointListModel::contentHeight() const
{
    return ui::ListModel::baseRowHeight();
}

void WaypointListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    if (measureOnly || !canvas) {
        // The sum is made in 64 bits and capped, so a row far down a long list cannot overflow the
        // coordinate.
        rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + contentHeight(), INT32_MAX));
        return;
    }
    const Waypoint* w = waypointAt(currentRow());
    if (!w)
        return;
    ImageKey symbol;
    ui::waypointSymbolPicture(uint16_t(w->type()), symbol);
    ImageRef picture = cache().get(symbol);
    TextLayout plain;
    ui::MatchedLetters matched(m_pattern);
    ui::drawTwoLineRow(*canvas, rect, picture ? &picture.canvas()->bitmap() : nullptr, w->name, w->description,
                       distanceText(currentRow()), matched.layout(plain), rowBox(), rowGapUnits, waypointNameFont,
                       waypointDescriptionFont);
}

}  // namespace places
