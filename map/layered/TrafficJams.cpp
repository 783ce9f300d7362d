/*
 * Writes traffic jams into the online data store, which holds a value per direction: key element *
 * 2 for direction 0 and element * 2 + 1 for direction 1. Given a stream, readJams takes field
 * widths, two Huffman tables and a rising delay list from it, then three element sections that set
 * the directions separately, set both alike, or clear them. Without a stream, applyLayeredJams
 * starts from the elements that have keys in the store, climbs level by level to the compounds
 * built from them, and gives those their travel time plus a fixed extra.
 */
#include "map/layered/TrafficJams.h"

#include "map/MapFormatException.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/MapLayer.h"
#include "map/layered/OnlineDataStore.h"
#include "map/own/HuffmanTable.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <algorithm>

namespace TQR {

namespace {

constexpr uint32_t slowJamTime = 9600;

// The state of one decode. The widths, tables and delay list must be complete before the element
// sections are read, since their records are decoded with them. The context and reader are
// borrowed.
struct StreamState {
    const JamContext* context;
    os::BitReader* reader;
    HuffmanTable elementSteps;
    HuffmanTable delaySteps;
    os::Vector<uint32_t> delays;
    uint32_t delayIndexBits = 0;
    uint32_t partBits = 0;
    uint32_t elementCount = 0;

    uint32_t stepValue(const HuffmanTable& table) { return readDelay({&table, reader}); }

    uint32_t delayAt(uint32_t index) const
    {
        if (index >= delays.size())
            throw JamFormatException();
        return delays[index];
    }

    void readParts(uint32_t key)
    {
        // A 1 bit announces each part and a 0 bit ends the list: with partBits 3, the bits 1 101 0
        // give the single part 5.
        os::Vector<uint16_t> parts;
        while (reader->read(1))
            parts.push_back(uint16_t(reader->read(partBits)));
        context->store->setParts(key, parts);
    }
};

uint32_t addChecked(uint32_t a, uint32_t b)
{
    // The 64-bit sum keeps the carry: 0xFFFFFFFF + 1 is refused here, where a 32-bit sum would
    // wrap to 0 and make a rising sequence start over.
    const uint64_t sum = uint64_t(a) + b;
    if (sum > 0xFFFFFFFFu)
        throw JamFormatException();
    return uint32_t(sum);
}

void loadTable(os::BitReader& reader, HuffmanTable& table)
{
    bool loaded = false;
    // A table can fail by a false result or by a MapFormatException; both leave here as
    // JamFormatException, so callers meet one type for bad jam data.
    try {
        loaded = table.loadCoded(reader, 1);
    } catch (const MapFormatException&) {
        loaded = false;
    }
    if (!loaded)
        throw JamFormatException();
}

// An element section: a start field, then records separated by coded id steps up to a
// step of 0. Ids at or beyond the element count are refused.
template <typename Record>
void readSection(StreamState& state, uint32_t indexBits, Record record)
{
    const uint32_t start = state.reader->read(indexBits);
    if (start == 0)
        return;
    // The field holds the first id plus one, which frees 0 to mean an empty section. A field of 6
    // followed by steps 3, 2 and 0 visits elements 5, 8 and 10.
    uint32_t element = start - 1;
    for (;;) {
        // Tested on every round before the callback, which may then read the element from the
        // layer without a check of its own.
        if (element >= state.elementCount)
            throw JamFormatException();
        record(element);
        const uint32_t step = state.stepValue(state.elementSteps);
        if (step == 0)
            return;
        element = addChecked(element, step);
    }
}

}

uint32_t readDelay(const Decoder& decoder)
{
    os::BitReader& reader = *decoder.reader;
    if (reader.bitsLeft() < 4)
        throw JamFormatException();
    uint32_t width = 0;
    try {
        width = decoder.table->decode(reader) & 0xFFFF;
    } catch (const MapFormatException&) {
        throw JamFormatException();
    }
    // A width above 32 would not fit the result, and one beyond the remaining bits would read past
    // the end of the data.
    if (width > 32 || reader.bitsLeft() < int64_t(width))
        throw JamFormatException();
    return reader.read(width);
}

bool setJamValue(const JamContext& context, uint32_t element, uint32_t value, int32_t direction)
{
    // Zero means no jam and is kept as it is. Other values become a full travel time: a delay of
    // 300 on an element of time 1200 stores 1500. The sum is capped, since a wrapped one would
    // make a jammed element look fast.
    if (value != 0) {
        LayerElement e;
        context.layer->readElement(element, e);
        const uint64_t sum = uint64_t(value) + e.time;
        value = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(sum);
    }
    if (!context.store)
        return false;
    if (direction != bothDirections)
        return context.store->setValue(element * 2 + uint32_t(direction & 1), value);
    // Both keys are written before the answers are combined, so a refusal of the first does not
    // hold back the second.
    const bool forward = context.store->setValue(element * 2, value);
    const bool backward = context.store->setValue(element * 2 + 1, value);
    return forward && backward;
}

void clearJam(const JamContext& context, uint32_t element, int32_t direction)
{
    if (context.store) {
        const os::Vector<uint16_t> none;
        if (direction == 0 || direction == bothDirections)
            context.store->setParts(element * 2, none);
        if (direction == 1 || direction == bothDirections)
            context.store->setParts(element * 2 + 1, none);
    }
    // A value of 0 skips the element read, so clearing does not need the layer.
    setJamValue(context, element, 0, direction);
}

void readJams(const JamContext& context, os::InputStream* stream)
{
    if (!stream || !context.store || !context.layer)
        return;
    os::BitReader reader(*stream, 0);
    StreamState state{&context, &reader, {}, {}, {}, 0, 0, context.layer->elementCount()};
    const uint32_t indexBits = reader.read(5);
    const uint32_t delayBits = reader.read(5);
    state.partBits = reader.read(5);
    loadTable(reader, state.elementSteps);
    loadTable(reader, state.delaySteps);

    // Coded like the element ids: a first field of 11 and steps 5, 20 and 0 give the delays 10, 15
    // and 35. A first field of 0 leaves the list empty, and delayAt then refuses any index.
    const uint32_t first = reader.read(delayBits);
    if (first != 0) {
        uint32_t delay = first - 1;
        state.delays.push_back(delay);
        while (const uint32_t step = state.stepValue(state.delaySteps)) {
            delay = addChecked(delay, step);
            state.delays.push_back(delay);
        }
    }
    // The index width is not in the stream but follows from the size of the list, so the list has
    // to be finished first.
    state.delayIndexBits = os::highestBit(state.delays.size());

    readSection(state, indexBits, [&](uint32_t element) {
        const bool forward = reader.read(1) != 0;
        const bool backward = reader.read(1) != 0;
        // Both directions are cleared before the flagged ones are set, so a direction without a
        // flag loses its earlier jam. Both flags are read before either direction's data.
        clearJam(context, element, bothDirections);
        if (forward) {
            setJamValue(context, element, state.delayAt(reader.read(state.delayIndexBits)), 0);
            state.readParts(element * 2);
        }
        if (backward) {
            setJamValue(context, element, state.delayAt(reader.read(state.delayIndexBits)), 1);
            state.readParts(element * 2 + 1);
        }
    });
    readSection(state, indexBits, [&](uint32_t element) {
        // This section carries no part lists, so the clear is what removes parts left from earlier
        // data.
        clearJam(context, element, bothDirections);
        setJamValue(context, element, state.delayAt(reader.read(state.delayIndexBits)), bothDirections);
    });
    // Being last, this section wins: an element listed here ends up cleared even if an earlier
    // section set it.
    readSection(state, indexBits, [&](uint32_t element) { clearJam(context, element, bothDirections); });
}

}

uint32_t collectLinkedElements(MapLayer& layer, uint32_t element, os::Vector<uint32_t>& out)
{
    const uint32_t before = out.size();
    LayerElement e;
    layer.readElement(element, e);
    const uint32_t s = layer.startNode(e);
    LayerNode start;
    layer.readNode(s, start);
    // Compounds name a part by its offset among the via node's elements: element 43 of a node
    // whose first element is 40 is looked up as 3.
    const uint32_t p = e.index - start.firstElement;
    LayerNode node;
    os::Vector<LayerElement> elements;
    layer.readNode(e.endNode, node);
    layer.nodeElements(node, elements);
    // A compound with this element as its first part begins at the element's end node and passes
    // through s.
    for (const LayerElement& x : elements) {
        if (x.compound && x.viaNode == s && x.firstPartRef == p)
            out.push_back(x.index);
    }
    os::Vector<LayerElement> own;
    layer.nodeElements(start, own);
    // As a second part, the element is entered at s from another element of s, so the search
    // covers the end nodes of those siblings. Two siblings with the same end node report a
    // compound twice; collectJamNeighbourhood removes such repeats.
    for (const LayerElement& x : own) {
        if (x.index == e.index)
            continue;
        layer.readNode(x.endNode, node);
        layer.nodeElements(node, elements);
        for (const LayerElement& y : elements) {
            if (y.compound && y.viaNode == s && y.secondPartRef == p)
                out.push_back(y.index);
        }
    }
    return out.size() - before;
}

uint32_t collectJamNeighbourhood(MapLayer& layer, uint32_t element, os::Vector<uint32_t>& out,
    os::HashMap<uint32_t, uint8_t>& visited)
{
    const uint32_t before = out.size();
    os::Vector<uint32_t> frontier;
    frontier.push_back(element);
    // Each round expands one level and takes the compounds found as the next. The visited map ends
    // the loop and saves work across calls. Ids are appended before that check, so out can repeat
    // an id found on several levels.
    while (!frontier.empty()) {
        os::Vector<uint32_t> next;
        for (uint32_t x : frontier) {
            if (visited.find(x))
                continue;
            collectLinkedElements(layer, x, next);
            visited.insert(x, 1);
        }
        next.sort();
        next.removeAdjacentDuplicates();
        out.append(next.data(), next.size());
        frontier.swap(next);
    }
    return out.size() - before;
}

namespace {

class ElementCollector : public OnlineKeyVisitor {
public:
    // Keys 10 and 11 both give element 5, so an element with both directions stored is listed
    // twice; the visited map stops the second expansion.
    void visitKey(uint32_t key) override { elements.push_back(key / 2); }
    os::Vector<uint32_t> elements;
};

}

uint32_t applyLayeredJams(MapLayer& roadLayer, OnlineDataStore* store, os::InputStream* stream)
{
    if (stream) {
        TQR::readJams({&roadLayer, store}, stream);
        return 1;
    }
    if (!store || !store->isEnabled())
        return 1;
    gfx::Rect bounds;
    roadLayer.bounds(bounds);
    ElementCollector collector;
    store->visitKeys(bounds, collector, 63);
    os::HashMap<uint32_t, uint8_t> visited(16);
    os::Vector<uint32_t> compounds;
    for (uint32_t element : collector.elements) {
        if (element < roadLayer.elementCount())
            collectJamNeighbourhood(roadLayer, element, compounds, visited);
    }
    compounds.sort();
    compounds.removeAdjacentDuplicates();
    for (uint32_t element : compounds) {
        LayerElement e;
        roadLayer.readElement(element, e);
        // Comparing with the limit less the extra keeps the test itself from overflowing. An
        // element of time 1000 gets 10600.
        const uint32_t value = e.time > 0xFFFFFFFFu - TQR::slowJamTime ? 0xFFFFFFFFu : e.time + TQR::slowJamTime;
        store->setValue(element * 2, value);
        store->setValue(element * 2 + 1, value);
    }
    return 1;
}
