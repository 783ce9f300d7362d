#pragma once

#include "os/core/Vector.h"
#include "skin/images/ImageKey.h"
#include "ui/lists/ListModel.h"

#include <cstdint>

namespace ui {

// An item of a folding tree. Concrete models derive their items from it and own them; the
// child list only points at them. An item listed under two parents, or under itself, is
// shown once, at its first place.
class TreeItem {
public:
    explicit TreeItem(int32_t id = 0)
        : id(id)
    {
    }
    virtual ~TreeItem() = default;

    uint8_t expanded = 0;
    int32_t id;
    os::Vector<TreeItem*> children;

private:
    friend class TreeListModel;
    uint32_t m_visit = 0;
};

// A list over the expanded part of a tree, one row per visible item, depth first. Each
// row is put together from up to six pictures the concrete model picks (an indent, an
// expander, a part at the right edge, the background, an icon, an overlay) and a text it
// draws. A row has three parts to act on: the expander (1), the centre (2) and the right
// part (3); the keyboard moves a focus part between them.
class TreeListModel : public ListModel {
public:
    enum Part : uint32_t { NoPart = 0, ExpanderPart = 1, CentrePart = 2, RightPart = 3 };

    explicit TreeListModel(ImageCache& cache);
    ~TreeListModel() override;

    int32_t itemCount() const override { return int32_t(m_visible.size()); }
    int32_t measureRow(int32_t width) override;
    void paintRowBackground(os::Canvas&, gfx::Rect&) override {}
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    void onSkinChanged() override;

    // The pictures of a row; null for none (the background is required).
    virtual const ImageKey* indentImage(int32_t row) = 0;
    virtual const ImageKey* expanderImage(int32_t row, bool pressed) = 0;
    virtual const ImageKey& backgroundImage(int32_t row, bool pressed) = 0;
    // May build the key in the buffer and return it.
    virtual const ImageKey* iconImage(int32_t row, ImageKey& buffer, bool pressed) = 0;
    virtual const ImageKey* rightPartImage(int32_t row, bool pressed) = 0;
    virtual const ImageKey* overlayImage(int32_t row) = 0;
    virtual bool hasChildren(int32_t row);
    virtual bool hasRightPart(int32_t row) { (void)row; return false; }
    // Draws the row's text in the rectangle in the box's colours, or with measureOnly
    // (canvas null) may move the rectangle's bottom to the text's extent.
    virtual void paintText(int32_t row, const SkinBox& box, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) = 0;

    // Flips the selected row's item, rebuilds the rows and lets the list take the new count.
    virtual void toggleCurrent();
    // Which part of the row a point's x falls on (the list's own x, not the row's).
    virtual uint32_t hitPart(int32_t row, gfx::Point point);

    void rebuild();
    TreeItem* findItem(int32_t id);
    TreeItem& root() { return m_root; }
    // The item of a visible row, null outside the rows.
    TreeItem* itemAt(int32_t row) const;

    bool focusLeft();
    bool focusRight();
    void enterFromRight();
    void enterFromLeft();
    void normaliseFocusPart();
    uint32_t focusPart() const { return m_focusPart; }

    void setShowRoot(bool on) { m_showRoot = on; }
    void setShowFocus(bool on) { m_showFocus = on; }
    int32_t pressedExpanderRow() const { return m_pressedExpanderRow; }
    int32_t pressedRightRow() const { return m_pressedRightRow; }
    void setPressedExpanderRow(int32_t row) { m_pressedExpanderRow = row; }
    void setPressedRightRow(int32_t row) { m_pressedRightRow = row; }
    int32_t rightPartX() const { return m_rightPartX; }

private:
    void loadTreeRowImages();
    int32_t minimumWidth(const ImageKey* key);
    uint32_t nextVisit();

    TreeItem m_root{-1};
    os::Vector<TreeItem*> m_visible;
    int32_t m_pressedExpanderRow = -1;
    int32_t m_pressedRightRow = -1;
    int32_t m_rightPartX = 0;
    uint8_t m_showFocus = 0;
    uint8_t m_showRoot = 1;
    uint32_t m_focusPart = CentrePart;
    uint32_t m_visit = 0;
};

}  // namespace ui
