#include "services/ProductController.h"

void ProductController::loadUpdateState()
{
    // The update states are stored once the market exists; nothing is stored yet.
}

void ProductController::checkUpdatesDaily()
{
    // No update server is configured yet, so there is nothing to check.
}
