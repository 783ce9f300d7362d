/*
 * Walks a folder tree with a loop and a list used as a stack. One iterator yields the current
 * folder's matching files and another its subfolders; m_pending holds the subfolder iterators of
 * the folders above, nearest first. When the files run out, next goes down into the next
 * subfolder, or back up when there is none.
 */
#include "os/io/RecursiveFileSearch.h"

#include "os/io/DirectoryIterator.h"

#include <new>

namespace os {

RefPtr<FileIterator> RecursiveFileSearch::create(const Path& folder, const String& wildcard)
{
    RecursiveFileSearch* search = new (std::nothrow) RecursiveFileSearch(Path(folder, wildcard));
    return RefPtr<FileIterator>(search);
}

RecursiveFileSearch::RecursiveFileSearch(const Path& searchPath)
    : m_searchPath(searchPath)
{
    Path folder = m_searchPath.parentPath();
    m_files = DirectoryIterator::create(m_searchPath, false);
    // The wildcard is the last part of the search path, so it limits files only; subfolders are
    // listed with "*" to reach matches below folders that do not match themselves.
    m_folders = DirectoryIterator::create(Path(folder, u"*"), true);
}

Path RecursiveFileSearch::next()
{
    if (!m_files || !m_folders || m_files->atEnd())
        return Path();
    for (;;) {
        Path entry = m_files->next();
        if (entry.isValid()) {
            if (!m_files->isDirectory() && m_files->isFile())
                return entry;
        } else {
            Path subfolder = m_folders->next();
            if (subfolder.isValid()) {
                RefPtr<FileIterator> folders = DirectoryIterator::create(Path(subfolder, u"*"), true);
                RefPtr<FileIterator> files =
                    DirectoryIterator::create(Path(subfolder, m_searchPath.fileName()), false);
                if (!folders || !files)
                    return Path();
                // The parent's iterator is put aside only once both new ones exist, so a failure
                // leaves the current level in place.
                m_pending.insert(m_pending.begin(), m_folders);
                m_folders = folders;
                m_files = files;
            } else {
                if (m_pending.empty())
                    return Path();
                m_folders = m_pending.front();
                // A popped node keeps its value on the free ring: let the iterator go now.
                m_pending.front() = nullptr;
                m_pending.popFront();
            }
        }
        if (m_files->atEnd())
            return Path();
    }
}

}
