#pragma once

#include <string>

namespace os {

class String;

// The device's storage is one Linux folder, the device root. Device paths keep the phone's
// form ("\Maps\europe.img"); this layer maps them to native UTF-8 paths under the root.
//
// Mapping rules:
// - Components are separated by back-slashes; empty and "." components are skipped and
//   ".." removes the previous component. A ".." that would climb above the device root is
//   refused, as is a component holding a '/' or a NUL.
// - A relative device path is relative to the storage root (the data folder).
// - Storage is case-insensitive: when a component does not exist with its exact name, the
//   folder's entries are compared after lower-case folding; when several entries match,
//   the exact name wins, else the first in byte order. A missing component keeps the case
//   it is given.
// - Every existing component that is a symbolic link must resolve to a place inside the
//   root (a dangling link is refused too), so no path reaches outside it.
// - Paths inside the install folder map to the install folder's native folder when the
//   host has set one (setInstallFolderNative); links there must stay inside that folder.
//
// On failure errno says why: ENODEV no device root set, EINVAL a malformed path, EACCES a
// path that leaves the root, ENOENT a missing component (see toNativePath).

// Sets the device root, an existing native folder (stored as its real path). Returns false
// and leaves the setting as it was when the folder does not exist or is not a folder. An
// empty text clears the setting.
bool setDeviceRoot(const std::string& nativeFolder);
// The real path of the device root; empty while none is set.
std::string deviceRoot();

// Maps the device's install folder to an existing native folder (where the program's
// content is installed). An empty text restores the default, the install folder's place
// under the device root. Returns false when the folder does not exist.
bool setInstallFolderNative(const std::string& nativeFolder);
// The native folder set by setInstallFolderNative; empty for the default.
std::string installFolderNative();

// Maps devicePath to its native path. When creating is false every component must exist
// (else ENOENT); when it is true the last component may be missing, so the item can be
// created there. Returns false (native left empty) when the path cannot be mapped.
bool toNativePath(const String& devicePath, std::string& native, bool creating = false);

// One path component as a native UTF-8 name; false (EINVAL) for an empty name and one that
// holds a '/', a NUL or a lone surrogate.
bool toNativeName(const String& name, std::string& native);

}
