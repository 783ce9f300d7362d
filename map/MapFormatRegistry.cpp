#include "map/MapFormatRegistry.h"

#include "map/Map.h"
#include "map/UnknownMapFormatException.h"
#include "os/io/FileInputStream.h"
#include "os/core/Vector.h"

Map* currentMap = nullptr;

namespace {

os::Vector<MapFormatRegistry::Plugin>& plugins()
{
    static os::Vector<MapFormatRegistry::Plugin> list;
    return list;
}

}

void MapFormatRegistry::addPlugin(Plugin plugin)
{
    for (Plugin known : plugins()) {
        if (known == plugin)
            return;
    }
    plugins().push_back(plugin);
}

uint32_t MapFormatRegistry::pluginCount()
{
    return plugins().size();
}

MapFormatRegistry::Plugin MapFormatRegistry::plugin(uint32_t index)
{
    return index < plugins().size() ? plugins()[index] : nullptr;
}

Map* MapFormatRegistry::openMap(const os::Path& path, uint16_t defaultLanguage, uint16_t labelLanguage)
{
    {
        // A file that cannot be read is reported as such, not as an unknown format.
        os::FileInputStream probe(path.text());
    }
    for (Plugin open : plugins()) {
        if (Map* map = open(path, defaultLanguage, labelLanguage))
            return map;
    }
    throw UnknownMapFormatException(path.fileName(), 0);
}
