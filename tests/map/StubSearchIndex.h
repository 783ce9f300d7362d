#pragma once

#include "map/search/SearchIndex.h"
#include "support/SearchIndexDouble.h"
#include "os/core/Vector.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace maptest {

// A search index held in memory: the shares the strategy choice reads, the results of a
// name query and the records and type keys of a type index. Installed as the opener, every
// map opens a copy; the copies report what their last query was handed to the installed one.
class StubSearchIndex : public SearchIndexDouble {
public:
    float match = 100;
    float types = 0;
    std::vector<SearchIndexResult> results;
    std::vector<SearchIndexEntry> entries;
    std::vector<uint32_t> keys;
    uint8_t rootX = 0;
    uint8_t rootY = 0;
    // What the last query was handed and how many results its filter dropped.
    uint32_t subIndex = 0xFFFFFFFF;
    uint32_t filtered = 0;

    uint32_t formatVersion() const override { return 1; }
    uint32_t recordCount() const override { return uint32_t(entries.size()); }
    uint32_t typeCount() const override { return uint32_t(keys.size()); }
    uint8_t rootXBits() const override { return rootX; }
    uint8_t rootYBits() const override { return rootY; }
    bool readEntry(uint32_t record, SearchIndexEntry& entry) override
    {
        if (record >= entries.size())
            return false;
        entry = entries[record];
        return true;
    }
    int32_t typeIndex(uint8_t typeClass, uint32_t type) override
    {
        const uint32_t key = uint32_t(typeClass) << 24 | type;
        const auto it = std::lower_bound(keys.begin(), keys.end(), key);
        return it != keys.end() && *it == key ? int32_t(it - keys.begin()) : -1;
    }
    float matchShare(const CharPattern&, float) override { return match; }
    float typeShare(const ObjectTypeSet&, float, uint32_t) override { return types; }
    void query(const CharPattern&, SearchIndexFilter& filter, os::Vector<SearchIndexResult>& out, QueryCollector*,
        const std::atomic<uint8_t>*, uint32_t, uint32_t typeSubIndex) override
    {
        uint32_t dropped = 0;
        for (const SearchIndexResult& r : results) {
            if (filter.accept(r.kind, r.type))
                out.push_back(r);
            else
                ++dropped;
        }
        StubSearchIndex* report = installed() ? installed() : this;
        report->subIndex = typeSubIndex;
        report->filtered = dropped;
    }
    bool findIds(const CharPattern&, const std::atomic<uint8_t>*, os::Vector<uint32_t>&, uint32_t) override
    {
        return false;
    }
    // The records of an address level index.
    std::vector<SearchIndexNamedEntry> namedEntries;
    bool readNamedEntry(uint32_t record, SearchIndexNamedEntry& out) override
    {
        if (record >= namedEntries.size())
            return false;
        out = namedEntries[record];
        return true;
    }

    // Makes maps open copies of the index (null: none); answers the previous opener.
    static Opener install(StubSearchIndex* index)
    {
        installed() = index;
        return SearchIndex::setOpener(index ? open : nullptr);
    }

private:
    static StubSearchIndex*& installed()
    {
        static StubSearchIndex* index = nullptr;
        return index;
    }
    static SearchIndex* open(os::StreamSource&, uint64_t, uint32_t)
    {
        return installed() ? new StubSearchIndex(*installed()) : nullptr;
    }
};

}
