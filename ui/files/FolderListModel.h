#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "os/io/Path.h"
#include "os/text/DateTime.h"
#include "skin/text/TextLayout.h"
#include "ui/files/FileFilter.h"
#include "ui/lists/ListModel.h"

#include <cstdint>

class DataFolders;

namespace files {

// One row of a folder listing: a subfolder or a file of the chosen types.
struct FolderEntry {
    os::String name;
    // Last-write time (local, without seconds) and short date; empty when unreadable.
    os::String dateText;
    // The formatted size; empty for an empty file or unreadable attributes.
    os::String sizeText;
    // The raw attributes behind the texts; size is fileSizeError when they could not be read.
    uint64_t size = 0;
    os::DateTime lastWrite;
    bool isFolder = false;
    // A folder holding at least one file matching a pattern of the filter set.
    bool hasMatchingFiles = false;
    // A folder holding at least one folder.
    bool hasSubfolders = false;
};

// Where the browser of a purpose starts when its start path gives nothing: the folder
// remembered for the purpose in BrowserPaths while it is an existing folder inside the data
// folder, else the purpose's own folder (routes, waypoints, maps), else the data folder.
// The folders come from the application's (browserFolders) unless given.
os::Path lastFolderFor(const os::String& purpose);
os::Path lastFolderFor(const os::String& purpose, DataFolders* folders);

// An existing folder at or below the data folder whose path climbs nowhere with "..".
bool isBrowsableFolder(const os::Path& folder);

// Whether files can be made in the folder: its mode bits allow writing and a test file can
// be created there (and is removed again). Root ignores the bits of access(), so both count.
bool isWritableFolder(const os::Path& folder);

// The folders the browser finds through the application; null before it installs them.
DataFolders* browserFolders();

// The data source of the file browser's list: the subfolders and the files of the chosen
// types of one folder, folders first, each kind by name regardless of case. The current
// folder never goes above the data folder; the empty path stands for the level above it and
// lists the data folder again. The folder is read again by every refresh, never watched.
class FolderListModel : public ui::ListModel {
public:
    static constexpr uint32_t nameFont = 46;
    static constexpr uint32_t detailFont = 47;

    // Starts in the start path, its nearest existing ancestor or the purpose's remembered
    // folder. The entries stay empty until the first refresh.
    FolderListModel(ImageCache& cache, const os::String& purpose, const os::String& startPath, bool foldersOnly,
                    bool fileMode);
    ~FolderListModel() override;

    int32_t itemCount() const override { return int32_t(m_entries.size()); }
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;

    void refresh();
    void reload() { refresh(); }
    // ".." (one level up, staying at the data folder), an absolute or empty path, or a
    // name inside the current folder; then refresh.
    void navigate(const os::String& name);
    // The entry of exactly that name becomes current; entry 0 when none has it.
    void selectByName(const os::String& name);

    const os::String& currentName() const;
    // The current name before its last '.'; empty without a '.'.
    os::String currentBaseName() const;
    bool currentIsFolder() const;
    bool currentHasMatchingFiles() const;
    bool currentHasSubfolders() const;
    const FolderEntry* entry(int32_t index) const;

    const os::String& purpose() const { return m_purpose; }
    const os::Path& currentFolder() const { return m_currentFolder; }
    void setCurrentFolder(const os::Path& folder) { m_currentFolder = folder; }
    const os::Vector<FileFilter>& filters() const { return m_filters; }
    void setFilters(const os::Vector<FileFilter>& filters) { m_filters = filters; }
    const os::Vector<FileFilter>& secondTypes() const { return m_secondTypes; }
    void setSecondTypes(const os::Vector<FileFilter>& types) { m_secondTypes = types; }
    bool foldersOnly() const { return m_foldersOnly; }

    // Folders before files, then by name folded to lower case (the exact text breaks ties
    // so the order is always the same).
    static void sortEntries(os::Vector<os::OwnedPtr<FolderEntry>>& entries);

private:
    void resolveStartFolder();
    void addEntry(const os::Path& path, bool isFolder);
    // An entry whose size (FileSystem::fileSizeError when unreadable) and last-write time
    // are known.
    void addListedEntry(const os::Path& path, bool isFolder, uint64_t size, const os::DateTime& lastWrite);
    bool folderHasMatchingFile(const os::Path& folder) const;
    void removeRepeatedFiles();

    os::String m_purpose;
    os::Vector<FileFilter> m_filters;
    os::Vector<FileFilter> m_secondTypes;
    os::String m_startPath;
    os::Path m_currentFolder;
    bool m_foldersOnly;
    os::Vector<os::OwnedPtr<FolderEntry>> m_entries;
    TextLayout m_textLayout;
};

}  // namespace files
