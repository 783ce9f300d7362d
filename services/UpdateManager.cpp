#include "services/UpdateManager.h"

UpdateManager::UpdateManager(PartFileStore& downloads)
    : m_downloads(downloads)
{
}
