/*
 * Encodes index files, containers of maps, small maps with a marker payload, product records and
 * the version-19 component layout into byte vectors. buildIndex reserves the header, appends the
 * sections one after another, notes their offsets in an IndexLayout and writes the header last.
 * Bit-packed parts come from BitSink; the other numbers are little-endian fields. Some scenes can
 * override computed offsets and header words. buildV19Index runs buildIndex twice, first to learn
 * where the tail begins and then to place a component built for that position.
 */
#include "IndexFixtureWriter.h"

#include "BitSink.h"
#include "MapWriter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <stdexcept>

namespace mapwriter {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void set32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    if (out.size() < at + 4)
        out.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

void alignTo(std::vector<uint8_t>& out, size_t n)
{
    while (out.size() % n != 0)
        out.push_back(0);
}

// A character dictionary of the units of the texts and 0, sorted.
std::vector<uint32_t> dictionaryOf(const std::vector<std::u16string>& texts)
{
    // 0 ends each text, so it is in the dictionary even without texts; as the smallest value it
    // has index 0.
    std::set<uint32_t> units{0};
    for (const std::u16string& t : texts)
        units.insert(t.begin(), t.end());
    return std::vector<uint32_t>(units.begin(), units.end());
}

uint32_t indexWidth(const std::vector<uint32_t>& dictionary)
{
    // The width fits the last index: 3 entries take bitLength(2) = 2 bits. A dictionary of just 0
    // takes no bits.
    return dictionary.size() > 1 ? bitLength(uint32_t(dictionary.size() - 1)) : 0;
}

uint32_t indexOf(const std::vector<uint32_t>& dictionary, uint32_t unit)
{
    // The unit must be in the dictionary; for a missing one lower_bound would answer the next
    // larger entry.
    return uint32_t(std::lower_bound(dictionary.begin(), dictionary.end(), unit) - dictionary.begin());
}

// u16 count and the 32-bit values, at the end of out (whole bytes).
void appendDictionary(std::vector<uint8_t>& out, const std::vector<uint32_t>& dictionary)
{
    put16(out, uint32_t(dictionary.size()));
    for (uint32_t v : dictionary)
        put32(out, v);
}

// The texts as dictionary indices, each ended by the index of 0; the character position
// of each text in positions.
void appendPacked(std::vector<uint8_t>& out, const std::vector<std::u16string>& texts,
    const std::vector<uint32_t>& dictionary, std::vector<uint32_t>& positions)
{
    BitSink sink;
    // Positions count characters, terminators included, so a reader multiplies by the width to get
    // bits. For "ab" and "c" the width is 2 and the positions are 0 and 3; the five indices fill
    // 10 bits, stored in 2 bytes.
    const uint32_t width = indexWidth(dictionary);
    uint32_t chars = 0;
    for (const std::u16string& t : texts) {
        positions.push_back(chars);
        for (char16_t c : t)
            sink.put(indexOf(dictionary, c), width);
        sink.put(indexOf(dictionary, 0), width);
        chars += uint32_t(t.size()) + 1;
    }
    const std::vector<uint8_t> bytes = sink.bytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}

std::vector<uint8_t> buildLanguageTable(const std::vector<std::vector<uint16_t>>& mapLanguages,
    const std::vector<uint16_t>& defaults)
{
    // The set gives sorted languages without duplicates, which fixes the column order of the
    // matrix below. The defaults aren't added to it.
    std::set<uint16_t> all;
    for (const auto& list : mapLanguages)
        all.insert(list.begin(), list.end());
    const std::vector<uint16_t> languages(all.begin(), all.end());
    std::vector<uint8_t> out;
    put16(out, uint32_t(languages.size()));
    put16(out, 1);
    for (uint16_t l : languages)
        put16(out, l);
    put32(out, uint32_t(defaults.size()));
    for (uint16_t l : defaults)
        put16(out, l);
    // One bit for each map and language, rows running on without padding: 4 maps by 3 languages
    // are 12 bits, stored in 2 bytes.
    BitSink matrix;
    for (const auto& list : mapLanguages) {
        for (uint16_t l : languages)
            matrix.put(std::find(list.begin(), list.end(), l) != list.end() ? 1 : 0, 1);
    }
    const std::vector<uint8_t> bits = matrix.bytes();
    put32(out, uint32_t(bits.size()));
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

std::vector<uint8_t> buildIndex(const IndexScene& scene, IndexLayout* layoutOut)
{
    IndexLayout layout;
    // The first 128 bytes are the header, filled in at the end when the section offsets are known.
    std::vector<uint8_t> out(128, 0);

    // File names.
    std::vector<std::u16string> names;
    for (const IndexMapScene& m : scene.maps) {
        if (!m.noName)
            names.push_back(m.name);
    }
    const std::vector<uint32_t> nameChars = dictionaryOf(names);
    layout.fileNameChars = uint32_t(out.size());
    appendDictionary(out, nameChars);
    layout.fileNames = uint32_t(out.size());
    std::vector<uint32_t> namePositions;
    appendPacked(out, names, nameChars, namePositions);
    size_t named = 0;
    for (const IndexMapScene& m : scene.maps) {
        // namePositions has entries for named maps alone, so named steps past those and not with
        // the map. An override replaces the id after that step, leaving the later maps' ids right.
        uint32_t id = m.noName ? 0xFFFFFFFF : namePositions[named++];
        if (m.nameIdOverride)
            id = *m.nameIdOverride;
        layout.nameIds.push_back(id);
    }

    // Text pool: ids, text base, dictionary, then the packed texts.
    if (scene.withTextPool) {
        alignTo(out, 4);
        layout.textPool = uint32_t(out.size());
        std::vector<std::u16string> texts;
        for (const auto& row : scene.textRows) {
            for (const auto& t : row) {
                if (t)
                    texts.push_back(*t);
            }
        }
        const std::vector<uint32_t> textChars = dictionaryOf(texts);
        std::vector<uint8_t> packed;
        std::vector<uint32_t> positions;
        appendPacked(packed, texts, textChars, positions);
        put32(out, uint32_t(scene.textLanguages.size()));
        for (uint16_t l : scene.textLanguages)
            put16(out, l);
        put32(out, uint32_t(scene.textRows.size()));
        size_t next = 0;
        for (const auto& row : scene.textRows) {
            for (size_t j = 0; j < scene.textLanguages.size(); ++j) {
                // Texts were collected row by row, and next walks them in the same order. A row
                // may therefore hold no more texts than there are text languages, or the later ids
                // would shift.
                const bool has = j < row.size() && row[j];
                put32(out, has ? positions[next++] : 0xFFFFFFFF);
            }
        }
        const size_t baseSlot = out.size();
        put32(out, 0);
        appendDictionary(out, textChars);
        set32(out, baseSlot, uint32_t(out.size()));
        out.insert(out.end(), packed.begin(), packed.end());
    }

    // Map table.
    alignTo(out, 4);
    layout.mapTable = uint32_t(out.size());
    for (size_t k = 0; k < scene.maps.size(); ++k) {
        const IndexMapScene& m = scene.maps[k];
        // An entry is 68 bytes: 48 of fixed fields, then the 20-byte coverage descriptor. The
        // polygon pass below relies on both numbers to find its place.
        const size_t at = out.size();
        put32(out, layout.nameIds[k]);
        put32(out, m.location);
        put32(out, m.copyrightRow);
        put32(out, m.titleRow);
        put32(out, m.dataStamp);
        put16(out, m.year);
        out.push_back(m.month);
        out.push_back(m.day);
        out.push_back(m.scaleMax);
        out.push_back(m.scaleMin);
        out.push_back(m.coverageBits);
        out.push_back(m.flags);
        put32(out, uint32_t(m.minX2));
        put32(out, uint32_t(m.minY2));
        put32(out, uint32_t(m.maxX2));
        put32(out, uint32_t(m.maxY2));
        put32(out, m.indexWord);
        for (size_t i = 0; i < 20; ++i)
            out.push_back(i < m.coverage.size() ? m.coverage[i] : 0);
        if (out.size() - at != 68)
            throw std::logic_error("map entry size");
    }

    // Coverage polygons, after the map table; their positions patched into the entries.
    for (size_t k = 0; k < scene.maps.size(); ++k) {
        const IndexMapScene& m = scene.maps[k];
        const size_t entryAt = layout.mapTable + 68 * k + 48;
        std::vector<uint8_t> data;
        // The descriptor starts from the map's own coverage bytes. Encoded polygons replace bytes
        // 4 to 18; raw data leaves them as given. Either way bytes 0 to 3 become the data's file
        // position.
        std::vector<uint8_t> descriptor(m.coverage);
        descriptor.resize(20, 0);
        if (!m.coveragePolygons.empty())
            data = encodeCoveragePolygons(m.coveragePolygons, m.coverageBits, descriptor);
        else if (m.rawCoverageData)
            data = *m.rawCoverageData;
        else
            continue;
        alignTo(out, 4);
        const uint32_t position = uint32_t(out.size());
        out.insert(out.end(), data.begin(), data.end());
        for (int i = 0; i < 4; ++i)
            descriptor[size_t(i)] = uint8_t(position >> (8 * i));
        std::copy(descriptor.begin(), descriptor.end(), out.begin() + ptrdiff_t(entryAt));
    }

    if (scene.withLanguageTable) {
        alignTo(out, 4);
        layout.languageTable = uint32_t(out.size());
        const std::vector<uint8_t> table = buildLanguageTable(scene.mapLanguages, scene.defaultLanguages);
        out.insert(out.end(), table.begin(), table.end());
    }

    // A ring is a count byte and its ids, and a count of 0 ends the list, so a ring needs 1 to 255
    // ids.
    if (!scene.nodeRings.empty()) {
        layout.nodeRings = uint32_t(out.size());
        for (const auto& ring : scene.nodeRings) {
            out.push_back(uint8_t(ring.size()));
            for (uint32_t id : ring)
                put32(out, id);
        }
        out.push_back(0);
    }

    if (!scene.routeHierarchy.nodes.empty()) {
        alignTo(out, 4);
        layout.routeHierarchy = uint32_t(out.size());
        const std::vector<uint8_t> section = encodeRouteHierarchy(scene.routeHierarchy);
        out.insert(out.end(), section.begin(), section.end());
    }

    if (scene.withSearchHead) {
        alignTo(out, 4);
        layout.searchSection = uint32_t(out.size());
        put32(out, scene.searchMask);
        put32(out, scene.searchCountries);
        put32(out, scene.searchTrailer);
        out.push_back(uint8_t(scene.addressSchemes.size()));
        for (const auto& pair : scene.addressSchemes) {
            put32(out, pair.first);
            put32(out, pair.second);
        }
    }

    if (scene.withNested) {
        layout.nestedAtlases = uint32_t(out.size());
        put16(out, uint32_t(scene.nested.size()));
        for (const NestedFileScene& f : scene.nested) {
            // The path ends at its first zero byte, so it can't contain one. The records vary in
            // length and have to be read in order.
            out.insert(out.end(), f.path.begin(), f.path.end());
            out.push_back(0);
            put32(out, f.offset);
            put16(out, f.fileListCount);
            put16(out, uint32_t(f.mapIndices.size()));
            for (uint16_t i : f.mapIndices)
                put16(out, i);
            put32(out, f.nameIndex);
            put32(out, f.patternIndex);
            put32(out, f.searchSection);
            put32(out, f.searchValue);
        }
        put32(out, uint32_t(scene.wordLetters.size()));
        for (uint16_t l : scene.wordLetters)
            put16(out, l);
        put32(out, scene.wordTripleCount);
    }

    if (scene.withRoadGraphDirectory) {
        alignTo(out, 4);
        layout.roadGraphDirectory = uint32_t(out.size());
        // The directory opens with its own position, then has one pair per map; maps beyond the
        // given pairs get zeros.
        put32(out, layout.roadGraphDirectory);
        for (size_t k = 0; k < scene.maps.size(); ++k) {
            const auto pair = k < scene.roadGraphs.size() ? scene.roadGraphs[k] : std::make_pair(0u, 0u);
            put32(out, pair.first);
            put32(out, pair.second);
        }
    }

    // Without a tail the index ends as before, unpadded.
    layout.tail = uint32_t((out.size() + 3) / 4 * 4);
    // layout.tail is the size rounded up to 4, for example 1237 to 1240, and is set without a tail
    // too: buildV19Index reads it from such a run.
    if (!scene.tail.empty()) {
        alignTo(out, 4);
        out.insert(out.end(), scene.tail.begin(), scene.tail.end());
    }

    // The header.
    set32(out, 0, scene.magic);
    out[4] = uint8_t(scene.version);
    out[5] = uint8_t(scene.version >> 8);
    out[6] = scene.headerSize;
    out[7] = scene.entrySize;
    set32(out, 8, scene.dataStamp);
    set32(out, 12, uint32_t(scene.minX2));
    set32(out, 16, uint32_t(scene.minY2));
    set32(out, 20, uint32_t(scene.maxX2));
    set32(out, 24, uint32_t(scene.maxY2));
    set32(out, 28, layout.searchSection);
    set32(out, 32, scene.flags);
    set32(out, 36, layout.fileNameChars);
    set32(out, 40, layout.fileNames);
    set32(out, 44, layout.mapTable);
    set32(out, 48, uint32_t(scene.maps.size()));
    set32(out, 72, scene.roadNodeTotal);
    set32(out, 76, scene.roadLinkTotal);
    set32(out, 80, scene.maxTransitions);
    set32(out, 100, layout.roadGraphDirectory);
    set32(out, 104, layout.languageTable);
    set32(out, 108, layout.textPool);
    set32(out, 112, scene.titleRow);
    set32(out, 116, scene.mapsFormat);
    set32(out, 120, layout.nestedAtlases);
    set32(out, 124, layout.nodeRings);
    set32(out, 60, layout.routeHierarchy);
    // These come last and so replace the computed values above. set32 can grow the file, while a
    // byte offset has to lie inside it.
    for (const auto& [offset, value] : scene.headerWords)
        set32(out, offset, value);
    for (const auto& [offset, value] : scene.headerBytes)
        out[offset] = value;
    if (layoutOut)
        *layoutOut = layout;
    return out;
}

std::vector<uint8_t> encodeRouteHierarchy(const RouteHierarchyScene& scene)
{
    // Sorted by id so that indexOf can use a binary search. Ids should be unique: of equal ones,
    // the first gets the edges.
    std::vector<RouteHierarchyScene::Node> nodes = scene.nodes;
    std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    std::vector<std::vector<uint32_t>> lists(nodes.size());
    const auto indexOf = [&](uint32_t id) -> std::ptrdiff_t {
        auto it = std::lower_bound(
            nodes.begin(), nodes.end(), id, [](const auto& n, uint32_t value) { return n.id < value; });
        return it != nodes.end() && it->id == id ? it - nodes.begin() : -1;
    };
    for (size_t e = 0; e < scene.edges.size(); ++e) {
        const auto& edge = scene.edges[e];
        const std::ptrdiff_t a = indexOf(edge.from), b = indexOf(edge.to);
        if (a >= 0)
            lists[size_t(a)].push_back(uint32_t(e));
        // A loop from a node to itself is listed once, and an end that isn't among the nodes is
        // skipped; the edge record is written all the same.
        if (b >= 0 && b != a)
            lists[size_t(b)].push_back(uint32_t(e));
    }
    uint32_t references = 0;
    for (const auto& list : lists)
        references += uint32_t(list.size());
    std::vector<uint8_t> out;
    put32(out, uint32_t(nodes.size()));
    put32(out, uint32_t(scene.edges.size()));
    put32(out, references);
    // first is where a node's run starts in the shared list of edge numbers. Three nodes with
    // edges 1-2 and 2-3 have the runs {0}, {0, 1} and {1}, so first is 0, 1 and 3 and references
    // is 4.
    uint32_t first = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        put32(out, nodes[i].id);
        put32(out, uint32_t(nodes[i].x));
        put32(out, uint32_t(nodes[i].y));
        put32(out, first);
        first += uint32_t(lists[i].size());
    }
    for (const auto& list : lists)
        for (uint32_t e : list)
            put32(out, e);
    for (const auto& edge : scene.edges) {
        out.push_back(edge.kind);
        out.push_back(edge.directions);
        put16(out, 0);
        put32(out, edge.mapIndex);
        put32(out, edge.from);
        put32(out, edge.to);
        put32(out, edge.cost);
        put32(out, edge.length);
    }
    return out;
}

std::vector<uint8_t> encodeCoveragePolygons(const std::vector<std::vector<std::pair<int32_t, int32_t>>>& polygons,
    uint8_t coverageBits, std::vector<uint8_t>& descriptor)
{
    // Coordinates lose their low 31 - coverageBits bits. The subtraction is unsigned, so
    // coverageBits above 31 wraps to a huge value and is turned into no shift.
    uint32_t shift = 31u - coverageBits;
    if (shift >= 32)
        shift = 0;
    int32_t baseX = INT32_MAX;
    int32_t baseY = INT32_MAX;
    size_t longest = 0;
    for (const auto& polygon : polygons) {
        longest = std::max(longest, polygon.size());
        for (const auto& [x, y] : polygon) {
            // The shift rounds down, also below zero. With shift 7, x values -200 and 300 become
            // -2 and 2, so the base is -2, the largest difference 4 and xBits 3.
            baseX = std::min(baseX, x >> shift);
            baseY = std::min(baseY, y >> shift);
        }
    }
    // No polygon had a point: the base becomes 0 and both coordinate widths 0.
    if (baseX == INT32_MAX)
        baseX = baseY = 0;
    uint64_t maxX = 0;
    uint64_t maxY = 0;
    for (const auto& polygon : polygons) {
        for (const auto& [x, y] : polygon) {
            maxX = std::max<uint64_t>(maxX, uint64_t(int64_t(x >> shift) - baseX));
            maxY = std::max<uint64_t>(maxY, uint64_t(int64_t(y >> shift) - baseY));
        }
    }
    const uint32_t countBits = bitLength(longest);
    const uint32_t xBits = bitLength(maxX);
    const uint32_t yBits = bitLength(maxY);
    BitSink sink;
    for (const auto& polygon : polygons) {
        sink.put(polygon.size(), countBits);
        for (const auto& [x, y] : polygon) {
            sink.put(uint64_t(int64_t(x >> shift) - baseX), xBits);
            sink.put(uint64_t(int64_t(y >> shift) - baseY), yBits);
        }
    }
    // Bytes 0 to 3 are left to the caller: buildIndex puts the data's position there.
    descriptor.resize(20, 0);
    auto set = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            descriptor[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    set(4, uint32_t(polygons.size()));
    set(8, uint32_t(baseX));
    set(12, uint32_t(baseY));
    descriptor[16] = uint8_t(countBits);
    descriptor[17] = uint8_t(xBits);
    descriptor[18] = uint8_t(yBits);
    return sink.bytes();
}

std::vector<uint8_t> buildContainer(const ContainerScene& scene, ContainerLayout* layoutOut)
{
    ContainerLayout layout;
    layout.headerSize = scene.version == 0 ? 12 : 24;
    // Offsets count from the start of body, that is from the first byte after the header. An index
    // of 100 bytes with maps of 40 and 60 gives the starts 100 and 140 and the table at 200.
    std::vector<uint8_t> body(scene.index);
    for (const auto& map : scene.maps) {
        layout.mapStarts.push_back(uint32_t(body.size()));
        body.insert(body.end(), map.begin(), map.end());
    }
    layout.tableOffset = uint32_t(body.size());
    for (uint32_t k = 0; k < layout.mapStarts.size(); ++k) {
        const auto over = scene.tableOverrides.find(k);
        // An override reaches the written table but not the layout, which keeps the true start.
        put32(body, over != scene.tableOverrides.end() ? over->second : layout.mapStarts[k]);
    }
    body.insert(body.end(), scene.trailer.begin(), scene.trailer.end());
    const uint32_t table = scene.tableOffsetOverride.value_or(layout.tableOffset);

    std::vector<uint8_t> out;
    put32(out, 0x334D5147);  // "GQM3"
    put32(out, scene.version);
    if (scene.version == 0) {
        put32(out, table);
    } else {
        put32(out, 0);
        put32(out, table);
        put32(out, 0);
        put32(out, 0);
    }
    out.insert(out.end(), body.begin(), body.end());
    if (layoutOut)
        *layoutOut = layout;
    return out;
}

std::vector<uint8_t> buildFakeMap(const FakeMapScene& scene)
{
    HeaderScene header;
    header.version = 18;
    header.dataStamp = scene.dataStamp;
    header.minX2 = scene.minX2;
    header.minY2 = scene.minY2;
    header.maxX2 = scene.maxX2;
    header.maxY2 = scene.maxY2;
    header.year = scene.year;
    header.month = scene.month;
    header.day = scene.day;
    header.flags = scene.headerFlags;
    header.scaleLimit = scene.scaleLimit;
    header.mapNumber = scene.mapNumber;
    // Behind the marker come the languages and titles, each list led by a 16-bit count; a title's
    // length counts UTF-16 units, not bytes.
    std::vector<uint8_t> payload{'F', 'A', 'K', 'E'};
    put16(payload, uint32_t(scene.languages.size()));
    for (uint16_t l : scene.languages)
        put16(payload, l);
    put16(payload, uint32_t(scene.titles.size()));
    for (const auto& [language, text] : scene.titles) {
        put16(payload, language);
        put16(payload, uint32_t(text.size()));
        for (char16_t c : text)
            put16(payload, c);
    }
    return buildFile(header, payload, 496);
}

}

namespace mapwriter {

namespace {

uint32_t byteWidthOf(uint32_t v)
{
    // 0 counts as one byte, so the remainder in putScrambled has no zero divisor.
    return v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x1000000 ? 3 : 4;
}

void putScrambled(std::vector<uint8_t>& out, const ProductRecordScene& scene, const std::string& text)
{
    put16(out, uint32_t(text.size()));
    const uint32_t w0 = byteWidthOf(scene.major);
    const uint32_t w1 = byteWidthOf(scene.minor);
    for (uint32_t k = 0; k < text.size(); ++k) {
        // The mask is added byte by byte modulo 256, and a reader subtracts it again. It cycles
        // through the four bytes of number and the used bytes of major and minor. With number 1,
        // major 2 and minor 0 the first mask is 0xA5 + 1 + 2 = 0xA8, and "A" (0x41) is stored as
        // 0xE9.
        const uint32_t mask = 0xA5 + 31 * k + (scene.number >> (8 * (k % 4))) + (scene.major >> (8 * (k % w0))) +
                              (scene.minor >> (8 * (k % w1)));
        out.push_back(uint8_t(uint8_t(text[k]) + uint8_t(mask)));
    }
}

void putRequirements(std::vector<uint8_t>& out, const ProductRecordScene& scene,
    const std::vector<ProductRequirementScene>& list)
{
    put16(out, uint32_t(list.size()));
    for (const ProductRequirementScene& r : list) {
        // The name is masked with the record's own numbers, not with those of the requirement.
        putScrambled(out, scene, r.name);
        out.push_back(r.relation);
        put32(out, r.major);
        put32(out, r.minor);
    }
}

}

std::vector<uint8_t> buildProductRecord(const ProductRecordScene& scene)
{
    std::vector<uint8_t> out;
    // The three numbers stay plain and come first, since the mask of the texts after them is made
    // from them.
    put32(out, scene.number);
    put32(out, scene.major);
    put32(out, scene.minor);
    putScrambled(out, scene, scene.name);
    for (const auto* texts : {&scene.titles, &scene.releases}) {
        put16(out, uint32_t(texts->size()));
        for (const auto& [language, text] : *texts) {
            put16(out, language);
            putScrambled(out, scene, text);
        }
    }
    putRequirements(out, scene, scene.conflicts);
    putScrambled(out, scene, scene.extra);
    putRequirements(out, scene, scene.requirements);
    putRequirements(out, scene, scene.replaces);
    return out;
}

}

namespace mapwriter {

namespace {

void putV19Word(std::vector<uint8_t>& out, uint32_t v)
{
    for (uint32_t i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

}

void appendV19Varint(std::vector<uint8_t>& out, uint32_t value)
{
    // Seven bits to a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
    // 0x02. Zero takes one byte.
    while (value >= 0x80) {
        out.push_back(uint8_t(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    out.push_back(uint8_t(value));
}

std::vector<uint8_t> encodeV19LinkList(const std::vector<V19LinkScene>& links)
{
    std::vector<uint8_t> out;
    appendV19Varint(out, uint32_t(links.size()));
    // A single link is shortened to its reference; its localMap and region aren't stored. No links
    // give the one byte 0.
    if (links.size() == 1) {
        appendV19Varint(out, links[0].reference);
        return out;
    }
    for (const V19LinkScene& link : links) {
        appendV19Varint(out, link.localMap);
        appendV19Varint(out, link.region);
        appendV19Varint(out, link.reference);
    }
    return out;
}

std::vector<uint8_t> encodeV19LevelBlock(const V19LevelBlockScene& block)
{
    std::vector<uint8_t> out;
    appendV19Varint(out, block.mask);
    // One word for each set mask bit, lowest first. When positions run out the rest are 0: mask 5
    // with one position gives that position and then 0.
    size_t next = 0;
    for (uint32_t k = 0; k < 32; ++k) {
        if (block.mask & (1u << k))
            putV19Word(out, next < block.positions.size() ? block.positions[next++] : 0);
    }
    out.insert(out.end(), block.records.begin(), block.records.end());
    return out;
}

std::vector<uint8_t> buildV19Component(const V19ComponentScene& scene, uint32_t start, V19ComponentLayout* layoutOut)
{
    V19ComponentLayout layout;
    // The search block's length is known before the table position: the table comes
    // after the search block and the own level block.
    std::vector<uint8_t> ownBlock;
    if (scene.withOwnLevelBlock)
        ownBlock = encodeV19LevelBlock(scene.ownLevelBlock);
    // Builds the search block for a given table position. The position is a fixed four-byte word,
    // so the length doesn't depend on it, and a raw block ignores it.
    auto searchBlock = [&](uint32_t tablePosition) {
        if (scene.rawSearchBlock)
            return *scene.rawSearchBlock;
        if (!scene.withSearchBlock)
            return std::vector<uint8_t>();
        std::vector<uint8_t> out = {'Q', 'S', 'B', '9'};
        appendV19Varint(out, uint32_t(scene.taggedBytes.size()));
        out.insert(out.end(), scene.taggedBytes.begin(), scene.taggedBytes.end());
        appendV19Varint(out, scene.layout);
        putV19Word(out, scene.presence);
        putV19Word(out, tablePosition);
        out.push_back(uint8_t(scene.languages.size()));
        for (uint16_t language : scene.languages) {
            out.push_back(uint8_t(language));
            out.push_back(uint8_t(language >> 8));
        }
        if (scene.withSchemes) {
            out.push_back(uint8_t(scene.schemes.size()));
            for (const auto& [key, value] : scene.schemes) {
                putV19Word(out, key);
                putV19Word(out, value);
            }
        }
        return out;
    };
    // Called with 0 to measure the block; the real bytes are made below, when the table's position
    // is known.
    const size_t headLength = searchBlock(0).size();
    layout.searchBlock = scene.withSearchBlock || scene.rawSearchBlock ? start : 0;
    layout.ownLevelBlock = scene.withOwnLevelBlock ? uint32_t(start + headLength) : 0;
    // at runs through the file positions in the same order as the bytes are written below; the two
    // must stay in step. With start 1000, a 50-byte search block, a 10-byte level block and two
    // maps, the table is at 1060 and the extra data begins at 1068.
    uint32_t at = uint32_t(start + headLength + ownBlock.size());
    layout.mapDataTable = scene.withMapDataTable ? at : 0;
    if (scene.withMapDataTable)
        at += uint32_t(4 * scene.mapExtraData.size());
    for (const std::vector<uint8_t>& data : scene.mapExtraData) {
        // Empty data is marked by position 0. Without the table the positions are 0 too, yet the
        // bytes still count because they are written either way.
        layout.mapExtraData.push_back(data.empty() || !scene.withMapDataTable ? 0 : at);
        at += uint32_t(data.size());
    }
    for (const std::vector<uint8_t>& item : scene.items) {
        layout.items.push_back(at);
        at += uint32_t(item.size());
    }

    std::vector<uint8_t> out = searchBlock(layout.mapDataTable);
    out.insert(out.end(), ownBlock.begin(), ownBlock.end());
    if (scene.withMapDataTable) {
        for (uint32_t position : layout.mapExtraData)
            putV19Word(out, position);
    }
    for (const std::vector<uint8_t>& data : scene.mapExtraData)
        out.insert(out.end(), data.begin(), data.end());
    for (const std::vector<uint8_t>& item : scene.items)
        out.insert(out.end(), item.begin(), item.end());
    if (layoutOut)
        *layoutOut = layout;
    return out;
}

std::vector<uint8_t> buildV19Index(IndexScene scene, const V19ComponentScene& data, V19ComponentLayout* layout)
{
    scene.mapsFormat = 19;
    scene.withSearchHead = false;
    scene.tail.clear();
    IndexLayout placed;
    // The first run has no tail and tells where one would begin. Changing a header word and the
    // tail moves no section, so the second run puts the component at the position it was built
    // for.
    buildIndex(scene, &placed);
    V19ComponentLayout v19;
    scene.tail = buildV19Component(data, placed.tail, &v19);
    // Word 28 otherwise holds the search section's offset; header words are applied last, so this
    // one wins.
    scene.headerWords[28] = v19.searchBlock;
    if (layout)
        *layout = v19;
    return buildIndex(scene);
}

}
