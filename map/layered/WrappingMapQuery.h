#pragma once

#include "gfx/geometry/Rect.h"
#include "map/layered/QueryRecord.h"

#include <cstdint>

// A query that runs through an inner result cursor which its map makes when the query
// starts. Results pass through unchanged; a set cancel byte, a query not started and a
// map with nothing to give all answer null.
class WrappingMapQuery : public MapQuery {
public:
    explicit WrappingMapQuery(const gfx::Rect& rect);
    // Deletes the inner cursor; pins held for it stay until reset.
    ~WrappingMapQuery() override;

    MapObjectRef* current() override;
    bool next() override;
    void rectangle(gfx::Rect& out) override { out = m_rect; }
    // Ends the run: the inner cursor is deleted and current answers null until the next start.
    void reset() override;
    // The base start, the map's own reference in the copied record, then the inner
    // cursor for that record; true when it has a first result.
    bool start(int32_t x, int32_t y, const QueryRecord& record) override;
    uint32_t kind() const override { return 0; }

    MapQuery* inner() const { return m_inner; }

protected:
    // The reference written into the record's objectIdWord before the cursor is made.
    virtual uint32_t mapReference() const = 0;
    // The cursor of the map for the record; null when the map has nothing.
    virtual MapQuery* createInner(const QueryRecord& record) = 0;

private:
    bool isLive() const;

    gfx::Rect m_rect;
    MapQuery* m_inner = nullptr;
};
