/*
 * Serves file listings by pattern from one reading of a folder tree. The first listing walks the
 * tree recursively into a member list and remembers whether that worked; each listing then filters
 * the remembered files by name. Files created after the first listing are therefore not seen by
 * the same object.
 */
#include "map/atlas/indexer/FolderFileLister.h"

#include "os/io/DirectoryIterator.h"
#include "os/io/FileIterator.h"
#include "os/io/FileSystem.h"

#include <algorithm>

namespace lister {

// Deeper folders than this are not listed (the paths would be too long to open anyway).
constexpr uint32_t maxListingDepth = 64;

}

using namespace lister;

FolderFileLister::FolderFileLister(const os::Path& path)
    : m_folder(os::FileSystem::isDirectory(path) ? path : path.parentPath())
{
}

FolderFileLister::~FolderFileLister() = default;

bool FolderFileLister::listFiles(const os::String& pattern, os::Vector<os::Path>& out)
{
    if (!m_read) {
        // Set before the reading, so a folder that failed once is not tried again and later
        // listings answer false at once.
        m_read = true;
        m_listable = os::FileSystem::isDirectory(m_folder) && listInto(m_folder, m_files, 0);
        if (!m_listable)
            m_files.resize(0);
    }
    if (!m_listable)
        return false;
    const uint32_t first = out.size();
    for (const os::Path& file : m_files) {
        if (os::Path::matches(pattern, file.fileName(), false))
            out.push_back(file);
    }
    // Sorts just the part appended here; paths the caller already had in out keep their places.
    std::stable_sort(out.begin() + first, out.end(),
        [](const os::Path& a, const os::Path& b) { return a.text() < b.text(); });
    return true;
}

bool FolderFileLister::listInto(const os::Path& folder, os::Vector<os::Path>& out, uint32_t depth)
{
    // One reading of the folder: its files, then its sub-folders.
    os::RefPtr<os::FileIterator> entries = os::DirectoryIterator::create(os::Path(folder, u"*"), false);
    if (!entries)
        return false;
    os::Vector<os::Path> folders;
    for (os::Path entry = entries->next(); entry.isValid(); entry = entries->next()) {
        if (entries->isFile()) {
            if (os::FileSystem::isRegularFileNoLink(entry))
                out.push_back(entry);
        } else if (entries->isDirectory()) {
            folders.push_back(entry);
        }
    }
    // Files at depth 64 are still taken; the sub-folders found there are left unread.
    if (depth >= maxListingDepth)
        return true;
    for (const os::Path& entry : folders) {
        if (os::FileSystem::isSymbolicLink(entry))
            continue;
        // A sub-folder that cannot be listed is left out.
        listInto(entry, out, depth + 1);
    }
    return true;
}
