#pragma once

#include "gfx/geometry/Rect.h"

#include <cstdint>
#include <memory>

// A reader of a bit-packed spatial index of the atlas index: a query selects the entries of
// a rectangle, and the values of the entries follow one by one.
class SpatialTreeIndexReader {
public:
    virtual ~SpatialTreeIndexReader();
    virtual void reset() = 0;
    virtual void query(uint32_t selector, const gfx::Rect& area) = 0;
    virtual void start() = 0;
    // False at the end.
    virtual bool nextValue(uint32_t& value) = 0;
};

// The values of an index reader with runs of one value given once: 7, 7, 7, 9, 7 gives
// 7, 9, 7.
class DistinctValueCursor {
public:
    static constexpr uint32_t none = 0xFFFFFFFF;

    // Takes over the reader; resets it, runs the query and starts it.
    DistinctValueCursor(std::unique_ptr<SpatialTreeIndexReader> reader, uint32_t selector, const gfx::Rect& area);
    DistinctValueCursor(const DistinctValueCursor&) = delete;
    DistinctValueCursor& operator=(const DistinctValueCursor&) = delete;

    // The value handed out last, or else the next one.
    bool current(uint32_t& value);
    // The next value unlike the last one; false, and no last value, at the end.
    bool next(uint32_t& value);

private:
    std::unique_ptr<SpatialTreeIndexReader> m_reader;
    uint32_t m_last = none;
};
