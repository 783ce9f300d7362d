#pragma once

#include "os/core/Exception.h"
#include "os/core/HashMap.h"
#include "os/core/Vector.h"

#include <cstdint>

class HuffmanTable;
class MapLayer;
class OnlineDataStore;

namespace os {
class BitReader;
class InputStream;
}

// The traffic-jam record stream (TQR) that the online services hand to layered maps, and
// its decoding into a map's online data store. The stream comes from the network: every
// id, index and count in it is checked before it reaches the store or the layer.
namespace TQR {

// Malformed jam data; the message is the base's.
class JamFormatException : public os::FormatException {
public:
    JamFormatException() = default;
};

// Direction argument "both": keys id x 2 and id x 2 + 1.
constexpr int32_t bothDirections = -1;

struct JamContext {
    MapLayer* layer = nullptr;
    OnlineDataStore* store = nullptr;
};

// A coded value: the table's symbol is a bit count w, the value the next w bits.
struct Decoder {
    const HuffmanTable* table = nullptr;
    os::BitReader* reader = nullptr;
};

// Decodes one stream from its current position into the store; nothing without a stream
// or a store. Values written before a JamFormatException stay in the store.
void readJams(const JamContext& context, os::InputStream* stream);
uint32_t readDelay(const Decoder& decoder);
// A non-zero value gets the element's travel time added; false without a store or when
// the store refuses a key.
bool setJamValue(const JamContext& context, uint32_t element, uint32_t value, int32_t direction);
// Empties the part lists and sets value 0.
void clearJam(const JamContext& context, uint32_t element, int32_t direction);

}

// The compound elements that contain the element, directly or through other compounds
// (not the element itself), appended to out; visited is shared between calls.
uint32_t collectJamNeighbourhood(MapLayer& layer, uint32_t element, os::Vector<uint32_t>& out,
    os::HashMap<uint32_t, uint8_t>& visited);
// The compound elements that have the element as one of their parts.
uint32_t collectLinkedElements(MapLayer& layer, uint32_t element, os::Vector<uint32_t>& out);

// The traffic-jam operation of layered maps: decodes a stream into the store, or without
// a stream marks the compounds around every stored element as slow. Answers 1.
uint32_t applyLayeredJams(MapLayer& roadLayer, OnlineDataStore* store, os::InputStream* stream);
