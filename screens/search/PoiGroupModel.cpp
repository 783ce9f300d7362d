/*
 * Turns the flat category catalogue into a folding tree and answers the list's questions about its
 * shown rows. The catalogue rows worth showing become entries, and a tree item carries the index
 * of its entry as id, so a shown row leads to an item, then to an entry and on to a catalogue row.
 * The entries have to exist before the tree, and the tree before the rows are laid out. History
 * stays childless until the first toggle, which fills it from the settings; a toggle also looks up
 * its row again, as the row images depend on it.
 */
#include "screens/search/PoiGroupModel.h"

#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "search/PoiTypeCatalogue.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/Font.h"
#include "ui/settings/Settings.h"

#include <algorithm>

namespace search {

namespace {

constexpr uint32_t captionFont = 49;
// Bounds of the category ids that have an icon, both included: 201 ids with two images each take
// 402 image ids.
constexpr int32_t firstGroupNumber = 15000;
constexpr int32_t lastGroupNumber = 15200;

// Never fails: the History pseudo row and numbers outside the catalogue give row 0. Callers that
// must tell History from "All types" have to test for historyRow first.
const PoiCatalogueRow& catalogueRow(int32_t row)
{
    const PoiCatalogueRow* found = PoiTypeCatalogue::row(row == PoiGroupModel::historyRow ? 0 : row);
    return found ? *found : *PoiTypeCatalogue::row(0);
}

}  // namespace

PoiGroupModel::PoiGroupModel(ImageCache& cache, Settings& settings, Mode mode, const PoiTypeCatalogue& catalogue,
                             Map* map)
    : ui::TreeListModel(cache)
    , m_settings(settings)
    , m_mode(mode)
    , m_catalogue(catalogue)
    , m_map(map)
{
    setShowRoot(true);
    buildEntries();
    buildTree();
    rebuild();
    // History is the last entry and still childless here, so its row is the last one; without it
    // the index is the row count.
    m_historyRowIndex = itemCount() - (m_mode == searchMode && !m_historyEmpty ? 1 : 0);
}

PoiGroupModel::~PoiGroupModel() = default;

void PoiGroupModel::buildEntries()
{
    m_entries.push_back(Entry{0, 0, 0});
    m_historyEmpty = true;
    for (int32_t i = 1; i < PoiTypeCatalogue::rowCount; ++i) {
        const PoiCatalogueRow& r = catalogueRow(i);
        const PoiCatalogueRow& before = catalogueRow(i - 1);
        // A run of rows with the same category and depth gives one entry at most, standing for its
        // first row. The comparison is with the catalogue row before, not with the last entry
        // kept.
        if (r.categoryId == before.categoryId && r.depth == before.depth)
            continue;
        if (m_mode == filterMode && r.kind != 0)
            continue;
        if (m_mode == searchMode && !m_catalogue.mapHasTypes(i, m_map))
            continue;
        m_entries.push_back(Entry{0, r.depth, i});
    }
    if (m_mode == searchMode) {
        IntListSetting& recent = m_settings.FindHistoryItems;
        // One used slot is enough to add the group; its rows are made later. This is decided once,
        // so a category recorded afterwards does not bring History into an existing model.
        for (uint32_t i = 0; i < historyLength; ++i)
            if (recent.get(i) != 0) {
                m_historyEmpty = false;
                m_entries.push_back(Entry{0, 0, historyRow});
                break;
            }
    } else {
        // Needs only the entries, so it can run before the tree is built.
        updateStates();
    }
}

ui::TreeItem* PoiGroupModel::newItem(int32_t entry)
{
    // The model owns the items and the tree links them by plain pointer. Growing the vector moves
    // the owners, not the items, so the links stay valid.
    m_items.push_back(os::OwnedPtr<ui::TreeItem>(new ui::TreeItem(entry)));
    return m_items.back().get();
}

// Hangs the deeper entries after a group below its node and returns the first entry that is not
// part of it. With levels 1, 2, 2, 1 at entries 5 to 8, a call for 5 links 6 and 7 and returns 8.
int32_t PoiGroupModel::fillSubtree(ui::TreeItem& node, int32_t entry)
{
    node.id = entry;
    const uint32_t level = m_entries[size_t(entry)].level;
    int32_t next = entry + 1;
    while (next < int32_t(m_entries.size()) && m_entries[size_t(next)].level > level &&
           m_entries[size_t(next)].row != historyRow) {
        ui::TreeItem* child = newItem(next);
        node.children.push_back(child);
        if (catalogueRow(m_entries[size_t(next)].row).isGroup())
            next = fillSubtree(*child, next);
        else
            ++next;
    }
    return next;
}

void PoiGroupModel::buildTree()
{
    ui::TreeItem& top = root();
    top.id = 0;
    top.expanded = 1;
    // Entry 0 is the root itself. A group consumes its whole sub-tree, so the loop goes on with
    // the next top-level entry.
    int32_t next = 1;
    while (next < int32_t(m_entries.size())) {
        ui::TreeItem* child = newItem(next);
        top.children.push_back(child);
        if (m_entries[size_t(next)].row == historyRow) {
            m_historyNode = child;
            ++next;
        } else if (catalogueRow(m_entries[size_t(next)].row).isGroup()) {
            next = fillSubtree(*child, next);
        } else {
            ++next;
        }
    }
}

// Combines the states below a group as bits: 1 for shown, 2 for hidden, so one of each gives 1 | 2
// = 3, partly shown. A group without types gets 0 and no check image. On return next is the first
// entry after the group.
uint32_t PoiGroupModel::groupState(int32_t entry, int32_t& next)
{
    const uint32_t level = m_entries[size_t(entry)].level;
    uint32_t state = 0;
    next = entry + 1;
    while (next < int32_t(m_entries.size()) && m_entries[size_t(next)].level > level) {
        Entry& e = m_entries[size_t(next)];
        if (catalogueRow(e.row).isGroup()) {
            const int32_t group = next;
            state |= groupState(group, next);
            continue;
        }
        PoiFilterRecord filter;
        // A type without a filter record counts as hidden.
        e.state = m_catalogue.getFilter(e.row, filter) && filter.enabled ? 1 : 2;
        state |= e.state;
        ++next;
    }
    m_entries[size_t(entry)].state = state;
    return state;
}

void PoiGroupModel::updateStates()
{
    if (m_mode != filterMode)
        return;
    uint32_t all = 0;
    int32_t next = 1;
    while (next < int32_t(m_entries.size())) {
        Entry& e = m_entries[size_t(next)];
        if (catalogueRow(e.row).isGroup()) {
            const int32_t group = next;
            all |= groupState(group, next);
        } else {
            PoiFilterRecord filter;
            e.state = m_catalogue.getFilter(e.row, filter) && filter.enabled ? 1 : 2;
            all |= e.state;
            ++next;
        }
    }
    // "All types" sums up the whole catalogue in the same way as a group does its types.
    m_entries[0].state = all;
}

bool PoiGroupModel::anyGroupExpanded() const
{
    // The root is left out because it starts out expanded and would make the answer true at once.
    for (int32_t r = 1; r < itemCount(); ++r)
        if (const ui::TreeItem* item = itemAt(r); item && item->expanded)
            return true;
    return false;
}

void PoiGroupModel::setExpandedBelow(ui::TreeItem& node, bool expanded)
{
    for (ui::TreeItem* child : node.children) {
        if (!child || child->children.empty())
            continue;
        child->expanded = expanded;
        setExpandedBelow(*child, expanded);
    }
    // History may have no children yet, in which case the loop above passes over it; its flag is
    // therefore set here.
    if (&node == &root() && m_historyNode)
        m_historyNode->expanded = expanded;
}

void PoiGroupModel::toggleCurrent()
{
    if (selectedIndex() == 0) {
        // On "All types" the toggle acts on the whole tree: one open group is enough to fold
        // everything, otherwise everything unfolds.
        setExpandedBelow(root(), !anyGroupExpanded());
        refreshHistoryRows();
        rebuild();
        setHasNewItems(true);
    } else {
        // Filled first, so that History has its current children when the base class unfolds it.
        refreshHistoryRows();
        TreeListModel::toggleCurrent();
    }
    // Folding may have moved History. The row count stands for none, since no shown row lies
    // beyond it.
    m_historyRowIndex = itemCount();
    if (m_historyEmpty || !m_historyNode)
        return;
    for (int32_t r = 0; r < itemCount(); ++r)
        if (itemAt(r) == m_historyNode)
            m_historyRowIndex = r;
}

void PoiGroupModel::refreshHistoryRows()
{
    if (!m_historyNode)
        return;
    // The recent categories, most recent first, each as an item of its own below History.
    m_historyNode->children.resize(0);
    // The children point to these items, so they were emptied before the items are destroyed.
    m_historyItems.clear();
    IntListSetting& recent = m_settings.FindHistoryItems;
    for (uint32_t i = 0; i < historyLength; ++i) {
        const int32_t row = recent.get(i);
        if (row <= 0)
            continue;
        // A recent category without an entry, such as one the map does not hold, is left out.
        for (size_t e = 1; e < m_entries.size(); ++e)
            if (m_entries[e].row == row) {
                // Shares the entry index with the item in the tree proper, so both show the same
                // caption and icon.
                m_historyItems.push_back(os::OwnedPtr<ui::TreeItem>(new ui::TreeItem(int32_t(e))));
                m_historyNode->children.push_back(m_historyItems.back().get());
                break;
            }
    }
}

const PoiGroupModel::Entry* PoiGroupModel::entryAt(int32_t row) const
{
    const ui::TreeItem* item = itemAt(row);
    if (!item || item->id < 0 || size_t(item->id) >= m_entries.size())
        return nullptr;
    return &m_entries[size_t(item->id)];
}

int32_t PoiGroupModel::catalogueRowAt(int32_t row) const
{
    const Entry* e = entryAt(row);
    return e ? e->row : -1;
}

uint32_t PoiGroupModel::stateAt(int32_t row) const
{
    const Entry* e = entryAt(row);
    return e ? e->state : 0;
}

bool PoiGroupModel::isHistory(int32_t row) const
{
    return m_historyNode && itemAt(row) == m_historyNode;
}

bool PoiGroupModel::isAfterHistory(int32_t row) const
{
    // History is the last top-level item, so the rows below it can only be its own.
    return !m_historyEmpty && m_historyNode && row > m_historyRowIndex && row < itemCount();
}

bool PoiGroupModel::isGroupRow(int32_t row) const
{
    const int32_t c = catalogueRowAt(row);
    // historyRow is excluded by hand, as catalogueRow() would answer with row 0 for it.
    return c >= 0 && c != historyRow && catalogueRow(c).isGroup();
}

bool PoiGroupModel::isFoldable(int32_t row)
{
    if (isAfterHistory(row))
        return false;
    // Comes before the child test: History must be foldable while its children are still to be
    // filled in.
    if (isHistory(row))
        return true;
    const ui::TreeItem* item = itemAt(row);
    return item && !item->children.empty();
}

bool PoiGroupModel::hasChildren(int32_t row)
{
    return isFoldable(row);
}

const ImageKey* PoiGroupModel::indentImage(int32_t row)
{
    if (isHistory(row))
        return nullptr;
    // Recent categories sit directly below History, so they get the first indent even if their
    // catalogue depth is 2.
    if (isAfterHistory(row))
        return &namedImage(NamedImage::poi_group_space1);
    const int32_t c = catalogueRowAt(row);
    if (c < 0)
        return nullptr;
    switch (catalogueRow(c).depth) {
    case 1: return &namedImage(NamedImage::poi_group_space1);
    case 2: return &namedImage(NamedImage::poi_group_space2);
    default: return nullptr;
    }
}

const ImageKey* PoiGroupModel::expanderImage(int32_t row, bool pressed)
{
    if (!isFoldable(row))
        return nullptr;
    const ui::TreeItem* item = itemAt(row);
    // The root shows whether a group is open, the same test that decides what its toggle does.
    const bool unfolded = row == 0 ? anyGroupExpanded() : item && item->expanded;
    if (unfolded)
        return &namedImage(pressed ? NamedImage::poi_group_tree_unfold_p : NamedImage::poi_group_tree_unfold);
    return &namedImage(pressed ? NamedImage::poi_group_tree_fold_p : NamedImage::poi_group_tree_fold);
}

const ImageKey& PoiGroupModel::backgroundImage(int32_t row, bool pressed)
{
    // Groups listed below History cannot be unfolded there, so they look like single types.
    const bool cut = (m_historyEmpty || row <= m_historyRowIndex) && isGroupRow(row);
    if (m_mode == searchMode) {
        if (cut)
            return namedImage(pressed ? NamedImage::poi_group_bg_cut_p : NamedImage::poi_group_bg_cut);
        return namedImage(pressed ? NamedImage::poi_group_bg_round_p : NamedImage::poi_group_bg_round);
    }
    if (cut)
        return namedImage(pressed ? NamedImage::poi_filter_bg_cut_p : NamedImage::poi_filter_bg_cut);
    return namedImage(pressed ? NamedImage::poi_filter_bg_round_p : NamedImage::poi_filter_bg_round);
}

const ImageKey* PoiGroupModel::iconImage(int32_t row, ImageKey& buffer, bool pressed)
{
    const int32_t c = catalogueRowAt(row);
    if (c < 0)
        return nullptr;
    if (c == 0)
        return &namedImage(pressed ? NamedImage::poi_group_all_p : NamedImage::poi_group_all);
    if (c == historyRow)
        return &namedImage(pressed ? NamedImage::nm_find_history_p : NamedImage::nm_find_history);
    const int32_t group = catalogueRow(c).categoryId;
    if (group < firstGroupNumber || group > lastGroupNumber)
        return nullptr;
    const os::String name =
        os::String::format(pressed ? u"POI_Group-%d_p.png" : u"POI_Group-%d.png", group);
    buffer = ImageKey();
    // Normal and pressed images alternate: group 15003 gets the base plus 6, or plus 7 when
    // pressed. The result points into the caller's buffer and lasts only as long as that does.
    ImageKey::initNamed(buffer, name.c_str(), poiGroupImageBase + 2 * uint32_t(group - firstGroupNumber) + (pressed ? 1 : 0),
                        0);
    return &buffer;
}

bool PoiGroupModel::hasRightPart(int32_t row)
{
    return m_mode == filterMode && !isHistory(row);
}

const ImageKey* PoiGroupModel::rightPartImage(int32_t row, bool pressed)
{
    if (!hasRightPart(row))
        return nullptr;
    return &namedImage(pressed ? NamedImage::poi_group_edit_p : NamedImage::poi_group_edit);
}

const ImageKey* PoiGroupModel::overlayImage(int32_t row)
{
    if (m_mode != filterMode)
        return nullptr;
    // "All types" takes the group images whatever the catalogue says about row 0.
    const bool group = isGroupRow(row) || catalogueRowAt(row) == 0;
    switch (stateAt(row)) {
    case 1: return &namedImage(group ? NamedImage::poi_group_select_cut_on : NamedImage::poi_group_select_round_on);
    case 2: return &namedImage(group ? NamedImage::poi_group_select_cut_off : NamedImage::poi_group_select_round_off);
    case 3:
        return &namedImage(group ? NamedImage::poi_group_select_cut_part : NamedImage::poi_group_select_round_part);
    default: return nullptr;
    }
}

uint32_t PoiGroupModel::hitPart(int32_t row, gfx::Point point)
{
    // Without the test for a positive position, an unset 0 would claim the whole row for the right
    // part.
    if (m_mode == filterMode && !isHistory(row) && rightPartX() > 0 && point.x >= rightPartX())
        return RightPart;
    return TreeListModel::hitPart(row, point);
}

os::String PoiGroupModel::caption(int32_t row) const
{
    const int32_t c = catalogueRowAt(row);
    if (c < 0)
        return os::String();
    if (c == historyRow)
        return os::Translator::instance().translate(u"History");
    const PoiCatalogueRow& r = catalogueRow(c);
    return os::Translator::instance().translate(r.name ? r.name : u"");
}

void PoiGroupModel::paintText(int32_t row, const SkinBox& box, os::Canvas* canvas, gfx::Rect& rect,
                              bool measureOnly)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || captionFont >= style->fontCount())
        return;
    Font* font = style->font(captionFont);
    if (!font)
        return;
    const os::String text = caption(row);
    if (measureOnly) {
        // Measuring only ever grows the rectangle: from minY 10 a height of 20 raises maxY 25 to
        // 30 but leaves 40 alone. It needs no canvas.
        const int32_t height = font->measureText(text.c_str(), text.length(), true).height;
        rect.maxY = std::max(rect.maxY, rect.minY + height);
        return;
    }
    if (!canvas)
        return;
    const bool rtl = os::Locale::instance()->isRightToLeft();
    const uint32_t flags = (rtl ? 2u : 0u) | 4u;
    font->drawTextInRect(*canvas, text.c_str(), text.length(), rect, flags, box.colours[0].corner, 0, 0);
}

}  // namespace search
