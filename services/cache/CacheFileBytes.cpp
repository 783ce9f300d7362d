/*
 * Reads whole files into a byte vector under a size cap, writes them through a temporary file that
 * then replaces the target, and appends integers low byte first.
 */
#include "services/cache/CacheFileBytes.h"

#include "os/core/Exception.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"

#include <memory>

namespace cache {

bool CacheFileBytes::read(const os::Path& path, size_t maxSize, std::vector<uint8_t>& out)
{
    out.clear();
    // A symbolic link also answers false, with out left empty.
    if (!os::FileSystem::isRegularFileNoLink(path))
        return false;
    os::FileInputStream file(path.text());
    uint64_t size = file.size();
    if (size > maxSize)
        throw os::IOException(os::String::format(u"File too large: %ls", path.text()));
    out.resize(size_t(size));
    size_t got = 0;
    // One read may return fewer bytes than asked for, so the loop goes on until the buffer is full
    // or a read returns 0.
    while (got < out.size()) {
        uint32_t part = file.read(out.data() + got, uint32_t(out.size() - got));
        if (part == 0)
            break;
        got += part;
    }
    // A file that shrank meanwhile is read as far as it goes.
    out.resize(got);
    return true;
}

void CacheFileBytes::write(const os::Path& path, const std::vector<uint8_t>& bytes, uint32_t permissions)
{
    if (bytes.size() > 0xFFFFFFFFu)
        throw os::IOException(os::String::format(u"File too large: %ls", path.text()));
    os::Path temporary = os::FileSystem::temporaryFor(path);
    {
        std::unique_ptr<os::FileOutputStream> file(os::FileSystem::createTemporary(temporary, permissions));
        try {
            os::writeAll(*file, bytes.data(), uint32_t(bytes.size()));
            file->close();
        } catch (...) {
            // The stream is destroyed before its file is removed. The target has not been replaced
            // yet, and the caller gets the original exception.
            file.reset();
            os::FileSystem::remove(temporary, false);
            throw;
        }
    }
    os::FileSystem::replaceWithTemporary(temporary, path);
}

void CacheFileBytes::appendU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void CacheFileBytes::appendU32(std::vector<uint8_t>& out, uint32_t value)
{
    // The value 0x12345678 is appended as 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

}
