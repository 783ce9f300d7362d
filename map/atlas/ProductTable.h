#pragma once

#include "map/CompoundRecord.h"

#include <cstdint>
#include <vector>

// The built-in table of known atlas releases: the product record of a container file,
// found by the file's size and its index's data stamp. It ships empty; rows may be added
// (tests do).
class ProductTable {
public:
    struct Row {
        uint64_t fileSize = 0;
        uint32_t stamp = 0;
        CompoundRecord record;
    };

    // The process-wide table.
    static ProductTable& instance();

    // Adds a row in key order.
    void add(const Row& row);
    void clear() { m_rows.clear(); }

    // The record of the row with the key, by bisection; null when there is none.
    const CompoundRecord* find(uint32_t sizeLow, uint32_t sizeHigh, uint32_t stamp) const;
    // Copies the row's record into record; false when there is none.
    bool copyTo(uint32_t sizeLow, uint32_t sizeHigh, uint32_t stamp, CompoundRecord& record) const;

    uint32_t size() const { return uint32_t(m_rows.size()); }

private:
    std::vector<Row> m_rows;
};
