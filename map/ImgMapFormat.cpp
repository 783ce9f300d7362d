#include "map/ImgMapFormat.h"

#include "map/MapFormatRegistry.h"

void ImgMapFormat::registerFormat()
{
    MapFormatRegistry::addPlugin(&ImgMapFormat::open);
}

Map* ImgMapFormat::open(const os::Path&, uint16_t, uint16_t)
{
    // The file reader comes with the map formats; until then no file is taken.
    return nullptr;
}
