#pragma once

#include "map/atlas/indexer/AddressIndexBuilder.h"

// The address indexer's builders over the search subsystem's IndexBuilder, IndexBuilderInput
// and IndexMerger; the indexes are stored as version-2 name indexes.
class SearchAddressIndexFactory : public AddressIndexBuilderFactory {
public:
    AddressIndexBuilder* create(uint32_t fileCount) override;
};
