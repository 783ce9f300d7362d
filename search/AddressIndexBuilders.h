#pragma once

#include "map/atlas/indexer/AddressIndexBuilder.h"
#include "os/io/Path.h"

// The address indexer's builders over the search subsystem's IndexBuilder, IndexBuilderInput
// and IndexMerger; the indexes are stored as search sections with a side table. Merges keep
// their scratch files in the folder (nameindex::defaultScratchFolder when none is given).
class SearchAddressIndexFactory : public AddressIndexBuilderFactory {
public:
    explicit SearchAddressIndexFactory(const os::Path& scratchFolder = os::Path())
        : m_folder(scratchFolder)
    {
    }
    AddressIndexBuilder* create(uint32_t fileCount) override;

private:
    os::Path m_folder;
};
