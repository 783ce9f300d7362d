#include "FuzzSupport.h"

#include "os/io/Path.h"
#include "screens/settings/LicenceText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Any bytes as a licence file: read from the file and from memory alike, never longer than
// the bytes before the first NUL, and holding no NUL itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const os::String decoded = settings::LicenceText::decode(bytes, size);
    const os::String path = fuzz::writeDeviceFile("License Agreement (en).txt", data, size);
    const os::String read = settings::LicenceText::read(os::Path(path));
    if (read != decoded)
        fuzz::fail("the file and the memory give different texts");
    size_t shown = size < settings::LicenceText::byteLimit ? size : settings::LicenceText::byteLimit;
    if (const void* end = shown != 0 ? std::memchr(data, 0, shown) : nullptr)
        shown = size_t(static_cast<const uint8_t*>(end) - data);
    if (decoded.length() > shown)
        fuzz::fail("more characters than bytes");
    for (uint32_t i = 0; i < decoded.length(); ++i)
        if (decoded.c_str()[i] == 0)
            fuzz::fail("a NUL inside the text");
    return 0;
}
