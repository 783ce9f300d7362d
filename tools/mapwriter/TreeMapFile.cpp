/*
 * Turns the bytes of a plain own map from buildOwnMap into a tree map by appending blocks at the
 * end and then patching header words to point at them. Each appended block starts at a multiple of
 * four, and its offset goes into the layout. Records, offset table, tree points and type runs all
 * follow the order of the scene's objects, so an object's position serves as its id. The header
 * comes last, once the offsets and the final size are known.
 */
#include "TreeMapFile.h"

#include "BitSink.h"

#include <algorithm>
#include <stdexcept>

namespace mapwriter {

namespace {

// Stores the value little-endian over four bytes that must already exist; at() throws past the
// end.
void treeFilePutU32(std::vector<uint8_t>& file, uint32_t at, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        file.at(at + i) = uint8_t(value >> (8 * i));
}

void treeFileAlign(std::vector<uint8_t>& file)
{
    while (file.size() % 4)
        file.push_back(0);
}

// Pads first and answers the offset after the padding: with 10 bytes in the file, the new block
// lands at 12.
uint32_t treeFileAppend(std::vector<uint8_t>& file, const std::vector<uint8_t>& bytes)
{
    treeFileAlign(file);
    const uint32_t at = uint32_t(file.size());
    file.insert(file.end(), bytes.begin(), bytes.end());
    return at;
}

uint32_t treeFileBits(uint64_t value)
{
    uint32_t n = 0;
    while (value) {
        ++n;
        value >>= 1;
    }
    return n;
}

// Width of a record's name field with its leading flag bit. With 5 names in the first language the
// highest index is 4, which takes 3 bits, so the width is 4. With a single name the flag alone
// stands for index 0.
uint32_t treeFileNameWidth(const OwnMapScene& scene)
{
    if (!scene.withNames)
        return 1;
    uint32_t count = 0;
    for (const NameGroupScene& group : scene.names.languages.at(0).groups)
        for (const NameRunScene& run : group.runs)
            count += uint32_t(run.names.size());
    return count == 0 ? 1 : treeFileBits(count - 1) + 1;
}

}

TreePoint treeMapPointOf(const TreeMapScene& scene, const TreeMapPoint& object)
{
    // A finest level of 24 shifts by 7, so x = 3 becomes 384. The level must not exceed 31, and
    // the shift is unsigned because x and y may be negative.
    const uint32_t shift = 31 - scene.finestLevel;
    return {int32_t(uint32_t(object.x) << shift), int32_t(uint32_t(object.y) << shift)};
}

std::vector<uint8_t> buildTreeMap(const TreeMapScene& scene, TreeMapLayout* layoutOut)
{
    if (scene.finestLevel < 11 || scene.finestLevel > 31)
        throw std::invalid_argument("tree map finest level outside 11 to 31");
    OwnMapScene base = scene.base;
    base.header.version = 19;
    base.header.layered = 0;
    base.header.flags |= 1u << 27;
    base.objectLevels.clear();
    // The point types need codes in table 5.
    std::vector<uint32_t> types;
    for (const TreeMapPoint& o : scene.objects)
        types.push_back(o.type);
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    if (types.size() < 2)
        types.push_back(types.empty() ? 1u : types[0] + 1);
    bool hasTable5 = false;
    for (TableScene& t : base.tables)
        if (t.number == 5) {
            t.symbols.insert(t.symbols.end(), types.begin(), types.end());
            hasTable5 = true;
        }
    if (!hasTable5)
        base.tables.push_back({5, types, {}});
    // The object records are coded from the merged table 5, including symbols the base already
    // had, so the codes are worked out after the types went in.
    std::vector<uint32_t> symbols5;
    for (const TableScene& t : base.tables)
        if (t.number == 5)
            symbols5 = t.symbols;
    std::sort(symbols5.begin(), symbols5.end());
    symbols5.erase(std::unique(symbols5.begin(), symbols5.end()), symbols5.end());
    const std::vector<Code> codes = tableCodes(symbols5);

    std::vector<uint8_t> file = buildOwnMap(base);
    TreeMapLayout layout;

    int32_t maxX = scene.originX;
    int32_t maxY = scene.originY;
    for (const TreeMapPoint& o : scene.objects) {
        if (o.x < scene.originX || o.y < scene.originY)
            throw std::invalid_argument("tree map object before the origin");
        maxX = std::max(maxX, o.x);
        maxY = std::max(maxY, o.y);
    }
    // Extents count both ends: origin 0 and a largest x of 255 give 256, and so a 9-bit
    // coordinate. The 64-bit subtraction avoids overflow between distant int32 values. A nonzero
    // extent from the scene is used as it stands and has to cover the points.
    const uint32_t extentX = scene.extentX ? scene.extentX : uint32_t(int64_t(maxX) - scene.originX) + 1;
    const uint32_t extentY = scene.extentY ? scene.extentY : uint32_t(int64_t(maxY) - scene.originY) + 1;
    const uint32_t xBits = treeFileBits(extentX);
    const uint32_t yBits = treeFileBits(extentY);
    const uint32_t nameWidth = treeFileNameWidth(base);

    // Object records, each on a byte boundary.
    std::vector<uint8_t> records;
    std::vector<uint32_t> offsets;
    for (const TreeMapPoint& o : scene.objects) {
        offsets.push_back(uint32_t(records.size()));
        // A record holds the name flag, the name index if there is one, the type code, then x and
        // y relative to the origin.
        BitSink sink;
        if (o.nameRef < 0) {
            sink.put(0, 1);
        } else {
            sink.put(1, 1);
            sink.put(uint32_t(o.nameRef), nameWidth - 1);
        }
        bool coded = false;
        for (const Code& c : codes)
            if (c.symbol == o.type) {
                sink.put(c.code, c.length);
                coded = true;
            }
        if (!coded)
            throw std::invalid_argument("tree map type without a code");
        sink.put(uint64_t(int64_t(o.x) - scene.originX), xBits);
        sink.put(uint64_t(int64_t(o.y) - scene.originY), yBits);
        sink.align(8);
        const std::vector<uint8_t>& bytes = sink.bytes();
        records.insert(records.end(), bytes.begin(), bytes.end());
    }
    const uint32_t recordsSize = uint32_t(records.size());
    // Bytes per offset table entry. Offsets stay below the total size, so 300 bytes of records
    // need 2-byte entries.
    const uint32_t width = recordsSize == 0 ? 0 : recordsSize < 256 ? 1 : recordsSize < 65536 ? 2
            : recordsSize < (1u << 24)                                                 ? 3
                                                                                       : 4;

    // The tree block and the bounds block.
    treeFileAlign(file);
    layout.treeBlock = uint32_t(file.size());
    std::vector<uint8_t> block(22, 0);
    block[20] = uint8_t(scene.finestLevel);
    block[21] = scene.displayThreshold;
    file.insert(file.end(), block.begin(), block.end());
    std::vector<uint8_t> bounds(20, 0);
    treeFilePutU32(bounds, 0, uint32_t(scene.originX));
    treeFilePutU32(bounds, 4, uint32_t(scene.originY));
    treeFilePutU32(bounds, 8, extentX);
    treeFilePutU32(bounds, 12, extentY);
    treeFilePutU32(bounds, 16, recordsSize);
    layout.boundsBlock = treeFileAppend(file, bounds);
    treeFilePutU32(file, layout.treeBlock + 4, layout.boundsBlock);

    std::vector<TreePoint> points;
    for (const TreeMapPoint& o : scene.objects)
        points.push_back(treeMapPointOf(scene, o));
    layout.quadtree = treeFileAppend(file, buildSpatialTree(points, scene.finestLevel, &layout.tree));

    std::vector<uint8_t> table;
    // Entries are little-endian and relative to the start of the records, which the header word at
    // 268 gives.
    for (uint32_t offset : offsets)
        for (uint32_t i = 0; i < width; ++i)
            table.push_back(uint8_t(offset >> (8 * i)));
    layout.offsetTable = treeFileAppend(file, table);
    layout.offsetWidth = width;
    layout.objectBase = treeFileAppend(file, records);
    layout.recordsSize = recordsSize;
    for (uint32_t offset : offsets)
        layout.records.push_back(layout.objectBase + offset);

    std::vector<uint16_t> objectTypes;
    for (const TreeMapPoint& o : scene.objects)
        objectTypes.push_back(o.type);
    layout.extraTables = treeFileAppend(file, std::vector<uint8_t>(32, 0));
    layout.typeDirectory = treeFileAppend(file, buildTypeDirectory(typeRuns(objectTypes)));
    // buildNameIndex skips empty names, so a scene without index names still gets the section,
    // with a total of zero.
    std::vector<std::u16string> names = scene.indexNames;
    if (names.empty())
        names.assign(scene.objects.size(), u"");
    layout.nameIndex = treeFileAppend(file, buildNameIndex(names));
    // These two offsets count from the start of the extra tables, while those patched into the
    // header count from the start of the file.
    treeFilePutU32(file, layout.extraTables + 12, layout.typeDirectory - layout.extraTables);
    treeFilePutU32(file, layout.extraTables + 24, layout.nameIndex - layout.extraTables);
    file.resize(file.size() + 8, 0);

    // Reads the flags word back from the file so that its other bits survive when bit 27 is set.
    uint32_t flags = 0;
    for (uint32_t i = 0; i < 4; ++i)
        flags |= uint32_t(file[68 + i]) << (8 * i);
    treeFilePutU32(file, 68, flags | 1u << 27);
    treeFilePutU32(file, 88, layout.quadtree);
    treeFilePutU32(file, 92, 0);
    treeFilePutU32(file, 100, layout.offsetTable);
    treeFilePutU32(file, 216, layout.treeBlock);
    treeFilePutU32(file, 220, scene.levelCount);
    treeFilePutU32(file, 252, layout.extraTables);
    treeFilePutU32(file, 268, layout.objectBase);
    // Has to follow the last change of the file's length.
    treeFilePutU32(file, 8, uint32_t(int64_t(file.size()) + base.header.fileSizeBias));
    if (layoutOut)
        *layoutOut = std::move(layout);
    return file;
}

}
