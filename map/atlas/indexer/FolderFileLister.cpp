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
    if (!os::FileSystem::isDirectory(m_folder))
        return false;
    const uint32_t first = out.size();
    if (!listInto(m_folder, pattern, out, 0))
        return false;
    std::stable_sort(out.begin() + first, out.end(),
        [](const os::Path& a, const os::Path& b) { return a.text() < b.text(); });
    return true;
}

bool FolderFileLister::listInto(const os::Path& folder, const os::String& pattern, os::Vector<os::Path>& out,
    uint32_t depth)
{
    os::RefPtr<os::FileIterator> files = os::DirectoryIterator::create(os::Path(folder, pattern), false);
    os::RefPtr<os::FileIterator> folders = os::DirectoryIterator::create(os::Path(folder, u"*"), true);
    if (!files || !folders)
        return false;
    for (os::Path entry = files->next(); entry.isValid(); entry = files->next()) {
        if (files->isFile() && os::FileSystem::isRegularFileNoLink(entry))
            out.push_back(entry);
    }
    if (depth >= maxListingDepth)
        return true;
    for (os::Path entry = folders->next(); entry.isValid(); entry = folders->next()) {
        if (os::FileSystem::isSymbolicLink(entry))
            continue;
        // A sub-folder that cannot be listed is left out.
        listInto(entry, pattern, out, depth + 1);
    }
    return true;
}
