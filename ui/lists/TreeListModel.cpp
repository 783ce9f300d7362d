/*
 * Shows a tree as a flat list: rebuild() walks the expanded items into m_visible, and a row number
 * is an index into that array. After a change to the tree or to an expanded flag the rows are
 * stale until rebuild() runs; toggleCurrent() does both. A row is divided into indent, expander,
 * centre and right part, each taking its width from what is left for the text. The focus methods
 * move between the last three of these within the selected row.
 */
#include "ui/lists/TreeListModel.h"

#include "gfx/Canvas.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/SkinDrawing.h"
#include "ui/lists/BoxMinimum.h"

#include <algorithm>

namespace ui {

namespace {

// The same normal and pressed pair is repeated for each position, so first, middle, last and
// single rows look alike.
constexpr NamedImage treeRowImages[ListModel::boxCount] = {
    NamedImage::poi_filter_bg_round, NamedImage::poi_filter_bg_round_p, NamedImage::poi_filter_bg_round,
    NamedImage::poi_filter_bg_round_p, NamedImage::poi_filter_bg_round, NamedImage::poi_filter_bg_round_p,
    NamedImage::poi_filter_bg_round, NamedImage::poi_filter_bg_round_p,
};

// A child list being walked: the item and the next child to take.
struct TreeWalkStep {
    TreeItem* item;
    uint32_t next;
};

int32_t treeClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

TreeListModel::TreeListModel(ImageCache& cache)
    : ListModel(cache, false)
{
    loadTreeRowImages();
}

TreeListModel::~TreeListModel() = default;

void TreeListModel::loadTreeRowImages()
{
    loadRowImagesFrom(treeRowImages);
}

void TreeListModel::onSkinChanged()
{
    ListModel::onSkinChanged();
    // Loaded after the base class has dealt with the change, so the tree's images have the last
    // word.
    loadTreeRowImages();
}

// Each walk gets a fresh number, so marks left by earlier walks need no clearing. 0 is skipped on
// wrap-around and never names a walk.
uint32_t TreeListModel::nextVisit()
{
    if (++m_visit == 0)
        m_visit = 1;
    return m_visit;
}

void TreeListModel::rebuild()
{
    m_visible.resize(0);
    const uint32_t visit = nextVisit();
    // Depth first without recursion, so chains thousands deep need no stack; every item is
    // taken once, so shared or looping child lists end.
    os::Vector<TreeWalkStep> stack;
    m_root.m_visit = visit;
    if (m_showRoot)
        m_visible.push_back(&m_root);
    // A root that is not shown still yields its children, provided it is expanded.
    if (m_root.expanded)
        stack.push_back({&m_root, 0});
    while (!stack.empty()) {
        auto& top = stack[stack.size() - 1];
        TreeItem* item = top.item;
        if (top.next >= item->children.size()) {
            stack.resize(stack.size() - 1);
            continue;
        }
        // The step is advanced before anything is pushed: growing the stack may move its storage,
        // so the reference must not be used after a push.
        TreeItem* child = item->children[top.next++];
        if (!child || child->m_visit == visit)
            continue;
        child->m_visit = visit;
        if (m_visible.size() >= uint32_t(INT32_MAX))
            break;
        m_visible.push_back(child);
        if (child->expanded)
            stack.push_back({child, 0});
    }
    // Collapsing can leave the selection beyond the end: index 7 with 5 rows becomes 4. An empty
    // list gives 0, so itemAt() must still be checked for null.
    const int32_t count = itemCount();
    if (selectedIndex() >= count)
        setSelectedIndex(std::max(count - 1, 0));
}

// Unlike rebuild() this also searches collapsed items. If an id occurs twice, the first in
// depth-first order is returned.
TreeItem* TreeListModel::findItem(int32_t id)
{
    const uint32_t visit = nextVisit();
    os::Vector<TreeWalkStep> stack;
    if (m_root.id == id)
        return &m_root;
    m_root.m_visit = visit;
    stack.push_back({&m_root, 0});
    while (!stack.empty()) {
        auto& top = stack[stack.size() - 1];
        TreeItem* item = top.item;
        if (top.next >= item->children.size()) {
            stack.resize(stack.size() - 1);
            continue;
        }
        TreeItem* child = item->children[top.next++];
        if (!child || child->m_visit == visit)
            continue;
        child->m_visit = visit;
        if (child->id == id)
            return child;
        stack.push_back({child, 0});
    }
    return nullptr;
}

TreeItem* TreeListModel::itemAt(int32_t row) const
{
    return row >= 0 && uint32_t(row) < m_visible.size() ? m_visible[uint32_t(row)] : nullptr;
}

bool TreeListModel::hasChildren(int32_t row)
{
    TreeItem* item = itemAt(row);
    return item && !item->children.empty();
}

void TreeListModel::toggleCurrent()
{
    TreeItem* item = itemAt(selectedIndex());
    if (!item)
        return;
    // Only rows below the item change, so the selected index still points at it after the rebuild.
    item->expanded = !item->expanded;
    rebuild();
    setHasNewItems(true);
}

int32_t TreeListModel::minimumWidth(const ImageKey* key)
{
    return key ? boxMinimumSize(cache(), *key).width : 0;
}

// The x coordinate counts from the row's left edge. With an indent of 20 and an expander of 16, 20
// is no part, 21 to 36 is the expander and 37 the centre.
uint32_t TreeListModel::hitPart(int32_t row, gfx::Point point)
{
    const int64_t w1 = minimumWidth(indentImage(row));
    const ImageKey* expander = expanderImage(row, true);
    const int64_t w2 = minimumWidth(expander);
    if (point.x <= w1)
        return NoPart;
    if (expander && point.x <= w1 + w2)
        return ExpanderPart;
    return CentrePart;
}

// Works in two modes. Measuring draws nothing and only moves rect.maxY down as needed; painting
// narrows a copy of the rectangle part by part. Both must take off the same widths, or text would
// wrap differently from how it was measured.
void TreeListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    const int32_t row = currentRow();
    if (!itemAt(row))
        return;
    // Passed to iconImage() as storage, so it is declared out here to live as long as the returned
    // key is in use.
    ImageKey buffer;
    if (measureOnly || !canvas) {
        const int32_t nominal = rowHeight(row);
        if (rect.height() < nominal)
            rect.maxY = treeClamp(int64_t(rect.minY) + nominal);
        gfx::Rect r = rect;
        // Each cut stops at the opposite edge, so a row too narrow for its parts ends with zero
        // width and not a negative one.
        r.minX = std::min(treeClamp(int64_t(r.minX) + minimumWidth(indentImage(row))), r.maxX);
        r.minX = std::min(treeClamp(int64_t(r.minX) + minimumWidth(expanderImage(row, false))), r.maxX);
        r.maxX = std::max(treeClamp(int64_t(r.maxX) - minimumWidth(rightPartImage(row, false))), r.minX);
        SkinBox background(ImageSize{1, 1});
        imageKeyBox(cache(), background, backgroundImage(row, false), {1, 1});
        background.applyPadding(r, 0);
        if (const ImageKey* icon = iconImage(row, buffer, false)) {
            ImageRef picture = cache().get(*icon);
            if (picture)
                r.minX = std::min(treeClamp(int64_t(r.minX) + picture.canvas()->width()), std::max(r.maxX, r.minX));
        }
        // The row grows by what the text lacks. A nominal 40 with padding of 5 above and below
        // leaves 30; text needing 44 adds 14, making the row 54.
        const int32_t before = r.height();
        paintText(row, background, nullptr, r, true);
        if (r.height() > before)
            rect.maxY = treeClamp(int64_t(rect.maxY) + (int64_t(r.height()) - before));
        return;
    }
    const bool current = row == selectedIndex() && m_showFocus;
    // A part looks pressed either because it has the visible focus in the selected row or because
    // it is being pressed.
    const bool expanderPressed = (current && m_focusPart == ExpanderPart) || m_pressedExpanderRow == row;
    const bool centrePressed = (current && m_focusPart == CentrePart) || (rowState() & 2) != 0;
    const bool rightPressed = (current && m_focusPart == RightPart) || m_pressedRightRow == row;
    gfx::Rect r = rect;
    if (const ImageKey* indent = indentImage(row)) {
        drawImageKeyInRect(cache(), *canvas, r, *indent, 255);
        r.minX = std::min(treeClamp(int64_t(r.minX) + minimumWidth(indent)), r.maxX);
    }
    if (const ImageKey* expander = expanderImage(row, expanderPressed)) {
        drawImageKeyInRect(cache(), *canvas, r, *expander, 255);
        r.minX = std::min(treeClamp(int64_t(r.minX) + minimumWidth(expander)), r.maxX);
    }
    if (const ImageKey* right = rightPartImage(row, rightPressed)) {
        const int32_t w = minimumWidth(right);
        const gfx::Rect part{std::max(treeClamp(int64_t(r.maxX) - w), r.minX), r.minY, r.maxX, r.maxY};
        drawImageKeyInRect(cache(), *canvas, part, *right, 255);
        m_rightPartX = part.minX;
        r.maxX = part.minX;
    }
    const ImageKey& backgroundKey = backgroundImage(row, centrePressed);
    drawImageKeyInRect(cache(), *canvas, r, backgroundKey, 255);
    // Kept before the padding is applied, because an overlay covers the whole centre part.
    const gfx::Rect backgroundRect = r;
    SkinBox background(ImageSize{1, 1});
    imageKeyBox(cache(), background, backgroundKey, {std::max(r.width(), 1), std::max(r.height(), 1)});
    background.applyPadding(r, 0);
    if (const ImageKey* icon = iconImage(row, buffer, centrePressed)) {
        ImageRef picture = cache().get(*icon);
        if (picture) {
            const os::Canvas& p = *picture.canvas();
            // Centred on the padded area; a picture 40 high in 30 starts 5 above it and overhangs
            // evenly.
            const int32_t y = treeClamp(int64_t(r.minY) + (std::max(r.height(), 0) - p.height()) / 2);
            p.bitmap().drawTo(*canvas, {r.minX, y}, 255, true);
            r.minX = std::min(treeClamp(int64_t(r.minX) + p.width()), std::max(r.maxX, r.minX));
        }
    }
    if (const ImageKey* overlay = overlayImage(row)) {
        drawImageKeyInRect(cache(), *canvas, backgroundRect, *overlay, 255);
        SkinBox box(ImageSize{1, 1});
        imageKeyBox(cache(), box, *overlay, {std::max(backgroundRect.width(), 1), std::max(backgroundRect.height(), 1)});
        // With an overlay the text area starts again from the full centre part and takes the
        // overlay's padding, so the space reserved for the icon no longer counts.
        r = backgroundRect;
        box.applyPadding(r, 0);
    }
    paintText(row, background, canvas, r, false);
}

int32_t TreeListModel::measureRow(int32_t width)
{
    const int32_t row = currentRow();
    if (row < 0)
        return 0;
    // Rows are not measured narrower than their box allows. The probe starts 1 high and is
    // stretched to the nominal height, then further if the text needs it.
    const int32_t w = std::max(width, boxMinimumWidth(rowBoxIndex()));
    gfx::Rect probe{0, 0, w, 1};
    paintRowContent(nullptr, probe, true);
    return std::max(rowHeight(row), probe.height());
}

// The parts stand in the order expander, centre, right, and absent ones are skipped. False means
// the focus had nowhere to go within this row.
bool TreeListModel::focusLeft()
{
    if (m_focusPart == RightPart) {
        m_focusPart = CentrePart;
        return true;
    }
    if (m_focusPart == CentrePart && hasChildren(selectedIndex())) {
        m_focusPart = ExpanderPart;
        return true;
    }
    return false;
}

bool TreeListModel::focusRight()
{
    if (m_focusPart == ExpanderPart) {
        m_focusPart = CentrePart;
        return true;
    }
    if (m_focusPart == CentrePart && hasRightPart(selectedIndex())) {
        m_focusPart = RightPart;
        return true;
    }
    return false;
}

// Starts at the leftmost part the row offers, from where focusRight() can pass through the rest.
void TreeListModel::enterFromRight()
{
    m_focusPart = hasChildren(selectedIndex()) ? ExpanderPart : CentrePart;
}

// Starts at the rightmost part the row offers, for going back with focusLeft().
void TreeListModel::enterFromLeft()
{
    m_focusPart = hasRightPart(selectedIndex()) ? RightPart : CentrePart;
}

// A new selection may lack the part that had the focus; the centre is the fallback because it
// depends on neither children nor a right part.
void TreeListModel::normaliseFocusPart()
{
    const int32_t row = selectedIndex();
    if ((m_focusPart == RightPart && !hasRightPart(row)) || (m_focusPart == ExpanderPart && !hasChildren(row)))
        m_focusPart = CentrePart;
}

}  // namespace ui
