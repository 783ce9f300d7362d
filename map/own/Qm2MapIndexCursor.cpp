/*
 * Lets a caller walk a map's type index as a tree, optionally limited to the ids that match a name
 * pattern. createIndexCursor opens the index from the extra tables and falls back to the cursor of
 * the base class when a needed table, the source or the index is absent. Otherwise it builds an
 * OwnMapIndexCursor, which forwards its calls to an inner TypeIndexCursor. start must have
 * succeeded before any of those calls, because they use the inner cursor without a check.
 */
#include "map/layered/QueryRecord.h"
#include "map/own/Qm2Map.h"
#include "map/own/TypeIndex.h"
#include "map/search/SearchIndex.h"
#include "os/core/OwnedPtr.h"

#include <algorithm>
#include <new>

namespace {

// Accepts the ids of the record's name pattern, asked of the search index on first use;
// accepts every id when the look-up fails.
class NameIdFilter : public TypeIndexIdFilter {
public:
    NameIdFilter(TypeIndex& index, const QueryRecord& record)
        : m_index(index)
        , m_record(record)
    {
    }

    bool accept(uint32_t id) override
    {
        load();
        return m_off || std::binary_search(m_ids.begin(), m_ids.end(), id);
    }

    bool hasCandidates() override
    {
        // False when the look-up succeeded but found no id, so that a caller can tell early that
        // nothing will be accepted.
        load();
        return m_off || !m_ids.empty();
    }

private:
    void load()
    {
        if (m_loaded)
            return;
        // Set before the look-up, so a failed one is not tried again for every id.
        m_loaded = true;
        SearchIndex* search = m_index.searchIndex();
        m_off = !search || !m_record.namePattern ||
            !search->findIds(*m_record.namePattern, m_record.cancelFlag, m_ids, maxIds);
        // accept uses a binary search, which needs the ids in ascending order.
        if (!m_off)
            std::sort(m_ids.begin(), m_ids.end());
    }

    static constexpr uint32_t maxIds = 200000;

    TypeIndex& m_index;
    const QueryRecord& m_record;
    os::Vector<uint32_t> m_ids;
    bool m_loaded = false;
    bool m_off = false;
};

class AnyIdFilter : public TypeIndexIdFilter {
public:
    bool accept(uint32_t) override { return true; }
    bool hasCandidates() override { return true; }
};

// The cursor of an own map's type index: owns the index, its filter and the record.
class OwnMapIndexCursor : public IndexCursor {
public:
    OwnMapIndexCursor(TypeIndex* index, const QueryRecord& record)
        : m_index(index)
        , m_record(record)
    {
    }

    bool start(bool nameFilter, uint32_t treeOffset)
    {
        // The filter keeps a reference to the record, so it is given the member copy and not the
        // caller's record, which may be gone while the cursor is still in use.
        if (nameFilter)
            m_filter.reset(new (std::nothrow) NameIdFilter(*m_index, m_record));
        else
            m_filter.reset(new (std::nothrow) AnyIdFilter);
        if (m_filter)
            m_cursor.reset(new (std::nothrow) TypeIndexCursor(*m_index, treeOffset, m_record, m_filter.get()));
        return m_cursor.get() != nullptr;
    }

    bool descend() override { return m_cursor->descend(); }
    bool ascend() override { return m_cursor->ascend(); }
    bool next() override { return m_cursor->next(); }
    MapQuery* createQuery() override { return m_cursor->createQuery(); }
    gfx::Rect cellRect() const override { return m_cursor->cellRect(); }
    bool first() override { return m_cursor->first(); }
    void reset() override { m_cursor->reset(); }
    bool seek(const uint32_t* path, uint32_t depth) override { return m_cursor->seek(path, depth); }
    bool hasCurrent() const override { return m_cursor->hasCurrent(); }

private:
    // Destroyed in reverse: the cursor before the filter and the index it uses.
    os::OwnedPtr<TypeIndex> m_index;
    QueryRecord m_record;
    os::OwnedPtr<TypeIndexIdFilter> m_filter;
    os::OwnedPtr<TypeIndexCursor> m_cursor;
};

}

IndexCursor* Qm2Map::createIndexCursor(const QueryRecord& asked, uint32_t unused, bool nameFilter)
{
    QueryRecord record = asked;
    // The fallback cursors below receive the record with this strategy number too.
    record.strategy = 3;
    const uint32_t base = m_header.extraTablesOffset;
    if (base == 0 || extraTableWord(12) == 0 || extraTableWord(4) == 0 || extraTableWord(8) == 0 || !source())
        return Map::createIndexCursor(record, unused, nameFilter);
    TypeIndexDescriptor descriptor;
    typeIndexDescriptor(descriptor, record.objectIdWord);
    os::OwnedPtr<TypeIndex> index(new (std::nothrow) TypeIndex);
    if (!index)
        return nullptr;
    bool present = false;
    index->open(descriptor, present);
    uint32_t treeOffset = 0;
    // The tree asked for is the one at index typeCount(), not that of a single type. It is looked
    // up only after the index has reported itself present.
    if (!present || !index->treeOffset(index->searchIndex()->typeCount(), treeOffset))
        return Map::createIndexCursor(record, unused, nameFilter);
    OwnMapIndexCursor* cursor = new (std::nothrow) OwnMapIndexCursor(index.release(), record);
    // The cursor owns the index by now, so deleting it after a failed start frees the index as
    // well.
    if (cursor && !cursor->start(nameFilter, treeOffset)) {
        delete cursor;
        return nullptr;
    }
    return cursor;
}
