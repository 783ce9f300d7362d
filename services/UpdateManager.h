#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/sys/AppMessage.h"
#include "services/UpdateTask.h"

#include <cstdint>

class PartFileStore;

// The state of map and content updates: a downloaded update waiting to be installed, and
// the download under way. It tells the application thread of found updates (message 43)
// and of an update ready to install (message 44). This platform downloads nothing, so
// nothing here fills it: without a waiting update and a task it answers "no download".
// Application thread only.
class UpdateManager {
public:
    static constexpr int32_t updatesFoundMessage = os::AppMessage::updatesFoundMessage;
    static constexpr int32_t updateReadyMessage = os::AppMessage::updateReadyMessage;

    explicit UpdateManager(PartFileStore& downloads);
    ~UpdateManager();
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    PartFileStore& downloads() const { return m_downloads; }

    // The downloaded package waiting to be installed; empty for none.
    bool hasWaitingUpdate() const { return !m_waitingPackage.isEmpty(); }
    const os::String& waitingPackage() const { return m_waitingPackage; }
    // Keeps the package as the waiting update and says so (message 44); an empty name
    // clears it quietly.
    void setWaitingUpdate(const os::String& package);
    void clearWaitingUpdate() { m_waitingPackage = os::String(); }

    // The download under way, or null.
    UpdateTask* currentTask() const { return m_task.get(); }
    // Takes the task over; null ends the current one.
    void setCurrentTask(os::OwnedPtr<UpdateTask> task);

    // A map update task exists.
    bool isBusy() const { return m_task.get() != nullptr; }
    // The user's pause and resume of the map downloads; the download worker reads it.
    void pauseDownloads() { m_paused = m_task.get() != nullptr; }
    void resumeDownloads() { m_paused = false; }
    bool isPaused() const { return m_paused; }
    // Ends the map downloads: the task goes.
    void cancelDownloads();
    // Installs the waiting package; false when none waits or it could not be installed.
    // This platform has no package installer: the package stays waiting.
    bool installDownloadedMaps(bool quiet);

    // Says that a check found updates (message 43).
    void reportUpdatesFound();

private:
    PartFileStore& m_downloads;
    os::String m_waitingPackage;
    os::OwnedPtr<UpdateTask> m_task;
    bool m_paused = false;
};
