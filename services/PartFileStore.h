#pragma once

// The store of partial downloads, shared by the map and program updates.
class PartFileStore {
public:
    PartFileStore() = default;
    PartFileStore(const PartFileStore&) = delete;
    PartFileStore& operator=(const PartFileStore&) = delete;
};
