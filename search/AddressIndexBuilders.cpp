/*
 * Lets address index code use the general index builder and merger by converting between their two
 * record types. Added data goes either to m_builder or to m_input, and both are handed to
 * IndexMerger together. When a listener is given, a bridge converts each merged group to address
 * records for it and then back for the merge.
 */
#include "search/AddressIndexBuilders.h"

#include "search/IndexBuilder.h"

#include <memory>

namespace {

// The name is moved, so the source record is spent afterwards. This function and toAddressRecord
// must carry the same fields, or a value is lost on the way through ListenerBridge; fileNumber
// here is mapIndex there.
SearchNameRecord toSearchRecord(AddressIndexRecord&& in)
{
    SearchNameRecord r;
    r.position = in.position;
    r.point = in.point;
    r.area = in.area;
    r.mapIndex = in.fileNumber;
    r.itemNumber = in.itemNumber;
    r.levelWord = in.levelWord;
    r.flag = in.flag;
    r.name = std::move(in.name);
    return r;
}

AddressIndexRecord toAddressRecord(SearchNameRecord&& in)
{
    AddressIndexRecord r;
    r.position = in.position;
    r.point = in.point;
    r.area = in.area;
    r.fileNumber = in.mapIndex;
    r.itemNumber = in.itemNumber;
    r.levelWord = in.levelWord;
    r.flag = in.flag;
    r.name = std::move(in.name);
    return r;
}

// Hands the merge's groups to the address listener as address records.
class ListenerBridge : public IndexMergeListener {
public:
    explicit ListenerBridge(AddressMergeListener& listener)
        : m_listener(listener)
    {
    }
    bool wantsName() const override { return m_listener.wantsName(); }
    void onGroup(std::vector<SearchNameRecord>& group, const std::u16string* name) override
    {
        std::vector<AddressIndexRecord> records;
        records.reserve(group.size());
        for (SearchNameRecord& r : group)
            records.push_back(toAddressRecord(std::move(r)));
        m_listener.onGroup(records, name);
        // The old records have lost their names to the move, so the group is refilled from what
        // the records hold after the listener's call.
        group.clear();
        for (AddressIndexRecord& r : records)
            group.push_back(toSearchRecord(std::move(r)));
    }
    void configureIndex(IndexHeaderParams& params) override
    {
        m_listener.configureIndex(params.pointBits, params.xBits, params.yBits);
    }

private:
    AddressMergeListener& m_listener;
};

class SearchAddressIndexBuilder : public AddressIndexBuilder {
public:
    SearchAddressIndexBuilder(uint32_t fileCount, const os::Path& folder)
        : m_builder(fileCount)
        , m_input(fileCount)
    {
        // An invalid folder leaves the builder's own scratch setting as it is.
        if (folder.isValid())
            m_builder.setScratchFolder(folder);
    }
    void addIndex(os::StreamSource& source, uint32_t position) override { m_builder.addIndex(source, position); }
    void addMapIndex(os::StreamSource& source, uint32_t position, uint16_t mapIndex) override
    {
        m_builder.addMapIndex(source, position, mapIndex);
    }
    void addRecords(std::vector<AddressIndexRecord> records) override
    {
        std::vector<SearchNameRecord> converted;
        converted.reserve(records.size());
        for (AddressIndexRecord& r : records)
            converted.push_back(toSearchRecord(std::move(r)));
        m_input.addRecords(std::move(converted));
    }
    void addSetAside(AddressIndexBuilder& other) override
    {
        // The cast is unchecked: the other builder must also be a SearchAddressIndexBuilder.
        m_input.addSetAside(static_cast<SearchAddressIndexBuilder&>(other).m_builder);
    }
    void addRecordsOf(const AddressIndexBuilder& other) override
    {
        m_builder.addRecordsOf(static_cast<const SearchAddressIndexBuilder&>(other).m_builder);
    }
    // Both places are asked because addRecords fills m_input and leaves m_builder untouched.
    bool hasRecords() const override { return !m_builder.isEmpty() || m_input.hasSources(); }
    uint32_t merge(uint32_t kind, os::OutputStream& out, AddressMergeListener* listener) override
    {
        // The bridge holds a reference and cannot stand for a missing listener, so that case
        // passes null.
        if (!listener)
            return IndexMerger::merge(m_builder, kind, out, nullptr, &m_input);
        ListenerBridge bridge(*listener);
        return IndexMerger::merge(m_builder, kind, out, &bridge, &m_input);
    }
    void mergeGroups(AddressMergeListener& listener) override
    {
        ListenerBridge bridge(listener);
        IndexMerger::mergeGroups(m_builder, bridge, &m_input);
    }
    int32_t errorCode() const override { return m_builder.errorCode(); }

private:
    IndexBuilder m_builder;
    IndexBuilderInput m_input;
};

}

AddressIndexBuilder* SearchAddressIndexFactory::create(uint32_t fileCount)
{
    // The factory keeps no pointer to the new builder, so the caller has to delete it.
    return new SearchAddressIndexBuilder(fileCount, m_folder);
}
