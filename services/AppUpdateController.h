#pragma once

class PartFileStore;

// Program updates.
class AppUpdateController {
public:
    explicit AppUpdateController(PartFileStore& downloads);
    AppUpdateController(const AppUpdateController&) = delete;
    AppUpdateController& operator=(const AppUpdateController&) = delete;

    PartFileStore& downloads() const { return m_downloads; }

private:
    PartFileStore& m_downloads;
};
