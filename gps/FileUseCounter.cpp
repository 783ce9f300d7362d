/*
 * Counts the holders of files by path, disposes of a file when its last holder lets go, and
 * computes SHA-1 digests as hex text. acquire makes or raises an entry, the two release methods
 * lower it through lowerCount, and sweep removes matching files that have no entry. These methods
 * keep m_lock during the file operations too, so a path cannot be acquired halfway through its
 * removal. The digest functions stand apart and touch none of the counter's state.
 */
#include "gps/FileUseCounter.h"

#include "os/core/Exception.h"
#include "os/core/RefPtr.h"
#include "os/core/ScopedLock.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/Path.h"
#include "os/io/RecursiveFileSearch.h"
#include "os/net/Sha1.h"
#include "os/text/Format.h"

namespace {

// Keys compare character by character, so two spellings of one path count as two files.
std::u16string keyOf(const os::String& path) { return std::u16string(path.c_str(), path.length()); }

os::Path pathOf(const std::u16string& key) { return os::Path(os::String(key.c_str(), uint32_t(key.size()))); }

}  // namespace

bool FileUseCounter::isUsed(const os::String& path)
{
    os::ScopedLock lock(m_lock);
    return m_entries.count(keyOf(path)) != 0;
}

FileUseCounter::Entry& FileUseCounter::acquire(const os::String& path)
{
    os::ScopedLock lock(m_lock);
    const std::u16string key = keyOf(path);
    // A missing key gets a new entry with count 0, which the next test recognises. std::map leaves
    // references to an entry valid while others come and go, so the result can be handed out.
    Entry& entry = m_entries[key];
    if (entry.count == 0)
        entry.path = key;
    ++entry.count;
    return entry;
}

// The caller must hold m_lock. False means either an unknown path or remaining holders; in both
// cases callers leave the file alone.
bool FileUseCounter::lowerCount(const std::u16string& key)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return false;
    Entry& entry = found->second;
    if (entry.count > 0)
        --entry.count;
    if (entry.count > 0)
        return false;
    entry.mark = false;
    // This destroys the entry's own path string, so callers pass a separate key and use that
    // afterwards.
    m_entries.erase(found);
    return true;
}

void FileUseCounter::release(const os::String& path)
{
    os::ScopedLock lock(m_lock);
    const std::u16string key = keyOf(path);
    if (lowerCount(key))
        os::FileSystem::remove(pathOf(key), false);
}

void FileUseCounter::releaseAndMove(const os::String& path, const os::String& target)
{
    os::ScopedLock lock(m_lock);
    const std::u16string key = keyOf(path);
    if (!lowerCount(key))
        return;
    const os::Path source = pathOf(key);
    if (!os::FileSystem::exists(source))
        return;
    const os::Path destination(target);
    // An existing target is kept and the source is dropped instead of replacing it.
    if (os::FileSystem::exists(destination))
        os::FileSystem::remove(source, false);
    else
        os::FileSystem::move(source, destination);
}

void FileUseCounter::sweep(const os::String& folder, const os::String& suffix)
{
    os::ScopedLock lock(m_lock);
    os::RefPtr<os::FileIterator> files
        = os::RecursiveFileSearch::create(os::Path(folder), os::String::concat(os::String(u"*"), suffix));
    if (!files)
        return;
    for (os::Path file = files->next(); file.isValid(); file = files->next()) {
        if (!files->isFile())
            continue;
        // A held file is spared only if the search spells its path exactly as acquire was given
        // it.
        if (m_entries.count(keyOf(file.text())) == 0)
            os::FileSystem::remove(file, false);
    }
}

os::String streamSha1Hex(os::InputStream& stream, uint32_t offset, uint32_t length, os::DigestListener* observer)
{
    uint8_t digest[os::Sha1::digestSize];
    // The end saturates instead of wrapping: offset 100 with length UINT32_MAX would otherwise end
    // at 99.
    const uint32_t end = length > UINT32_MAX - offset ? UINT32_MAX : offset + length;
    try {
        if (!os::Sha1::digestStream(stream, offset, end, digest, nullptr, observer))
            return {};
    } catch (const os::Exception&) {
        return {};
    }
    return os::hexString(digest, os::Sha1::digestSize);
}

os::String fileSha1Hex(const os::String& path, os::DigestListener* observer, os::Event* cancel)
{
    uint8_t digest[os::Sha1::digestSize];
    try {
        // One pass over the whole file, straight from the system: the shared block cache
        // would only fault in fresh blocks for bytes read once and push the maps' out.
        os::FileInputStream stream(path);
        const uint64_t size = stream.size();
        // The range is passed in 32 bits, so a file of 4 GiB or more gives an empty result.
        if (size > UINT32_MAX)
            return {};
        if (!os::Sha1::digestStream(stream, 0, uint32_t(size), digest, cancel, observer))
            return {};
    } catch (const os::Exception&) {
        return {};
    }
    return os::hexString(digest, os::Sha1::digestSize);
}
