/*
 * Turns an in-memory scene of a road network into the bytes of a layer file, and also makes scenes
 * to feed it. buildLayerFile works out counts and bit widths first, then appends sections while
 * noting where each landed, and writes the header last because it stores those places as
 * distances. buildTqrStream is a separate path that packs delay data for elements into one bit
 * stream. Other functions make scenes from a random grid or from small hand-drawn sketches; these
 * must list roads in ascending order of start node. The edge list and JSON functions derive
 * weighted edges directly from a scene, not from the file.
 */
#include "LayerNetworkWriter.h"
#include "SpatialIndexWriter.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace mapwriter {

namespace {

// Gives the width needed to store value itself: 0 needs 0 bits, 5 needs 3 and 8 needs 4. Callers
// pass a count when the count must also be storable, and count - 1 when only indices are stored.
uint32_t bitsOf(uint64_t value)
{
    uint32_t bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

void alignBytes(std::vector<uint8_t>& file, size_t alignment)
{
    while (file.size() % alignment)
        file.push_back(0);
}

// Starts the bytes on a multiple of 4 and returns that offset, which the caller keeps for the
// header. The offset is taken after the padding, otherwise it would point into the filler.
size_t appendSection(std::vector<uint8_t>& file, const std::vector<uint8_t>& bytes)
{
    alignBytes(file, 4);
    const size_t at = file.size();
    file.insert(file.end(), bytes.begin(), bytes.end());
    // Room for the readers' whole-word loads past the last field.
    file.insert(file.end(), 4, 0);
    return at;
}

// Counts the first language only, since this total sets the width of name references. A reference
// is therefore a position in the first language's names, counted through its groups and runs in
// order.
uint32_t nameCountOf(const NameAreaScene& names)
{
    if (names.languages.empty())
        return 0;
    uint32_t count = 0;
    for (const NameGroupScene& group : names.languages[0].groups)
        for (const NameRunScene& run : group.runs)
            count += uint32_t(run.names.size());
    return count;
}

// Collects the texts of every language, unlike nameCountOf, because a single code table has to
// cover each character that any of them uses.
std::vector<std::u16string> allNameTexts(const NameAreaScene& names)
{
    std::vector<std::u16string> texts;
    for (const NameLanguageScene& language : names.languages)
        for (const NameGroupScene& group : language.groups)
            for (const NameRunScene& run : group.runs)
                texts.insert(texts.end(), run.names.begin(), run.names.end());
    return texts;
}

// What the first passes learn about an element and the record writers need later. It is indexed
// like scene.elements.
struct ElementPlacement {
    uint32_t attributeIndex = 0;
    // Position among elements of the same kind, so plain and compound elements are numbered
    // separately.
    uint32_t subIndex = 0;
    // Byte offset inside the details block, not in the file. It stays 0 for an element without
    // details.
    uint64_t detailsOffset = 0;
};

}

// Gives all distinct symbols codes of one length, so no frequencies are needed. Five symbols give
// bitsOf(4) = 3 bits. A single symbol would give 0 bits, so the length is raised to 1, and an
// empty list is treated as holding just symbol 0. The returned codes are the ones to encode with.
std::vector<Code> writeEqualCodes(BitSink& sink, const std::vector<uint32_t>& symbols)
{
    std::set<uint32_t> unique(symbols.begin(), symbols.end());
    if (unique.empty())
        unique.insert(0);
    const uint32_t length = std::max(1u, bitsOf(unique.size() - 1));
    std::vector<std::pair<uint32_t, uint32_t>> lengths;
    for (uint32_t s : unique)
        lengths.emplace_back(s, length);
    return writeCanonical(sink, lengths);
}

// Looks the symbol up by linear search and throws if it is absent. Whatever is encoded here must
// have been in the symbol list when the table was built.
void putCode(BitSink& sink, const std::vector<Code>& codes, uint32_t symbol)
{
    for (const Code& c : codes) {
        if (c.symbol == symbol) {
            sink.put(c.code, c.length);
            return;
        }
    }
    throw std::invalid_argument("symbol without a code");
}

// Builds the whole file in one pass over its sections. The version decides which sections and
// fields exist, and the same conditions recur where a table is built, where its codes are used and
// where the header mentions it; they have to be changed together. Throws on unordered elements, on
// symbols without a code and on out-of-range nodes or elements looked up with at().
LayerFile buildLayerFile(const LayerScene& scene)
{
    const uint32_t version = scene.version;
    const uint32_t nodeCount = uint32_t(scene.nodes.size());
    const uint32_t elementCount = uint32_t(scene.elements.size());
    // Node records store only where a node's run of elements begins, so the elements of one owner
    // must be adjacent and the owners ascending. Equal owners are fine.
    for (uint32_t i = 1; i < elementCount; ++i) {
        if (scene.elements[i].owner < scene.elements[i - 1].owner)
            throw std::invalid_argument("elements must be ordered by their owner node");
    }

    // Bounds and widths.
    uint32_t maxX = scene.maxX, maxY = scene.maxY, maxZ = scene.maxZ;
    // A maximum of 0 means "not given" and is derived per axis. Node coordinates are offsets from
    // the minimum, so minX 100 with a largest x of 50 gives maxX 150 and xBits = bitsOf(50) = 6.
    if (!maxX || !maxY || !maxZ) {
        uint32_t sx = 0, sy = 0, sz = 0;
        for (const LayerNodeScene& n : scene.nodes)
            sx = std::max(sx, n.x), sy = std::max(sy, n.y), sz = std::max(sz, n.z);
        if (!maxX)
            maxX = scene.minX + sx;
        if (!maxY)
            maxY = scene.minY + sy;
        if (!maxZ)
            maxZ = scene.minZ + sz;
    }
    const uint32_t xBits = bitsOf(maxX - scene.minX);
    const uint32_t yBits = bitsOf(maxY - scene.minY);
    const uint32_t zBits = bitsOf(maxZ - scene.minZ);
    // Sized for the count rather than the last index, because the count itself gets stored:
    // nodeCount marks a missing via node in the older records, and a running element or link start
    // can equal elementCount. With 8 nodes this gives 4 bits, not 3.
    const uint32_t nodeRefBits = bitsOf(nodeCount);
    const uint32_t elementRefBits = bitsOf(elementCount);
    uint32_t compoundCount = 0;
    for (const LayerElementScene& e : scene.elements)
        compoundCount += e.compound ? 1 : 0;
    const uint32_t unlinkedCount = compoundCount;
    // One width serves both numberings, so it has to fit the larger of the plain and compound
    // counts.
    const uint32_t subIndexBits = std::max(bitsOf(elementCount - unlinkedCount), bitsOf(unlinkedCount));
    const uint32_t nameCount = nameCountOf(scene.names);
    // Only real indices are stored here, since absence has its own flag bit. Five names need 3
    // bits; a single name needs 0, and the flag alone then identifies it.
    const uint32_t nameRefBits = nameCount == 0 ? 0 : bitsOf(nameCount - 1);
    const bool hasJunctions = version >= 10 && !scene.junctions.empty();
    const bool hasSingle = version >= 10 && scene.hasSingleTable;
    // Before version 20 the header has no field for a separate long length width, so compound
    // lengths must use the common one.
    const uint32_t longLengthBits = version >= 20 ? scene.longLengthBits : scene.lengthBits;

    std::vector<uint32_t> attributes;
    std::vector<ElementPlacement> placement(elementCount);
    {
        // Stores each distinct attribute word once, in order of first appearance, and lets
        // elements refer to it by index. The two counters number the kinds apart: plain, compound,
        // plain gets sub-indices 0, 0, 1, which are the row numbers in the short and long record
        // streams below.
        std::map<uint32_t, uint32_t> attributeIndex;
        uint32_t plain = 0, compound = 0;
        for (uint32_t i = 0; i < elementCount; ++i) {
            const LayerElementScene& e = scene.elements[i];
            auto found = attributeIndex.find(e.attribute);
            if (found == attributeIndex.end()) {
                found = attributeIndex.emplace(e.attribute, uint32_t(attributes.size())).first;
                attributes.push_back(e.attribute);
            }
            placement[i].attributeIndex = found->second;
            placement[i].subIndex = e.compound ? compound++ : plain++;
        }
    }
    const uint32_t attributeIndexBits = attributes.empty() ? 0 : bitsOf(attributes.size() - 1);

    LayerFile result;
    std::vector<uint8_t> file(scene.leadingBytes, 0);

    // Code tables.
    std::vector<uint32_t> dx{32767}, dy{32767}, detail{0}, pairs{0}, single{0};
    for (const LayerElementScene& e : scene.elements) {
        for (const auto& d : e.deltas)
            dx.push_back(uint32_t(d.first + 32767)), dy.push_back(uint32_t(d.second + 32767));
        detail.push_back(e.compound ? e.speed : e.valueB);
        pairs.push_back(e.pairA), pairs.push_back(e.pairB);
        single.push_back(e.valueD);
    }
    for (const JunctionScene& j : scene.junctions)
        pairs.push_back(j.pairA), pairs.push_back(j.pairB);
    // Hands the codes back through the reference while the table goes into the file, so the
    // details written later use exactly the codes stored here.
    const auto tableSection = [&](const std::vector<uint32_t>& symbols, std::vector<Code>& codes) {
        BitSink sink;
        codes = writeEqualCodes(sink, symbols);
        return appendSection(file, sink.bytes());
    };
    std::vector<Code> detailCodes, pairCodes, singleCodes, textCodes;
    const size_t deltaXAt = tableSection(dx, result.deltaXCodes);
    const size_t deltaYAt = tableSection(dy, result.deltaYCodes);
    textCodes = nameCodes(allNameTexts(scene.names));
    size_t textAt = 0;
    {
        BitSink sink;
        std::vector<std::pair<uint32_t, uint32_t>> lengths;
        // Only the symbols and lengths go into the table and the codes writeCanonical returns are
        // dropped. The names are encoded with textCodes, so nameCodes has to assign the same codes
        // that writeCanonical does for these lengths.
        for (const Code& c : textCodes)
            lengths.emplace_back(c.symbol, c.length);
        writeCanonical(sink, lengths);
        textAt = appendSection(file, sink.bytes());
    }
    // A table that is not written keeps offset 0 and an empty code list; using such a list would
    // make putCode throw.
    const size_t detailAt = version >= 10 ? tableSection(detail, detailCodes) : 0;
    const size_t pairAt = hasJunctions ? tableSection(pairs, pairCodes) : 0;
    const size_t singleAt = hasSingle ? tableSection(single, singleCodes) : 0;

    // Names.
    alignBytes(file, 4);
    // The offset must be final before buildNameArea runs, as it is passed in. Nothing may be
    // inserted ahead of this point afterwards.
    const size_t namesAt = file.size();
    uint32_t namesSize = 0;
    if (!scene.names.languages.empty()) {
        const NameArea area = buildNameArea(scene.names, uint32_t(namesAt), textCodes, textCodes);
        file.insert(file.end(), area.bytes.begin(), area.bytes.end());
        file.insert(file.end(), 8, 0);
        // Feeds the header's namesEnd. Without languages it stays 0, so the names begin and end at
        // the same place.
        namesSize = area.defaultSize;
    }

    // Attribute table.
    alignBytes(file, 4);
    const size_t attributesAt = file.size();
    // Written low byte first by hand, so the result does not depend on the byte order of the
    // machine running this.
    for (uint32_t word : attributes)
        for (int b = 0; b < 4; ++b)
            file.push_back(uint8_t(word >> (8 * b)));

    // Details block: offset 0 is a blank record, so that 0 can mean "none".
    std::vector<uint8_t> details(8, 0);
    for (uint32_t i = 0; i < elementCount; ++i) {
        const LayerElementScene& e = scene.elements[i];
        if (!e.hasDetails)
            continue;
        // Taken before the record is appended, so it is the record's first byte. The sink hands
        // over whole bytes, so records start on byte boundaries: the first is at 8, and if it
        // takes 5 bytes the next is at 13.
        placement[i].detailsOffset = details.size();
        BitSink sink;
        // The count has to fit geometryCountBits. It precedes the delta pairs and is written even
        // when it is 0.
        sink.put(e.deltas.size(), scene.geometryCountBits);
        for (const auto& d : e.deltas) {
            putCode(sink, result.deltaXCodes, uint32_t(d.first + 32767));
            putCode(sink, result.deltaYCodes, uint32_t(d.second + 32767));
        }
        // The rest of the record depends on the kind of element and the version, and nothing in
        // the record says which form it has. A reader must already know both, along with the
        // header's two presence flags.
        if (e.compound) {
            if (version >= 13)
                putCode(sink, detailCodes, e.speed);
        } else {
            // A negative reference means no name and costs just the 0 flag.
            sink.put(e.nameRef1 >= 0, 1);
            if (e.nameRef1 >= 0)
                sink.put(uint32_t(e.nameRef1), nameRefBits);
            sink.put(e.nameRef2 >= 0, 1);
            if (e.nameRef2 >= 0)
                sink.put(uint32_t(e.nameRef2), nameRefBits);
            sink.put(e.flagA, 1);
            sink.put(e.flagB, 1);
            if (version >= 10)
                putCode(sink, detailCodes, e.valueB);
            // Needs the same condition as the pair table, as pairCodes is empty without junctions.
            if (hasJunctions)
                putCode(sink, pairCodes, e.pairA), putCode(sink, pairCodes, e.pairB);
            if (hasSingle)
                putCode(sink, singleCodes, e.valueD);
        }
        const std::vector<uint8_t> bytes = sink.bytes();
        details.insert(details.end(), bytes.begin(), bytes.end());
    }

    // Node records and the link list.
    std::vector<uint32_t> firstElement(nodeCount + 1, 0), firstLink(nodeCount + 1, 0);
    // Lists per node the plain elements that end there, complementing the element ranges, which
    // cover the elements a node owns. Compound elements are left out, which is why the header's
    // unlinkedCount equals the compound count.
    std::vector<std::vector<uint32_t>> links(nodeCount);
    // Elements per owner, then summed up: node n's range starts after the elements of the
    // owners before it.
    std::vector<uint32_t> owned(nodeCount + 1, 0);
    for (uint32_t i = 0; i < elementCount; ++i) {
        const LayerElementScene& e = scene.elements[i];
        if (e.owner < nodeCount)
            ++owned[e.owner];
        if (!e.compound)
            links.at(e.end).push_back(i);
    }
    // Running sums turn counts into starts: owned counts 2, 0, 3 give starts 0, 2, 2 and a final
    // 5. A node without elements has the same start as the next node, which reads as an empty
    // range.
    for (uint32_t n = 0; n < nodeCount; ++n) {
        firstElement[n + 1] = firstElement[n] + owned[n];
        firstLink[n + 1] = firstLink[n] + uint32_t(links[n].size());
    }
    BitSink nodeSink;
    // Stores starts only, so a range ends where the next node's begins. The final sums are not
    // written; for the last node the end has to come from the header's element and unlinked
    // counts.
    for (uint32_t n = 0; n < nodeCount; ++n) {
        const LayerNodeScene& node = scene.nodes[n];
        nodeSink.put(firstElement[n], elementRefBits);
        nodeSink.put(firstLink[n], elementRefBits);
        nodeSink.put(node.x, xBits);
        nodeSink.put(node.y, yBits);
        nodeSink.put(node.z, zBits);
        if (version < 20)
            nodeSink.put(node.hub, 1);
    }
    const size_t nodesAt = appendSection(file, nodeSink.bytes());
    // Concatenates the lists in node order, the order in which firstLink was summed; any other
    // order would detach the starts from their entries.
    BitSink linkSink;
    for (const auto& list : links)
        for (uint32_t element : list)
            linkSink.put(element, elementRefBits);
    const size_t linksAt = appendSection(file, linkSink.bytes());

    // Element records.
    const uint32_t noneLinkRef = scene.linkRefBits >= 32 ? 0xFFFFFFFFu : (1u << scene.linkRefBits) - 1;
    size_t baseAt = 0, shortAt = 0, longAt = 0, oldAt = 0;
    // From version 9 an element is split in two: a small base row, and a row in the short or long
    // stream chosen by the compound bit. Rows within a stream have one fixed width, so subIndex
    // times that width finds the row. Adding a field to either stream changes the stride of the
    // whole stream.
    if (version >= 9) {
        BitSink base, shortSink, longSink;
        for (uint32_t i = 0; i < elementCount; ++i) {
            const LayerElementScene& e = scene.elements[i];
            base.put(e.compound, 1);
            base.put(placement[i].attributeIndex, attributeIndexBits);
            base.put(placement[i].subIndex, subIndexBits);
            BitSink& sink = e.compound ? longSink : shortSink;
            sink.put(e.forward, 1);
            sink.put(e.backward, 1);
            if (!e.compound) {
                sink.put(e.start, nodeRefBits);
                sink.put(e.end, nodeRefBits);
                sink.put(e.length, scene.lengthBits);
                sink.put(placement[i].detailsOffset, scene.detailsOffsetBits);
                continue;
            }
            sink.put(e.via, nodeRefBits);
            sink.put(e.firstPartRef, scene.linkRefBits);
            sink.put(e.secondPartRef, scene.linkRefBits);
            sink.put(e.end, nodeRefBits);
            sink.put(e.time, scene.timeBits);
            sink.put(e.length, longLengthBits);
            // Stored relative to precisionBase to save bits, so the precision must not be below
            // the base and the difference must fit precisionBits.
            sink.put(e.precision - scene.precisionBase, scene.precisionBits);
            sink.put(placement[i].detailsOffset, scene.detailsOffsetBits);
        }
        baseAt = appendSection(file, base.bytes());
        shortAt = appendSection(file, shortSink.bytes());
        longAt = appendSection(file, longSink.bytes());
    } else {
        // Before version 9 both kinds share one full-width row, indexed directly by element
        // number. The compact stream repeats the kind and attribute index beside it.
        BitSink compact, old;
        for (uint32_t i = 0; i < elementCount; ++i) {
            const LayerElementScene& e = scene.elements[i];
            compact.put(e.compound, 1);
            compact.put(placement[i].attributeIndex, attributeIndexBits);
            // In the scene 65535 stands for no part, and it is mapped to the all-ones value of the
            // actual width. With 10 bits a plain 65535 would not fit.
            const auto ref = [&](uint32_t value) { return value == 65535 ? noneLinkRef : value; };
            old.put(e.forward, 1);
            old.put(e.backward, 1);
            // A plain element has no via node; nodeCount, one past the last index, says so.
            old.put(e.compound ? e.via : nodeCount, nodeRefBits);
            old.put(ref(e.firstPartRef), scene.linkRefBits);
            old.put(ref(e.secondPartRef), scene.linkRefBits);
            old.put(e.start, nodeRefBits);
            old.put(e.end, nodeRefBits);
            old.put(e.time, scene.timeBits);
            old.put(e.length, scene.lengthBits);
            old.put(placement[i].attributeIndex, attributeIndexBits);
            old.put(e.precision - scene.precisionBase, scene.precisionBits);
            old.put(placement[i].detailsOffset, 32);
        }
        baseAt = appendSection(file, compact.bytes());
        oldAt = appendSection(file, old.bytes());
    }
    const size_t detailsAt = appendSection(file, details);

    // Hub block.
    const uint32_t hubCount = uint32_t(scene.hubs.size());
    const uint32_t profileCount = uint32_t(scene.hubCosts.size());
    const uint32_t profileBits = bitsOf(profileCount);
    // Hub nodes, cost matrices and profile pairs run on in one bit stream without padding between
    // them. Their starts can only be computed from the hub and profile counts and the widths in
    // the header.
    BitSink hubSink;
    for (uint32_t hub : scene.hubs)
        hubSink.put(hub, nodeRefBits);
    for (const auto& matrix : scene.hubCosts)
        for (const auto& row : matrix)
            for (uint32_t cost : row)
                hubSink.put(cost, scene.hubCostBits);
    for (const auto& pair : scene.profilePairs) {
        hubSink.put(pair.first, 32);
        hubSink.put(pair.second, profileBits);
    }
    const size_t hubAt = appendSection(file, hubSink.bytes());

    // Junctions: the information records, then the sorted index.
    size_t junctionBlockAt = 0, junctionIndexAt = 0;
    if (hasJunctions) {
        struct IndexRow {
            uint64_t from;
            uint32_t fromBit;
            uint64_t to;
            uint32_t toBit;
            uint32_t info;
        };
        // Index rows identify roads by their details offset instead of their element number.
        // Elements taking part in a junction therefore need details, otherwise they share the key
        // 0.
        std::vector<IndexRow> rows;
        std::vector<uint8_t> block;
        for (const JunctionScene& j : scene.junctions) {
            BitSink sink;
            sink.put(j.hasPairs, 1);
            if (j.hasPairs)
                putCode(sink, pairCodes, j.pairA), putCode(sink, pairCodes, j.pairB);
            // Lists have no counts: a 1 bit announces another item and a 0 bit ends the list. This
            // nests, so a group with one text and no entries is 1, then 1 and the reference, then
            // 0, 0, and a further 0 closes the groups.
            for (const JunctionGroupScene& g : j.groups) {
                sink.put(1, 1);
                for (int32_t ref : g.texts)
                    sink.put(1, 1), sink.put(uint32_t(ref), nameRefBits);
                sink.put(0, 1);
                for (const JunctionEntryScene& entry : g.entries) {
                    sink.put(1, 1), sink.put(uint32_t(entry.nameRef), nameRefBits);
                    sink.put(entry.kind, 3), sink.put(entry.a, 16), sink.put(entry.b, 16);
                }
                sink.put(0, 1);
            }
            sink.put(0, 1);
            // block.size() is read before the record is appended and so is its starting byte. The
            // sort below moves only the rows; the offsets keep pointing at the right records.
            rows.push_back({placement.at(j.fromElement).detailsOffset, j.fromBit,
                placement.at(j.toElement).detailsOffset, j.toBit, uint32_t(block.size())});
            const std::vector<uint8_t> bytes = sink.bytes();
            block.insert(block.end(), bytes.begin(), bytes.end());
        }
        std::sort(rows.begin(), rows.end(), [](const IndexRow& a, const IndexRow& b) {
            return std::tie(a.from, a.fromBit, a.to, a.toBit) < std::tie(b.from, b.fromBit, b.to, b.toBit);
        });
        BitSink index;
        for (const IndexRow& r : rows) {
            index.put(r.from, scene.detailsOffsetBits), index.put(r.fromBit, 1);
            index.put(r.to, scene.detailsOffsetBits), index.put(r.toBit, 1);
            index.put(r.info, scene.junctionOffsetBits);
        }
        junctionBlockAt = appendSection(file, block);
        junctionIndexAt = appendSection(file, index.bytes());
    }
    size_t extraAt = 0;
    if (version >= 19 && !scene.extraBlock.empty())
        extraAt = appendSection(file, scene.extraBlock);
    size_t roadIndexAt = 0;
    if (scene.withRoadIndex)
        roadIndexAt = appendSection(file, layerRoadIndex(scene));

    // The header.
    alignBytes(file, 4);
    const uint64_t headerAt = file.size();
    // Lets a scene replace single numbers in the stored header. Only the stored value changes: the
    // sections, their widths and the version checks still follow the real values, so an override
    // can make the header disagree with the data.
    const auto overridden = [&](const std::string& key, uint32_t value) {
        const auto found = scene.storedOverrides.find(key);
        return found == scene.storedOverrides.end() ? value : found->second;
    };
    BitSink h;
    // Stores how far the section lies before the header: with the header at 1000, a section at 400
    // is stored as 600. A section that was not written has offset 0, so its field holds the header
    // position itself.
    const auto pos = [&](const std::string& key, size_t at) {
        h.put(overridden(key, uint32_t(headerAt - at)), 32);
    };
    // The fields have no tags, so their order and widths are the format. The keys given to pos and
    // overridden serve only to look up overrides and do not reach the file.
    h.put(scene.tag, 32);
    h.put(overridden("version", version), 32);
    h.put(0, 32);
    h.put(nodeCount, 32);
    h.put(elementCount, 32);
    h.put(unlinkedCount, 32);
    h.put(0, 64), h.put(0, 64);
    h.put(scene.minX, 32), h.put(scene.minY, 32), h.put(scene.minZ, 32);
    h.put(maxX, 32), h.put(maxY, 32), h.put(maxZ, 32);
    h.put(overridden("attributeCount", uint32_t(attributes.size())), 32);
    h.put(overridden("hubCount", hubCount), 32);
    h.put(scene.names.languages.empty() ? 0 : scene.names.languages[0].language, 32);
    h.put(scene.profilePairs.size(), 32);
    h.put(overridden("profileCount", profileCount), 32);
    pos("elementBase", baseAt);
    pos("namesEnd", namesAt + namesSize);
    pos("hubBlock", hubAt);
    pos("linkList", linksAt);
    pos("attributeTable", attributesAt);
    pos("nameTextTable", textAt);
    pos("names", namesAt);
    pos("deltaXTable", deltaXAt);
    pos("deltaYTable", deltaYAt);
    pos("nodeRecords", nodesAt);
    pos("elementRecords", oldAt);
    h.put(0, 64);
    pos("details", detailsAt);
    h.put(0, 64);
    // Carries the place of the road index when the scene asked for one.
    pos("spare", roadIndexAt);
    h.put(0, 32);
    h.put(overridden("hubCostBits", scene.hubCostBits), 8);
    h.put(overridden("precisionBits", scene.precisionBits), 8);
    h.put(overridden("linkRefBits", scene.linkRefBits), 8);
    h.put(overridden("lengthBits", scene.lengthBits), 8);
    h.put(overridden("attributeIndexBits", attributeIndexBits), 8);
    h.put(overridden("timeBits", scene.timeBits), 8);
    h.put(0, 16);
    h.put(overridden("geometryCountBits", scene.geometryCountBits), 8);
    h.put(0, 8);
    h.put(overridden("tableForm", 2), 8);
    h.put(overridden("coordinateBits", scene.coordinateBits), 8);
    h.put(scene.precisionBase, 8);
    if (version >= 9) {
        pos("shortElements", shortAt);
        pos("longElements", longAt);
        h.put(overridden("detailsOffsetBits", scene.detailsOffsetBits), 8);
    }
    if (version >= 10) {
        pos("detailTable", detailAt);
        // From this single bit on, header fields no longer start on byte boundaries, and the
        // optional ones shift whatever follows. A reader has to go through them in sequence.
        h.put(hasJunctions, 1);
        if (hasJunctions) {
            h.put(scene.junctionOffsetBits, 8);
            pos("junctionBlock", junctionBlockAt);
            pos("junctionIndex", junctionIndexAt);
            pos("pairTable", pairAt);
            h.put(scene.junctions.size(), 32);
        }
        h.put(hasSingle, 1);
        if (hasSingle)
            pos("singleTable", singleAt);
    }
    if (version >= 16)
        putLayerParams(h, scene.params);
    if (version >= 19) {
        // Written from version 19 even without an extra block, so the flag after it stays in
        // place.
        pos("extra", extraAt);
        h.put(scene.hasExtraWord, 1);
        if (scene.hasExtraWord)
            h.put(scene.extraWord, 32);
    }
    if (version >= 20)
        h.put(longLengthBits, 8);
    const std::vector<uint8_t> headerBytes = h.bytes();
    file.insert(file.end(), headerBytes.begin(), headerBytes.end());
    file.insert(file.end(), 8, 0);
    result.bytes = std::move(file);
    result.headerPosition = headerAt;
    return result;
}

// Each of the three lists carries its own 8-bit count, so a list can hold at most 255 values.
void putLayerParams(BitSink& sink, const LayerParamsScene& p)
{
    sink.put(p.version, 32);
    sink.put(p.paramA, 32);
    sink.put(p.paramB, 32);
    sink.put(p.paramC, 32);
    for (const std::vector<uint32_t>* list : {&p.speeds, &p.numerators, &p.denominators}) {
        sink.put(list->size(), 8);
        for (uint32_t v : *list)
            sink.put(v, 32);
    }
}

// Writes the bit width of the value and then that many bits: 5 becomes width 3 and the bits of 5,
// 9 bits in total. Zero is width 0 with nothing after it, which the list writers use as their end
// mark.
void putTqrValue(BitSink& sink, uint32_t value)
{
    const uint32_t width = bitsOf(value);
    // Symbols 0..32 in 6 bits each, the code being the symbol's own bits.
    sink.put(width, 6);
    sink.put(value, width);
}

// Gives the 33 possible widths codes equal to their own number, 6 bits long. This must stay in
// step with putTqrValue, which writes the width directly without looking up a code.
void writeTqrTable(BitSink& sink)
{
    std::vector<Code> codes;
    for (uint32_t s = 0; s <= 32; ++s)
        codes.push_back({s, 6, s});
    writePacked(sink, 6, 3, codes);
}

namespace {

void putParts(BitSink& sink, const std::vector<uint32_t>& parts, uint32_t partBits)
{
    for (uint32_t part : parts)
        sink.put(1, 1), sink.put(part, partBits);
    sink.put(0, 1);
}

// Writes a sorted list of ids, each followed by its body. The first id is stored plus one so that
// 0 can mean an empty section; later ones are differences, ended by a 0. Ids 4, 7, 12 are stored
// as 5, 3, 5, 0. They must rise strictly: a repeated id would give a difference of 0 and read as
// the end. indexBits must have room for the first id plus one.
template <typename Entries, typename Body>
void putSection(BitSink& sink, uint32_t indexBits, const Entries& entries, Body body)
{
    if (entries.empty()) {
        sink.put(0, indexBits);
        return;
    }
    uint32_t previous = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t id = body.id(entries[i]);
        if (i == 0)
            sink.put(id + 1, indexBits);
        else
            putTqrValue(sink, id - previous);
        previous = id;
        body.write(sink, entries[i]);
    }
    putTqrValue(sink, 0);
}

}

// Writes widths, tables, the delay list and then three sections in fixed order. The three widths
// take 5 bits each, so none may exceed 31.
std::vector<uint8_t> buildTqrStream(const TqrScene& scene)
{
    BitSink sink;
    sink.put(scene.indexBits, 5);
    sink.put(scene.delayBits, 5);
    sink.put(scene.partBits, 5);
    // Both tables are identical, so putTqrValue suits values read through either one.
    writeTqrTable(sink);
    writeTqrTable(sink);
    if (scene.delays.empty()) {
        sink.put(0, scene.delayBits);
    } else {
        // Same scheme as putSection: first value plus one, then differences, then 0. The delays
        // must be strictly ascending, and elements refer to them by position in this list.
        sink.put(scene.delays[0] + 1, scene.delayBits);
        for (size_t i = 1; i < scene.delays.size(); ++i)
            putTqrValue(sink, scene.delays[i] - scene.delays[i - 1]);
        putTqrValue(sink, 0);
    }
    const uint32_t delayIndexBits = bitsOf(scene.delays.size());
    // Body for elements with separate data per direction. A direction whose flag is 0 writes
    // neither a delay nor parts, so anything set for it in the scene is ignored.
    struct Detailed {
        const TqrScene& scene;
        uint32_t delayIndexBits;
        uint32_t id(const TqrDetailedScene& e) const { return e.element; }
        void write(BitSink& s, const TqrDetailedScene& e) const
        {
            s.put(e.forward, 1);
            s.put(e.backward, 1);
            if (e.forward)
                s.put(e.forwardDelay, delayIndexBits), putParts(s, e.forwardParts, scene.partBits);
            if (e.backward)
                s.put(e.backwardDelay, delayIndexBits), putParts(s, e.backwardParts, scene.partBits);
        }
    };
    struct BothWays {
        uint32_t delayIndexBits;
        uint32_t id(const std::pair<uint32_t, uint32_t>& e) const { return e.first; }
        void write(BitSink& s, const std::pair<uint32_t, uint32_t>& e) const { s.put(e.second, delayIndexBits); }
    };
    // The ids alone carry the information here, so the body adds no bits.
    struct Cleared {
        uint32_t id(uint32_t e) const { return e; }
        void write(BitSink&, uint32_t) const {}
    };
    putSection(sink, scene.indexBits, scene.detailed, Detailed{scene, delayIndexBits});
    putSection(sink, scene.indexBits, scene.bothWays, BothWays{delayIndexBits});
    putSection(sink, scene.indexBits, scene.cleared, Cleared{});
    return sink.bytes();
}

}

#include <random>
#include <sstream>

namespace mapwriter {

// Makes a jittered grid 100 nodes wide with links to the right, down and, for about 60 percent of
// cells, diagonally. 1000 elements give 1000 / 250 + 2 = 6 rows, whose expected number of links
// exceeds 1000, so the cap in add ends the growth. Links are added in node order, which keeps the
// owners ascending as buildLayerFile requires.
LayerScene randomLayerScene(uint32_t elementCount, uint32_t seed)
{
    std::mt19937 random(seed);
    LayerScene scene;
    scene.version = 20;
    // About 2.5 elements per node.
    const uint32_t width = 100;
    const uint32_t height = elementCount / (width * 5 / 2) + 2;
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t col = 0; col < width; ++col) {
            // The offset is below half the spacing of 64, so neighbouring nodes cannot coincide.
            const uint32_t x = col * 64 + uint32_t(random() % 32);
            const uint32_t y = row * 64 + uint32_t(random() % 32);
            scene.nodes.push_back({x, y, uint32_t(random() % 50), false});
        }
    }
    const auto add = [&](uint32_t from, uint32_t to) {
        if (scene.elements.size() >= elementCount)
            return;
        LayerElementScene e;
        e.owner = e.start = from;
        e.end = to;
        e.length = 10 + random() % 3000;
        // Of ten values, 0 closes the forward direction and 1 the backward one, so no element is
        // closed both ways.
        const uint32_t direction = random() % 10;
        e.forward = direction != 0;
        e.backward = direction != 1;
        const uint32_t attr1 = (random() % 8) | (random() % 8) << 3;
        // About 3 percent lack the 0x4000 bit, and routableEdgeList leaves those out.
        const uint32_t attr2 = (random() % 100 < 3 ? 0 : 0x4000) | 1;
        e.attribute = attr1 | attr2 << 16;
        scene.elements.push_back(e);
    };
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t col = 0; col < width; ++col) {
            const uint32_t node = row * width + col;
            if (col + 1 < width)
                add(node, node + 1);
            if (row + 1 < height)
                add(node, node + width);
            if (col + 1 < width && row + 1 < height && random() % 100 < 60)
                add(node, node + width + 1);
        }
    }
    mapwriter::NameLanguageScene en;
    en.language = 1033;
    en.groups = {{{{0, {u"Road"}}}}};
    scene.names.languages = {en};
    scene.names.twoGroups = false;
    return scene;
}

// Writes one "from to time" line for each open direction of a plain element whose attribute has
// the routable bit. The low three attribute bits pick the speed and the next three pick the
// fraction applied to the length.
std::string routableEdgeList(const LayerScene& scene)
{
    static const uint32_t speeds[8] = {5, 20, 40, 60, 80, 90, 110, 140};
    static const uint32_t numerators[8] = {32, 224, 192, 16, 128, 112, 96, 16};
    static const uint32_t denominators[8] = {1, 10, 10, 1, 10, 10, 10, 2};
    std::ostringstream out;
    for (const LayerElementScene& e : scene.elements) {
        if (e.compound || !(e.attribute & 0x40000000))
            continue;
        const uint32_t attr1 = e.attribute & 0xFFFF;
        const uint32_t f = (attr1 >> 3) & 7;
        // Both divisions round down, so their order matters. Length 1000 with fraction 2 gives 192
        // * 1000 / 10 = 19200, and speed 60 then gives 19200 * 36 / 600 = 1152. Very short
        // elements could reach 0 and are raised to 1 to keep weights positive.
        const uint64_t base = uint32_t(numerators[f] * e.length / denominators[f]);
        uint64_t time = base * 36 / (speeds[attr1 & 7] * 10);
        if (time == 0)
            time = 1;
        if (e.forward)
            out << e.start << ' ' << e.end << ' ' << time << '\n';
        if (e.backward)
            out << e.end << ' ' << e.start << ' ' << time << '\n';
    }
    return out.str();
}

}

namespace mapwriter {

// Matches the drawn direction only: a road drawn from 1 to 2 is not found as 2 to 1. With parallel
// roads the first one is returned. The index is also the element number in the scene made by
// sketchedLayerScene.
uint32_t RoadSketch::road(uint32_t from, uint32_t to) const
{
    for (uint32_t i = 0; i < roads.size(); ++i)
        if (roads[i].from == from && roads[i].to == to)
            return i;
    throw std::invalid_argument("no such road in the sketch");
}

// Makes one element per road in the same order, so road numbers remain valid as element numbers.
// Roads have to be listed with ascending from, because it becomes the owner that buildLayerFile
// checks.
LayerScene sketchedLayerScene(const RoadSketch& sketch)
{
    // Metres per stored unit at 24 coordinate bits (128 map units).
    constexpr double metresPerUnit = 128.0 * 20037508.0 / 1073741824.0;
    LayerScene scene;
    scene.version = 20;
    // As in the program's maps: the roads near a position are found through the index.
    scene.withRoadIndex = true;
    for (const auto& [x, y] : sketch.nodes)
        scene.nodes.push_back({x, y, 0, false});
    for (const SketchRoad& r : sketch.roads) {
        if (r.from >= sketch.nodes.size() || r.to >= sketch.nodes.size())
            throw std::invalid_argument("sketch road to a missing node");
        LayerElementScene e;
        e.owner = e.start = r.from;
        e.end = r.to;
        e.forward = r.forward;
        e.backward = r.backward;
        const double dx = double(sketch.nodes[r.to].first) - sketch.nodes[r.from].first;
        const double dy = double(sketch.nodes[r.to].second) - sketch.nodes[r.from].second;
        // One unit is about 2.389 m, so 200 units become 477 after truncation. The floor of 1
        // keeps coinciding nodes from giving a zero length.
        e.length = uint32_t(std::max(1.0, std::hypot(dx, dy) * metresPerUnit));
        // Routable (attr2 0x4000) with the line type; attr1 the speed class.
        e.attribute = (r.speedClass & 7) | ((0x4000 | (r.lineType & 0xFFF)) << 16);
        // Set even without shape points: it gives each road its own details offset, by which the
        // junction index tells roads apart.
        e.hasDetails = true;
        e.nameRef2 = r.name;
        e.pairA = r.lanes;
        e.pairB = r.lanesBack;
        scene.elements.push_back(e);
    }
    for (const SketchLaneLink& l : sketch.laneLinks) {
        if (l.from >= sketch.roads.size() || l.to >= sketch.roads.size())
            throw std::invalid_argument("sketch lane link to a missing road");
        JunctionScene j;
        j.fromElement = l.from, j.toElement = l.to;
        j.hasPairs = true, j.pairA = l.entryLanes, j.pairB = l.targetLanes;
        scene.junctions.push_back(j);
    }
    NameLanguageScene en;
    en.language = 1033;
    std::vector<std::u16string> texts = sketch.names;
    if (texts.empty())
        texts.push_back(u"Road");
    en.groups = {{{{0, texts}}}};
    scene.names.languages = {en};
    scene.names.twoGroups = false;
    return scene;
}

namespace {

constexpr double sketchRadians = 3.14159265358979323846 / 180.0;

// Bearings run clockwise from the positive y axis: 0 goes up in y, 90 goes up in x. The result is
// unsigned, so the point must not fall below 0 on either axis.
std::pair<uint32_t, uint32_t> sketchPointAt(double cx, double cy, double bearing, double distance)
{
    return {uint32_t(std::lround(cx + distance * std::sin(bearing * sketchRadians))),
        uint32_t(std::lround(cy + distance * std::cos(bearing * sketchRadians)))};
}

}  // namespace

// The approach runs from node 0 to the centre, node 1, towards rising y, so an arm at 0 degrees is
// straight ahead. Arm i gets node 2 + i and road 1 + i.
RoadSketch starSketch(const std::vector<StarArm>& arms, uint32_t approachType)
{
    constexpr uint32_t centre = 5000;
    RoadSketch sketch;
    sketch.nodes = {{centre, centre - 200}, {centre, centre}};
    SketchRoad approach;
    approach.from = 0, approach.to = 1, approach.lineType = approachType;
    sketch.roads.push_back(approach);
    for (uint32_t i = 0; i < arms.size(); ++i) {
        const StarArm& a = arms[i];
        sketch.nodes.push_back(sketchPointAt(centre, centre, a.degrees, a.length));
        SketchRoad r;
        r.from = 1, r.to = 2 + i, r.lineType = a.lineType, r.forward = a.outward, r.backward = a.inward;
        r.name = a.name;
        sketch.roads.push_back(r);
    }
    return sketch;
}

// Three exits give four ring nodes 90 degrees apart, at bearings 180, 90, 0 and -90, so the ring
// runs counter-clockwise from the entry. Nodes 1 to 4 are the ring and 5 to 7 the exits' far ends.
// Exit k is road 2k + 1, since each ring road is followed by the exit at its start node.
RoadSketch roundaboutSketch(uint32_t exits)
{
    constexpr double centre = 5000;
    constexpr double radius = 20;
    const uint32_t ringNodes = exits + 1;
    const double step = 360.0 / ringNodes;
    RoadSketch sketch;
    // Node 0 the approach's far end, nodes 1 .. ringNodes the ring from the entry on, then
    // the exits' far ends.
    sketch.nodes.push_back(sketchPointAt(centre, centre, 180, radius + 200));
    for (uint32_t k = 0; k < ringNodes; ++k)
        sketch.nodes.push_back(sketchPointAt(centre, centre, 180 - step * k, radius));
    for (uint32_t k = 1; k < ringNodes; ++k)
        sketch.nodes.push_back(sketchPointAt(centre, centre, 180 - step * k, radius + 150));
    SketchRoad approach;
    approach.from = 0, approach.to = 1;
    sketch.roads.push_back(approach);
    for (uint32_t k = 0; k < ringNodes; ++k) {
        const uint32_t node = 1 + k;
        SketchRoad ring;
        // The last piece leads back to node 1 to close the ring, and the ring is open in one
        // direction only.
        ring.from = node, ring.to = k + 1 < ringNodes ? node + 1 : 1, ring.lineType = 12, ring.backward = false;
        sketch.roads.push_back(ring);
        if (k == 0)
            continue;
        SketchRoad exit;
        exit.from = node, exit.to = ringNodes + k;
        sketch.roads.push_back(exit);
    }
    return sketch;
}

// Returns the element's points on a 31-bit scale: the start node, the summed deltas, then the end
// node. The end comes from the node itself, not from the deltas. Without details the result is a
// straight line, matching the file, where deltas exist only inside a details record.
std::vector<std::pair<int32_t, int32_t>> layerElementPolyline(const LayerScene& scene, uint32_t element)
{
    const LayerElementScene& e = scene.elements.at(element);
    const uint32_t shift = 31 - scene.coordinateBits;
    const auto nodePoint = [&](uint32_t node) {
        const LayerNodeScene& n = scene.nodes.at(node);
        return std::pair<int32_t, int32_t>(int32_t((scene.minX + n.x) << shift), int32_t((scene.minY + n.y) << shift));
    };
    std::vector<std::pair<int32_t, int32_t>> points{nodePoint(e.start)};
    if (e.hasDetails && !e.deltas.empty()) {
        const uint32_t s = 31 - e.precision;
        // Clears the low bits so the deltas start from a grid point of the element's precision.
        // The sums are unsigned, so a negative delta wraps around and subtracts as intended.
        uint32_t x = uint32_t(points[0].first >> s) << s;
        uint32_t y = uint32_t(points[0].second >> s) << s;
        for (const auto& d : e.deltas) {
            x += uint32_t(d.first) << s;
            y += uint32_t(d.second) << s;
            points.emplace_back(int32_t(x), int32_t(y));
        }
    }
    points.push_back(nodePoint(e.end));
    return points;
}

// Boxes are shifted back to the scene's coordinate units, undoing the scaling of
// layerElementPolyline. Compound elements are skipped, but the stored id remains the index into
// scene.elements, so ids can have gaps.
std::vector<uint8_t> layerRoadIndex(const LayerScene& scene)
{
    const uint32_t shift = 31 - scene.coordinateBits;
    std::vector<IndexedObject> objects;
    for (uint32_t i = 0; i < scene.elements.size(); ++i) {
        if (scene.elements[i].compound)
            continue;
        // Starts inverted so that the first point sets all four sides. A polyline has at least its
        // two end points, so no box stays inverted.
        IndexRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const auto& [x, y] : layerElementPolyline(scene, i)) {
            box.minX = std::min(box.minX, x >> shift), box.maxX = std::max(box.maxX, x >> shift);
            box.minY = std::min(box.minY, y >> shift), box.maxY = std::max(box.maxY, y >> shift);
        }
        objects.push_back({i, box});
    }
    return writeSpatialIndex(objects, SpatialIndexOptions());
}

}  // namespace mapwriter

namespace mapwriter {

// Parses the text of routableEdgeList again, so both outputs hold the same edges in the same
// order. The loop ends when no further triple can be read; a scene without routable edges gives an
// empty array.
std::string routableEdgeJson(const LayerScene& scene)
{
    std::istringstream lines(routableEdgeList(scene));
    std::ostringstream out;
    out << "{\"edges\": [";
    uint64_t from = 0, to = 0, weight = 0;
    for (bool first = true; lines >> from >> to >> weight; first = false)
        out << (first ? "" : ", ") << "{\"from\": " << from << ", \"to\": " << to << ", \"weight\": " << weight << "}";
    out << "]}";
    return out.str();
}

}  // namespace mapwriter

// Fixtures of layered routes and their guidance items.
namespace mapwriter {

// Draws two junctions in a row, each with a turn and a road straight on. The second angle is
// relative to the heading after the first: 90 and then -90 at 100 m puts the second junction at
// (5042, 5000) and the road after it back at bearing 0. That road is measured from the rounded
// junction point.
RoadSketch turnPairSketch(float first, float second, float apartMetres)
{
    constexpr double centre = 5000;
    constexpr double metresPerUnit = 128.0 * 20037508.0 / 1073741824.0;
    RoadSketch sketch;
    const std::pair<uint32_t, uint32_t> junction{uint32_t(centre), uint32_t(centre)};
    const auto second_ = sketchPointAt(centre, centre, first, apartMetres / metresPerUnit);
    const double kx = second_.first;
    const double ky = second_.second;
    sketch.nodes = {{uint32_t(centre), uint32_t(centre - 200)}, junction, second_,
        sketchPointAt(centre, centre, 0, 200), sketchPointAt(kx, ky, first + second, 200),
        sketchPointAt(kx, ky, first, 200)};
    const auto road = [](uint32_t from, uint32_t to) {
        SketchRoad r;
        r.from = from, r.to = to;
        return r;
    };
    // Listed by ascending start node, as the owner check needs. Roads 0, 1 and 3 form the route
    // with both turns; 2 and 4 are the straight-on alternatives.
    sketch.roads = {road(0, 1), road(1, 2), road(1, 3), road(2, 4), road(2, 5)};
    return sketch;
}

}  // namespace mapwriter

