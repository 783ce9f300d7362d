#pragma once

#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstddef>
#include <cstdint>

namespace settings {

// The licence agreement's text file: "License Agreement (<language code>).txt" in the
// install folder, English the fall-back.
class LicenceText {
public:
    // The most bytes of a licence file that are read; the rest is not shown.
    static constexpr uint32_t byteLimit = 1u << 20;

    // The file for the two-letter language code in folder, else the English one; an empty
    // path when neither exists (the setup is incomplete).
    static os::Path find(const os::Path& folder, const os::String& languageCode);
    // The file's text: at most byteLimit bytes, ended early by a NUL, UTF-8 read leniently.
    // Throws os::IOException when the file cannot be read.
    static os::String read(const os::Path& file);
    // The same over bytes in memory.
    static os::String decode(const char* bytes, size_t size);
};

}
