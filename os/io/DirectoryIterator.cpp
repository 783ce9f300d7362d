#include "os/io/DirectoryIterator.h"

#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "os/core/Mutex.h"
#include "os/core/ScopedLock.h"
#include "os/text/TextConversion.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>

namespace os {

namespace {

// Held while a folder is read, so that two listings never interleave.
Mutex& listingLock()
{
    static Mutex theLock;
    return theLock;
}

class NameOrder : public Vector<String>::Comparator {
public:
    int compare(const String& a, const String& b) const override
    {
        int order = a.compareNoCase(b);
        return order != 0 ? order : a.compare(b);
    }
};

// The names in the open folder that match the wildcard, read under the listing lock.
void readNames(DIR* directory, const String& wildcard, Vector<String>& names)
{
    ScopedLock guard(listingLock());
    while (const dirent* entry = ::readdir(directory)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        String wide;
        fromUtf8(wide, name);
        // A name that is not UTF-8 cannot be named by a device path.
        if (wide.isEmpty() || !Path::matches(wildcard, wide, false))
            continue;
        if (!names.push_back(wide))
            break;
    }
}

// Closes the folder on every way out of the listing.
struct OpenFolder {
    DIR* directory;
    ~OpenFolder()
    {
        if (directory)
            ::closedir(directory);
    }
};

}

RefPtr<FileIterator> DirectoryIterator::create(const Path& pattern, bool foldersOnly)
{
    DirectoryIterator* iterator = new (std::nothrow) DirectoryIterator(pattern, foldersOnly);
    return RefPtr<FileIterator>(iterator);
}

RefPtr<DirectoryIterator> DirectoryIterator::list(const Path& pattern, bool foldersOnly)
{
    return RefPtr<DirectoryIterator>(new (std::nothrow) DirectoryIterator(pattern, foldersOnly));
}

DirectoryIterator::DirectoryIterator(const Path& pattern, bool foldersOnly)
    : m_pattern(pattern)
{
    readEntries(foldersOnly);
}

void DirectoryIterator::readEntries(bool foldersOnly)
{
    Path folder = m_pattern.parentPath();
    String wildcard = m_pattern.fileName();
    // A bare pattern lists the data folder, where its relative entries then lie.
    String folderText = folder.isValid() ? folder.text() : FileSystem::dataFolderString();
    std::string native;
    if (!m_pattern.isValid() || !toNativePath(folderText, native, false))
        return;

    const OpenFolder folderHandle{::opendir(native.c_str())};
    if (!folderHandle.directory)
        return;
    Vector<String> names;
    readNames(folderHandle.directory, wildcard, names);

    names.sort(NameOrder());
    for (const String& name : names) {
        std::string entryName;
        if (!toNativeName(name, entryName))
            continue;
        // Looked up in the folder already open: the same entry as its whole path names.
        struct stat info;
        if (::fstatat(::dirfd(folderHandle.directory), entryName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(info.st_mode)) {
            // Only links that stay inside the root are entries.
            std::string target;
            const std::string entryNative = native + "/" + entryName;
            if (!toNativePath(Path(folder, name).text(), target, false) ||
                ::stat(entryNative.c_str(), &info) != 0)
                continue;
        }
        bool isFolder = S_ISDIR(info.st_mode);
        if (foldersOnly && !isFolder)
            continue;
        const Facts facts{static_cast<uint64_t>(info.st_size), static_cast<int64_t>(info.st_mtim.tv_sec),
                          static_cast<int64_t>(info.st_mtim.tv_nsec)};
        if (!m_names.push_back(name) || !m_isFile.push_back(isFolder ? 0 : 1) || !m_facts.push_back(facts)) {
            const uint32_t kept = std::min(m_names.size(), std::min(m_isFile.size(), m_facts.size()));
            m_names.resize(kept);
            m_isFile.resize(kept);
            m_facts.resize(kept);
            break;
        }
    }
}

Path DirectoryIterator::next()
{
    if (m_nextIndex < m_names.size()) {
        m_current = Path(m_pattern.parentPath(), m_names[m_nextIndex]);
        m_currentIsFile = m_isFile[m_nextIndex];
        const Facts& facts = m_facts[m_nextIndex];
        m_currentSize = facts.size;
        m_currentTime = FileSystem::writeTimeOf(facts.seconds, facts.nanoseconds);
        ++m_nextIndex;
        return m_current;
    }
    m_current = Path();
    m_currentSize = FileSystem::fileSizeError;
    m_currentTime = DateTime();
    return m_current;
}

}
