/*
 * Keeps a reference to the download store, which must outlive it.
 */
#include "services/AppUpdateController.h"

AppUpdateController::AppUpdateController(PartFileStore& downloads)
    : m_downloads(downloads)
{
}
