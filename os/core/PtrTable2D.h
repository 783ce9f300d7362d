#pragma once

#include "os/core/PtrArray.h"

#include <algorithm>
#include <cstdint>

namespace os {

// A table of pointer cells in rows and columns, built of pointer arrays: an owning array
// of rows, each row a PtrArray of columnCount cells. New cells receive the fill pointer.
// When the cells are owned, each row deletes its cells; the fill pointer itself is never
// deleted by the table, however many cells hold it.
template <typename T>
class PtrTable2D {
public:
    explicit PtrTable2D(T* fill = nullptr, bool cellsOwned = false)
        : m_fill(fill)
        , m_rows(10, true)
        , m_cellsOwned(cellsOwned)
    {
    }
    PtrTable2D(const PtrTable2D&) = delete;
    PtrTable2D& operator=(const PtrTable2D&) = delete;
    ~PtrTable2D() { forgetFill(0, 0); }

    T* fill() const { return m_fill; }
    bool cellsOwned() const { return m_cellsOwned; }
    uint32_t columnCount() const { return m_columnCount; }
    uint32_t rowCount() const { return m_rows.count(); }
    // The row at index, or null beyond the row count.
    PtrArray<T>* row(uint32_t index) const { return m_rows.at(index); }
    // The cell, or null outside the table.
    T* cell(uint32_t column, uint32_t row) const;
    // Stores an item in a cell (an owned cell's previous item is deleted); false outside
    // the table.
    bool setCell(uint32_t column, uint32_t row, T* item);

    // Grows the table to at least columns x rows; true at once when it is larger already.
    bool ensureSize(uint32_t columns, uint32_t rows);
    // The rows array makes room for rows; each existing row for columns.
    bool reserve(uint32_t columns, uint32_t rows);
    // The table becomes columns x rows: surplus rows and cells go, new cells hold fill.
    // False, with the table unchanged, when memory could not be had.
    bool resize(uint32_t columns, uint32_t rows);

private:
    // Clears the cells that hold the fill pointer, from the given column and row on, so
    // that rows deleting their cells do not delete it.
    void forgetFill(uint32_t fromColumn, uint32_t fromRow);

    T* m_fill = nullptr;
    uint32_t m_columnCount = 0;
    PtrArray<PtrArray<T>> m_rows;
    bool m_cellsOwned = false;
};

template <typename T>
T* PtrTable2D<T>::cell(uint32_t column, uint32_t row) const
{
    PtrArray<T>* cells = m_rows.at(row);
    return cells ? cells->at(column) : nullptr;
}

template <typename T>
bool PtrTable2D<T>::setCell(uint32_t column, uint32_t row, T* item)
{
    PtrArray<T>* cells = m_rows.at(row);
    if (!cells || column >= cells->count())
        return false;
    if (cells->at(column) == m_fill)
        cells->m_items[column] = nullptr;
    return cells->set(column, item);
}

template <typename T>
bool PtrTable2D<T>::ensureSize(uint32_t columns, uint32_t rows)
{
    if (columns < m_columnCount && rows < rowCount())
        return true;
    return resize(std::max(columns, m_columnCount), std::max(rows, rowCount()));
}

template <typename T>
bool PtrTable2D<T>::reserve(uint32_t columns, uint32_t rows)
{
    if (!m_rows.reserve(rows))
        return false;
    for (PtrArray<T>* cells : m_rows) {
        if (!cells->reserve(columns))
            return false;
    }
    return true;
}

template <typename T>
bool PtrTable2D<T>::resize(uint32_t columns, uint32_t rows)
{
    if (!reserve(columns, rows))
        return false;
    uint32_t oldRows = rowCount();
    // New rows get their room before any of them joins, so a failure leaves no trace.
    for (uint32_t r = oldRows; r < rows; ++r) {
        auto* cells = new PtrArray<T>(10, m_cellsOwned);
        if (!cells->reserve(columns)) {
            delete cells;
            m_rows.resize(oldRows);
            return false;
        }
        m_rows.append(cells);
    }
    forgetFill(columns, 0);
    forgetFill(0, rows);
    m_rows.resize(rows);
    uint32_t oldColumns = m_columnCount;
    m_columnCount = columns;
    for (uint32_t r = 0; r < rows; ++r) {
        PtrArray<T>* cells = m_rows.at(r);
        cells->resize(columns);
        uint32_t firstNew = r < oldRows ? oldColumns : 0;
        for (uint32_t c = firstNew; c < columns; ++c)
            cells->set(c, m_fill);
    }
    return true;
}

template <typename T>
void PtrTable2D<T>::forgetFill(uint32_t fromColumn, uint32_t fromRow)
{
    if (!m_cellsOwned || !m_fill)
        return;
    for (uint32_t r = fromRow; r < rowCount(); ++r) {
        PtrArray<T>* cells = m_rows.at(r);
        for (uint32_t c = fromColumn; c < cells->count(); ++c) {
            if (cells->m_items[c] == m_fill)
                cells->m_items[c] = nullptr;
        }
    }
}

}  // namespace os
