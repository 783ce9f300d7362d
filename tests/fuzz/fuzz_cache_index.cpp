#include "FuzzSupport.h"

#include "os/core/Exception.h"
#include "os/io/FileSystem.h"
#include "services/cache/CacheFileStore.h"
#include "services/cache/StoreCounter.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Any bytes as "jam.index" in a cache folder beside a folder outside it: the store opens
// the named generation or a fresh one, and deletes nothing but store folders of its own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::removeDeviceFolder("fc");
    fuzz::writeDeviceFile("keep", reinterpret_cast<const uint8_t*>("x"), 1);
    os::FileSystem::createDirectory(os::Path(u"\\fc"), false);
    os::FileSystem::createDirectory(os::Path(u"\\fc\\store_jam_1"), false);
    std::string name = "fc/jam.index";
    fuzz::writeDeviceFile(name.c_str(), data, size);
    cache::StoreCounter counter;
    cache::CacheFileStore store(os::Path(u"\\fc"), u"jam", counter);
    if (!(store.isStoreFolderName(store.current().fileName())))
        fuzz::fail("current is a store folder of its own");
    if (!(store.current().parentPath() == os::Path(u"\\fc")))
        fuzz::fail("current lies in the cache folder");
    if (!(os::FileSystem::exists(os::Path(u"\\keep"))))
        fuzz::fail("nothing outside the cache folder goes");
    return 0;
}
