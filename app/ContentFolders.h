#pragma once

#include "os/core/List.h"
#include "os/io/Path.h"
#include "os/core/String.h"
#include "ui/DataFolders.h"

// The folders of the user's content: "KestrunContent" under each storage root with one
// subfolder per kind, the program's own data folders, and the folders the user chose in the
// settings. Nothing is cached; folders are created on demand, without missing parents.
class ContentFolders {
public:
    // The storage root's "KestrunContent", created when missing; empty when it cannot be.
    static os::Path contentRoot(const os::Path& storageRoot);
    // The content roots of every storage root, in order; only the valid ones.
    static void roots(os::List<os::String>& out);
    // Each content root joined with name, kept where that folder exists or can be made.
    static void addSubfolder(os::List<os::String>& list, const os::String& name);
    static void skinsCandidates(os::List<os::String>& out);
    static void voicesCandidates(os::List<os::String>& out);
    static void speedcamsCandidates(os::List<os::String>& out);
    static void mapsCandidates(os::List<os::String>& out);
    static void modelsCandidates(os::List<os::String>& out);
    // Appends the files matching the pattern in the install folder, then in each skins
    // candidate.
    static void findSkinFiles(const os::String& pattern, os::List<os::String>& out);

    static os::Path gpsDataFolder();
    static os::Path tracksAndWaypointsFolder();
    static os::Path avatarsFolder();
    static os::Path tracksFolder();
    static os::Path downloadFolder();
    static os::Path waypointExportFolder();
    static os::Path waypointImportFolder();
    static os::Path routeExportFolder();
    static os::Path mapsFolder();
    // Whether the configured maps (MapFileName) open through the index file of the maps
    // folder's atlas.
    static bool usesContentAtlas();

private:
    static os::Path chosenFolder(const os::String& setting, const os::String& subfolder, const os::Path& fallBack);
};

// The content folders as the lower layers ask for them.
class ContentDataFolders : public DataFolders {
public:
    os::Path gpsDataFolder() override { return ContentFolders::gpsDataFolder(); }
    os::Path tracksFolder() override { return ContentFolders::tracksFolder(); }
    os::Path mapsFolder() override { return ContentFolders::mapsFolder(); }
    os::Path contentFolder(const os::String& name) override;
    os::String byteSizeText(uint64_t bytes) override;
};
