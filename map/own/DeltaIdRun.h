#pragma once

#include <atomic>
#include <cstdint>

class HuffmanTable;

namespace os {
class BitReader;
}

// The per-map set of traffic-jam data that an id run fills. The record operations read
// each record's body from the reader the run reads from.
class JamDataSet {
public:
    virtual ~JamDataSet();
    virtual uint8_t idWidth() const = 0;
    virtual uint8_t currentVersion() const = 0;
    // The table of delta widths, or null when the ids come one at a time.
    virtual const HuffmanTable* deltaWidths() const = 0;
    // A record of the current version.
    virtual void record(os::BitReader& reader, uint32_t id) = 0;
    // A record of another version.
    virtual void record(os::BitReader& reader, uint32_t id, uint32_t version) = 0;
};

// Reads a run of records whose ids are delta-coded: the first id in full, each further id
// as a width decoded from the set's delta-width table and a delta of that width. Stops
// quietly at the end of the data, at a delta of 0 or when stop is set.
void readDeltaIdRun(const std::atomic<bool>& stop, os::BitReader& reader, JamDataSet& set, uint32_t version);
