/*
 * Holds the name of the waiting package and the owned task, and announces news to the application
 * by posted messages. Replacing or ending the task also lifts the pause, so a pause does not carry
 * over to the next task.
 */
#include "services/UpdateManager.h"

#include "os/sys/ApplicationLink.h"

#include <utility>

namespace updatemanager {

void post(int32_t message)
{
    // Without a current application link the message is dropped.
    if (os::ApplicationLink* link = os::ApplicationLink::current())
        link->postMessage(message, 0);
}

} // namespace updatemanager

UpdateManager::UpdateManager(PartFileStore& downloads)
    : m_downloads(downloads)
{
}

UpdateManager::~UpdateManager() = default;

void UpdateManager::setWaitingUpdate(const os::String& package)
{
    m_waitingPackage = package;
    if (!package.isEmpty())
        updatemanager::post(updateReadyMessage);
}

void UpdateManager::setCurrentTask(os::OwnedPtr<UpdateTask> task)
{
    m_task = std::move(task);
    m_paused = false;
}

void UpdateManager::cancelDownloads()
{
    m_task.reset();
    m_paused = false;
}

bool UpdateManager::installDownloadedMaps(bool quiet)
{
    (void)quiet;
    return false;
}

void UpdateManager::reportUpdatesFound()
{
    updatemanager::post(updatesFoundMessage);
}
