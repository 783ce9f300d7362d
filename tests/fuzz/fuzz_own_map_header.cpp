/*
 * Checks that the own-map detectors and the header reader cope with any bytes and agree about
 * files too short to hold a header. Both work on one memory stream, the detectors first.
 */
#include "FuzzSupport.h"

#include "map/own/OwnMapDetector.h"
#include "map/own/OwnMapHeader.h"
#include "os/io/IOExceptions.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

// The input is a whole map file: every own-map detector probes it and the header reader
// takes both blocks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::MemoryInputStream stream(data, uint32_t(size));
    bool accepted = false;
    for (uint32_t kind = 0; kind < OwnMapDetector::kindCount; ++kind) {
        OwnMapDetector detector{OwnMapDetector::Kind(kind)};
        // The compound assignment doesn't short-circuit, so the remaining detectors still probe
        // after one has accepted.
        accepted |= detector.probe(&stream);
    }
    OwnMapHeader header;
    try {
        if (header.read(stream)) {
            const gfx::Rect rect = header.rect();
            if (accepted && size < OwnMapHeader::size && !header.isRoutingDataMagic())
                fuzz::fail("a short file passed the header test");
            // Applies only when the stored pair is in order, and lets minX pass maxX by one.
            if (rect.minX > rect.maxX + 1 && header.minX2 <= header.maxX2)
                fuzz::fail("halving reordered the rectangle");
            header.producerFlag();
            header.roadGraphWord(392);
        }
    } catch (const os::EOFException&) {
        // Running out of bytes is a valid end only for input shorter than a header.
        if (size >= OwnMapHeader::size)
            fuzz::fail("a whole header ran out of bytes");
    }
    return 0;
}
