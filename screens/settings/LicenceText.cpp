#include "screens/settings/LicenceText.h"

#include "os/io/FileInputStream.h"
#include "os/io/FileSystem.h"
#include "os/text/TextConversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace settings {

namespace {

os::Path licenceFile(const os::Path& folder, const os::String& languageCode)
{
    return os::Path(folder, os::String::format(u"License Agreement (%ls).txt", languageCode));
}

}  // namespace

os::Path LicenceText::find(const os::Path& folder, const os::String& languageCode)
{
    const os::Path own = licenceFile(folder, languageCode);
    if (os::FileSystem::isFile(own))
        return own;
    if (languageCode != os::String(u"en")) {
        const os::Path english = licenceFile(folder, os::String(u"en"));
        if (os::FileSystem::isFile(english))
            return english;
    }
    return os::Path();
}

os::String LicenceText::decode(const char* bytes, size_t size)
{
    size = std::min<size_t>(size, byteLimit);
    if (const void* end = std::memchr(bytes, 0, size))
        size = size_t(static_cast<const char*>(end) - bytes);
    // UTF-16 never takes more units than UTF-8 takes bytes. A byte that starts no valid
    // sequence shows as U+FFFD and the reading goes on after it.
    std::vector<os::Char> units(size + 1);
    const auto* source = reinterpret_cast<const uint8_t*>(bytes);
    const uint8_t* const sourceEnd = source + size;
    os::Char* target = units.data();
    os::Char* const targetEnd = units.data() + units.size();
    while (source < sourceEnd) {
        if (os::utf8ToUtf16(&source, sourceEnd, &target, targetEnd, os::UtfFlags::lenient) == os::UtfResult::ok)
            break;
        if (target == targetEnd)
            break;
        *target++ = 0xFFFD;
        ++source;
    }
    return os::String(units.data(), uint32_t(target - units.data()));
}

os::String LicenceText::read(const os::Path& file)
{
    os::FileInputStream stream(file.text());
    const uint64_t size = std::min<uint64_t>(stream.size(), byteLimit);
    std::vector<char> bytes(static_cast<size_t>(size));
    uint32_t done = 0;
    while (done < bytes.size()) {
        const uint32_t got = stream.read(bytes.data() + done, uint32_t(bytes.size()) - done);
        if (got == 0)
            break;
        done += got;
    }
    stream.close();
    return decode(bytes.data(), done);
}

}
