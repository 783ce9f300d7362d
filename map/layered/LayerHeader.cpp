/*
 * Fills the layer parameter record either from built-in constants or from a bit stream. The
 * constructor applies the constants first, so a stream whose lists are short overlays them and
 * leaves no table entry unset. The same fields are written both ways, and a read replaces even the
 * version that setDefaults stored.
 */
#include "map/layered/LayerHeader.h"

#include "os/io/BitReader.h"

namespace {

constexpr uint32_t defaultSpeeds[LayerHeader::speedCount] = {5, 20, 40, 60, 80, 90, 110, 140, 10, 15, 25, 30, 35,
    45, 50, 55, 65, 70, 75, 85, 95, 100, 105, 115, 120, 125, 130, 135, 145, 150, 155, 160};
constexpr uint32_t defaultNumerators[LayerHeader::factorCount] = {32, 224, 192, 16, 128, 112, 96, 16};
constexpr uint32_t defaultDenominators[LayerHeader::factorCount] = {1, 10, 10, 1, 10, 10, 10, 2};

void readCountedList(os::BitReader& reader, uint32_t* values, uint32_t size)
{
    const uint32_t count = reader.read(8);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t value = reader.read(32);
        // Values past the table are still read, so that the next list starts at the right bit:
        // with a count of 10 and a size of 8, the last two are dropped.
        if (i < size)
            values[i] = value;
    }
}

}

void LayerHeader::setDefaults(uint32_t fileVersion)
{
    version = fileVersion;
    paramA = 10;
    paramB = 9676800;
    paramC = 100;
    for (uint32_t i = 0; i < speedCount; ++i)
        speeds[i] = defaultSpeeds[i];
    for (uint32_t i = 0; i < factorCount; ++i) {
        lengthFactorNumerators[i] = defaultNumerators[i];
        lengthFactorDenominators[i] = defaultDenominators[i];
    }
}

void LayerHeader::read(os::BitReader& reader)
{
    version = reader.read(32);
    paramA = reader.read(32);
    paramB = reader.read(32);
    paramC = reader.read(32);
    readCountedList(reader, speeds, speedCount);
    readCountedList(reader, lengthFactorNumerators, factorCount);
    readCountedList(reader, lengthFactorDenominators, factorCount);
}

const LayerHeader& LayerHeader::defaults()
{
    static const LayerHeader shared;
    return shared;
}
