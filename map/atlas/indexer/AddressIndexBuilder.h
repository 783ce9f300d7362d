#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace os {
class OutputStream;
class StreamSource;
}

// One record of the address name indexes: where the entry's table (or street list) lies,
// its point and area, item number, level word, file (component map) number, a flag (0 marks
// the record whose point stands for its group) and the lower-case name.
struct AddressIndexRecord {
    uint32_t position = 0;
    gfx::Point point;
    gfx::Rect area;
    uint32_t itemNumber = 0;
    uint32_t levelWord = 0;
    uint16_t fileNumber = 0;
    uint32_t flag = 1;
    std::u16string name;
};

// Told about every run of same-named records while an address index is merged.
class AddressMergeListener {
public:
    virtual ~AddressMergeListener();
    virtual bool wantsName() const { return false; }
    // The records may be rewritten and dropped; what is left is written.
    virtual void onGroup(std::vector<AddressIndexRecord>& group, const std::u16string* name) = 0;
    // The merged index header's three one-byte parameters.
    virtual void configureIndex(uint8_t& a, uint8_t& b, uint8_t& c)
    {
        a = 31;
        b = 32;
        c = 32;
    }
};

// The name-index builder the address indexer merges with; the search subsystem stands
// behind it.
class AddressIndexBuilder {
public:
    virtual ~AddressIndexBuilder();
    // The stored index at the position as a source, records as stored.
    virtual void addIndex(os::StreamSource& source, uint32_t position) = 0;
    // The same with every record tagged with the map; a pair added before is ignored.
    virtual void addMapIndex(os::StreamSource& source, uint32_t position, uint16_t mapIndex) = 0;
    // Records kept aside of the sources, merged with them (the builder input).
    virtual void addRecords(std::vector<AddressIndexRecord> records) = 0;
    // Takes the records the other builder's last merge set aside into the input.
    virtual void addSetAside(AddressIndexBuilder& other) = 0;
    // Appends a copy of the records the other builder's indexes gave, as if they were added
    // again.
    virtual void addRecordsOf(const AddressIndexBuilder& other) = 0;
    virtual bool hasRecords() const = 0;
    // Merges into the stream; the position of the written index, 0 when nothing was written.
    // A builder is merged once: the merge takes its records.
    virtual uint32_t merge(uint32_t kind, os::OutputStream& out, AddressMergeListener* listener) = 0;
    // The groups of that merge through the listener, with nothing written.
    virtual void mergeGroups(AddressMergeListener& listener) = 0;
    // 0 when none.
    virtual int32_t errorCode() const = 0;
};

class IndexScratchBuffer;

class AddressIndexBuilderFactory {
public:
    virtual ~AddressIndexBuilderFactory();
    virtual AddressIndexBuilder* create(uint32_t fileCount) = 0;
    // A builder that may use the build's shared work space (null when there is none); by
    // default one made without it.
    virtual AddressIndexBuilder* createWithScratch(uint32_t fileCount, IndexScratchBuffer* scratch)
    {
        (void)scratch;
        return create(fileCount);
    }
};
