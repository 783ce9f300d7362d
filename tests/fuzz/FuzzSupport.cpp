#include "FuzzSupport.h"

#include "os/io/DeviceRoot.h"
#include "os/io/FileBlockCache.h"
#include "os/io/FileSystem.h"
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
        // A memory file system where there is one: the targets that write files would spend
        // most of their time syncing them to a disk.
        char shared[] = "/dev/shm/kestrun-fuzz-XXXXXX";
        char temporary[] = "/tmp/kestrun-fuzz-XXXXXX";
        const char* made = ::mkdtemp(shared);
        if (!made)
            made = ::mkdtemp(temporary);
        if (!made || !os::setDeviceRoot(made))
            fail("cannot make a device root");
        path = std::filesystem::canonical(made).string();
        // The application's data folder, as every device has it: without it each path the
        // file layer maps probes for the folder again, files created and removed each time.
        char id[128];
        os::toUtf8(os::FileSystem::builtInApplicationId(0), id, sizeof id);
        std::error_code ignored;
        std::filesystem::create_directories(path + "/Applications/Data/" + std::string(id) + "/Data/IsolatedStore", ignored);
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
