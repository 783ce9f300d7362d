#pragma once

#include "SkinTree.h"

#include "os/TempDeviceRoot.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Runs ImageMagick's convert with the arguments; true when it succeeded.
inline bool magick(const std::string& arguments)
{
    std::string command = "convert " + arguments;
    return std::system(command.c_str()) == 0;
}

// The output of a shell command.
inline std::string commandOutput(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string bytes;
    std::array<char, 4096> buffer;
    for (size_t n; pipe && (n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
        bytes.append(buffer.data(), n);
    return bytes;
}

// A picture file's pixels as ImageMagick reads them: 0xAARRGGBB, not premultiplied.
struct RgbaPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline RgbaPicture readRgba(const std::string& file, int32_t width, int32_t height)
{
    RgbaPicture picture;
    std::string bytes = commandOutput("convert '" + file + "' -depth 8 rgba:-");
    if (bytes.size() != size_t(width) * size_t(height) * 4)
        return picture;
    picture.width = width;
    picture.height = height;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        auto byte = [&](size_t k) { return uint32_t(uint8_t(bytes[i + k])); };
        picture.pixels.push_back(byte(3) << 24 | byte(0) << 16 | byte(1) << 8 | byte(2));
    }
    return picture;
}

// A complete skin package for a 480 x 800 screen whose waypoint pictures "wp<N>.png" are
// drawn by ImageMagick; the package and the cache live for the whole test suite.
class PictureSkin {
public:
    static constexpr const char* layout = "480x800x254";

    PictureSkin()
        : m_tree(m_root.native("tree"))
    {
        m_tree.complete(layout);
    }

    // The id of waypoint picture N.
    static uint32_t idOf(uint32_t number) { return waypointImageBase + number - 1; }
    static ImageKey keyOf(uint32_t number)
    {
        ImageKey key;
        ImageKey::initNamed(key, nullptr, idOf(number), 1);
        return key;
    }

    // Draws waypoint picture N with convert: arguments before the output file name.
    bool draw(uint32_t number, const std::string& arguments)
    {
        std::string file = path(number);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        return magick(arguments + " 'PNG32:" + file + "'");
    }
    // Writes waypoint picture N as raw bytes.
    void write(uint32_t number, const std::string& bytes) { m_tree.file(name(number), bytes); }
    std::string path(uint32_t number) const { return (m_tree.folder() / name(number)).string(); }

    bool load(ImageCache& cache)
    {
        if (!m_tree.zip(m_root.native("skin.qs2")))
            return false;
        m_package = std::make_unique<SkinPackage>(&cache);
        return m_package->load(os::Path(os::String(u"\\skin.qs2")), ScreenKey{480, 800, 254}, false) ==
               SkinPackage::loaded;
    }
    SkinPackage& package() { return *m_package; }
    TempDeviceRoot& root() { return m_root; }

private:
    static std::string name(uint32_t number) { return std::string(layout) + "/wp" + std::to_string(number) + ".png"; }

    TempDeviceRoot m_root;
    SkinTree m_tree;
    std::unique_ptr<SkinPackage> m_package;
};
