#pragma once

#include "FuzzCheck.h"
#include "os/core/String.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Helpers shared by the fuzz targets.
namespace fuzz {

// The input as text: UTF-8 decoded, malformed bytes replaced.
os::String text(const uint8_t* data, size_t size);
// The native folder set as the device root for this process, made on first use and
// removed at exit.
const std::string& deviceRoot();
// Writes the bytes to a file directly under the device root; its device path is
// "\" + name. Forgets whatever the file block cache holds of an earlier file of that name.
os::String writeDeviceFile(const char* name, const uint8_t* data, size_t size);
// Removes a folder below the device root with everything in it.
void removeDeviceFolder(const char* name);

}
