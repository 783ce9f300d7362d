/*
 * Stores the input as a device file, because the catalogue is opened by path, and reads the header
 * before asking for plural forms or messages. An os::Exception in either stage counts as a normal
 * end.
 */
#include "FuzzSupport.h"

#include "os/core/Exception.h"
#include "os/formats/MOFile.h"
#include "os/io/Path.h"

#include <cstddef>
#include <cstdint>

// Opens the input as a catalogue and looks up a few messages and plural forms.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::String path = fuzz::writeDeviceFile("input.mo", data, size);
    os::MOFile catalogue;
    try {
        catalogue.open(os::Path(path));
    } catch (const os::Exception&) {
        return 0;
    }
    try {
        catalogue.readHeader();
        for (int32_t n : {0, 1, 2, 5, 21, 111})
            catalogue.pluralIndex(n);
        catalogue.lookup(u"File", os::String(), os::String(), 0);
        catalogue.lookup(u"%d file", os::String(), u"%d files", 3);
        catalogue.lookup(u"Open", u"menu", os::String(), 0);
        // The count comes from the input, so at most 16 strings are read back, each then used as
        // its own lookup key.
        uint32_t count = catalogue.stringCount();
        for (uint32_t i = 0; i < count && i < 16; ++i)
            catalogue.lookup(catalogue.readString(0, i), os::String(), os::String(), 0);
    } catch (const os::Exception&) {
    }
    return 0;
}
