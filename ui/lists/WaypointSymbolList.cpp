/*
 * Builds the grouped symbol list as a tree of categories and symbols, and keeps the short list of
 * recent symbols in step with a text setting. The model loads the recent codes, makes one item per
 * category and symbol, and calls rebuild to derive the visible rows. A row's id carries both its
 * category and its symbol, so captions, icons and choices are decoded from the id alone. Choosing
 * a symbol updates RecentSymbols first and then rewrites the ids of the recent group from it. The
 * codes go back to the setting when the model is destroyed.
 */
#include "ui/lists/WaypointSymbolList.h"

#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "render/tables/WaypointSymbols.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/Font.h"
#include "ui/settings/ScalarSettings.h"

#include <algorithm>
#include <iterator>

namespace ui {

namespace {

constexpr uint16_t outdoors[] = {117, 118, 38, 84, 47, 48, 61, 149, 50, 49, 152, 153, 55, 68, 46, 105, 41, 106, 99, 67,
                                 40, 57};
constexpr uint16_t business[] = {6, 11, 13, 77, 82, 58, 87, 59, 74, 78, 79, 90, 80, 86, 73, 81, 88};
constexpr uint16_t civil[] = {43, 151, 139, 83, 10, 85, 94, 96, 1, 69, 70, 71, 72, 97, 56, 64, 101, 102, 60, 111, 112, 95};
constexpr uint16_t transportation[] = {8, 89, 39, 42, 44, 45, 62, 75, 76, 154, 91, 92, 98, 103, 63, 66};
constexpr uint16_t marine[] = {0, 155, 161, 162, 37, 163, 157, 7, 150, 4, 5, 20, 51, 100, 104, 158, 159, 160, 164, 14,
                               19, 52, 53, 54, 93};
constexpr uint16_t aviation[] = {107, 108, 109, 110, 113, 114, 115, 116};
constexpr uint16_t navigationAid[] = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 17, 36, 156, 9, 12};
constexpr uint16_t contacts[] = {125, 126, 133, 120, 124, 136, 128, 129, 130, 119, 138, 132, 121, 122, 137, 127, 131,
                                 134, 135, 123};
constexpr uint16_t markers[] = {3, 2, 168, 140, 142, 141, 143, 145, 144, 146, 148, 147, 165, 166, 167, 169, 170, 171,
                                172, 173, 174, 220, 219, 218, 16, 15, 175, 65, 35, 18};
constexpr uint16_t letters[] = {176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187};
constexpr uint16_t numbers[] = {188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202,
                                203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217};

// N is deduced from the table, so the count follows when codes are added or removed. The result
// points into the table, which must therefore have static lifetime.
template <size_t N>
constexpr SymbolCategory category(const os::Char* name, const uint16_t (&codes)[N])
{
    return {name, uint16_t(N), codes};
}

// The order is part of the row ids: entry c has category id c + 1, because 0 is taken by the
// recent group. caption undoes this with c - 1.
constexpr SymbolCategory fixedCategories[fixedSymbolCategoryCount] = {
    category(u"Outdoors", outdoors),           category(u"Business", business),
    category(u"Civil", civil),                 category(u"Transportation", transportation),
    category(u"Marine", marine),               category(u"Aviation", aviation),
    category(u"Navigation Aid", navigationAid), category(u"Contacts", contacts),
    category(u"Markers", markers),             category(u"Letter", letters),
    category(u"Number", numbers),
};

constexpr uint32_t symbolFont = 46;
constexpr uint32_t recentCategory = 0;

// Adding 1 to the code keeps symbol 0 apart from a category row, whose high half is 0. Category 1
// with code 117 gives 118 << 16 | 1, that is 0x00760001; symbolAt takes the 1 off again.
int32_t symbolRowId(uint32_t category, uint16_t code)
{
    return int32_t(category | (uint32_t(code) + 1) << 16);
}

// A decimal token of the setting; false for anything else.
bool parseSymbolToken(const os::String& text, uint32_t from, uint32_t to, int64_t& value)
{
    if (from >= to)
        return false;
    bool negative = false;
    if (text.c_str()[from] == u'-') {
        negative = true;
        ++from;
    }
    // Refuses a lone minus sign, which would otherwise read as 0.
    if (from >= to)
        return false;
    value = 0;
    for (uint32_t i = from; i < to; ++i) {
        const os::Char c = text.c_str()[i];
        if (c < u'0' || c > u'9')
            return false;
        // Clamping after every digit keeps long runs from overflowing: the largest step is
        // INT32_MAX * 10 + 9, which fits in 64 bits. On a bad character the digits read so far
        // stay in value, so callers must test the result first.
        value = std::min<int64_t>(value * 10 + (c - u'0'), INT32_MAX);
    }
    if (negative)
        value = -value;
    return true;
}

}  // namespace

const SymbolCategory* fixedSymbolCategories()
{
    return fixedCategories;
}

void waypointSymbolPicture(uint16_t code, ImageKey& out)
{
    // The code itself is replaced, so the file name and the image number below agree. File names
    // count from 1: code 18 gives wp19.png.
    if (code >= waypointSymbolCount)
        code = defaultWaypointSymbol;
    const os::String name = os::String::format(u"wp%d.png", int32_t(code) + 1);
    out = ImageKey();
    ImageKey::initNamed(out, name.c_str(), waypointImageBase + code, 0);
}

os::String waypointSymbolText(uint16_t code)
{
    os::String text;
    if (code < waypointSymbolCount)
        render::waypointSymbolName(code, text);
    return text;
}

// The recent symbols.

RecentSymbols::RecentSymbols(StringSetting& setting)
    : m_setting(setting)
{
    std::fill(std::begin(m_codes), std::end(m_codes), unused);
}

void RecentSymbols::load()
{
    if (m_loaded)
        return;
    // Set before reading, so a second model on the same object keeps the codes recorded since
    // instead of reading them again.
    m_loaded = true;
    const os::String text = m_setting.get();
    const uint32_t length = text.length();
    // Tokens are split at single blanks; a doubled blank yields an empty token, which the parser
    // refuses. The text "19 5 19 999" gives the codes 18 and 4: the second 19 is a repeat and 999
    // is out of range.
    for (uint32_t at = 0; at < length && m_count < capacity;) {
        uint32_t end = at;
        while (end < length && text.c_str()[end] != u' ')
            ++end;
        int64_t value = 0;
        if (parseSymbolToken(text, at, end, value) && value >= 1 && value <= int64_t(waypointSymbolCount)) {
            const uint16_t code = uint16_t(value - 1);
            if (std::find(m_codes, m_codes + m_count, code) == m_codes + m_count)
                m_codes[m_count++] = code;
        }
        at = end + 1;
    }
}

void RecentSymbols::save()
{
    os::String text;
    for (uint32_t i = 0; i < m_count; ++i)
        text = os::String::concat(text, os::String::format(u"%u ", uint32_t(m_codes[i]) + 1));
    if (!text.isEmpty())
        m_setting.set(text);
}

bool RecentSymbols::record(uint16_t code)
{
    // A code already listed keeps its place; it is not moved to the front.
    if (std::find(m_codes, m_codes + m_count, code) != m_codes + m_count)
        return false;
    // The ranges overlap with the target one slot higher, so the copy must run from the back. All
    // slots move, used or not, and the last one is overwritten.
    std::copy_backward(m_codes, m_codes + capacity - 1, m_codes + capacity);
    m_codes[0] = code;
    m_count = std::min(m_count + 1, capacity);
    return true;
}

// The model.

WaypointSymbolListModel::WaypointSymbolListModel(ImageCache& cache, RecentSymbols& recent)
    : TreeListModel(cache)
    , m_recent(recent)
{
    // Must come before count is read below, or the recent group would be missing on first use.
    m_recent.load();
    root().expanded = 1;
    // The root is open but has no row of its own, so the categories form the top level.
    setShowRoot(false);
    if (m_recent.count() != 0) {
        TreeItem* group = addItem(root(), int32_t(recentCategory));
        for (uint32_t i = 0; i < m_recent.count(); ++i)
            addItem(*group, symbolRowId(recentCategory, m_recent.at(i)));
    }
    for (uint32_t c = 0; c < fixedSymbolCategoryCount; ++c) {
        const SymbolCategory& category = fixedCategories[c];
        TreeItem* group = addItem(root(), int32_t(c + 1));
        for (uint16_t i = 0; i < category.count; ++i)
            addItem(*group, symbolRowId(c + 1, category.codes[i]));
    }
    rebuild();
}

WaypointSymbolListModel::~WaypointSymbolListModel()
{
    // Choices reach the setting here and not in chooseSymbol, so the RecentSymbols object must
    // outlive the model.
    m_recent.save();
}

// m_owned holds the item and the parent's child list a plain pointer to it. Items are allocated
// one by one, so these pointers stay good when m_owned grows.
TreeItem* WaypointSymbolListModel::addItem(TreeItem& parent, int32_t id)
{
    m_owned.push_back(os::OwnedPtr<TreeItem>(new TreeItem(id)));
    parent.children.push_back(m_owned.back().get());
    return m_owned.back().get();
}

uint16_t WaypointSymbolListModel::symbolAt(int32_t row) const
{
    const TreeItem* item = itemAt(row);
    // A row outside the list also answers categoryRow, so callers need no range check of their
    // own.
    if (!item || (uint32_t(item->id) >> 16) == 0)
        return categoryRow;
    return uint16_t((uint32_t(item->id) >> 16) - 1);
}

void WaypointSymbolListModel::chooseSymbol(int32_t row)
{
    const uint16_t code = symbolAt(row);
    if (code == categoryRow || !m_recent.record(code))
        return;
    TreeItem* group = nullptr;
    for (TreeItem* child : root().children)
        if (child->id == int32_t(recentCategory))
            group = child;
    // The first choice ever creates the group at the top, which pushes the existing rows down by
    // one; the selection moves along to stay on the chosen symbol. The new group starts closed, so
    // its first child adds no further row.
    if (!group) {
        m_owned.push_back(os::OwnedPtr<TreeItem>(new TreeItem(int32_t(recentCategory))));
        group = m_owned.back().get();
        root().children.insertAt(0, group);
        setSelectedIndex(selectedIndex() + 1);
    }
    // Adds a child until the group has ten; after that the existing items are reused. The id 0 is
    // a placeholder that the loop below overwrites. An open group grows by one row above the
    // selection, hence the second shift.
    if (group->children.size() < RecentSymbols::capacity) {
        addItem(*group, 0);
        if (group->expanded)
            setSelectedIndex(selectedIndex() + 1);
    }
    // All ids are rewritten because a new code moves the others down: with 4 and 7 listed,
    // choosing 9 makes the ids stand for 9, 4, 7, while the items keep their places.
    for (uint32_t k = 0; k < group->children.size(); ++k)
        group->children[k]->id = symbolRowId(recentCategory, m_recent.at(k));
    rebuild();
}

void WaypointSymbolListModel::toggleCurrent()
{
    TreeItem* item = itemAt(selectedIndex());
    // Symbol rows have no children, so toggling one changes nothing and the rows are not rebuilt.
    if (!item || item->children.empty())
        return;
    item->expanded = item->expanded ? 0 : 1;
    rebuild();
    setHasNewItems(true);
}

os::String WaypointSymbolListModel::caption(int32_t row) const
{
    const TreeItem* item = itemAt(row);
    if (!item)
        return os::String();
    const uint16_t code = symbolAt(row);
    if (code != categoryRow)
        return waypointSymbolText(code);
    // Past the symbol check the row is a category, so the low half is 0 for the recent group or 1
    // to 11 for a fixed one.
    const uint32_t c = uint32_t(item->id) & 0xFFFF;
    const os::Char* name = c == recentCategory ? u"Last Selected" : fixedCategories[c - 1].name;
    return os::Translator::instance().translate(name);
}

const ImageKey* WaypointSymbolListModel::indentImage(int32_t row)
{
    return symbolAt(row) != categoryRow ? &namedImage(NamedImage::poi_group_space1) : nullptr;
}

const ImageKey* WaypointSymbolListModel::expanderImage(int32_t row, bool pressed)
{
    const TreeItem* item = itemAt(row);
    if (!item || item->children.empty())
        return nullptr;
    // The picture names go with the state: an open group takes the unfold pair, a closed one the
    // fold pair.
    if (item->expanded)
        return &namedImage(pressed ? NamedImage::poi_group_tree_unfold_p : NamedImage::poi_group_tree_unfold);
    return &namedImage(pressed ? NamedImage::poi_group_tree_fold_p : NamedImage::poi_group_tree_fold);
}

const ImageKey& WaypointSymbolListModel::backgroundImage(int32_t row, bool pressed)
{
    const TreeItem* item = itemAt(row);
    if (item && !item->children.empty())
        return namedImage(pressed ? NamedImage::poi_group_bg_cut_p : NamedImage::poi_group_bg_cut);
    return namedImage(pressed ? NamedImage::poi_group_bg_round_p : NamedImage::poi_group_bg_round);
}

const ImageKey* WaypointSymbolListModel::iconImage(int32_t row, ImageKey& buffer, bool)
{
    const uint16_t code = symbolAt(row);
    if (code == categoryRow)
        return nullptr;
    // The key lives in the caller's buffer, so the returned pointer is good as long as that buffer
    // is.
    waypointSymbolPicture(code, buffer);
    return &buffer;
}

void WaypointSymbolListModel::paintText(int32_t row, const SkinBox& box, os::Canvas* canvas, gfx::Rect& rect,
                                        bool measureOnly)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || symbolFont >= style->fontCount())
        return;
    Font* font = style->font(symbolFont);
    if (!font)
        return;
    const os::String text = caption(row);
    if (measureOnly) {
        const int32_t height = font->measureText(text.c_str(), text.length(), true).height;
        // Grows the rectangle where the text needs it but does not shrink it: with minY 10 and
        // height 20, a maxY of 25 becomes 30 and a maxY of 40 stays.
        rect.maxY = std::max(rect.maxY, rect.minY + height);
        return;
    }
    if (!canvas)
        return;
    const uint32_t flags = (os::Locale::instance()->isRightToLeft() ? 2u : 0u) | 4u;
    font->drawTextInRect(*canvas, text.c_str(), text.length(), rect, flags, box.colours[0].corner, 0, 0);
}

}  // namespace ui
