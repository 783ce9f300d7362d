#pragma once

#include "os/core/Relocatable.h"
#include "os/core/String.h"

#include <type_traits>

class FileType;

namespace files {

// One entry of a file browser's type box, copied from a file type: its name, its wildcard
// pattern ("*.gpx") and the extension a typed name without one gets ("gpx"). An entry with
// an empty pattern stands for all the other entries ("All formats").
struct FileFilter {
    FileFilter() = default;
    FileFilter(const os::String& name, const os::String& pattern, const os::String& extension)
        : name(name), pattern(pattern), extension(extension) {}
    explicit FileFilter(const FileType& type);

    os::String name;
    os::String pattern;
    os::String extension;
};

}  // namespace files

template <>
struct os::IsRelocatable<files::FileFilter> : std::true_type {};
