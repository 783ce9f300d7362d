/*
 * Lets a derived listener override just the steps it needs, as these defaults claim no map and
 * report no section.
 */
#include "map/atlas/indexer/IndexListener.h"

IndexListener::~IndexListener() = default;

void IndexListener::onNestedRecord(uint32_t, uint32_t)
{
}

bool IndexListener::addMap(uint32_t, Map&)
{
    return false;
}

void IndexListener::mapsDone()
{
}

uint32_t IndexListener::writeSection(uint32_t, os::OutputStream&, os::Progress*)
{
    return 0;
}
