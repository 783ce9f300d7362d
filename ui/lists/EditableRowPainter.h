#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "skin/images/ImageKey.h"
#include "ui/lists/RowPainter.h"

#include <cstdint>

class ImageCache;

namespace ui {

// The edit mode of a list: in edit mode every row gets a state marker at its left end;
// tapping it arms the row, whose right end then shows a "Delete" button; with edit buttons
// on, the other rows show an "Edit" button there. Outside edit mode it draws nothing and
// takes no touch. The same object is the model's row painter and the view's painter; the
// screen that owns both keeps it. Rows are kept as records from the row one page above
// the list's top; a row outside the records is refused (nothing armed, drawn or deleted).
class EditableRowPainter : public RowPainter {
public:
    struct RowRecord {
        gfx::Rect stateRect;
        gfx::Rect buttonRect;
        uint8_t buttonPressed = 0;
    };

    EditableRowPainter(ImageCache& cache, bool showEditButtons);
    ~EditableRowPainter() override;

    void paintBeforeBackground(ListModel& model, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    void paintAfterBackground(ListModel& model, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    bool onRowPressed(int32_t row, ControlEvent& event) override;
    bool onRowReleased(int32_t row, ControlEvent& event) override;
    bool onRowClicked(int32_t row, ControlEvent& event) override;
    void onTopRowChanged(int32_t row) override;

    // The right-end button of the row was clicked.
    virtual void onButton(int32_t row);
    virtual void onEdit(int32_t row) { (void)row; }
    // Deletes the row's item; false keeps the row armed.
    virtual bool onDelete(int32_t row) { (void)row; return true; }

    // Switches edit mode; the records and the armed row are dropped.
    void setEditMode(bool on);
    bool isEditMode() const { return m_editMode != 0; }
    int32_t activeRow() const { return m_activeRow; }
    int32_t firstRecordRow() const { return m_firstRecordRow; }
    // The record of a row, grown to when needed; null for a row before the first record
    // or past the 32-bit range.
    RowRecord* record(int32_t row);
    uint32_t recordCount() const { return m_records.size(); }

protected:
    // The state marker at the rectangle's left edge (edit mode only).
    void paintStateMarker(ListModel& model, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly);
    // An action image at the rectangle's right edge, the rectangle's height high.
    void paintRightImage(const ImageKey& image, RowRecord& rec, os::Canvas* canvas, gfx::Rect& rect,
                         bool measureOnly);
    ImageCache& cache() const { return m_cache; }

private:
    void drawButton(RowRecord& rec, const os::String& caption, const ImageKey& image, os::Canvas* canvas,
                    gfx::Rect& rect, bool measureOnly);

    ImageCache& m_cache;
    int32_t m_activeRow = -1;
    int32_t m_firstRecordRow = 0;
    uint8_t m_showEditButtons;
    uint8_t m_pressOnState = 0;
    gfx::Point m_lastPressPoint;
    os::Vector<RowRecord> m_records;
    uint8_t m_editMode = 0;
    os::String m_deleteCaption;
    os::String m_editCaption;
};

// The button family: every row gets an action image at its right end, in both modes; the
// image answers taps through onButton. It draws no state marker.
class ActionImageRowPainter : public EditableRowPainter {
public:
    using EditableRowPainter::EditableRowPainter;
    void paintBeforeBackground(ListModel& model, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    virtual const ImageKey& actionImage(int32_t row, int32_t itemCount, bool pressed) = 0;
};

// The arrow family: outside edit mode every row ends in the list arrow (the picture follows
// the row's place in the list) and its tap is onArrow; in edit mode the arrow's room (the
// style's list edit width) stays free and the row behaves as in EditableRowPainter.
class ArrowRowPainter : public EditableRowPainter {
public:
    using EditableRowPainter::EditableRowPainter;
    void paintBeforeBackground(ListModel& model, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    void onButton(int32_t row) override;
    virtual const ImageKey& arrowImage(int32_t row, int32_t itemCount, bool pressed);
    virtual void onArrow(int32_t row) = 0;
};

}  // namespace ui
