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

IndexBuilder::IndexBuilder(IndexBuilderInput& input, uint32_t fileCount)
    : m_fileCount(fileCount)
    , m_records(input.take())
{
}

IndexBuilder::~IndexBuilder() = default;

IndexMergeListener::~IndexMergeListener() = default;

void IndexBuilder::addIndex(os::StreamSource& source, uint32_t position)
{
    std::unique_ptr<SearchNameIndex> index(SearchNameIndex::open(source, position));
    if (!index) {
        m_errorCode = unreadableIndex;
        return;
    }
    m_records.insert(m_records.end(), index->records().begin(), index->records().end());
}

void IndexBuilderInput::addRecords(std::vector<SearchNameRecord> records)
{
    if (records.empty())
        return;
    ++m_sources;
    m_records.insert(m_records.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
}

void IndexBuilderInput::addSetAside(IndexBuilder& builder)
{
    addRecords(std::move(builder.setAsideRecords()));
    builder.setAsideRecords().clear();
}

std::vector<SearchNameRecord> IndexBuilderInput::take()
{
    std::vector<SearchNameRecord> out;
    out.swap(m_records);
    std::stable_sort(out.begin(), out.end(), nameindex::storedBefore);
    m_sources = 0;
    return out;
}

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

uint32_t IndexMerger::merge(
    IndexBuilder& builder, uint32_t, os::OutputStream& out, IndexMergeListener* listener, IndexBuilderInput* input)
{
    std::vector<SearchNameRecord> records = builder.m_records;
    if (input) {
        std::vector<SearchNameRecord> more = input->take();
        records.insert(records.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    std::stable_sort(records.begin(), records.end(), nameindex::storedBefore);
    if (records.size() > mergeLimit()) {
        builder.m_setAside.assign(records.begin() + mergeLimit(), records.end());
        records.resize(mergeLimit());
    }
    if (listener) {
        IndexHeaderParams params;
        listener->configureIndex(params);
        std::vector<SearchNameRecord> kept;
        kept.reserve(records.size());
        const bool named = listener->wantsName();
        for (size_t at = 0; at < records.size();) {
            size_t end = at + 1;
            while (end < records.size() && records[end].name == records[at].name)
                ++end;
            std::vector<SearchNameRecord> group(std::make_move_iterator(records.begin() + at),
                std::make_move_iterator(records.begin() + end));
            const std::u16string name = group.front().name;
            listener->onGroup(group, named ? &name : nullptr);
            kept.insert(kept.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
            at = end;
        }
        records.swap(kept);
    }
    builder.m_lastMergeCount = uint32_t(records.size());
    if (records.empty())
        return 0;
    return nameindex::write(out, std::move(records), nameindex::addressVersion);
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
