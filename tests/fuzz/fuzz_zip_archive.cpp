#include "FuzzSupport.h"

#include "os/core/Exception.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/Path.h"
#include "os/formats/ZipArchive.h"

#include <cstddef>
#include <cstdint>

namespace {

// Entries larger than this are listed but not extracted, so a small input cannot fill
// the disk.
constexpr uint32_t maxExtractedBytes = 1 << 20;

}

// Walks the central directory of the input and extracts the small entries below a
// scratch folder of the device root.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::MemoryInputStream input(data, uint32_t(size));
    try {
        os::ZipArchive archive(input);
        uint32_t entries = 0;
        for (bool more = archive.hasEntry(); more && entries < 64; more = archive.next(), ++entries) {
            archive.entryName().length();
            if (archive.isSupported() && archive.uncompressedSize() <= maxExtractedBytes)
                archive.extractInto(os::Path(u"\\unzipped"), nullptr, nullptr);
        }
    } catch (const os::IOException&) {
    }
    fuzz::removeDeviceFolder("unzipped");
    return 0;
}
