/*
 * Hands out pushed-back bytes first and reads the descriptor only when they run out. The
 * pushed-back bytes form a stack whose top is the next byte. For a file opened by path, the
 * logical position plus the stack's size equals the kernel's file offset, and reads, peeks, pushes
 * and seeks all keep that sum. Code that changes one of the three must change another with it.
 */
#include "os/io/FileInputStream.h"

#include "os/io/DeviceRoot.h"
#include "os/core/Exception.h"
#include "os/io/IOExceptions.h"
#include "os/text/Translator.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

FileInputStream::FileInputStream(const String& path) : m_path(path)
{
    std::string native;
    if (!toNativePath(path, native, false))
        throw FileNotFoundException(path);
    do
        m_handle = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    while (m_handle < 0 && errno == EINTR);
    if (m_handle < 0)
        throw FileNotFoundException(path);
    takeSize();
}

FileInputStream::FileInputStream(int descriptor, const String& path) : m_path(path), m_handle(descriptor)
{
    if (m_handle < 0)
        throw FileNotFoundException(path);
    takeSize();
}

FileInputStream::~FileInputStream()
{
    if (m_handle >= 0)
        ::close(m_handle);
}

void FileInputStream::takeSize()
{
    struct stat status {};
    // A constructor that throws does not run its destructor, so the descriptor is closed here, a
    // taken-over one included.
    if (::fstat(m_handle, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(m_handle);
        m_handle = -1;
        throw FileNotFoundException(m_path);
    }
    m_size = status.st_size > 0 ? uint64_t(status.st_size) : 0;
}

void FileInputStream::throwReadError(int error) const
{
    String text = Translator::instance().translate(u"File read exception, file: %ls, errorcode: %d", nullptr);
    throw IOException(String::format(text.c_str(), m_path, error));
}

uint32_t FileInputStream::readFile(void* buffer, uint32_t count)
{
    ssize_t got;
    do
        got = ::read(m_handle, buffer, count);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throwReadError(errno);
    return uint32_t(got);
}

// Callers reserve before they change the stack or the position, so a failure here leaves the
// stream as it was.
void FileInputStream::reservePushBack(uint32_t count)
{
    if (m_pushBack.freeCapacity() >= count)
        return;
    uint32_t size = m_pushBack.size();
    // Keeps the 32-bit sum below from wrapping.
    if (count > UINT32_MAX - size)
        throwReadError(ENOMEM);
    uint32_t wanted = std::max(size + count, vectorGrowthCapacity(size));
    if (!m_pushBack.reserve(wanted))
        throwReadError(ENOMEM);
}

void FileInputStream::close()
{
    if (m_handle < 0)
        return;
    ::close(m_handle);
    m_handle = -1;
}

uint64_t FileInputStream::size()
{
    return m_size;
}

bool FileInputStream::isEOF()
{
    return m_eof;
}

int32_t FileInputStream::readByte()
{
    if (!m_pushBack.empty()) {
        uint8_t byte = m_pushBack.back();
        m_pushBack.popBack();
        ++m_position;
        return byte;
    }
    uint8_t byte = 0;
    if (readFile(&byte, 1) == 0) {
        m_eof = true;
        return -1;
    }
    ++m_position;
    return byte;
}

uint32_t FileInputStream::read(void* buffer, uint32_t count)
{
    if (count == 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t pushed = std::min(count, m_pushBack.size());
    // Copies from the top of the stack down. With C, B, A stacked (A on top) and count 5, out
    // starts with A, B, C and the file is asked for two more.
    for (uint32_t i = 0; i < pushed; ++i)
        out[i] = m_pushBack[m_pushBack.size() - 1 - i];
    uint32_t fromFile = 0;
    if (pushed < count) {
        // The pushed-back bytes are only dropped once the file read has succeeded, so a
        // read error loses nothing.
        fromFile = readFile(out + pushed, count - pushed);
        // Only a file read that returns nothing sets the flag. A short read does not, and a call
        // that got pushed-back bytes may set it and still return them.
        if (fromFile == 0)
            m_eof = true;
    }
    m_pushBack.resize(m_pushBack.size() - pushed);
    m_position += pushed + uint64_t(fromFile);
    return pushed + fromFile;
}

int32_t FileInputStream::peekByte()
{
    if (m_pushBack.empty()) {
        // Room comes before the read: a byte already taken from the file could not be kept if the
        // reservation failed afterwards.
        reservePushBack(1);
        uint8_t byte = 0;
        if (readFile(&byte, 1) == 0) {
            m_eof = true;
            return -1;
        }
        m_pushBack.push_back(byte);
    }
    return m_pushBack.back();
}

uint32_t FileInputStream::unread(const void* buffer, uint32_t count)
{
    // No more can go back than was read: at position 3, a count of 5 pushes only buffer[0] to
    // buffer[2].
    uint32_t k = uint32_t(std::min<uint64_t>(count, m_position));
    if (k == 0)
        return 0;
    reservePushBack(k);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Pushed last to first, so that buffer[0] ends on top and is read first.
    for (uint32_t i = k; i > 0; --i)
        m_pushBack.push_back(bytes[i - 1]);
    m_position -= k;
    m_eof = false;
    return k;
}

bool FileInputStream::unreadByte(uint8_t byte)
{
    if (m_position == 0)
        return false;
    reservePushBack(1);
    m_pushBack.push_back(byte);
    --m_position;
    m_eof = false;
    return true;
}

bool FileInputStream::seek(int64_t offset, int origin)
{
    int64_t base = 0;
    // Origin 1 counts from the start, 2 from the size taken at opening, and other values from the
    // current position.
    if (origin == 1)
        base = 0;
    else if (origin == 2)
        base = int64_t(m_size);
    else
        base = int64_t(m_position);
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return false;
    uint64_t to = uint64_t(target);
    if (to == m_position)
        return true;
    uint64_t pushed = m_pushBack.size();
    if (to > m_position && to < m_position + pushed) {
        // Inside the pushed-back bytes: drop the ones skipped, the file pointer stays.
        m_pushBack.resize(uint32_t(pushed - (to - m_position)));
    } else {
        // On failure the pushed-back bytes stay, so the file pointer still matches them.
        if (::lseek(m_handle, off_t(target), SEEK_SET) < 0)
            return false;
        m_pushBack.resize(0);
    }
    m_position = to;
    // Landing exactly on the end sets the flag at once; a target beyond it leaves the flag clear
    // until a read returns nothing.
    m_eof = m_position == m_size;
    return true;
}

uint64_t FileInputStream::position()
{
    return m_position;
}

}
