/*
 * Opens the input as a skin archive and checks the directory and the data against the raw bytes. A
 * refused archive must leave the entry list empty, an accepted one must fill it. Entries that give
 * a stream are then read to the end in blocks of up to 512 bytes.
 */
#include "FuzzSupport.h"

#include "os/core/Exception.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "os/io/InputStream.h"
#include "os/io/Path.h"
#include "skin/SkinArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Reads the input as a skin package: its directory, then every entry's data, which must
// be the entry's size in bytes of the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::String path = fuzz::writeDeviceFile("input.skin", data, size);
    SkinArchive archive;
    os::Vector<SkinArchive::Entry> entries;
    if (!archive.open(os::Path(path), entries)) {
        if (entries.size() != 0)
            fuzz::fail("a refused package keeps entries");
        return 0;
    }
    if (entries.size() == 0)
        fuzz::fail("a package opened without entries");
    uint8_t buffer[512];
    for (SkinArchive::Entry& entry : entries) {
        if (entry.size > size || entry.headerOffset > size)
            fuzz::fail("an entry beyond the file");
        os::OwnedPtr<os::InputStream> stream(archive.openEntry(entry));
        if (!stream)
            continue;
        if (stream->size() != entry.size)
            fuzz::fail("an entry stream of another size");
        uint64_t total = 0;
        try {
            for (;;) {
                uint32_t got = stream->read(buffer, sizeof buffer);
                if (got == 0)
                    break;
                total += got;
                // Tested after each read, so a stream that never ends is noticed at its first
                // surplus byte.
                if (total > entry.size)
                    fuzz::fail("an entry stream gave more than its size");
                // Each block must occur in the input as one unbroken run, so entry data has to
                // come out exactly as stored.
                if (::memmem(data, size, buffer, got) == nullptr)
                    fuzz::fail("an entry stream gave bytes that are not in the file");
            }
        } catch (const os::Exception&) {
            fuzz::fail("an entry stream threw");
        }
        if (total != entry.size)
            fuzz::fail("an entry stream gave less than its size");
    }
    return 0;
}
