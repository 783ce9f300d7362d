#pragma once

class PartFileStore;

// The state of map updates.
class UpdateManager {
public:
    explicit UpdateManager(PartFileStore& downloads);
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    PartFileStore& downloads() const { return m_downloads; }

private:
    PartFileStore& m_downloads;
};
