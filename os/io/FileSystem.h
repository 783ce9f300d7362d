#pragma once

#include "os/text/DateTime.h"
#include "os/io/FileIterator.h"
#include "os/io/Path.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

class FileOutputStream;
template <typename T>
class Vector;

// The static operations on the device's files and folders, and the two folders that anchor
// relative paths: the data folder (the storage root, where the program writes) and the
// install folder (what was installed with the program).
//
// Attributes come from stat of the mapped native path: a folder is S_ISDIR, a file
// anything else, and read-only means the owner's write bit is clear. Nothing is hidden.
class FileSystem {
public:
    // Storage folders. The application id is found by creating and deleting "dummy.txt" in
    // the data folder of each built-in id in turn; the first that works is kept for the
    // life of the process. The empty string while none works.
    static String applicationId();
    // The built-in ids in probing order (index 0 first); the empty string past the last.
    // A host lays out a fresh device root with the first one.
    static String builtInApplicationId(uint32_t index);
    static String dataFolderString();
    static String dataFolderBare();
    static String installFolderString();
    static Path dataFolder();
    static Path installFolder();
    // The text equals the data folder with or without its separator (exact comparison).
    static bool isStorageRoot(const Path& path);
    // Whether the length characters at text are the data folder without its separator.
    static bool isDataFolderBare(const Char* text, uint32_t length);
    // The places where user data may lie: the data folder only. Both return true.
    static bool storageRoots(Vector<Path>& roots);
    static bool addStorageRoots(Vector<Path>& roots);

    // Attribute queries; none throws, an unreadable path gives the neutral answer.
    static bool exists(const Path& path);
    static bool isFile(const Path& path);
    static bool isDirectory(const Path& path);
    static bool isReadOnly(const Path& path);
    static bool isWritable(const Path& path);
    // A regular file reached without a symbolic link in the path's last component.
    static bool isRegularFileNoLink(const Path& path);
    // The path's last component is a symbolic link.
    static bool isSymbolicLink(const Path& path);
    // The size in bytes; fileSizeError when the attributes cannot be read.
    static uint64_t fileSize(const Path& path);
    static constexpr uint64_t fileSizeError = 0xFFFFFFFFFFFFFFFFull;
    // The last-write time in UTC; a default DateTime when it cannot be read.
    static DateTime lastWriteTime(const Path& path);
    // A native write time (seconds and nanoseconds since 1970) as lastWriteTime gives it.
    static DateTime writeTimeOf(int64_t seconds, int64_t nanoseconds);

    // Changes; each returns true on success.
    // False for the empty path, the storage root and a path that exists. With recursive
    // set a missing parent is created first.
    static bool createDirectory(const Path& path, bool recursive);
    // A file, or a folder (with recursive set, with everything in it; without, only when
    // it is empty). False when the path does not exist.
    static bool remove(const Path& path, bool recursive);
    // Renames source to target (replacing a target file).
    static bool move(const Path& source, const Path& target);
    // Replacing a file whole, so that it is either the old file or the complete new one:
    // createTemporary starts "<target>.tmp", the caller writes the bytes and closes the
    // stream (its close commits them to the storage), and replaceWithTemporary renames the
    // file over target and commits the folder.
    //
    // The scratch file a new version of target is written to: "<target>.tmp".
    static Path temporaryFor(const Path& target);
    // Creates the scratch file afresh with the permissions (less the umask) and returns its
    // stream, which the caller owns. Whatever file or link had the name is removed first and
    // the file is created exclusively, so a link is never followed, whether it was there
    // before or is put there meanwhile. Throws IOException ("Couldn't open file, file: %ls,
    // errorcode: %d"; OutOfFreeSpaceIOException when the storage is full).
    static FileOutputStream* createTemporary(const Path& temporary, uint32_t permissions = 0666);
    // Moves the finished temporary file over target and commits the rename to the storage;
    // when the move fails, removes the temporary file and throws os::IOException ("Couldn't
    // rename file %ls to %ls").
    static void replaceWithTemporary(const Path& temporary, const Path& target);
    // Copies a file; fails when the target exists.
    static bool copy(const Path& source, const Path& target);
    // Creates (or truncates) the file, first its parent folder when createParents is set.
    // A link in the file's place is not followed (false).
    static bool createEmptyFile(const Path& path, bool createParents);
    // The first free name folder\<prefix><N> for N 0 to 9,999, reserved by creating it as
    // an empty file; the empty path when the folder is missing or every name is taken.
    static Path uniqueName(const Path& folder, const String& prefix);
    // Copies the files of source into the existing folder target, and with recursive set
    // its folders too (which must not exist in target). Nothing copied is undone.
    static bool copyDirectory(const Path& source, const Path& target, bool recursive);

    // Listing. The entries of folder whose names match the wildcard (case-insensitive),
    // with foldersOnly only the folders among them, read at once in name order.
    static RefPtr<FileIterator> listDirectory(const Path& folder, const String& wildcard,
                                              bool foldersOnly);
    // Whether the listing of the pattern's parent with the pattern's file name has an
    // entry, and how many of its entries are files or folders.
    static bool hasMatch(const Path& pattern);
    static uint32_t countFiles(const Path& pattern);
    static uint32_t countDirectories(const Path& pattern);
};

// The free bytes of the program's storage: the host's storage service when it answers,
// else the file system of the device root. The path is not used. False when neither knows.
bool freeStorageSpace(const Path& path, uint64_t& bytes);

}
