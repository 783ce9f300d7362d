#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"
#include "ui/files/FileFilter.h"

class FileType;
class FileTypeList;

namespace files {

// The ten characters a name typed for a file or folder may not hold, in the order the
// keyboards disable them: back-slash, slash, '?', ':', '*', '"', '>', '<', '|' and '.'.
os::String forbiddenFileNameCharacters();

// The ways the rest of the program asks the user for a file or a folder. Each builds the
// browser's filter list from the caller's types, runs one browser modally and hands back
// what was chosen. The purpose key selects the folder and the file type remembered in the
// settings' BrowserPaths and BrowserFilters between runs; only a confirm writes them.

// The path comes in as the start path (empty: the purpose's remembered folder) and, on true,
// holds the chosen file. False at once, without a dialog, for an empty type list.
bool showOpenFileDialog(const os::String& purpose, os::String& path, const FileTypeList& types);

// The path comes in as the proposed file name and goes out as the full path to write, its
// extension included. The chosen type of the list, or null when the dialog was cancelled or
// the list is empty. A default type not in the list leaves the first type selected unless
// the purpose remembers another.
FileType* showSaveFileDialog(const os::String& purpose, os::String& path, const FileTypeList& types,
                             const FileType* defaultType);

// Picks a folder of maps to build an atlas from, starting at "My device". On true the
// folder holds the chosen folder; otherwise it is empty.
bool showCreateAtlasDialog(const os::Vector<FileFilter>& mapTypes, const os::Vector<FileFilter>& atlasTypes,
                           os::String& folder);

// Picks a folder, starting in the folder shown when a folder was last confirmed here; the
// filters only mark the folders that hold such files. With writable set a read-only folder
// is refused. On true the folder holds the chosen folder; its incoming value is not used.
bool selectFolder(const os::Vector<FileFilter>& filters, os::String& folder, bool writable);

}  // namespace files
