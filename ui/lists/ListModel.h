#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/SkinListener.h"

#include <cstdint>

class ImageCache;
class Font;
class TextLayout;
struct ImageKey;
struct ItemTexts;

namespace os {
class Bitmap;
class Canvas;
}

namespace ui {

class RowPainter;

// The data source and row renderer of a list view. The view moves a cursor over the rows
// (beginRows, nextRow, endRows), asks the model to measure or paint the cursor row and
// tells it the selection. Rows are drawn on one of eight stretchable backgrounds (first,
// middle, last and single row, normal and pressed) so that the list reads as one box.
// Derived models give the item count and the row content.
class ListModel : public SkinListener {
public:
    enum BoxIndex : uint32_t {
        First = 0,
        FirstPressed,
        Middle,
        MiddlePressed,
        Last,
        LastPressed,
        Single,
        SinglePressed,
        boxCount
    };

    ListModel(ImageCache& cache, bool fixedSize);
    ~ListModel() override;

    virtual int32_t itemCount() const = 0;
    virtual bool hasMoreItems() const { return false; }
    virtual bool isSearching() const { return false; }
    virtual void beginRows(int32_t index) { m_cursor = index; }
    virtual void endRows() { m_cursor = -1; }
    virtual bool nextRow();
    virtual int32_t currentRow() const { return m_cursor; }
    // Returns the row height; with measure the height is measured first.
    virtual int32_t paintRow(os::Canvas& canvas, const gfx::Rect& rect, bool measure);
    virtual int32_t measureRow(int32_t width);
    virtual void paintEmptyRow(os::Canvas& canvas, const gfx::Rect& rect);
    int32_t emptyRowHeight(int32_t width) { (void)width; return rowHeight(0); }
    virtual int32_t rowHeight(int32_t index) const;
    virtual void setSelectedIndex(int32_t index) { m_selectedIndex = index; }
    bool hasNewItems() const { return m_newItems != 0; }
    virtual void setHasNewItems(bool flag);
    virtual int32_t newItemCount() const { return 0; }
    virtual void acknowledgeNewItems() {}
    // Draws the cursor row's background and shrinks the rectangle to its content.
    virtual void paintRowBackground(os::Canvas& canvas, gfx::Rect& rect);
    // Draws the cursor row's content; with measureOnly (canvas null) only sets the
    // rectangle's bottom to the content's height.
    virtual void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) = 0;
    virtual const SkinBox& rowBox() const;
    // 0 unselected, 1 selected, 3 selected and pressed.
    virtual uint32_t rowState() const;
    virtual int32_t contentHeight() const;

    void onSkinChanged() override { loadRowImages(); }
    void loadRowImages();

    int32_t selectedIndex() const { return m_selectedIndex; }
    bool highlightSelected() const { return m_highlightSelected != 0; }
    void setHighlightSelected(bool on) { m_highlightSelected = on; }
    bool isPressed() const { return m_pressed != 0; }
    void setPressed(bool on) { m_pressed = on; }
    RowPainter* rowPainter() const { return m_rowPainter; }
    void setRowPainter(RowPainter* painter) { m_rowPainter = painter; }
    bool isFixedSize() const { return m_fixedSize != 0; }
    void setStyleLastRow(bool on) { m_styleLastRow = on; }
    bool styleLastRow() const { return m_styleLastRow != 0; }
    const os::String& emptyText() const { return m_emptyText; }
    // The text the list view shows while the model has no rows.
    void setEmptyText(const os::String& text) { m_emptyText = text; }
    const SkinBox& box(uint32_t index) const { return m_boxes[index < boxCount ? index : Middle]; }
    int32_t boxMinimumHeight(uint32_t index) const { return m_minimumHeight[index < boxCount ? index : Middle]; }
    int32_t boxMinimumWidth(uint32_t index) const { return m_minimumWidth[index < boxCount ? index : Middle]; }
    // Which of the eight boxes the cursor row is drawn with (rowBox, the background and the
    // measuring all follow it).
    virtual uint32_t rowBoxIndex() const;
    int32_t rowsPerScreen() const;
    ImageCache& cache() const { return m_cache; }

    // The empty text for the list view: inset by 5 scaled pixels at both sides, centred
    // vertically, right-aligned in a right-to-left interface, in style colour 1.
    void paintEmptyText(os::Canvas& canvas, const gfx::Rect& rect, Font& font) const;
    // The title, detail and value of the cursor row in the colours of its box: record 1
    // for the title (with its shadow and outline), record 2 the detail, record 3 the value.
    // A title or detail given without a text layout is drawn through the model's own.
    void drawRowText(os::Canvas& canvas, gfx::Rect& rect, ItemTexts texts, bool measureOnly, int32_t gap) const;
    // The same with a skin picture (or a bitmap) at the row's top left.
    void drawRowTextWithImage(os::Canvas& canvas, gfx::Rect& rect, const ImageKey& image, ItemTexts texts,
                              bool measureOnly, int32_t gap) const;
    void drawRowTextWithBitmap(os::Canvas& canvas, gfx::Rect& rect, const os::Bitmap* image, ItemTexts texts,
                               bool measureOnly, int32_t gap) const;
    // The base models' nominal height: a title line of font 46, a line of font 4 and 9
    // scaled pixels.
    static int32_t baseRowHeight();
    // Font n of the current style (its last past the table), as the rows draw with it; null
    // without a style or without fonts.
    static Font* styleFont(uint32_t n);

protected:
    // Loads the eight boxes from these pictures (first, first pressed, middle, ... in box
    // order) instead of the list's own.
    void loadRowImagesFrom(const NamedImage* names);

private:
    // The layouts of the texts given without one, made on first use.
    void supplyLayouts(ItemTexts& texts) const;

    ImageCache& m_cache;
    mutable os::OwnedPtr<TextLayout> m_titleLayout;
    mutable os::OwnedPtr<TextLayout> m_detailLayout;
    uint8_t m_highlightSelected = 1;
    RowPainter* m_rowPainter = nullptr;
    int32_t m_selectedIndex = 0;
    os::String m_emptyText;
    uint8_t m_newItems = 0;
    uint8_t m_pressed = 0;
    SkinBox m_boxes[boxCount];
    int32_t m_minimumWidth[boxCount] = {};
    int32_t m_minimumHeight[boxCount] = {};
    const ImageKey* m_keys[boxCount] = {};
    int32_t m_cursor = -1;
    uint8_t m_fixedSize;
    uint8_t m_styleLastRow = 1;
};

}  // namespace ui
