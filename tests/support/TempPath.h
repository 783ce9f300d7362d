#pragma once

#include <filesystem>
#include <string>

#include <unistd.h>

// A path in the temporary folder that is this process's alone: the normal and the sanitizer
// build may run the same test at the same time, and a fixed name would let one read the
// other's file.
inline std::string processTempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("kestrun-" + std::to_string(::getpid()) + "-" + name)).string();
}
