/*
 * Adds touchable parts to list rows: a state marker at the left and a button or picture at the
 * right. Painting and touch meet in the row records: a pass over a row stores where its parts lie
 * and narrows the rectangle left for the rest, and the touch handlers test their points against
 * the stored rectangles. After the records are dropped, a row must therefore be painted again
 * before its parts can be hit.
 */
#include "ui/lists/EditableRowPainter.h"

#include "gfx/Canvas.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/BoxMinimum.h"
#include "ui/lists/ListModel.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace ui {

namespace {

// Records reach at most this far past the first one: a few screens of rows, never a
// row index from outside turned into an allocation.
constexpr int64_t maximumRecords = 4096;

constexpr uint32_t buttonFont = 10;

int32_t clampToInt(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Only the height is centred. Between y 10 and 50, a height of 20 gives top 10 + (40 - 20) / 2 =
// 20; a height of 60 gives top 0 and sticks out by 10 at both ends.
gfx::Rect centredAt(int64_t left, const gfx::Rect& rect, int32_t width, int32_t height)
{
    const int64_t top = rect.minY + (std::max<int64_t>(int64_t(rect.maxY) - rect.minY, 0) - height) / 2;
    return gfx::Rect{clampToInt(left), clampToInt(top), clampToInt(left + width), clampToInt(top + height)};
}

}  // namespace

EditableRowPainter::EditableRowPainter(ImageCache& cache, bool showEditButtons)
    : m_cache(cache)
    , m_showEditButtons(showEditButtons)
    , m_deleteCaption(os::Translator::instance().translate(u"Delete"))
    , m_editCaption(os::Translator::instance().translate(u"Edit"))
{
}

EditableRowPainter::~EditableRowPainter() = default;

void EditableRowPainter::setEditMode(bool on)
{
    m_editMode = on;
    // The stored rectangles belong to the mode being left, so they go before a touch can match
    // them.
    m_records.resize(0);
    m_activeRow = -1;
}

EditableRowPainter::RowRecord* EditableRowPainter::record(int32_t row)
{
    // With m_firstRecordRow at 20, row 23 is index 3 and the table grows to four records. The
    // returned pointer leads into m_records, so it must not be kept across anything that resizes
    // or erases them.
    const int64_t index = int64_t(row) - m_firstRecordRow;
    if (index < 0 || index >= maximumRecords)
        return nullptr;
    while (m_records.size() <= uint32_t(index))
        m_records.push_back(RowRecord{});
    return &m_records[uint32_t(index)];
}

void EditableRowPainter::paintStateMarker(ListModel& model, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    if (!m_editMode)
        return;
    const int32_t row = model.currentRow();
    RowRecord* rec = record(row);
    if (!rec)
        return;
    // The painter has one press point for all rows, so it is tested against this row's own
    // rectangle, which still holds the value of the previous pass.
    const bool onMarker = m_pressOnState && gfx::Rect::containsHalfOpen(rec->stateRect, m_lastPressPoint);
    NamedImage name;
    if (row == m_activeRow)
        name = onMarker ? NamedImage::np_list_item_state_normal_p : NamedImage::np_list_item_state_normal;
    else
        name = onMarker ? NamedImage::np_list_item_state_removing_p : NamedImage::np_list_item_state_removing;
    ImageRef picture = m_cache.get(namedImage(name));
    const int32_t w = picture ? picture.canvas()->width() : 0;
    const int32_t h = picture ? picture.canvas()->height() : 0;
    rec->stateRect = centredAt(rect.minX, rect, w, h);
    if (!measureOnly && canvas && picture)
        picture.canvas()->bitmap().drawTo(*canvas, {rec->stateRect.minX, rec->stateRect.minY}, 255, true);
    // The row goes on to the right of the marker but never past its own right edge: a 40 pixel
    // marker in a 30 pixel row leaves width 0, not a negative one.
    rect.minX = std::min(rec->stateRect.maxX, std::max(rect.maxX, rect.minX));
}

void EditableRowPainter::paintBeforeBackground(ListModel& model, os::Canvas* canvas, gfx::Rect& rect,
                                               bool measureOnly)
{
    paintStateMarker(model, canvas, rect, measureOnly);
}

void EditableRowPainter::drawButton(RowRecord& rec, const os::String& caption, const ImageKey& image,
                                    os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    const ControlSize size = Button::measure(m_cache, image, caption, buttonFont, false, 0);
    // With maxX 300 a button 80 wide covers 220 to 300, and the content then ends at 220. This is
    // done while measuring too, so that the content is measured in the width it is painted in.
    rec.buttonRect = centredAt(int64_t(rect.maxX) - size.width, rect, size.width, size.height);
    if (!measureOnly && canvas) {
        drawImageKeyInRect(m_cache, *canvas, rec.buttonRect, image, 255);
        SkinBox box;
        imageKeyBox(m_cache, box, image, {rec.buttonRect.width(), rec.buttonRect.height()});
        drawBoxText(*canvas, rec.buttonRect, box, caption, buttonFont, nullptr);
    }
    rect.maxX = std::max(rec.buttonRect.minX, rect.minX);
}

void EditableRowPainter::paintAfterBackground(ListModel& model, os::Canvas* canvas, gfx::Rect& rect,
                                              bool measureOnly)
{
    if (!m_editMode)
        return;
    const int32_t row = model.currentRow();
    RowRecord* rec = record(row);
    if (!rec)
        return;
    if (row == m_activeRow) {
        const NamedImage name =
            rec->buttonPressed ? NamedImage::np_list_item_delete_button_p : NamedImage::np_list_item_delete_button;
        drawButton(*rec, m_deleteCaption, namedImage(name), canvas, rect, measureOnly);
    } else if (m_showEditButtons) {
        const NamedImage name =
            rec->buttonPressed ? NamedImage::np_list_item_edit_button_p : NamedImage::np_list_item_edit_button;
        drawButton(*rec, m_editCaption, namedImage(name), canvas, rect, measureOnly);
    }
}

bool EditableRowPainter::onRowPressed(int32_t row, ControlEvent& event)
{
    RowRecord* rec = record(row);
    if (!rec)
        return m_editMode;
    if (gfx::Rect::containsHalfOpen(rec->buttonRect, event.point)) {
        rec->buttonPressed = 1;
        return true;
    }
    m_lastPressPoint = event.point;
    m_pressOnState = gfx::Rect::containsHalfOpen(rec->stateRect, event.point);
    return m_editMode;
}

bool EditableRowPainter::onRowReleased(int32_t row, ControlEvent&)
{
    // Cleared before the record is looked up, so the marker's press ends even for a row without a
    // record.
    m_pressOnState = 0;
    RowRecord* rec = record(row);
    if (rec && rec->buttonPressed) {
        rec->buttonPressed = 0;
        return true;
    }
    return m_editMode;
}

bool EditableRowPainter::onRowClicked(int32_t row, ControlEvent& event)
{
    RowRecord* rec = record(row);
    if (!rec)
        return m_editMode;
    // The order matters: the button, then the marker of a row that is not armed, then anything
    // else, which disarms. With row 2 armed, the marker of row 5 arms row 5 instead, while row 2's
    // own marker or the text of row 5 only disarms.
    if (gfx::Rect::containsHalfOpen(rec->buttonRect, event.point)) {
        onButton(row);
        return true;
    }
    if (row != m_activeRow && gfx::Rect::containsHalfOpen(rec->stateRect, event.point)) {
        m_activeRow = row;
        return true;
    }
    if (m_activeRow != -1) {
        m_activeRow = -1;
        return true;
    }
    return m_editMode;
}

void EditableRowPainter::onButton(int32_t row)
{
    // No row has the index -1 that means "none armed", and no button lies outside the records.
    if (row < 0 || !record(row))
        return;
    if (row != m_activeRow) {
        onEdit(row);
        return;
    }
    if (!onDelete(row))
        return;
    // The rows below move up by one, so the deleted row's record is taken out to keep the others
    // aligned: with first record row 20, deleting row 23 erases index 3, and old row 24 takes its
    // place. The range is checked again because onDelete is virtual and may have emptied the
    // records.
    const int64_t index = int64_t(row) - m_firstRecordRow;
    if (index >= 0 && index < int64_t(m_records.size()))
        m_records.erase(uint32_t(index));
    m_activeRow = -1;
}

void EditableRowPainter::onTopRowChanged(int32_t row)
{
    // Records count from the first record row, so after a change the old rectangles would answer
    // for other rows. The armed row is kept as an absolute row number and stays armed.
    m_records.resize(0);
    m_firstRecordRow = row;
}

void EditableRowPainter::paintRightImage(const ImageKey& image, RowRecord& rec, os::Canvas* canvas, gfx::Rect& rect,
                                         bool measureOnly)
{
    const int32_t height = std::max(rect.height(), 1);
    // The picture has its minimum width and the row's height. The row painters call this before
    // the background is drawn, so the background ends where the picture begins: 40 pixels off a
    // row from 0 to 320 leave 0 to 280.
    const int32_t width = boxMinimumSize(m_cache, image).width;
    rec.buttonRect = gfx::Rect{clampToInt(int64_t(rect.maxX) - width), rect.minY, rect.maxX,
                               clampToInt(int64_t(rect.minY) + height)};
    rect.maxX = std::max(rec.buttonRect.minX, rect.minX);
    if (!measureOnly && canvas)
        drawImageKeyInRect(m_cache, *canvas, rec.buttonRect, image, 255);
}

void ActionImageRowPainter::paintBeforeBackground(ListModel& model, os::Canvas* canvas, gfx::Rect& rect,
                                                  bool measureOnly)
{
    const int32_t row = model.currentRow();
    RowRecord* rec = record(row);
    if (!rec)
        return;
    paintRightImage(actionImage(row, model.itemCount(), rec->buttonPressed), *rec, canvas, rect, measureOnly);
}

const ImageKey& ArrowRowPainter::arrowImage(int32_t row, int32_t itemCount, bool pressed)
{
    NamedImage name;
    // The single row is tested first because it is also the first and the last: row 0 of 1 is
    // single, row 0 of 3 first, row 2 of 3 last.
    if (row == 0 && itemCount == 1)
        name = pressed ? NamedImage::np_list_single_item_arrow_p : NamedImage::np_list_single_item_arrow;
    else if (row == 0)
        name = pressed ? NamedImage::np_list_first_item_arrow_p : NamedImage::np_list_first_item_arrow;
    else if (row == itemCount - 1)
        name = pressed ? NamedImage::np_list_last_item_arrow_p : NamedImage::np_list_last_item_arrow;
    else
        name = pressed ? NamedImage::np_list_item_arrow_p : NamedImage::np_list_item_arrow;
    return namedImage(name);
}

void ArrowRowPainter::paintBeforeBackground(ListModel& model, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    const int32_t row = model.currentRow();
    if (isEditMode()) {
        os::RefPtr<SkinStyle> style = SkinStyle::current();
        // Without a style 48 pixels are kept free. The right edge moves before the marker is
        // placed, as it limits how far the marker may push the left edge.
        const int32_t keep = style ? style->listEditWidth : 48;
        rect.maxX = std::max(clampToInt(int64_t(rect.maxX) - keep), rect.minX);
    } else if (RowRecord* rec = record(row)) {
        paintRightImage(arrowImage(row, model.itemCount(), rec->buttonPressed), *rec, canvas, rect, measureOnly);
    }
    paintStateMarker(model, canvas, rect, measureOnly);
}

void ArrowRowPainter::onButton(int32_t row)
{
    // Outside edit mode buttonRect holds the arrow, in edit mode the Delete or Edit button, so the
    // same click is sent on by mode.
    if (isEditMode())
        EditableRowPainter::onButton(row);
    else
        onArrow(row);
}

}  // namespace ui
