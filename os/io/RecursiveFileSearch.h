#pragma once

#include "os/io/FileIterator.h"
#include "os/core/List.h"
#include "os/io/Path.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"

namespace os {

// The files below a folder whose names match a wildcard, depth first: a folder's matching
// files, then each subfolder's whole tree in turn. Folders are never returned.
class RecursiveFileSearch : public FileIterator {
public:
    // A search of folder and its subfolders for files matching wildcard.
    static RefPtr<FileIterator> create(const Path& folder, const String& wildcard);

    Path next() override;
    bool atEnd() const override { return !m_files || m_files->atEnd(); }
    bool isFile() const override { return m_files && m_files->isFile(); }
    bool isDirectory() const override { return m_files && m_files->isDirectory(); }

private:
    explicit RecursiveFileSearch(const Path& searchPath);

    List<RefPtr<FileIterator>> m_pending;
    RefPtr<FileIterator> m_folders;
    RefPtr<FileIterator> m_files;
    Path m_searchPath;
};

}
