#include "exchange/WaypointStore.h"

WaypointStore& WaypointStore::instance()
{
    static WaypointStore store;
    return store;
}

void WaypointStore::load()
{
    clear();
}

void WaypointStore::clear()
{
    m_waypoints.clear();
}
