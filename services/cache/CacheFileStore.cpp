/*
 * Picks the current store folder of one data set and clears away the others. The constructor makes
 * sure that the cache folder exists, takes the folder named by the index or creates a new one, and
 * only then deletes, because the deletion spares just m_current. New names take their number from
 * the shared counter, and one name test guards both reading the index and deleting folders.
 */
#include "services/cache/CacheFileStore.h"

#include "services/cache/CacheFileBytes.h"
#include "services/cache/StoreCounter.h"

#include "os/core/Exception.h"
#include "os/io/FileIterator.h"
#include "os/io/FileSystem.h"
#include "os/text/TextConversion.h"

#include <vector>

namespace cache {

namespace {

// More than any index line this code writes; a longer file is not an index of ours.
constexpr size_t indexFileLimit = 4096;
// Digits of the largest generation number (a u32).
constexpr uint32_t maxGenerationDigits = 10;

[[noreturn]] void throwCannotCreate(const os::Path& path)
{
    throw os::IOException(os::String::concat(u"Couldn't create directory: ", path.text()));
}

}

CacheFileStore::CacheFileStore(const os::Path& folder, const os::Char* name, StoreCounter& counter)
    : m_folder(folder)
    , m_name(name)
    , m_counter(counter)
{
    if (!os::FileSystem::isDirectory(m_folder) && !os::FileSystem::createDirectory(m_folder, false))
        throwCannotCreate(m_folder);
    openCurrent();
    removeOtherStores();
}

os::Path CacheFileStore::indexPath() const
{
    return os::Path(m_folder, os::String::format(u"%ls.%ls", m_name, os::String(u"index")));
}

// Accepts the prefix followed by 1 to 10 decimal digits whose value fits 32 bits. For the data set
// jam, store_jam_7 passes, store_jam_ has no digit, and store_jam_4294967296 is one too large. Ten
// digits cannot overflow the 64-bit sum, and leading zeros are accepted.
bool CacheFileStore::isStoreFolderName(const os::String& folderName) const
{
    os::String prefix = os::String::format(u"store_%ls_", m_name);
    uint32_t length = folderName.length();
    if (length <= prefix.length() || length - prefix.length() > maxGenerationDigits)
        return false;
    const os::Char* text = folderName.c_str();
    for (uint32_t i = 0; i < prefix.length(); ++i) {
        if (text[i] != prefix.c_str()[i])
            return false;
    }
    uint64_t number = 0;
    for (uint32_t i = prefix.length(); i < length; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        number = number * 10 + uint64_t(text[i] - u'0');
    }
    return number <= 0xFFFFFFFFull;
}

bool CacheFileStore::readIndex()
{
    std::vector<uint8_t> bytes;
    try {
        if (!CacheFileBytes::read(indexPath(), indexFileLimit, bytes))
            return false;
    } catch (const os::IOException&) {
        return false;
    }
    // The line ends at the first newline or at the end of the file; bytes after the newline are
    // not looked at.
    size_t end = 0;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != 0)
        ++end;
    // A NUL inside the line is not part of any name of ours.
    if (end < bytes.size() && bytes[end] == 0)
        return false;
    size_t lineEnd = end;
    if (lineEnd > 0 && bytes[lineEnd - 1] == '\r')
        --lineEnd;
    os::String line;
    os::fromUtf8(line, reinterpret_cast<const char*>(bytes.data()), uint32_t(lineEnd));
    // Only plain ASCII names pass; a conversion error leaves the empty line.
    if (!isStoreFolderName(line))
        return false;
    m_current = os::Path(m_folder, line);
    return true;
}

void CacheFileStore::openCurrent()
{
    if (readIndex())
        return;
    m_current = newStoreFolder();
    // Created before the index is written, so that the index does not name a folder whose creation
    // failed.
    if (!os::FileSystem::createDirectory(m_current, false))
        throwCannotCreate(m_current);
    try {
        writeIndex();
    } catch (const os::IOException&) {
        // An index that cannot be written (a folder in its place, say) leaves the fresh
        // generation unnamed: it serves this run, and the next start begins anew.
    }
}

os::Path CacheFileStore::newStoreFolder()
{
    // Passes over numbers whose name is already taken on disk. The separate link test also counts
    // a link as taken when its target is gone.
    for (;;) {
        os::Path candidate(m_folder, os::String::format(u"store_%ls_%u", m_name, m_counter.take()));
        if (!os::FileSystem::exists(candidate) && !os::FileSystem::isSymbolicLink(candidate))
            return candidate;
    }
}

void CacheFileStore::writeIndex()
{
    // A UTF-16 unit needs at most 3 bytes in UTF-8, so the buffer holds the whole name and its
    // NUL: the 11 units of store_jam_7 get 11 * 3 + 8 = 41 bytes.
    std::vector<char> line(m_current.fileName().length() * 3 + 8);
    uint32_t length = os::toUtf8(m_current.fileName(), line.data(), uint32_t(line.size()));
    // The count includes the NUL.
    std::vector<uint8_t> bytes(line.data(), line.data() + (length > 0 ? length - 1 : 0));
    bytes.push_back('\r');
    bytes.push_back('\n');
    CacheFileBytes::write(indexPath(), bytes);
}

void CacheFileStore::removeOtherStores()
{
    os::RefPtr<os::FileIterator> listing =
        os::FileSystem::listDirectory(m_folder, os::String::format(u"store_%ls_*", m_name), true);
    // Entries are collected first and deleted after the listing, so that the folder does not
    // change under the iterator.
    std::vector<os::Path> doomed;
    if (!listing)
        return;
    for (os::Path entry = listing->next(); entry.isValid(); entry = listing->next()) {
        // The listing pattern is looser than the name rule: for jam it also matches store_jam_old,
        // which the name test leaves alone.
        if (entry.text() == m_current.text() || !isStoreFolderName(entry.fileName()))
            continue;
        if (os::FileSystem::isSymbolicLink(entry) || !os::FileSystem::isDirectory(entry))
            continue;
        doomed.push_back(entry);
    }
    for (const os::Path& entry : doomed)
        os::FileSystem::remove(entry, true);
}

void CacheFileStore::removeMatchingFiles(const os::Path& folder, const os::String& pattern)
{
    os::RefPtr<os::FileIterator> listing = os::FileSystem::listDirectory(folder, pattern, false);
    std::vector<os::Path> doomed;
    if (!listing)
        return;
    for (os::Path entry = listing->next(); entry.isValid(); entry = listing->next()) {
        if (listing->isFile() && !os::FileSystem::isSymbolicLink(entry))
            doomed.push_back(entry);
    }
    for (const os::Path& entry : doomed)
        os::FileSystem::remove(entry, false);
}

}
