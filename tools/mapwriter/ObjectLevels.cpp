/*
 * Writes the object levels of a map: drawing records, the index structures over them and the level
 * table. planObjects goes over the scene first and collects the point-delta biases and the symbols
 * that need codes; appendObjectLevels then writes with that plan, so both must see the same scene.
 * A RecordWriter encodes single objects for both forms. Versions below 19 group a level's objects
 * into cells, optionally linked from level to level, and other versions build a tree per object
 * family. Positions are file offsets, taken from the size of the growing file.
 */
#include "ObjectLevels.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

namespace mapwriter {

namespace {

// Grows the buffer with zeros when it is too short, so a header can be extended and filled in one
// call.
void putU32At(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    if (out.size() < at + 4)
        out.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

uint32_t typeTable(uint32_t family)
{
    return family == 0 ? 5 : family == 1 ? 6 : 7;
}

uint32_t typeSymbol(const SceneObject& o)
{
    // Background polygons are areas of type 75.
    if (o.family == 4)
        return 75;
    // A line's road class sits above the 12 bits of its type: type 5 with class 2 is 0x2005.
    // Planning and writing both come through here, so the symbols agree.
    return o.family == 1 ? uint32_t(o.type) | uint32_t(o.roadClass) << 12 : o.type;
}

bool isGrid(const OwnMapScene& scene)
{
    return scene.header.version < 19;
}

// Cells of the spatial-tree form (header flag bit 27): each cell record names the cells of
// the next level below it.
bool isTreeForm(const OwnMapScene& scene)
{
    // The flag counts in grid versions alone; with version 19 or later it has no effect here.
    return isGrid(scene) && (scene.header.flags & (1u << 27)) != 0;
}

struct Box {
    // Starts inside out, so the first point added sets both corners. A box without points must not
    // be added to another one: its extreme corners would stretch the target over the full range.
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    void add(int64_t x, int64_t y)
    {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    void add(const Box& b)
    {
        add(b.minX, b.minY);
        add(b.maxX, b.maxY);
    }
};

Box boxOf(const SceneObject& o)
{
    Box b;
    for (const auto& [x, y] : o.points)
        b.add(x, y);
    // The filler record stores its anchor with the object's origin and bit widths, so the anchor
    // has to lie inside the same box.
    if (o.filler)
        b.add(o.anchor.first, o.anchor.second);
    return b;
}

// Encodes objects as bit records with the codes of the plan. It keeps references to scene and
// plan, which must outlive it. Origin and widths come from the box of the enclosing cell or leaf,
// so a reader needs that box to decode a record.
class RecordWriter {
public:
    RecordWriter(const OwnMapScene& scene, const ObjectPlan& plan, uint32_t idWidth)
        : m_scene(scene)
        , m_plan(plan)
        , m_idWidth(idWidth)
    {
        for (uint32_t t = 5; t <= 16; ++t)
            m_codes[t] = tableCodes(plan.symbols[t].empty() ? std::vector<uint32_t>{t, t + 100} : plan.symbols[t]);
    }

    // One record and its filler, each on a byte boundary. The stored family of grid
    // background polygons is 2 (type 75).
    void write(BitSink& sink, const SceneObject& o, int64_t originX, int64_t originY, uint32_t wx, uint32_t wy,
        bool lastLevel)
    {
        // In the tree versions background polygons have a tree of their own, so their records
        // leave out name, type, attributes and texts. Grid versions mix them with the areas and
        // need the type to tell them apart.
        const bool background = o.family == 4 && !isGrid(m_scene);
        const uint32_t family = o.family == 4 ? 2 : o.family;
        if (!background) {
            nameRef(sink, o.nameRef);
            symbol(sink, typeTable(family), typeSymbol(o));
            if (family == 1)
                sink.put(o.direction, 1);
        }
        // Offsets are stored unsigned, so the origin must be the lower corner of a box that holds
        // the point. The widths fit the box's extent.
        sink.put(uint64_t(o.points.at(0).first - originX), wx);
        sink.put(uint64_t(o.points.at(0).second - originY), wy);
        // Lines and areas store how many points follow the first. Points and parallelograms have
        // no count, so a reader must know it from the family.
        if (family != 0 && family != 3)
            symbol(sink, 10, uint32_t(o.points.size() - 1));
        for (size_t i = 1; i < o.points.size(); ++i) {
            // The bias makes steps non-negative: with a smallest step of -7 the bias is 7, and
            // steps -7 and 3 become symbols 0 and 10. planObjects uses the same sum, or the symbol
            // would have no code.
            symbol(sink, 8, uint32_t(o.points[i].first - o.points[i - 1].first + m_plan.biasX));
            symbol(sink, 9, uint32_t(o.points[i].second - o.points[i - 1].second + m_plan.biasY));
        }
        if (!background) {
            if (m_scene.addressBlock) {
                sink.put(o.hasAttributes, 1);
                if (o.hasAttributes) {
                    const uint32_t flags = m_scene.header.flags;
                    // The extra bit exists on the last level and under flag bit 17; for points bit
                    // 20 must be set too.
                    if ((flags & (1u << 17)) && lastLevel && ((flags & (1u << 20)) || family != 0))
                        sink.put(o.attributeFlag, 1);
                    for (uint32_t t = 0; t < 4; ++t)
                        symbol(sink, 12 + t, o.attributes[t]);
                }
            }
            if (m_scene.header.flags & (1u << 18)) {
                // The bit size of the text block goes ahead of it, so that a reader can skip the
                // block without decoding it.
                symbol(sink, 16, o.textBits);
                uint32_t written = 0;
                for (int32_t id : o.texts) {
                    nameRef(sink, id);
                    written += id < 0 ? 1 : m_idWidth;
                }
                // Fills the block up to textBits with alternating bits. With 9-bit ids, a present
                // and an absent text take 9 + 1 = 10 bits; a block of 12 then gets the bits 0 and
                // 1. Texts longer than textBits are not cut.
                for (uint32_t i = written; i < o.textBits; ++i)
                    sink.put(i & 1, 1);
            }
        }
        sink.align(8);
        // The filler is a second record with type 0xFFFF and the anchor as its place. It has no
        // direction bit, no further points and no attributes, and it takes part in the byte sizes
        // of its object.
        if (o.filler) {
            nameRef(sink, -1);
            symbol(sink, typeTable(family), 0xFFFF);
            sink.put(uint64_t(o.anchor.first - originX), wx);
            sink.put(uint64_t(o.anchor.second - originY), wy);
            sink.align(8);
        }
    }

private:
    // A negative id is a single 0 bit. Otherwise a 1 bit comes before the id, which has to fit the
    // remaining m_idWidth - 1 bits.
    void nameRef(BitSink& sink, int32_t id)
    {
        if (id < 0) {
            sink.put(0, 1);
            return;
        }
        sink.put(1, 1);
        sink.put(uint32_t(id), m_idWidth - 1);
    }
    void symbol(BitSink& sink, uint32_t table, uint32_t value)
    {
        for (const Code& c : m_codes[table])
            if (c.symbol == value) {
                sink.put(c.code, c.length);
                return;
            }
        // Reached when the plan was made from another scene or the object changed after planning.
        throw std::invalid_argument("object symbol without a code");
    }

    const OwnMapScene& m_scene;
    const ObjectPlan& m_plan;
    uint32_t m_idWidth;
    std::vector<Code> m_codes[30];
};

// Cells: the level's objects grouped by first point; blocks in the order parallelograms,
// background and other areas, lines, points.
struct CellPlan {
    Box box;
    std::vector<uint32_t> objects;
};

std::pair<int64_t, int64_t> cellKeyOf(int64_t x, int64_t y, int32_t cellSize)
{
    // Division rounds toward zero, so negative coordinates are moved down by one; without that, -5
    // and 5 would share cell 0 at size 10. There -9 to -1 fall in cell -1 and -10 falls in -2.
    // Grouping and tree linking must both use this rule.
    return {x / cellSize - (x < 0 ? 1 : 0), y / cellSize - (y < 0 ? 1 : 0)};
}

std::vector<CellPlan> cellsOf(const ObjectLevelScene& level)
{
    // Cells keep the order in which their first objects appear. An object goes whole into the cell
    // of its first point, so a box may reach beyond the cell's square. Cells without objects do
    // not arise here.
    std::vector<std::pair<std::pair<int64_t, int64_t>, CellPlan>> cells;
    for (uint32_t i = 0; i < level.objects.size(); ++i) {
        const SceneObject& o = level.objects[i];
        const auto key = cellKeyOf(o.points.at(0).first, o.points[0].second, level.cellSize);
        auto it = std::find_if(cells.begin(), cells.end(), [&](const auto& c) { return c.first == key; });
        if (it == cells.end()) {
            cells.push_back({key, CellPlan()});
            it = cells.end() - 1;
        }
        it->second.objects.push_back(i);
        it->second.box.add(boxOf(o));
    }
    std::vector<CellPlan> out;
    for (auto& c : cells)
        out.push_back(c.second);
    return out;
}

uint32_t blockRank(const SceneObject& o)
{
    // Ranks 0 to 2 form the areas block. Parallelograms lead it, so that their share can be given
    // as the size of its first part.
    switch (o.family) {
    case 3:
        return 0;
    case 4:
        return 1;
    case 2:
        return 2;
    case 1:
        return 3;
    default:
        return 4;
    }
}

uint32_t sizeWidth(uint32_t v)
{
    // The number of bytes a size takes, stored in two bits: 0 writes no byte, 300 writes two.
    // Three bytes are the widest, so a block has to stay below 16 MiB.
    return v == 0 ? 0 : v < 0x100 ? 1 : v < 0x10000 ? 2 : 3;
}

// A level coordinate of precision from in the units of precision to, rounded down or up.
int64_t rescale(int64_t v, uint32_t from, uint32_t to, bool up)
{
    // Going finer is exact. Going coarser rounds toward minus infinity, or up on request: from
    // precision 12 to 10 the unit is 4, so -5 becomes -2 down and -1 up, and 5 becomes 1 and 2.
    if (to >= from)
        return v * (int64_t(1) << (to - from));
    const int64_t unit = int64_t(1) << (from - to);
    const int64_t down = v >= 0 ? v / unit : -((-v + unit - 1) / unit);
    return up && down * unit != v ? down + 1 : down;
}

// The tree form: every cell of a finer level hangs below the cell of the coarser level
// whose square holds its first point (an empty cell when none does), and the parents grow
// to cover their children. Answers the children of every cell, by level.
std::vector<std::vector<std::vector<uint32_t>>> linkTreeCells(const OwnMapScene& scene,
    std::vector<std::vector<CellPlan>>& plans)
{
    const size_t levels = plans.size();
    std::vector<std::vector<std::vector<uint32_t>>> children(levels);
    // Runs from the finest level up, so that a parent added to a level is itself linked when that
    // level takes its turn as the finer one.
    for (size_t l = levels; l-- > 1;) {
        const ObjectLevelScene& fine = scene.objectLevels[l];
        const ObjectLevelScene& coarse = scene.objectLevels[l - 1];
        std::vector<std::pair<int64_t, int64_t>> keys;
        // Cells still come straight from cellsOf at this point, so they have a first object. Empty
        // parents join this level later, in the loop below.
        for (const CellPlan& parent : plans[l - 1]) {
            const auto& first = coarse.objects[parent.objects.at(0)].points.at(0);
            keys.push_back(cellKeyOf(first.first, first.second, coarse.cellSize));
        }
        children[l - 1].assign(plans[l - 1].size(), {});
        for (uint32_t c = 0; c < plans[l].size(); ++c) {
            const CellPlan& cell = plans[l][c];
            // A cell added as a parent has no objects. Its box already covers its children, so the
            // lower corner is used as its first point.
            const auto& first = cell.objects.empty() ? std::pair<int32_t, int32_t>(int32_t(cell.box.minX),
                                                          int32_t(cell.box.minY))
                                                     : fine.objects[cell.objects[0]].points.at(0);
            const auto key = cellKeyOf(rescale(first.first, fine.precision, coarse.precision, false),
                rescale(first.second, fine.precision, coarse.precision, false), coarse.cellSize);
            size_t p = std::find(keys.begin(), keys.end(), key) - keys.begin();
            // The three lists grow together, which keeps p valid as the index of the new parent in
            // all of them.
            if (p == keys.size()) {
                keys.push_back(key);
                plans[l - 1].push_back(CellPlan());
                children[l - 1].push_back({});
            }
            // Minimums round down and maximums up, so the parent's box still covers the child
            // after the change of precision.
            Box& box = plans[l - 1][p].box;
            box.add(rescale(cell.box.minX, fine.precision, coarse.precision, false),
                rescale(cell.box.minY, fine.precision, coarse.precision, false));
            box.add(rescale(cell.box.maxX, fine.precision, coarse.precision, true),
                rescale(cell.box.maxY, fine.precision, coarse.precision, true));
            children[l - 1][p].push_back(c);
        }
    }
    // The finest level has no children but still needs a list for each cell, since the writers
    // look there.
    children[levels - 1].assign(plans[levels - 1].size(), {});
    return children;
}

// The order of the tree-form cell records on every level: the roots as planned, then the
// children of each cell in turn.
std::vector<std::vector<uint32_t>> treeOrder(const std::vector<std::vector<CellPlan>>& plans,
    const std::vector<std::vector<std::vector<uint32_t>>>& children)
{
    // Children of one cell end up next to each other, so a record needs just the first child's
    // position and the count. Each cell below the roots has one parent and so appears once.
    std::vector<std::vector<uint32_t>> order(plans.size());
    for (uint32_t c = 0; c < plans[0].size(); ++c)
        order[0].push_back(c);
    for (size_t l = 0; l + 1 < plans.size(); ++l)
        for (uint32_t c : order[l])
            order[l + 1].insert(order[l + 1].end(), children[l][c].begin(), children[l][c].end());
    return order;
}

// What writeCell notes for a cell: data is the file position of its first record, a, l and p are
// the byte sizes of the areas, lines and points, and q is the parallelograms' share, already
// counted in a.
struct CellData {
    uint32_t data, a, l, p, q;
};

std::vector<uint8_t> cellHeaderBytes(const CellPlan& cell)
{
    // Lower corner, then the extents in 16 bits each. Bytes 12 to 15 stay zero for the data word,
    // which the two cell forms fill differently. The box must not be empty.
    std::vector<uint8_t> h(16, 0);
    putU32At(h, 0, uint32_t(int32_t(cell.box.minX)));
    putU32At(h, 4, uint32_t(int32_t(cell.box.minY)));
    const uint64_t ex = uint64_t(cell.box.maxX - cell.box.minX);
    const uint64_t ey = uint64_t(cell.box.maxY - cell.box.minY);
    if (ex > 0xFFFF || ey > 0xFFFF)
        throw std::invalid_argument("cell extent above 16 bits");
    h[8] = uint8_t(ex);
    h[9] = uint8_t(ex >> 8);
    h[10] = uint8_t(ey);
    h[11] = uint8_t(ey >> 8);
    return h;
}

// The tree-form cell records, level by level, the children of one cell one after another:
// header (data word: 30 bits of data position, 2 bits of point-size width), the point size,
// the child count and, with children, the position of the first.
void appendTreeFormCells(std::vector<uint8_t>& file, const OwnMapScene& scene,
    const std::vector<std::vector<CellPlan>>& plans, const std::vector<std::vector<CellData>>& written,
    const std::vector<std::vector<std::vector<uint32_t>>>& children, std::vector<uint8_t>& levelTable,
    ObjectLayout* layout)
{
    const size_t levels = plans.size();
    const std::vector<std::vector<uint32_t>> order = treeOrder(plans, children);
    // Sixteen header bytes and the child count make 17, plus the size bytes and a child position
    // when there are children. This must match the bytes appended below, or the child positions
    // computed from it would be wrong.
    auto recordSize = [&](size_t l, uint32_t c) {
        return 17u + sizeWidth(written[l][c].p) + (children[l][c].empty() ? 0u : 4u);
    };
    // Parents are written before their children but name the first child's position, so the
    // positions are worked out before anything is written.
    std::vector<std::vector<uint32_t>> positions(levels);
    uint32_t next = uint32_t(file.size());
    for (size_t l = 0; l < levels; ++l) {
        positions[l].assign(plans[l].size(), 0);
        for (uint32_t c : order[l]) {
            positions[l][c] = next;
            next += recordSize(l, c);
        }
    }
    for (size_t l = 0; l < levels; ++l) {
        const uint32_t offset = uint32_t(file.size());
        for (uint32_t c : order[l]) {
            const CellData& w = written[l][c];
            if (w.a != 0 || w.l != 0)
                throw std::invalid_argument("the spatial-tree form holds points only");
            if (children[l][c].size() > 255)
                throw std::invalid_argument("cell of more than 255 children");
            if (layout)
                layout->cells[l].push_back(uint32_t(file.size()));
            std::vector<uint8_t> h = cellHeaderBytes(plans[l][c]);
            // The size width takes the top two bits: data at 0x1234 with 300 bytes of points needs
            // width 2 and gives 0x80001234. The size bytes follow, lowest first.
            putU32At(h, 12, (w.data & 0x3FFFFFFF) | sizeWidth(w.p) << 30);
            for (uint32_t b = 0; b < sizeWidth(w.p); ++b)
                h.push_back(uint8_t(w.p >> (8 * b)));
            h.push_back(uint8_t(children[l][c].size()));
            if (!children[l][c].empty()) {
                h.resize(h.size() + 4);
                putU32At(h, h.size() - 4, positions[l + 1][children[l][c][0]]);
            }
            file.insert(file.end(), h.begin(), h.end());
        }
        // A level entry has 10 bytes: position of the first cell record, cell count, precision and
        // threshold.
        uint8_t* entry = levelTable.data() + l * 10;
        for (int i = 0; i < 4; ++i) {
            entry[i] = uint8_t(offset >> (8 * i));
            entry[4 + i] = uint8_t(uint32_t(plans[l].size()) >> (8 * i));
        }
        entry[8] = scene.objectLevels[l].precision;
        entry[9] = scene.objectLevels[l].threshold;
    }
}

void appendGridLevels(std::vector<uint8_t>& file, const OwnMapScene& scene, RecordWriter& writer,
    std::vector<uint8_t>& levelTable, ObjectLayout* layout)
{
    const size_t levels = scene.objectLevels.size();
    std::vector<std::vector<CellPlan>> plans(levels);
    for (size_t l = 0; l < levels; ++l)
        plans[l] = cellsOf(scene.objectLevels[l]);
    const bool treeForm = isTreeForm(scene);
    std::vector<std::vector<std::vector<uint32_t>>> children;
    // Linking may add empty cells and widen boxes. It has to be done before records are written,
    // because origins and bit widths come from the boxes.
    if (treeForm)
        children = linkTreeCells(scene, plans);
    // Data positions grow along the cell records: the finest level first, data and headers
    // alike; in the tree form the records' order, from the roots down.
    using Written = CellData;
    std::vector<std::vector<Written>> written(levels);
    auto writeCell = [&](size_t l, uint32_t c) {
        const ObjectLevelScene& level = scene.objectLevels[l];
        CellPlan& cell = plans[l][c];
        // Sorting brings the blocks together and keeps the scene's order within a block. It
        // reorders indices alone, so the layout is still filled by object number.
        std::stable_sort(cell.objects.begin(), cell.objects.end(),
            [&](uint32_t a, uint32_t b) { return blockRank(level.objects[a]) < blockRank(level.objects[b]); });
        const uint32_t wx = bitLength(uint64_t(cell.box.maxX - cell.box.minX));
        const uint32_t wy = bitLength(uint64_t(cell.box.maxY - cell.box.minY));
        // The position is taken before the records are appended. An empty parent cell keeps sizes
        // of 0 and points to where the next data begins.
        Written w{uint32_t(file.size()), 0, 0, 0, 0};
        for (uint32_t i : cell.objects) {
            const SceneObject& o = level.objects[i];
            BitSink sink;
            writer.write(sink, o, cell.box.minX, cell.box.minY, wx, wy, l + 1 == levels);
            // Records the file position and the origin and widths used, so that a record can be
            // found and decoded later without searching the cells.
            if (layout) {
                layout->positions[l][i] = uint32_t(file.size());
                layout->frames[l][i] = {int32_t(cell.box.minX), int32_t(cell.box.minY), int32_t(wx), int32_t(wy)};
            }
            const std::vector<uint8_t> bytes = sink.bytes();
            file.insert(file.end(), bytes.begin(), bytes.end());
            const uint32_t n = uint32_t(bytes.size());
            const uint32_t rank = blockRank(o);
            // Parallelograms count twice: 40 bytes of them and 60 of other areas give q = 40 and a
            // = 100.
            if (rank == 0)
                w.q += n;
            if (rank <= 2)
                w.a += n;
            else if (rank == 3)
                w.l += n;
            else
                w.p += n;
        }
        written[l][c] = w;
    };
    for (size_t l = 0; l < levels; ++l)
        written[l].resize(plans[l].size());
    // Data follows the order in which the cell records are written afterwards: from the roots in
    // tree form, from the finest level otherwise. All data is in the file before the first cell
    // record.
    if (treeForm) {
        const std::vector<std::vector<uint32_t>> order = treeOrder(plans, children);
        for (size_t l = 0; l < levels; ++l)
            for (uint32_t c : order[l])
                writeCell(l, c);
    } else {
        for (size_t l = levels; l-- > 0;)
            for (uint32_t c = 0; c < plans[l].size(); ++c)
                writeCell(l, c);
    }
    if (treeForm) {
        appendTreeFormCells(file, scene, plans, written, children, levelTable, layout);
        return;
    }
    for (size_t l = levels; l-- > 0;) {
        const ObjectLevelScene& level = scene.objectLevels[l];
        const uint32_t offset = uint32_t(file.size());
        for (size_t c = 0; c < plans[l].size(); ++c) {
            const CellPlan& cell = plans[l][c];
            const Written& w = written[l][c];
            if (layout)
                layout->cells[l].push_back(uint32_t(file.size()));
            std::vector<uint8_t> h = cellHeaderBytes(cell);
            const uint32_t sizes[4] = {w.a, w.l, w.p, w.q};
            // A grid cell names its data's place in the file in 24 bits: a map whose drawing
            // reaches past 16 MiB cannot be written in this form.
            if (w.data > 0xFFFFFF)
                throw std::runtime_error("the drawing reaches past the 16 MiB a grid map's cells can address (level " +
                                         std::to_string(l) + "): make a map of a smaller region");
            uint32_t word = w.data;
            // Four 2-bit widths sit above the 24-bit position. Sizes of 300, 0, 20 and 0 bytes
            // have widths 2, 0, 1 and 0, which adds 0x12000000 to the word; three size bytes
            // follow the header.
            for (uint32_t k = 0; k < 4; ++k)
                word |= sizeWidth(sizes[k]) << (24 + 2 * k);
            putU32At(h, 12, word);
            for (uint32_t k = 0; k < 4; ++k)
                for (uint32_t b = 0; b < sizeWidth(sizes[k]); ++b)
                    h.push_back(uint8_t(sizes[k] >> (8 * b)));
            file.insert(file.end(), h.begin(), h.end());
        }
        // Entries are placed by level number, although the finest level's records come first in
        // the file.
        uint8_t* entry = levelTable.data() + l * 10;
        for (int i = 0; i < 4; ++i) {
            entry[i] = uint8_t(offset >> (8 * i));
            entry[4 + i] = uint8_t(uint32_t(plans[l].size()) >> (8 * i));
        }
        entry[8] = level.precision;
        entry[9] = level.threshold;
    }
}

// Level trees. A node's inner subtrees come first, then the records of its leaves, then
// the node's entries; every node starts on a byte boundary.
struct TreeNode {
    Box box;
    // A leaf uses records, which are object indices of the level; an inner node uses children. The
    // box covers either.
    bool leaf = false;
    std::vector<uint32_t> records;
    std::vector<TreeNode> children;
};

TreeNode buildTreeNode(const ObjectLevelScene& level, std::vector<uint32_t> objects, uint32_t leafSize,
    uint32_t fanout, bool byX)
{
    TreeNode node;
    for (uint32_t i : objects)
        node.box.add(boxOf(level.objects[i]));
    // Ends the recursion. The caller keeps leafSize at or below 127 and fanout at 2 or more, so a
    // larger list is split into at least two smaller ones.
    if (objects.size() <= leafSize) {
        node.leaf = true;
        node.records = objects;
        return node;
    }
    // Sorts by minimum plus maximum, twice the centre, which avoids a division. The axis changes
    // with each depth, so groups stay compact in both directions.
    std::stable_sort(objects.begin(), objects.end(), [&](uint32_t a, uint32_t b) {
        const Box ba = boxOf(level.objects[a]);
        const Box bb = boxOf(level.objects[b]);
        return byX ? ba.minX + ba.maxX < bb.minX + bb.maxX : ba.minY + ba.maxY < bb.minY + bb.maxY;
    });
    // Leaves when the objects fill no more than fanout of them, else inner nodes.
    const size_t groups = std::min<size_t>(fanout, (objects.size() + leafSize - 1) / leafSize);
    // Rounded up, so the groups cover the whole list. For 100 objects, leaf size 10 and fanout 4,
    // there are 4 groups of 25; each of these splits into 3 leaves of 9, 9 and 7.
    const size_t per = (objects.size() + groups - 1) / groups;
    for (size_t from = 0; from < objects.size(); from += per) {
        const size_t to = std::min(objects.size(), from + per);
        node.children.push_back(buildTreeNode(level, std::vector<uint32_t>(objects.begin() + long(from),
                                                  objects.begin() + long(to)),
            leafSize, fanout, !byX));
    }
    // A node holds inner nodes or leaves; a leaf child among inner ones becomes a node of one leaf.
    return node;
}

// Appends a tree with children before parents, so that links are distances back from a node to
// bytes already written. When given, positions and frames are filled by object index and must
// already have the level's size.
class TreeWriter {
public:
    TreeWriter(std::vector<uint8_t>& file, const ObjectLevelScene& level, RecordWriter& writer, bool lastLevel,
        std::vector<uint32_t>* positions, std::vector<std::array<int32_t, 4>>* frames)
        : m_file(file)
        , m_level(level)
        , m_writer(writer)
        , m_last(lastLevel)
        , m_positions(positions)
        , m_frames(frames)
    {
    }

    // Writes the subtree; answers the node's bit position (for a leaf, its record start
    // byte times 8).
    uint64_t write(const TreeNode& node)
    {
        if (node.leaf)
            return uint64_t(writeLeaf(node)) * 8;
        std::vector<uint64_t> at(node.children.size());
        // A node can have both kinds of children: 21 objects with leaf size 10 and fanout 2 split
        // into 11 and 10. Inner subtrees go first, so the leaves lie directly before the entries;
        // at keeps the children's order throughout.
        for (size_t i = 0; i < node.children.size(); ++i)
            if (!node.children[i].leaf)
                at[i] = write(node.children[i]);
        for (size_t i = 0; i < node.children.size(); ++i)
            if (node.children[i].leaf)
                at[i] = uint64_t(writeLeaf(node.children[i])) * 8;
        // Taken after the children are written, so the distances in the entries are positive.
        const uint64_t p = uint64_t(m_file.size()) * 8;
        writeEntries(node.box, node.children, at, p);
        return p;
    }

    // The root node of count 1 over the top node, at bit p.
    void writeRoot(const TreeNode& top, uint64_t topAt, uint64_t p)
    {
        // The root's box is fixed, so its entry has the same layout in each tree: extents of
        // 0x3FFFFFE and 0x1FFFFFE need 26 and 25 bits. A top box outside it would give negative
        // offsets, hence the check.
        Box root;
        root.add(-0x1FFFFFF, -0xFFFFFF);
        root.add(0x1FFFFFF, 0xFFFFFF);
        if (top.box.minX < root.minX || top.box.maxX > root.maxX || top.box.minY < root.minY ||
            top.box.maxY > root.maxY)
            throw std::invalid_argument("tree coordinates outside the root rectangle (lower the precision)");
        writeEntries(root, {top}, {topAt}, p);
    }

private:
    // The records of a leaf: fillers count as records of their own.
    uint32_t recordCount(const TreeNode& leaf) const
    {
        uint32_t n = 0;
        for (uint32_t i : leaf.records)
            n += m_level.objects[i].filler ? 2 : 1;
        return n;
    }

    uint32_t writeLeaf(const TreeNode& leaf)
    {
        // The count field in the entry has 7 bits. Fillers count as well, so 100 objects that each
        // have one make 200 records and are refused, although the object limit is kept.
        if (recordCount(leaf) > 127)
            throw std::invalid_argument("leaf of more than 127 records");
        const uint32_t start = uint32_t(m_file.size());
        // Widths come from the leaf's own box, the same one that writeEntries stores in the
        // parent, from which a reader can work them out.
        const uint32_t wx = bitLength(uint64_t(leaf.box.maxX - leaf.box.minX));
        const uint32_t wy = bitLength(uint64_t(leaf.box.maxY - leaf.box.minY));
        for (uint32_t i : leaf.records) {
            if (m_positions)
                (*m_positions)[i] = uint32_t(m_file.size());
            if (m_frames)
                (*m_frames)[i] = {int32_t(leaf.box.minX), int32_t(leaf.box.minY), int32_t(wx), int32_t(wy)};
            BitSink sink;
            m_writer.write(sink, m_level.objects[i], leaf.box.minX, leaf.box.minY, wx, wy, m_last);
            const std::vector<uint8_t> bytes = sink.bytes();
            m_file.insert(m_file.end(), bytes.begin(), bytes.end());
        }
        return start;
    }

    void writeEntries(const Box& box, const std::vector<TreeNode>& children, const std::vector<uint64_t>& at,
        uint64_t p)
    {
        // Child boxes are stored relative to this node's box, with widths taken from its extent,
        // so a reader goes down from the root and carries the box along.
        const uint32_t wx = bitLength(uint64_t(box.maxX - box.minX));
        const uint32_t wy = bitLength(uint64_t(box.maxY - box.minY));
        BitSink sink;
        for (size_t i = 0; i < children.size(); ++i) {
            const TreeNode& c = children[i];
            sink.put(uint64_t(c.box.minX - box.minX), wx);
            sink.put(uint64_t(c.box.minY - box.minY), wy);
            sink.put(uint64_t(c.box.maxX - box.minX), wx);
            sink.put(uint64_t(c.box.maxY - box.minY), wy);
            sink.put(c.leaf, 1);
            // Distances to leaves are in bytes, those to inner nodes in bits. For a node at bit
            // 8000, a leaf at byte 940 is 60 back and an inner node at byte 900 is 800 back. With
            // 27 bits an inner node can lie almost 16 MiB away.
            const uint64_t back = c.leaf ? (p + 7) / 8 - at[i] / 8 : p - at[i];
            if (back == 0 || back >= (1u << 27))
                throw std::invalid_argument("tree back offset out of range");
            sink.put(back, 27);
            // The count tells a reader when to stop: records for a leaf, entries for an inner
            // node.
            sink.put(c.leaf ? recordCount(c) : c.children.size(), 7);
        }
        const std::vector<uint8_t> bytes = sink.bytes();
        m_file.insert(m_file.end(), bytes.begin(), bytes.end());
    }

    std::vector<uint8_t>& m_file;
    const ObjectLevelScene& m_level;
    RecordWriter& m_writer;
    bool m_last;
    std::vector<uint32_t>* m_positions;
    std::vector<std::array<int32_t, 4>>* m_frames;
};

void appendTreeLevels(std::vector<uint8_t>& file, const OwnMapScene& scene, RecordWriter& writer,
    std::vector<uint8_t>& levelTable, ObjectLayout* layout)
{
    const size_t levels = scene.objectLevels.size();
    // Background, point, line, area, parallelogram.
    static const uint32_t families[5] = {4, 0, 1, 2, 3};
    for (size_t l = 0; l < levels; ++l) {
        const ObjectLevelScene& level = scene.objectLevels[l];
        // A level entry has 22 bytes: five root positions in the order of families, then precision
        // and threshold.
        uint8_t* entry = levelTable.data() + l * 22;
        for (uint32_t k = 0; k < 5; ++k) {
            std::vector<uint32_t> objects;
            for (uint32_t i = 0; i < level.objects.size(); ++i)
                if (level.objects[i].family == families[k])
                    objects.push_back(i);
            // Stays 0 when the level has no object of the family.
            uint32_t root = 0;
            if (!objects.empty()) {
                TreeNode top = buildTreeNode(level, objects, std::min(scene.objectLeafSize, 127u),
                    std::max(scene.treeFanout, 2u), true);
                // The root's child is always a node, so that every leaf ends where its node
                // begins (not at the block header).
                if (top.leaf) {
                    TreeNode node;
                    node.box = top.box;
                    node.children.push_back(top);
                    top = node;
                }
                TreeWriter tree(file, level, writer, l + 1 == levels, layout ? &layout->positions[l] : nullptr,
                    layout ? &layout->frames[l] : nullptr);
                // The subtree goes first and the block after it, because the root entry also
                // points back. The root node starts 8 bytes into the block, after the tag and the
                // zero bit offset.
                const uint64_t topAt = tree.write(top);
                // The block: tag, root bit offset 0, the root node.
                root = uint32_t(file.size());
                std::vector<uint8_t> block(8, 0);
                putU32At(block, 0, levelTreeTag);
                file.insert(file.end(), block.begin(), block.end());
                tree.writeRoot(top, topAt, uint64_t(root + 8) * 8);
            }
            // Missing trees are noted too, so a level has five roots in the layout at fixed
            // places.
            if (layout)
                layout->roots[l].push_back(root);
            for (int i = 0; i < 4; ++i)
                entry[k * 4 + uint32_t(i)] = uint8_t(root >> (8 * i));
        }
        entry[20] = level.precision;
        entry[21] = level.threshold;
    }
}

}

ObjectPlan planObjects(const OwnMapScene& scene)
{
    ObjectPlan plan;
    // Starting at 0 keeps the biases from going negative; a scene whose steps all go up gets bias
    // 0.
    int64_t minDx = 0;
    int64_t minDy = 0;
    for (const ObjectLevelScene& level : scene.objectLevels)
        for (const SceneObject& o : level.objects)
            for (size_t i = 1; i < o.points.size(); ++i) {
                minDx = std::min<int64_t>(minDx, int64_t(o.points[i].first) - o.points[i - 1].first);
                minDy = std::min<int64_t>(minDy, int64_t(o.points[i].second) - o.points[i - 1].second);
            }
    plan.biasX = int32_t(-minDx);
    plan.biasY = int32_t(-minDy);
    std::set<uint32_t> sets[30];
    const bool grid = isGrid(scene);
    // A second pass is needed because the delta symbols contain the bias, which is final once all
    // steps have been seen.
    for (const ObjectLevelScene& level : scene.objectLevels)
        for (const SceneObject& o : level.objects) {
            const uint32_t family = o.family == 4 ? 2 : o.family;
            // Tree versions store no type for background polygons, so their type needs no code
            // there. The conditions here must follow those in RecordWriter::write, or writing
            // fails on a missing code.
            if (o.family != 4 || grid)
                sets[typeTable(family)].insert(typeSymbol(o));
            if (o.filler)
                sets[typeTable(family)].insert(0xFFFF);
            if (family != 0 && family != 3)
                sets[10].insert(uint32_t(o.points.size() - 1));
            for (size_t i = 1; i < o.points.size(); ++i) {
                sets[8].insert(uint32_t(o.points[i].first - o.points[i - 1].first + plan.biasX));
                sets[9].insert(uint32_t(o.points[i].second - o.points[i - 1].second + plan.biasY));
            }
            // Taken from objects without attributes as well, which merely adds codes that may go
            // unused.
            for (uint32_t t = 0; t < 4; ++t)
                sets[12 + t].insert(o.attributes[t]);
            sets[16].insert(o.textBits);
        }
    // Tables of the scene can add symbols that no object uses, to widen a code.
    for (const TableScene& table : scene.tables)
        if (table.number >= 5 && table.number <= 16)
            sets[table.number].insert(table.symbols.begin(), table.symbols.end());
    // Without levels the symbol lists stay empty. With them, a table without symbols gets a pair
    // so that a code can be built.
    if (!scene.objectLevels.empty())
        for (uint32_t t = 5; t <= 16; ++t) {
            if (sets[t].empty())
                sets[t] = {t, t + 100};
            plan.symbols[t].assign(sets[t].begin(), sets[t].end());
        }
    return plan;
}

void appendObjectLevels(std::vector<uint8_t>& file, const OwnMapScene& scene, const ObjectPlan& plan,
    uint32_t nameIdWidth, HeaderScene& header, ObjectLayout* layout)
{
    // A scene without levels leaves file, header and layout as they are.
    if (scene.objectLevels.empty())
        return;
    const size_t levels = scene.objectLevels.size();
    // Positions and frames are sized up front because the writers assign to them by object index;
    // roots and cells are appended to.
    if (layout) {
        layout->positions.assign(levels, {});
        for (size_t l = 0; l < levels; ++l)
            layout->positions[l].assign(scene.objectLevels[l].objects.size(), 0);
        layout->frames.assign(levels, {});
        for (size_t l = 0; l < levels; ++l)
            layout->frames[l].assign(scene.objectLevels[l].objects.size(), {});
        layout->roots.assign(levels, {});
        layout->cells.assign(levels, {});
    }
    RecordWriter writer(scene, plan, nameIdWidth);
    const bool grid = isGrid(scene);
    // The table is filled while the levels are written and appended last, when the positions it
    // holds are known.
    std::vector<uint8_t> table(levels * (grid ? 10 : 22), 0);
    // Nothing starts at position 0 of the data: records come after the header anyway.
    if (grid)
        appendGridLevels(file, scene, writer, table, layout);
    else
        appendTreeLevels(file, scene, writer, table, layout);
    while (file.size() % 4)
        file.push_back(0);
    // Taken after the padding, so the table starts on a word boundary. This changes the header
    // scene, not bytes in the file, so the header has to be laid out after this call.
    header.levelTableOffset = uint32_t(file.size());
    header.levelCount = uint32_t(levels);
    header.deltaBiasX = plan.biasX;
    header.deltaBiasY = plan.biasY;
    file.insert(file.end(), table.begin(), table.end());
}

}
