/*
 * Reads one folder from disk into sorted rows, paints them, and works out which folder a browser
 * run starts in. The constructor settles the start folder but lists nothing; navigate() changes
 * m_currentFolder and ends in refresh(), which rebuilds m_entries from scratch, sorts it, drops
 * repeated files and selects row 0. Setting the filters, the second types or the current folder
 * only stores the value, so a refresh() has to follow before the rows show it. Entry pointers and
 * name references handed out earlier die with the old rows at a refresh.
 */
#include "ui/files/FolderListModel.h"

#include "os/core/RefPtr.h"
#include "os/io/DirectoryIterator.h"
#include "os/io/FileSystem.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/Font.h"
#include "skin/text/ItemTexts.h"
#include "ui/Application.h"
#include "ui/DataFolders.h"
#include "ui/settings/Settings.h"

#include <algorithm>

namespace files {

namespace {

// Looks for a component that is exactly "..": with '/' as the separator "/a/../b" is caught, while
// "a..b" is one component of four characters and passes.
bool hasParentStep(const os::Path& path)
{
    const os::String& text = path.text();
    uint32_t start = 0;
    while (start <= text.length()) {
        uint32_t end = text.find(os::Path::separator(), start);
        if (end == os::npos)
            end = text.length();
        if (end - start == 2 && *text.charAt(start) == u'.' && *text.charAt(start + 1) == u'.')
            return true;
        // After the last component start becomes length + 1, which ends the loop.
        start = end + 1;
    }
    return false;
}

// The remembered folder of a purpose that names a folder of its own: it must exist, lie
// inside the data folder and not be the data folder itself.
bool isUsableOwnFolder(const os::Path& folder)
{
    return isBrowsableFolder(folder) && !os::FileSystem::isStorageRoot(folder);
}

// The stored text comes back unchecked. The folder may have gone since it was written, so callers
// test it with isUsableOwnFolder() or isBrowsableFolder() before using it.
os::Path rememberedFolder(const os::String& purpose)
{
    // Looked at without making an entry, so that a browser run that confirms nothing leaves
    // the settings file as it was.
    os::String remembered;
    if (!Settings::instance().BrowserPaths.peek(purpose, remembered))
        return os::FileSystem::dataFolder();
    return os::Path(remembered);
}

// The purpose's remembered folder, else the content folder of that name, else the data
// folder's folder of that name; created when missing.
os::Path ownFolder(const os::String& purpose, const os::Char* name, DataFolders* folders)
{
    os::Path result = rememberedFolder(purpose);
    if (isUsableOwnFolder(result))
        return result;
    result = folders ? folders->contentFolder(os::String(name)) : os::Path();
    if (!result.isValid())
        result = os::Path(os::FileSystem::dataFolder(), os::String(name));
    // Asking for the start folder can therefore write to the disk, even when the user then cancels
    // the browser.
    if (!os::FileSystem::exists(result))
        os::FileSystem::createDirectory(result, false);
    return result;
}

// Stops at the first hit, so a large folder is not read to its end just to set a mark.
bool listsAnyEntry(const os::Path& folder, const os::String& pattern, bool foldersOnly, bool filesOnly)
{
    os::RefPtr<os::FileIterator> listing = os::DirectoryIterator::create(os::Path(folder, pattern), foldersOnly);
    if (!listing)
        return false;
    for (os::Path entry = listing->next(); entry.isValid(); entry = listing->next()) {
        // isFile() speaks of the entry that next() returned last, so it is asked before the next
        // step.
        if (!filesOnly || listing->isFile())
            return true;
    }
    return false;
}

// Null without a current style or for a number past its fonts; listingLineHeight() then counts the
// line as 0 high.
Font* listingFont(uint32_t number)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && number < style->fontCount() ? style->font(number) : nullptr;
}

int32_t listingLineHeight(uint32_t number)
{
    Font* font = listingFont(number);
    return font ? font->lineHeight() : 0;
}

const ImageKey& folderImage(const FolderEntry& entry)
{
    if (!entry.isFolder)
        return namedImage(NamedImage::ds_track_file);
    // The case with both marks has to come first, or one of the single-mark cases below would take
    // the folder.
    if (entry.hasMatchingFiles && entry.hasSubfolders)
        return namedImage(NamedImage::ds_folder_fs);
    if (entry.hasMatchingFiles)
        return namedImage(NamedImage::ds_folder_f);
    if (entry.hasSubfolders)
        return namedImage(NamedImage::ds_folder_s);
    return namedImage(NamedImage::ds_folder);
}

// The time is held in UTC and shown in local time, so it is converted before formatting. An
// invalid time, which addEntry() passes for an unreadable path, gives an empty text.
os::String entryDateText(const os::DateTime& utc)
{
    if (!utc.isValid())
        return os::String();
    const os::DateTime local = utc.toLocal();
    os::String time;
    os::String date;
    os::Locale::instance()->formatTime(local, time, os::Locale::timeNoSeconds);
    os::Locale::instance()->formatDate(local, date, 0);
    if (time.isEmpty() && date.isEmpty())
        return os::String();
    return time.append(u' ').append(date);
}

// currentName() returns a reference, so the name used when there is no row needs storage that
// outlives the call.
const os::String& noEntryName()
{
    static const os::String empty;
    return empty;
}

}  // namespace

DataFolders* browserFolders()
{
    os::Application* application = os::Application::instance();
    return application ? application->dataFolders() : nullptr;
}

bool isBrowsableFolder(const os::Path& folder)
{
    // The directory check stands last, so a path that climbs or lies outside the data folder is
    // refused without being looked up.
    return folder.isValid() && !hasParentStep(folder) && folder.isInside(os::FileSystem::dataFolder()) &&
           os::FileSystem::isDirectory(folder);
}

bool isWritableFolder(const os::Path& folder)
{
    // These checks go first, so that no test file is tried in a folder already known to refuse it.
    if (!os::FileSystem::isDirectory(folder) || os::FileSystem::isReadOnly(folder))
        return false;
    const os::Path probe = os::FileSystem::uniqueName(folder, os::String(u".write-test-"));
    if (!probe.isValid())
        return false;
    // The test file exists under this name by now; left behind, it would stay in the user's
    // folder.
    os::FileSystem::remove(probe, false);
    return true;
}

os::Path lastFolderFor(const os::String& purpose)
{
    return lastFolderFor(purpose, browserFolders());
}

os::Path lastFolderFor(const os::String& purpose, DataFolders* folders)
{
    if (purpose == u"RteExportFormat")
        return ownFolder(purpose, u"Routes", folders);
    if (purpose == u"WptImportFormat" || purpose == u"WptExportFormat")
        return ownFolder(purpose, u"Waypoints", folders);
    // This purpose does not consult the remembered folder: a valid maps folder wins whatever was
    // confirmed before.
    if (purpose == u"CreateAtlas") {
        os::Path maps = folders ? folders->mapsFolder() : os::Path();
        return maps.isValid() ? maps : os::FileSystem::dataFolder();
    }
    // Nothing is created for the other purposes; a remembered folder that no longer passes the
    // check gives way to the data folder.
    os::Path remembered = rememberedFolder(purpose);
    return isBrowsableFolder(remembered) ? remembered : os::FileSystem::dataFolder();
}

FolderListModel::FolderListModel(ImageCache& cache, const os::String& purpose, const os::String& startPath,
                                 bool foldersOnly, bool fileMode)
    : ui::ListModel(cache, !fileMode)
    , m_purpose(purpose)
    , m_startPath(startPath)
    , m_foldersOnly(foldersOnly)
{
    // Until setFilters() replaces it, this one entry keeps the model from having no pattern to
    // list files by.
    m_filters.push_back(FileFilter(os::String(u"*"), os::String(u"*"), os::String()));
    setEmptyText(os::Translator::instance().translate(u"Folder is empty."));
    resolveStartFolder();
}

FolderListModel::~FolderListModel() = default;

void FolderListModel::resolveStartFolder()
{
    m_currentFolder = os::Path(m_startPath);
    // A relative name (a proposed file name) says nothing about the folder.
    if (m_currentFolder.isValid() && !m_currentFolder.isAbsolute())
        m_currentFolder = os::Path();
    // Climbs to the nearest existing folder. With "/d/maps/old/x.gpx" and no folder "old", it
    // steps over the file name and "old" and stops at "/d/maps". The path of an existing file ends
    // in the file's folder the same way.
    while (m_currentFolder.isValid() && !os::FileSystem::isStorageRoot(m_currentFolder) &&
           !os::FileSystem::isDirectory(m_currentFolder)) {
        const os::Path parent = m_currentFolder.parentPath();
        // A path that is its own parent would keep the loop running for ever.
        if (parent == m_currentFolder)
            break;
        m_currentFolder = parent;
    }
    // Nothing above the data folder is shown, so a start there counts as none.
    if (m_currentFolder.isValid() && !isBrowsableFolder(m_currentFolder))
        m_currentFolder = os::Path();
    if (!m_currentFolder.isValid())
        m_currentFolder = lastFolderFor(m_purpose);
}

// The branches only work out a target; the check after them decides whether it stands. Going up
// from the data folder gives a parent outside it, which is cleared to the empty path, and
// refresh() turns that back into the data folder. The name may be a reference from currentName(),
// because it is not read again once refresh() has dropped the rows.
void FolderListModel::navigate(const os::String& name)
{
    const os::Path target(name);
    if (name == u"..") {
        if (!m_currentFolder.isValid() || os::FileSystem::isStorageRoot(m_currentFolder))
            m_currentFolder = os::Path();
        else
            m_currentFolder = m_currentFolder.parentPath();
    } else if (name.isEmpty() || target.isAbsolute()) {
        m_currentFolder = target;
    } else {
        m_currentFolder = os::Path::join(m_currentFolder, name);
    }
    // Whatever the name, the listing stays at or below the data folder.
    if (m_currentFolder.isValid() &&
        (hasParentStep(m_currentFolder) || !m_currentFolder.isInside(os::FileSystem::dataFolder())))
        m_currentFolder = os::Path();
    refresh();
}

void FolderListModel::refresh()
{
    m_entries.resize(0);
    const os::Path dataFolder = os::FileSystem::dataFolder();
    // The empty path is replaced here, so the storage roots below are listed only when there is no
    // valid data folder.
    if (!m_currentFolder.isValid() && dataFolder.isValid())
        m_currentFolder = dataFolder;
    if (!m_currentFolder.isValid()) {
        os::Vector<os::Path> roots;
        os::FileSystem::storageRoots(roots);
        for (const os::Path& root : roots)
            addEntry(root, true);
    } else {
        // The listings' own sizes and times: no second walk of every entry's path.
        os::RefPtr<os::DirectoryIterator> folders =
            os::DirectoryIterator::list(os::Path(m_currentFolder, os::String(u"*")), true);
        if (folders) {
            for (os::Path entry = folders->next(); entry.isValid(); entry = folders->next())
                addListedEntry(entry, true, folders->size(), folders->lastWriteTime());
        }
        if (!m_foldersOnly) {
            // Second types, when set, decide which files are listed, while the folder marks go on
            // following m_filters.
            const os::Vector<FileFilter>& types = m_secondTypes.empty() ? m_filters : m_secondTypes;
            for (const FileFilter& type : types) {
                // An entry without a pattern has nothing to list by; the files come from the
                // entries beside it.
                if (type.pattern.isEmpty())
                    continue;
                os::RefPtr<os::DirectoryIterator> files =
                    os::DirectoryIterator::list(os::Path(m_currentFolder, type.pattern), false);
                if (!files)
                    continue;
                for (os::Path entry = files->next(); entry.isValid(); entry = files->next()) {
                    if (files->isFile())
                        addListedEntry(entry, false, files->size(), files->lastWriteTime());
                }
            }
        }
    }
    // The order matters: removeRepeatedFiles() compares neighbours only, and the selection is set
    // once the rows are final.
    sortEntries(m_entries);
    removeRepeatedFiles();
    setSelectedIndex(0);
}

// Runs for each readable folder row of a refresh, with up to one listing per pattern, so the cost
// grows with folders times patterns. It ends at the first pattern that matches.
bool FolderListModel::folderHasMatchingFile(const os::Path& folder) const
{
    for (const FileFilter& type : m_filters) {
        if (!type.pattern.isEmpty() && listsAnyEntry(folder, type.pattern, false, true))
            return true;
    }
    return false;
}

void FolderListModel::addEntry(const os::Path& path, bool isFolder)
{
    // Reading the size doubles as the test whether the path can be read; if it fails, the time is
    // not asked for and an invalid one is passed on.
    const uint64_t size = os::FileSystem::fileSize(path);
    addListedEntry(path, isFolder, size,
                   size != os::FileSystem::fileSizeError ? os::FileSystem::lastWriteTime(path) : os::DateTime());
}

void FolderListModel::addListedEntry(const os::Path& path, bool isFolder, uint64_t size, const os::DateTime& lastWrite)
{
    os::OwnedPtr<FolderEntry> entry(new FolderEntry);
    entry->isFolder = isFolder;
    entry->size = size;
    // An unreadable entry still gets its row, but with the name alone: both texts stay empty and
    // both folder marks false.
    if (entry->size != os::FileSystem::fileSizeError) {
        if (entry->size > 0 && !isFolder) {
            DataFolders* folders = browserFolders();
            // The application may not have installed its folders yet, so the size has a formatter
            // that does without them.
            entry->sizeText = folders ? folders->byteSizeText(entry->size) : plainByteSizeText(entry->size);
        }
        entry->lastWrite = lastWrite;
        entry->dateText = entryDateText(entry->lastWrite);
        if (isFolder) {
            entry->hasSubfolders = listsAnyEntry(path, os::String(u"*"), true, false);
            entry->hasMatchingFiles = folderHasMatchingFile(path);
        }
    }
    entry->name = path.fileName();
    m_entries.push_back(std::move(entry));
}

void FolderListModel::sortEntries(os::Vector<os::OwnedPtr<FolderEntry>>& entries)
{
    // Each step passes a tie to the next: kind, folded units, length, exact text. "a_b" comes
    // before "aB" because '_' (0x5F) is below 'b' (0x62), although it is above 'B' (0x42). "ab"
    // comes before "abc" by length. Only identical names of one kind compare as equal, which is
    // what puts repeated files side by side.
    std::sort(entries.begin(), entries.end(),
              [](const os::OwnedPtr<FolderEntry>& a, const os::OwnedPtr<FolderEntry>& b) {
                  if (a->isFolder != b->isFolder)
                      return a->isFolder;
                  // Folded to lower case, so that '_' and the other signs between the two
                  // letter blocks sort before the letters, as in the usual case-less order.
                  const os::Locale* locale = os::Locale::instance();
                  const uint32_t length = std::min(a->name.length(), b->name.length());
                  const os::Char* ta = a->name.c_str();
                  const os::Char* tb = b->name.c_str();
                  for (uint32_t i = 0; i < length; ++i) {
                      // Equal units fold alike: only differing ones are looked up.
                      if (ta[i] == tb[i])
                          continue;
                      const os::Char ca = locale->toLower(ta[i]);
                      const os::Char cb = locale->toLower(tb[i]);
                      if (ca != cb)
                          return ca < cb;
                  }
                  if (a->name.length() != b->name.length())
                      return a->name.length() < b->name.length();
                  return a->name < b->name;
              });
}

void FolderListModel::removeRepeatedFiles()
{
    // A file matching two patterns of the set is listed twice, and the sort put the two
    // side by side; it is one row.
    uint32_t kept = 0;
    // Rows are moved down over the dropped ones. For b.gpx, b.gpx, c.gpx the second row is skipped
    // with kept at 1, then c.gpx moves from slot 2 to slot 1 and the list is cut to 2. The
    // comparison uses kept - 1 rather than i - 1, since the row at i - 1 may already have been
    // moved out and be null.
    for (uint32_t i = 0; i < m_entries.size(); ++i) {
        if (kept > 0 && !m_entries[i]->isFolder && !m_entries[kept - 1]->isFolder &&
            m_entries[i]->name == m_entries[kept - 1]->name)
            continue;
        if (kept != i)
            m_entries[kept] = std::move(m_entries[i]);
        ++kept;
    }
    m_entries.resize(kept);
}

// Searches the rows as last read, so it belongs after refresh() or navigate(), which would also
// set the selection back to 0.
void FolderListModel::selectByName(const os::String& name)
{
    for (uint32_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->name == name) {
            setSelectedIndex(int32_t(i));
            return;
        }
    }
    setSelectedIndex(0);
}

// Accepts an index out of range and answers null. The methods for the current row rely on this
// when the list is empty, where row 0 is selected but does not exist.
const FolderEntry* FolderListModel::entry(int32_t index) const
{
    return index >= 0 && uint32_t(index) < m_entries.size() ? m_entries[uint32_t(index)].get() : nullptr;
}

const os::String& FolderListModel::currentName() const
{
    const FolderEntry* current = entry(selectedIndex());
    return current ? current->name : noEntryName();
}

// Cuts at the last '.', so "trip.2.gpx" gives "trip.2"; a name whose only '.' comes first, such as
// ".gpx", gives an empty text.
os::String FolderListModel::currentBaseName() const
{
    const os::String& name = currentName();
    const uint32_t dot = name.rfind(u'.');
    return dot == os::npos ? os::String() : name.substr(0, dot);
}

bool FolderListModel::currentIsFolder() const
{
    const FolderEntry* current = entry(selectedIndex());
    return current && current->isFolder;
}

bool FolderListModel::currentHasMatchingFiles() const
{
    const FolderEntry* current = entry(selectedIndex());
    return current && current->hasMatchingFiles;
}

bool FolderListModel::currentHasSubfolders() const
{
    const FolderEntry* current = entry(selectedIndex());
    return current && current->hasSubfolders;
}

void FolderListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    const FolderEntry* row = entry(currentRow());
    if (measureOnly || !canvas) {
        // Room for the name, plus two detail lines for a file when rows may differ in height. With
        // a name line of 20 and detail lines of 14 that is 48, and contentHeight() is the least a
        // row gets.
        int32_t lines = listingLineHeight(nameFont);
        if (row && !row->isFolder && !isFixedSize())
            lines += 2 * listingLineHeight(detailFont);
        rect.maxY = rect.minY + std::max(contentHeight(), lines);
        return;
    }
    if (!row)
        return;
    ItemTexts texts;
    // The texts only point into the row's strings, so the entry has to stay in place until the
    // drawing call returns.
    texts.title = row->name.c_str();
    texts.titleFont = listingFont(nameFont);
    texts.titlePainter = &m_textLayout;
    if (!row->isFolder) {
        texts.detail = row->dateText.c_str();
        texts.detailFont = listingFont(detailFont);
        texts.detailPainter = &m_textLayout;
        texts.value = row->sizeText.c_str();
        texts.valueFont = listingFont(detailFont);
    }
    drawRowTextWithImage(*canvas, rect, folderImage(*row), texts, false, 0);
}

}  // namespace files
