#include "FuzzSupport.h"

#include "os/io/DeviceRoot.h"
#include "os/io/FileBlockCache.h"
#include "os/text/TextConversion.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fuzz {

namespace {

struct RootFolder {
    RootFolder()
    {
        char pattern[] = "/tmp/kestrun-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made || !os::setDeviceRoot(made))
            fail("cannot make a device root");
        path = std::filesystem::canonical(made).string();
        // One small cache for the whole run: made and dropped with every file, it would
        // cost more than the reading it serves.
        os::FileBlockCache::setAvailableMemoryForTesting(uint64_t(16) << 20);
        cache = os::FileBlockCache::addReference();
    }
    ~RootFolder()
    {
        os::setDeviceRoot(std::string());
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
    os::FileBlockCache* cache = nullptr;
};

}

os::String text(const uint8_t* data, size_t size)
{
    os::String out;
    os::fromUtf8(out, reinterpret_cast<const char*>(data), uint32_t(size));
    return out;
}

const std::string& deviceRoot()
{
    static RootFolder root;
    return root.path;
}

os::String writeDeviceFile(const char* name, const uint8_t* data, size_t size)
{
    std::string native = deviceRoot() + "/" + name;
    {
        std::ofstream out(native, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        // A short input sits in the stream's buffer: a full disk shows only when it is
        // written out, which the destructor would do without telling.
        out.close();
        if (!out)
            fail("cannot write the input file");
    }
    os::String path;
    os::fromUtf8(path, (std::string("\\") + name).c_str());
    os::FileBlockCache::forgetFile(path);
    return path;
}

void removeDeviceFolder(const char* name)
{
    std::error_code ignored;
    std::filesystem::remove_all(deviceRoot() + "/" + name, ignored);
}

}
