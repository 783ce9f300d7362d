#include "FuzzSupport.h"

#include "os/core/ByteBuffer.h"
#include "os/core/Exception.h"
#include "os/io/FileBlockCache.h"
#include "os/core/OwnedPtr.h"
#include "os/io/Path.h"
#include "os/formats/SettingsFile.h"

#include <cstddef>
#include <cstdint>

namespace {

// No registered settings: every line of the file stays unclaimed.
class EmptyRegistry : public os::SettingsEntryList {
public:
    os::SettingsEntry* find(const os::String&) override { return nullptr; }
    uint32_t entryCount() const override { return 0; }
    os::SettingsEntry* entryAt(uint32_t) const override { return nullptr; }
    void remove(os::SettingsEntry*) override {}
    int32_t batchDepth() const override { return 0; }
};

}

// Reads the input as a settings file, asks it for a few keys of every type, then writes it
// back and reads the result again: the lines must survive the round trip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::removeDeviceFolder("settings");
    const os::String folder = u"\\settings";
    EmptyRegistry registry;
    try {
        os::OwnedPtr<os::SettingsFile> store(os::SettingsFile::open(os::Path(folder).absolute(), 1, registry));
        if (!store)
            return 0;
        // The store made the folder; the input becomes its working file.
        fuzz::writeDeviceFile("settings/settings.001.ini", data, size);
        os::FileBlockCache::forgetFile(u"\\settings\\settings.001.ini");
        store->load();
        uint64_t number = 0;
        int32_t integer = 0;
        os::String text;
        os::ByteBuffer bytes;
        for (const char16_t* key : {u"Skin", u"MapZoom", u"Gauges", u"TCPSessionID"}) {
            store->getU64(key, number, nullptr);
            store->getInt(key, integer, nullptr);
            store->getString(key, text, nullptr);
            store->getBinary(key, bytes, nullptr);
        }
        const uint32_t lines = store->unclaimedLines().count();
        store->writeAll();
        os::OwnedPtr<os::SettingsFile> reread(os::SettingsFile::open(os::Path(folder).absolute(), 1, registry));
        reread->load();
        if (reread->unclaimedLines().count() != lines)
            fuzz::fail("written lines read back as another number of lines");
    } catch (const os::Exception&) {
    }
    return 0;
}
