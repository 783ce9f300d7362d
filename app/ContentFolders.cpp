/*
 * Works out where each kind of user content lives, asking the file system and the settings afresh.
 * The candidate lists grow from the storage roots through contentRoot and roots to addSubfolder,
 * which creates folders as it goes, so even a plain query can leave new folders on disk.
 * chosenFolder and mapsFolder put a folder from the settings first and fall back to those
 * candidates. ContentDataFolders hands the same answers to the lower layers.
 */
#include "app/ContentFolders.h"

#include "gps/ValueFormat.h"
#include "map/AtlasIndex.h"
#include "ui/files/FolderListModel.h"
#include "ui/settings/Settings.h"
#include "os/io/FileIterator.h"
#include "os/io/FileSystem.h"
#include "os/io/RecursiveFileSearch.h"
#include "os/core/RefPtr.h"
#include "os/core/Vector.h"

namespace {

// False when a parent is missing, since createDirectory is asked not to make parents; the content
// root is therefore made before its subfolders.
bool ensureFolder(const os::Path& path)
{
    return os::FileSystem::isDirectory(path) || os::FileSystem::createDirectory(path, false);
}

// A setting's folder that exists and is not a storage root itself.
bool isUsableConfiguredFolder(const os::Path& path)
{
    return path.isValid() && os::FileSystem::isDirectory(path) && !os::FileSystem::isStorageRoot(path);
}

bool treeHolds(const os::String& folder, const os::Char* wildcard)
{
    // One match is enough, so next is asked once. A search that cannot be created counts as no
    // match.
    os::RefPtr<os::FileIterator> files = os::RecursiveFileSearch::create(os::Path(folder), os::String(wildcard));
    return files && files->next().isValid();
}

}

os::Path ContentFolders::contentRoot(const os::Path& storageRoot)
{
    os::Path root(storageRoot, os::String(u"KestrunContent"));
    return ensureFolder(root) ? root : os::Path();
}

void ContentFolders::roots(os::List<os::String>& out)
{
    out.clear();
    os::Vector<os::Path> storageRoots;
    os::FileSystem::storageRoots(storageRoots);
    for (const os::Path& storageRoot : storageRoots) {
        os::Path root = contentRoot(storageRoot);
        if (root.isValid())
            out.push_back(root.text());
    }
}

// Replaces whatever the list held: roots clears it, then each root is rewritten in place to its
// subfolder. With two roots of which only the second can hold Maps, the result is one entry, the
// Maps folder of the second root.
void ContentFolders::addSubfolder(os::List<os::String>& list, const os::String& name)
{
    roots(list);
    for (auto it = list.begin(); it != list.end();) {
        os::Path folder(os::Path(*it), name);
        if (ensureFolder(folder)) {
            *it = folder.text();
            ++it;
        } else {
            // erase returns the entry after the removed one, so there is no increment here.
            it = list.erase(it);
        }
    }
}

void ContentFolders::skinsCandidates(os::List<os::String>& out)
{
    addSubfolder(out, os::String(u"Skins"));
}

void ContentFolders::voicesCandidates(os::List<os::String>& out)
{
    addSubfolder(out, os::String(u"Voices"));
}

void ContentFolders::speedcamsCandidates(os::List<os::String>& out)
{
    addSubfolder(out, os::String(u"Speedcams"));
}

void ContentFolders::mapsCandidates(os::List<os::String>& out)
{
    addSubfolder(out, os::String(u"Maps"));
}

void ContentFolders::modelsCandidates(os::List<os::String>& out)
{
    addSubfolder(out, os::String(u"Models"));
}

void ContentFolders::findSkinFiles(const os::String& pattern, os::List<os::String>& out)
{
    os::List<os::String> folders;
    skinsCandidates(folders);
    folders.insert(folders.begin(), os::FileSystem::installFolder().text());
    for (const os::String& folder : folders) {
        os::RefPtr<os::FileIterator> files = os::FileSystem::listDirectory(os::Path(folder), pattern, false);
        if (!files)
            continue;
        for (os::Path file = files->next(); file.isValid(); file = files->next()) {
            if (files->isFile())
                out.push_back(file.text());
        }
    }
}

// The path is returned even when the folder could not be made, so it is no proof that the folder
// exists.
os::Path ContentFolders::gpsDataFolder()
{
    os::Path folder(os::FileSystem::dataFolder(), os::String(u"GPS Tracks and Waypoints"));
    ensureFolder(folder);
    return folder;
}

os::Path ContentFolders::tracksAndWaypointsFolder()
{
    os::Path folder(os::FileSystem::dataFolder(), os::String(u"GPS Tracks and Waypoints"));
    if (!os::FileSystem::exists(folder))
        os::FileSystem::createDirectory(folder, false);
    return folder;
}

os::Path ContentFolders::avatarsFolder()
{
    os::Path folder(gpsDataFolder(), os::String(u"Avatars"));
    ensureFolder(folder);
    return folder;
}

// Takes the setting if it is usable, else the first content folder, else the fallback, which is
// the only one of the three that may still be missing at the end and need creating.
os::Path ContentFolders::chosenFolder(const os::String& setting, const os::String& subfolder, const os::Path& fallBack)
{
    os::Path result(setting);
    if (!isUsableConfiguredFolder(result)) {
        os::List<os::String> candidates;
        addSubfolder(candidates, subfolder);
        result = candidates.empty() ? fallBack : os::Path(candidates.front());
    }
    if (!os::FileSystem::exists(result))
        os::FileSystem::createDirectory(result, false);
    return result;
}

os::Path ContentFolders::tracksFolder()
{
    // The fallback is evaluated before the call, so the GPS data folder is asked for and made even
    // when the setting wins.
    return chosenFolder(Settings::instance().TracksFolder.get(), os::String(u"Tracks"), gpsDataFolder());
}

os::Path ContentFolders::downloadFolder()
{
    return chosenFolder(Settings::instance().DownloadFolder.get(), os::String(u"Download"),
                        os::Path(os::FileSystem::dataFolder(), os::String(u"Download")));
}

os::Path ContentFolders::waypointExportFolder()
{
    ContentDataFolders folders;
    return files::lastFolderFor(os::String(u"WptExportFormat"), &folders);
}

os::Path ContentFolders::waypointImportFolder()
{
    ContentDataFolders folders;
    return files::lastFolderFor(os::String(u"WptImportFormat"), &folders);
}

os::Path ContentFolders::routeExportFolder()
{
    ContentDataFolders folders;
    return files::lastFolderFor(os::String(u"RteExportFormat"), &folders);
}

bool ContentFolders::usesContentAtlas()
{
    const os::Path configured(Settings::instance().MapFileName.get());
    const os::Path maps = mapsFolder();
    if (!configured.isValid() || !maps.isValid())
        return false;
    // The file the atlas opens from, as opening it picks it.
    os::Path index;
    // The result of the first try stands if the call succeeds or index names an existing file.
    // Only when both fail is index worked out again with false.
    if (!atlasIndexPath(configured, index, true) && !os::FileSystem::isFile(index))
        atlasIndexPath(configured, index, false);
    return isAtlasIndexFile(index, maps);
}

// Picks by falling preference: the configured folder, the first candidate with a qm7 file in its
// tree, the first with a qm3 file, the one with the most free space, then simply the first. Unlike
// chosenFolder, this accepts a storage root from the setting. The path is empty when there are no
// candidates.
os::Path ContentFolders::mapsFolder()
{
    os::Path configured(Settings::instance().KestrunMapsFolder.get());
    if (configured.isValid() && os::FileSystem::isDirectory(configured))
        return configured;
    os::List<os::String> candidates;
    mapsCandidates(candidates);
    if (candidates.empty())
        return os::Path();
    for (const os::String& candidate : candidates) {
        if (treeHolds(candidate, u"*.qm7"))
            return os::Path(candidate);
    }
    const os::String* roomiest = nullptr;
    uint64_t mostFree = 0;
    for (const os::String& candidate : candidates) {
        if (treeHolds(candidate, u"*.qm3"))
            return os::Path(candidate);
        uint64_t free = 0;
        // The strict comparison keeps the earlier candidate on a tie: with 4, 8 and 8 GB free the
        // second is chosen. Storage that is full or cannot be measured never becomes the roomiest.
        if (os::freeStorageSpace(os::Path(candidate), free) && free > mostFree) {
            mostFree = free;
            roomiest = &candidate;
        }
    }
    return os::Path(roomiest ? *roomiest : candidates.front());
}

os::Path ContentDataFolders::contentFolder(const os::String& name)
{
    // addSubfolder makes the folder under each content root it can, though only the first is
    // returned.
    os::List<os::String> candidates;
    ContentFolders::addSubfolder(candidates, name);
    return candidates.empty() ? os::Path() : os::Path(candidates.front());
}

os::String ContentDataFolders::byteSizeText(uint64_t bytes)
{
    return formatByteSize(bytes, false);
}
