/*
 * Runs a map picture through detection, opening and both drawing calls, with the globe projection
 * driven by the input. The first 16 bytes become eight signed words that fill the view's
 * parameters, and the rest is served twice as a file, once to the detector and once to the map.
 * Drawing happens only if the map opens.
 */
#include "MemoryStreamSource.h"

#include "gfx/Canvas.h"
#include "RecordingPainter.h"
#include "map/qtx/QtxMap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

uint64_t plentyOfMemory() { return uint64_t(64) << 20; }

// A view that answers the globe projection with parameters taken from the input.
class FuzzGlobeView : public maptest::FlatView {
public:
    bool globeParameters(GlobeParameters& out) const override
    {
        out = parameters;
        return true;
    }
    GlobeParameters parameters;
};

}

// The input: 16 bytes of globe parameters (radius, latitude and longitude sines, rotation)
// then the picture file itself (header and texture).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 16)
        return 0;
    int16_t words[8];
    std::memcpy(words, data, 16);
    fuzz::MemoryStreamSource probeSource(data + 16, size - 16);
    {
        QtxMapDetector detector;
        os::InputStream* stream = probeSource.openStream(0, 0);
        detector.probe(stream);
        // The stream is deleted here, while probeSource, which opened it, is still alive.
        delete stream;
    }
    QtxMap map(MapLocation(u"fuzz.qtx", 0, new fuzz::MemoryStreamSource(data + 16, size - 16)));
    map.setMemoryProbe(&plentyOfMemory);
    if (!map.open(0))
        return 0;
    uint16_t year;
    uint8_t month, day;
    map.dataDate(year, month, day);
    map.dataStamp();

    os::Canvas canvas(os::format32, 48, 40);
    FuzzGlobeView view;
    // The unsigned cast keeps the remainder non-negative, so the radius is 1 to 200 and can divide
    // below. Radius 200 gives a denominator of 5368709 and a globe factor of 163.
    const int32_t radius = 1 + (uint16_t(words[0]) % 200);
    view.parameters.scaleNumerator = 1;
    view.parameters.scaleDenominator = uint32_t((uint64_t(1) << 30) / uint64_t(radius));
    view.parameters.globeFactor = int32_t(view.parameters.scaleDenominator >> 15);
    view.parameters.sinLatitude = words[1] / 2;
    view.parameters.cosLatitude = words[2] / 2;
    view.parameters.sinLongitude = words[3] / 2;
    view.parameters.cosLongitude = words[4] / 2;
    // The remainder keeps the word's sign, so rotation runs from -359 to 359, and the two values
    // below from -1024 to 1024.
    view.parameters.rotationDegrees = words[5] % 360;
    view.parameters.rotationCos = words[6] % 1025;
    view.parameters.rotationSin = words[7] % 1025;
    view.parameters.centerPixel = {int32_t(words[0] % 64), int32_t(words[1] % 64)};
    maptest::RecordingPainter painter;
    painter.currentView = &view;
    painter.frameCanvas = &canvas;
    painter.currentPass = 2;
    map.drawPass(painter, nullptr, 0);
    map.drawBackground(painter, CoverageRaster{&canvas, 32}, 0x123456);
    return 0;
}
