#pragma once

#include "os/core/String.h"
#include "services/UpdateTask.h"

#include <cstdint>

class PartFileStore;

// One program-update download as the update dialog reads it: a download with its sizes.
class AppUpdateTask : public UpdateTask {
public:
    virtual uint64_t totalSize() = 0;
    virtual uint64_t downloadedSize() = 0;
};

// Program updates. This platform downloads none: no download, no task, no speed, and the
// actions do nothing (cancel answers true).
class AppUpdateController {
public:
    explicit AppUpdateController(PartFileStore& downloads);
    virtual ~AppUpdateController() = default;
    AppUpdateController(const AppUpdateController&) = delete;
    AppUpdateController& operator=(const AppUpdateController&) = delete;

    PartFileStore& downloads() const { return m_downloads; }

    virtual bool isDownloading() { return false; }
    virtual bool isDownloadingUpdate() { return false; }
    virtual bool isUpdateReady() { return false; }
    // A newer program version is offered (the last check's answer).
    virtual bool isUpdateAvailable() { return false; }
    // Asks for a newer version at once; true when one was found. Without an update server
    // nothing is found.
    virtual bool checkNow() { return false; }
    virtual AppUpdateTask* currentTask() { return nullptr; }
    // Bytes per second.
    virtual uint64_t transferSpeed() { return 0; }
    virtual void pause() {}
    virtual void resume() {}
    virtual bool cancel() { return true; }
    virtual void install() {}

private:
    PartFileStore& m_downloads;
};
