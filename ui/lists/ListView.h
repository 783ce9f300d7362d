#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "ui/lists/ScrollView.h"

#include <cstdint>

namespace ui {

class ListModel;
class RowPainter;

// The scrolling list: a scroll view without content whose rows its model draws. Rows may
// differ in height and are measured only when seen: the position is a top row and an
// offset into it, each paint measures one page above the top and the rows it draws, and
// every other row counts as the model's nominal row height (scroll bar figures, page
// jumps, absolute positions are in these nominal units). Touches select rows and report
// 3 (selection) and 19 (item chosen, with the row); the directional keys move the
// selection. The list owns its model.
class ListView : public ScrollView {
public:
    // The list's notifications: the selection changed, an item chosen (with its row), a
    // row's right part chosen (with its row), the reserved row event.
    static constexpr uint32_t selectionChanged = 3;
    static constexpr uint32_t itemChosen = 19;
    static constexpr uint32_t rightPartChosen = 22;
    static constexpr uint32_t rowEvent = 12;
    // The high bytes of the command words the list answers.
    static constexpr uint8_t commandEnter = 13;
    static constexpr uint8_t commandPageUp = 37;
    static constexpr uint8_t commandPageDown = 39;

    // The model is owned from here on.
    ListView(Control* parent, const ScrollViewContext& context, ListModel* model, bool paintBackground,
             bool noKeyScroll);
    ~ListView() override;

    void layout() override;
    bool acceptsFocus(const Control* control) const override;
    void onClick(ControlEvent& event) override;
    void onCommandKey(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void onReservedEvent(ControlEvent& event) override;
    void onActivate(ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;

    // The scroll target in nominal units: an absolute position, a pixel delta folded in at
    // the next paint, and the last paint's figures.
    void scrollTo(int32_t offset) override { setTopOffset(offset); }
    void setTopOffset(int32_t offset);
    int32_t scrollOffset() const override { return m_nominalOffset; }
    void scrollBy(int32_t delta) override;
    int32_t contentHeight() const override { return m_nominalTotal; }
    int32_t viewHeight() const override { return m_nominalVisible; }
    int32_t overscroll() const override;
    void ensureFocusedVisible() override {}

    virtual int32_t rowAt(gfx::Point point) const;
    // Returns whether the scroll bar is hidden.
    virtual bool updateContentWidth();
    int32_t contentWidth() const { return m_contentWidth; }
    virtual int32_t paintCurrentRow(os::Canvas& canvas, const gfx::Rect& rect);

    // Takes up the items the model inserted in front of the top row.
    void appendNewItems();
    void scrollToCurrent();
    void scrollToRow(int32_t row);
    bool fitsInView(int32_t row);
    void setShowFocusMark(bool on) { m_showFocusMark = on; }
    void setFocusable(bool on) { m_focusable = on; }
    bool isFocusable() const { return m_focusable != 0; }
    void setPainter(RowPainter* painter) { m_painter = painter; }
    RowPainter* painter() const { return m_painter; }
    ListModel& model() const { return *m_model; }

    int32_t topRow() const { return m_topRow; }
    int32_t topOffset() const { return m_topOffset; }
    float topFraction() const { return m_topFraction; }
    int32_t pendingDelta() const { return m_pendingDelta; }
    int32_t rowsBottom() const { return m_rowsBottom; }
    int32_t pressedRow() const { return m_pressedRow; }
    // The cached height of the row, else the nominal one.
    int32_t rowHeightAt(int32_t row) const;
    int32_t nominalHeight() const;
    int32_t pageTarget(int32_t row, bool up) const;
    // Measures the rows between the cached ones and the row (those below the item count).
    void measureRows(int32_t row);
    // The last row the keys can select: the loading row of a model with more to come.
    int32_t lastSelectableRow() const;

protected:
    void notifyTopRow(int32_t row);
    void notifySelection(ControlEvent& event);
    void notifyRow(ControlEvent& event, uint32_t code, int32_t row);

private:
    void paintRows(os::Canvas& canvas, bool mayRepeat);
    void foldPendingDelta();
    void setRowHeight(int32_t row, int32_t height);
    int32_t visibleNominalHeight() const;
    void clampToModel();

    os::OwnedPtr<ListModel> m_model;
    int32_t m_contentWidth = 0;
    int32_t m_topRow = 0;
    float m_topFraction = 0.0f;
    os::Vector<int32_t> m_heightsAbove;
    os::Vector<int32_t> m_heightsBelow;
    int32_t m_topOffset = 0;
    int32_t m_pendingDelta = 0;
    int32_t m_nominalOffset = 0;
    int32_t m_nominalTotal = 0;
    int32_t m_nominalVisible = 0;
    int32_t m_rowsBottom = 0;
    int32_t m_pressedRow = -1;
    // The nominal height of the last paint, for hit tests between paints.
    int32_t m_paintedNominal = 0;
    uint8_t m_focusable = 1;
    uint8_t m_showFocusMark = 1;
    RowPainter* m_painter = nullptr;
};

}  // namespace ui
