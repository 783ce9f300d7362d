#pragma once

#include "os/core/RefPtr.h"
#include "os/core/Vector.h"
#include "ui/keyboard/KeyboardLayout.h"

#include <cstddef>
#include <cstdint>

namespace os {
class InputStream;
}

namespace ui {

// Reads the skin's keyboard-layout files: an optional "KBRD" magic and a version (1 to
// 4; a file without the magic is version 1), a count of layout records, then each layout
// with its keys, sheets and, from version 2, its height rules. Everything is checked
// against the bytes there are: a file that ends early, a count that cannot fit, or a cell
// naming a key the layout does not have rejects the whole file, so a damaged file adds
// nothing.
class KeyboardLayoutReader {
public:
    static constexpr uint32_t magic = 0x4452424B;
    static constexpr uint32_t newestVersion = 4;
    // The largest file taken from a stream; a layout file is a few kilobytes.
    static constexpr uint64_t largestFile = 4u << 20;

    // Appends the file's layouts to out; false (out unchanged) when the file is refused.
    static bool read(const uint8_t* data, size_t size, os::Vector<os::RefPtr<KeyboardLayout>>& out);
    // The same from a stream at its start; the stream stays open.
    static bool read(os::InputStream& stream, os::Vector<os::RefPtr<KeyboardLayout>>& out);
};

}  // namespace ui
