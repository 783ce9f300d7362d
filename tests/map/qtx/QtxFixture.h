#pragma once

#include "support/TempFolder.h"
#include "../RecordingPainter.h"
#include "RecordTableWriter.h"
#include "map/qtx/QtxMap.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace qtxtest {

// A stream source over bytes that honours the offset it is asked for.
class BytesSource : public os::StreamSource {
public:
    explicit BytesSource(std::shared_ptr<const std::vector<uint8_t>> bytes)
        : m_bytes(std::move(bytes))
    {
    }
    os::InputStream* openStream(uint64_t offset, uint32_t length) override
    {
        if (offset > m_bytes->size())
            return nullptr;
        uint64_t available = m_bytes->size() - offset;
        if (length != 0 && length < available)
            available = length;
        return new os::MemoryInputStream(m_bytes->data() + offset, uint32_t(available));
    }
    os::StreamSource* clone() const override { return new BytesSource(m_bytes); }
    uint64_t size() override { return m_bytes->size(); }

private:
    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
};

// A view that answers the globe projection with the parameters it holds.
class GlobeView : public maptest::FlatView {
public:
    bool globeParameters(GlobeParameters& out) const override
    {
        if (!globe)
            return false;
        out = parameters;
        return true;
    }
    bool globe = true;
    GlobeParameters parameters;
};

// Globe parameters as the map view sets them: radius R pixels, centre latitude and
// longitude and rotation in degrees.
inline MapPainterView::GlobeParameters globeAt(int32_t radius, double latitude, double longitude, int32_t rotation,
    gfx::Point centre)
{
    const double pi = 3.14159265358979323846;
    MapPainterView::GlobeParameters g;
    g.scaleNumerator = 1;
    g.scaleDenominator = uint32_t((uint64_t(1) << 30) / uint64_t(radius));
    g.globeFactor = int32_t(g.scaleDenominator >> 15);
    g.rotationDegrees = rotation;
    g.rotationCos = int32_t(std::lround(std::cos(rotation * pi / 180) * 1024));
    g.rotationSin = int32_t(std::lround(std::sin(rotation * pi / 180) * 1024));
    g.sinLatitude = int32_t(std::lround(std::sin(latitude * pi / 180) * 32768));
    g.cosLatitude = int32_t(std::lround(std::cos(latitude * pi / 180) * 32768));
    g.sinLongitude = int32_t(std::lround(std::sin(-longitude * pi / 180) * 32768));
    g.cosLongitude = int32_t(std::lround(std::cos(-longitude * pi / 180) * 32768));
    g.centerPixel = centre;
    return g;
}

// A painter over its own 32-bit canvas with a globe view, drawing pass 2.
struct GlobePainter {
    GlobePainter(int32_t width, int32_t height)
        : canvas(os::format32, width, height)
    {
        painter.currentView = &view;
        painter.frameCanvas = &canvas;
        painter.currentPass = 2;
        canvas.fill(sentinel);
    }
    uint32_t pixel(int32_t x, int32_t y) const { return canvas.row(y)[x] & 0xFFFFFF; }

    static constexpr uint32_t sentinel = 0x00010203;
    os::Canvas canvas;
    GlobeView view;
    maptest::RecordingPainter painter;
};

// A temporary folder removed with its files.
class TempFolder {
public:
    TempFolder()
    {
        m_path = makeTempFolder((std::filesystem::temp_directory_path() / "kestrun-qtx-XXXXXX").string());
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline std::vector<uint8_t> readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The flat face colours by place in the image: row 0 holds -Y, +Y, -Z; row 1 -X, +Z, +X.
inline constexpr uint32_t faceMinusY = 0xFFFF00, facePlusY = 0x0000FF, faceMinusZ = 0x00FFFF;
inline constexpr uint32_t faceMinusX = 0x00FF00, facePlusZ = 0xFF00FF, facePlusX = 0xFF0000;

inline std::string colourName(uint32_t colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", colour);
    return text;
}

// Makes a 3F x 2F texture of flat faces with ImageMagick; format is the output prefix
// ("PNG32:", "BMP3:" with options before it). Empty when the tool is missing.
inline std::vector<uint8_t> flatFaceTexture(const TempFolder& folder, int32_t face, const std::string& options,
    const std::string& format, const std::string& name)
{
    if (!onPath("convert"))
        return {};
    const std::string size = std::to_string(face) + "x" + std::to_string(face);
    auto tile = [&](uint32_t colour) { return " -size " + size + " xc:'" + colourName(colour) + "'"; };
    const std::string command = "convert \\(" + tile(faceMinusY) + tile(facePlusY) + tile(faceMinusZ) + " +append \\) \\("
        + tile(faceMinusX) + tile(facePlusZ) + tile(facePlusX) + " +append \\) -append " + options + " " + format
        + quote((folder / name).string());
    if (run(command) != 0)
        return {};
    return readFileBytes(folder / name);
}

inline std::unique_ptr<QtxMap> openQtx(const std::vector<uint8_t>& file)
{
    auto bytes = std::make_shared<const std::vector<uint8_t>>(file);
    auto map = std::make_unique<QtxMap>(MapLocation(u"globe.qtx", 0, new BytesSource(bytes)));
    if (!map->open(0))
        return nullptr;
    return map;
}

}
