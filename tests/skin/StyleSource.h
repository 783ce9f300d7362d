/*
 * Feeds skin files to tests from strings held in memory. A test fills the public fields, and an
 * open call looks its bytes up there and returns a new stream with a copy of its own, so the
 * fields may change while the stream is in use. An empty text counts as a missing file and gives
 * null. The caller owns the stream it receives, as the source keeps no pointer to it.
 */
#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"
#include "os/io/MemoryInputStream.h"
#include "skin/SkinSource.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// A memory stream that owns its bytes.
struct OwnedBytes {
    explicit OwnedBytes(std::string data)
        : bytes(std::move(data))
    {
    }
    std::string bytes;
};

// Bases are built in the order they are listed, so the bytes exist before the memory stream takes
// their address. With the two swapped, the stream would be given the data of a string not yet
// constructed.
class OwnedBytesStream : private OwnedBytes, public os::MemoryInputStream {
public:
    explicit OwnedBytesStream(std::string data)
        : OwnedBytes(std::move(data))
        , os::MemoryInputStream(bytes.data(), uint32_t(bytes.size()))
    {
    }
};

inline std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A skin package stand-in: root files and the pattern strip held in memory, a list of POI
// picture numbers, and a record of the country codes it was given.
class StyleSource : public SkinSource {
public:
    int32_t load(const os::Path&, const ScreenKey&, bool) override { return 0; }
    os::InputStream* openFile(const os::String& name) const override
    {
        for (const auto& [fileName, bytes] : files) {
            if (os::String(std::u16string(fileName.begin(), fileName.end()).c_str()) == name)
                return bytes.empty() ? nullptr : new OwnedBytesStream(bytes);
        }
        return nullptr;
    }
    os::InputStream* openKeyboardLayout(const os::String&, uint32_t) const override { return nullptr; }
    os::InputStream* openStyle(bool day) const override
    {
        const std::string& text = day ? dayStyle : nightStyle;
        return text.empty() ? nullptr : new OwnedBytesStream(text);
    }
    os::InputStream* openPatternStrip(uint32_t variant) const override
    {
        return variant == 0 && !strip.empty() ? new OwnedBytesStream(strip) : nullptr;
    }
    os::InputStream* openImage(int32_t) const override { return nullptr; }
    bool hasImage(int32_t) const override { return false; }
    int32_t flagIndex(const os::String&) const override { return -1; }
    void assignCountryImages(const os::String* codes, uint32_t count) override
    {
        // Each call adds one list, even for a count of 0, so a test can tell no call from an empty
        // one.
        assigned.emplace_back();
        for (uint32_t i = 0; i < count; ++i)
            assigned.back().push_back(codes[i]);
    }
    const os::Vector<int32_t>& poiNumbers() const override { return numbers; }
    bool currentLayout(ScreenKey& key) const override
    {
        key = screen;
        // A zero width means there is no current layout, though the key is written either way.
        return screen.width != 0;
    }
    bool pictureSize(PictureRange range, int32_t number, int32_t& width, int32_t& height) const override
    {
        auto found = pictureSizes.find({uint32_t(range), number});
        if (found == pictureSizes.end())
            return SkinSource::pictureSize(range, number, width, height);
        width = found->second.first;
        height = found->second.second;
        return true;
    }

    std::map<std::string, std::string> files;
    ScreenKey screen;
    // Picture range and number lead to width and height; a pair not listed here is passed on to
    // the base class.
    std::map<std::pair<uint32_t, int32_t>, std::pair<int32_t, int32_t>> pictureSizes;
    std::string dayStyle;
    std::string nightStyle;
    std::string strip;
    os::Vector<int32_t> numbers;
    std::vector<std::vector<os::String>> assigned;
};
