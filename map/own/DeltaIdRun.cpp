/*
 * Walks the bits of one reader as alternating record bodies and id deltas, adding up the id that
 * it hands to the set.
 */
#include "map/own/DeltaIdRun.h"

#include "map/own/HuffmanTable.h"
#include "os/io/BitReader.h"

JamDataSet::~JamDataSet() = default;

void readDeltaIdRun(const std::atomic<bool>& stop, os::BitReader& reader, JamDataSet& set, uint32_t version)
{
    const uint32_t idWidth = set.idWidth();
    if (reader.bitsLeft() < int64_t(idWidth))
        return;
    uint32_t id = reader.read(idWidth);
    while (!stop.load(std::memory_order_relaxed)) {
        if (version == set.currentVersion())
            set.record(reader, id);
        else
            set.record(reader, id, version);
        const HuffmanTable* widths = set.deltaWidths();
        // The first record needs no table; without one, the run ends after it.
        if (reader.bitsLeft() < 4 || !widths)
            return;
        const uint32_t n = widths->decode(reader) & 0xFFFF;
        if (reader.bitsLeft() < int64_t(n))
            return;
        const uint32_t delta = reader.read(n);
        if (delta == 0)
            return;
        // After id 100, a decoded width of 3 and the bits of 5 give id 105.
        id += delta;
    }
}
