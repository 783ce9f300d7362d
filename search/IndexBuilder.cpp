#include "search/IndexBuilder.h"

#include "os/io/OutputStream.h"
#include "os/io/StreamSource.h"
#include "os/io/TempFile.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

std::atomic<uint32_t> s_mergeLimit{IndexMerger::noLimit};

}

IndexBuilder::IndexBuilder(uint32_t fileCount)
    : m_fileCount(fileCount)
{
}

IndexBuilder::~IndexBuilder() = default;

void IndexBuilder::addRecords(const std::vector<TypeIndexNameRecord>& records)
{
    m_records.reserve(m_records.size() + records.size());
    for (const TypeIndexNameRecord& in : records) {
        SearchNameRecord r;
        static_cast<TypeIndexNameRecord&>(r) = in;
        m_records.push_back(std::move(r));
    }
}

void IndexBuilder::addMapIndex(os::StreamSource& source, uint32_t position, uint16_t mapIndex)
{
    if (!m_addedIndexes.insert({position, mapIndex}).second)
        return;
    std::unique_ptr<SearchNameIndex> index(SearchNameIndex::open(source, position));
    if (!index) {
        m_errorCode = unreadableIndex;
        return;
    }
    for (SearchNameRecord r : index->records()) {
        r.mapIndex = mapIndex;
        m_records.push_back(std::move(r));
    }
}

uint32_t IndexMerger::mergeLimit()
{
    return s_mergeLimit.load(std::memory_order_relaxed);
}

uint32_t IndexMerger::setMergeLimit(uint32_t limit)
{
    return s_mergeLimit.exchange(limit, std::memory_order_relaxed);
}

uint32_t IndexMerger::merge(IndexBuilder& builder, uint32_t, os::OutputStream& out)
{
    std::vector<SearchNameRecord> records = builder.m_records;
    std::stable_sort(records.begin(), records.end(), nameindex::storedBefore);
    if (records.size() > mergeLimit())
        records.resize(mergeLimit());
    builder.m_lastMergeCount = uint32_t(records.size());
    if (records.empty())
        return 0;
    if (builder.m_patternIndex) {
        for (const SearchNameRecord& r : records)
            builder.m_patternIndex->addName(r.name);
    }
    return nameindex::write(out, std::move(records));
}

PatternIndexBuilder::PatternIndexBuilder(const os::Path& folder)
    : m_names(new os::TempFile(folder, u"pttindex.tmp"))
    , m_texts(new os::TempFile(folder, u"ptnindex.tmp"))
{
}

PatternIndexBuilder::~PatternIndexBuilder() = default;

void PatternIndexBuilder::addName(const std::u16string& name)
{
    if (m_distinct.empty() || m_distinct.back() != name)
        m_distinct.push_back(name);
}

uint32_t PatternIndexBuilder::write(os::OutputStream& out)
{
    std::sort(m_distinct.begin(), m_distinct.end());
    m_distinct.erase(std::unique(m_distinct.begin(), m_distinct.end()), m_distinct.end());
    if (m_distinct.empty())
        return 0;
    std::vector<SearchNameRecord> records;
    records.reserve(m_distinct.size());
    for (const std::u16string& name : m_distinct) {
        SearchNameRecord r;
        r.name = name;
        records.push_back(std::move(r));
    }
    return nameindex::write(out, std::move(records));
}
