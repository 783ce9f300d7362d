/*
 * Adapts a search's entries to the form the maps' result iterators take, pulling one entry per
 * call from the owned iterator and converting it field by field.
 */
#include "search/SearchEntrySource.h"

SearchEntrySource::SearchEntrySource(os::OwnedPtr<SearchEntryIterator> entries)
    : m_entries(std::move(entries))
{
}

SearchEntrySource::~SearchEntrySource() = default;

IndexRangeEntry SearchEntrySource::convert(const SearchEntry& entry)
{
    IndexRangeEntry out;
    out.objectId = entry.objectId;
    out.point = {int32_t(entry.x), int32_t(entry.y)};
    out.rect = {int32_t(entry.x1), int32_t(entry.y1), int32_t(entry.x2), int32_t(entry.y2)};
    out.typeClass = entry.typeClass;
    out.type = entry.type;
    out.mapIndex = entry.mapIndex;
    out.language = entry.language;
    return out;
}

bool SearchEntrySource::current(IndexRangeEntry& out)
{
    SearchEntry entry;
    // A null iterator counts as having no entries, and out is left untouched whenever false is
    // returned.
    if (!m_entries || !m_entries->current(entry))
        return false;
    out = convert(entry);
    return true;
}

bool SearchEntrySource::next(IndexRangeEntry& out)
{
    SearchEntry entry;
    if (!m_entries || !m_entries->next(entry))
        return false;
    out = convert(entry);
    return true;
}
