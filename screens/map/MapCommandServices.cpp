/*
 * Default bodies for the map's service interface: open reports false and leaves close unwritten,
 * and a question goes to the global askYesNo.
 */
#include "screens/map/MapCommandServices.h"

#include "ui/MessageBox.h"

MapCommandServices::~MapCommandServices() = default;

bool MapCommandServices::open(Page, uint8_t*)
{
    return false;
}

bool MapCommandServices::askYesNo(const os::String& question)
{
    return ::askYesNo(u"%ls", question);
}

MapCommandServices& MapCommandServices::none()
{
    // Holds no state: every caller may share it.
    static MapCommandServices service;
    return service;
}
