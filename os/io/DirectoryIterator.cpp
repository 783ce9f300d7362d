#include "os/io/DirectoryIterator.h"

#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "os/core/Mutex.h"
#include "os/core/ScopedLock.h"
#include "os/text/TextConversion.h"

#include <cstring>
#include <dirent.h>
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

// The names in the folder that match the wildcard, read under the listing lock.
bool readNames(const std::string& native, const String& wildcard, Vector<String>& names)
{
    ScopedLock guard(listingLock());
    DIR* directory = ::opendir(native.c_str());
    if (!directory)
        return false;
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
    ::closedir(directory);
    return true;
}

}

RefPtr<FileIterator> DirectoryIterator::create(const Path& pattern, bool foldersOnly)
{
    DirectoryIterator* iterator = new (std::nothrow) DirectoryIterator(pattern, foldersOnly);
    return RefPtr<FileIterator>(iterator);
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

    Vector<String> names;
    if (!readNames(native, wildcard, names))
        return;

    names.sort(NameOrder());
    for (const String& name : names) {
        std::string entryNative;
        if (!toNativeName(name, entryNative))
            continue;
        entryNative = native + "/" + entryNative;
        struct stat info;
        if (::lstat(entryNative.c_str(), &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode)) {
            // Only links that stay inside the root are entries.
            std::string target;
            if (!toNativePath(Path(folder, name).text(), target, false) ||
                ::stat(entryNative.c_str(), &info) != 0)
                continue;
        }
        bool isFolder = S_ISDIR(info.st_mode);
        if (foldersOnly && !isFolder)
            continue;
        if (!m_names.push_back(name) || !m_isFile.push_back(isFolder ? 0 : 1)) {
            m_names.resize(m_isFile.size());
            break;
        }
    }
}

Path DirectoryIterator::next()
{
    if (m_nextIndex < m_names.size()) {
        m_current = Path(m_pattern.parentPath(), m_names[m_nextIndex]);
        m_currentIsFile = m_isFile[m_nextIndex];
        ++m_nextIndex;
        return m_current;
    }
    m_current = Path();
    return m_current;
}

}
