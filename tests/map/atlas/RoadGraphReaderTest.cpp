#include "RoadGraphSectionWriter.h"
#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/atlas/RoadGraphReader.h"
#include "map/atlas/RouteCostModel.h"
#include "map/layered/LayerHeader.h"
#include "map/layered/MapLayer.h"
#include "os/io/BufferedInputStream.h"
#include "os/io/FileInputStream.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace road_graph_reader_test {

using mapwriter::RoadGraphIndexEntry;
using mapwriter::RoadGraphNodeScene;
using mapwriter::RoadGraphScene;
using mapwriter::RoadGraphSectionWriter;

// The bytes as a file's stream, which holds none of them in memory: the file is unlinked
// once open and goes with the stream.
os::InputStream* fileStream(const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
        ("road_graph_section_" + std::to_string(::getpid()) + ".bin");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    std::filesystem::remove(path);
    return new os::FileInputStream(descriptor, os::String(u"road graph section"));
}

// Bytes in memory, seen in place, that move to new room and spoil the old on every call
// that reads or seeks: a reader that kept its view of them across another use of the
// stream reads the spoiled bytes.
class MovingBytesStream : public os::InputStream {
public:
    explicit MovingBytesStream(const std::vector<uint8_t>& bytes)
        : m_rooms{bytes, bytes}
        , m_data(m_rooms[0].data())
        , m_size(uint32_t(bytes.size()))
    {
    }
    void close() override {}
    uint64_t size() override { return m_size; }
    bool isEOF() override { return m_offset < 0 || m_offset >= int64_t(m_size); }
    uint32_t read(void* buffer, uint32_t count) override
    {
        move();
        const uint32_t n = isEOF() ? 0 : std::min(count, uint32_t(m_size - m_offset));
        std::memcpy(buffer, m_data + m_offset, n);
        m_offset += n;
        return n;
    }
    int32_t readByte() override
    {
        uint8_t byte = 0;
        return read(&byte, 1) == 1 ? byte : -1;
    }
    int32_t peekByte() override
    {
        move();
        return isEOF() ? -1 : m_data[m_offset];
    }
    bool seek(int64_t offset, int origin) override
    {
        move();
        return os::seekMemoryOffset(m_offset, m_size, offset, origin);
    }
    uint64_t position() override { return uint64_t(m_offset); }
    os::InPlaceView inPlaceView() override
    {
        os::InPlaceView view;
        view.data = &m_data;
        view.size = &m_size;
        view.cursor64 = &m_offset;
        return view;
    }

private:
    void move()
    {
        std::vector<uint8_t>& from = m_data == m_rooms[0].data() ? m_rooms[0] : m_rooms[1];
        std::vector<uint8_t>& to = &from == &m_rooms[0] ? m_rooms[1] : m_rooms[0];
        to = from;
        for (uint8_t& byte : from)
            byte = uint8_t(~byte);
        m_data = to.data();
    }

    std::vector<uint8_t> m_rooms[2];
    const uint8_t* m_data;
    uint32_t m_size;
    int64_t m_offset = 0;
};

// A reader over bytes the fixture keeps, in memory or (inFile) read through a file.
struct GraphSection {
    std::vector<uint8_t> bytes;
    std::unique_ptr<RoadGraphReader> reader;

    explicit GraphSection(std::vector<uint8_t> data, bool inFile = false)
        : bytes(std::move(data))
        , reader(new RoadGraphReader(
              inFile ? fileStream(bytes) : new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size()))))
    {
    }
};

std::unique_ptr<GraphSection> openSection(const std::vector<uint8_t>& bytes, bool inFile = false)
{
    return std::make_unique<GraphSection>(bytes, inFile);
}

void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = uint8_t(value >> (8 * i));
}

// Every stored node and link as text rows, walking the records from node 0.
std::set<std::string> readerRows(RoadGraphReader& reader)
{
    std::set<std::string> rows;
    uint32_t id = 0;
    while (id <= reader.lastNodeId()) {
        GraphNode node;
        os::Vector<GraphLinkFields> links;
        const uint32_t next = reader.readNode(id, node, links);
        rows.insert("node " + std::to_string(id) + " " + std::to_string(node.value));
        for (const GraphLinkFields& l : links) {
            rows.insert("edge " + std::to_string(id) + " " + std::to_string(l.id) + " " + std::to_string(l.target) + " "
                + std::to_string(l.measure) + " " + std::to_string(l.costBasis) + " " + std::to_string(l.attribute));
        }
        id = next;
    }
    return rows;
}

// The same rows from the writer's JSON, read by Python's json module.
std::set<std::string> jsonRows(const std::string& json)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("road_graph_json_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / "graph.json";
    std::ofstream(path) << json;
    const std::string script = "import json,sys\n"
                               "d=json.load(open(sys.argv[1]))\n"
                               "for n in d['nodes']: print('node %d %d' % (n['id'], n['value']))\n"
                               "for e in d['edges']: print('edge %d %d %d %d %d %d' % (e['from'], e['link'], e['to'], "
                               "e['measure'], e['costBasis'], e['attribute']))\n";
    const std::filesystem::path scriptPath = dir / "rows.py";
    std::ofstream(scriptPath) << script;
    const std::string command = std::string(KESTRUN_SYSTEM_PYTHON) + " " + scriptPath.string() + " " + path.string();
    std::set<std::string> rows;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return rows;
    char line[256];
    while (fgets(line, sizeof line, pipe)) {
        std::string row(line);
        while (!row.empty() && (row.back() == '\n' || row.back() == '\r'))
            row.pop_back();
        rows.insert(row);
    }
    pclose(pipe);
    std::filesystem::remove_all(dir);
    return rows;
}

TEST(RoadGraphReaderTest, FieldsEqualTheWritersJson)
{
    RoadGraphScene scene = mapwriter::gridRoadGraph(7, 20000000, 5000000, 3000, 11);
    // A node without links and header words the reader only keeps.
    scene.nodes.push_back(RoadGraphNodeScene{77, 20000000, 4990000, 6, {}});
    scene.headerWords[0] = 0xA1, scene.headerWords[2] = 0xC3;
    scene.params.version = 12, scene.params.paramA = 7, scene.params.speeds = {5, 6, 7};
    const RoadGraphSectionWriter writer(scene);
    GraphSection s(writer.bytes());
    RoadGraphReader& r = *s.reader;

    EXPECT_EQ(r.lastNodeId(), writer.lastNodeId());
    EXPECT_EQ(r.lastLinkId(), writer.lastLinkId());
    EXPECT_EQ(r.firstBorderNodeId(), writer.firstBorderNodeId());
    EXPECT_EQ(r.dataStart(), writer.dataStart());
    EXPECT_EQ(r.headerWord(0), 0xA1u);
    EXPECT_EQ(r.headerWord(2), 0xC3u);
    EXPECT_EQ(r.layerParameters().version, 12u);
    EXPECT_EQ(r.layerParameters().paramA, 7u);
    EXPECT_EQ(r.layerParameters().speeds[2], 7u);
    ASSERT_EQ(r.attributes().size(), writer.attributes().size());
    for (uint32_t i = 0; i < r.attributes().size(); ++i)
        EXPECT_EQ(r.attributes()[i], writer.attributes()[i]);
    EXPECT_EQ(r.nodeRefWidth(), 32 - __builtin_clz(writer.lastNodeId()));

    const std::set<std::string> rows = readerRows(r);
    EXPECT_EQ(rows.size(), scene.nodes.size() + 2 * 2 * 7 * 6);
    EXPECT_EQ(rows, jsonRows(writer.json()));

    // The linkless node: its record is the value and one end bit.
    const uint32_t lone = writer.nodeId(uint32_t(scene.nodes.size() - 1));
    GraphNode node;
    os::Vector<GraphLinkFields> fields;
    EXPECT_EQ(r.readNode(lone, node, fields), lone + r.nodeValueWidth() + 1);
    EXPECT_EQ(fields.size(), 0u);
    os::Vector<GraphLink> links;
    uint32_t next = 0;
    r.links(lone, links, next);
    EXPECT_EQ(links.size(), 0u);
    EXPECT_EQ(next, lone + r.nodeValueWidth() + 1);

    // Node records: created unread, the value read on demand.
    GraphNode* first = r.node(writer.nodeId(8));
    EXPECT_EQ(first->id, writer.nodeId(8));
    EXPECT_EQ(first->loaded, 0);
    EXPECT_EQ(first->reader, &r);
    r.readNodeValue(first->id, *first);
    EXPECT_EQ(first->value, 1008u);
    EXPECT_EQ(r.node(writer.nodeId(8)), first);
}

TEST(RoadGraphReaderTest, OneAttributeTakesIndicesOfOneBit)
{
    RoadGraphScene scene;
    scene.nodes = {RoadGraphNodeScene{1, 0, 0, 6, {{1, 5, 50, 0x30000}}}, RoadGraphNodeScene{2, 100, 0, 6, {{0, 5, 60, 0x30000}}}};
    GraphSection s(RoadGraphSectionWriter(scene).bytes());
    EXPECT_EQ(s.reader->attributeIndexWidth(), 1u);
    GraphLink link;
    s.reader->link(link, 0 + s.reader->nodeValueWidth());
    EXPECT_EQ(link.costBasis, 50u);
    EXPECT_EQ(link.attribute, 0xC0030000u);
}

TEST(RoadGraphReaderTest, RestrictionLevelsAndCosts)
{
    using RouteCostModel::impassableLevel;
    const uint32_t free = RoutingOptionMask::make(2, false, false, false, false, true, false).bits;
    const uint32_t vehicle0 = RoutingOptionMask::make(0, false, false, false, false, true, false).bits;
    const uint32_t avoidTolls = RoutingOptionMask::make(2, true, false, false, false, true, false).bits;
    const uint32_t avoidFerries = RoutingOptionMask::make(2, false, false, false, true, true, false).bits;
    const uint32_t mode4 = RoutingOptionMask::make(2, false, false, false, false, false, true).bits;
    EXPECT_EQ(free, 0x4u | 1u << 10 | 0x100);
    EXPECT_EQ(avoidTolls, 0x4u | 1u << 12 | 0x100);
    EXPECT_EQ(RoutingOptionMask::make(40, true, true, true, true, false, false).bits, 1u << 25) << "no vehicle bit";

    struct Row {
        const char* name;
        uint32_t options, attribute, level;
    };
    const Row rows[] = {
        {"a free road", free, 0xC0030000, 0},
        {"a toll road (type 1) avoided", avoidTolls, 0xC0010000, 1},
        {"a ferry avoided", avoidFerries, 0xC01A0000, 1},
        {"closed to vehicle 0", vehicle0, 0xC0032000, 2},
        {"closed to another vehicle", vehicle0, 0xC0030400, 0},
        {"restricted road", free, 0xC0030040, 3},
        {"closure outranks restriction", vehicle0, 0xC0032040, 2},
        {"type 22 without vehicle bit 0", free, 0xC0160000, 4},
        {"type 22 for vehicle 0", vehicle0, 0xC0160000, 0},
        {"route mode 0 on a road without 0x100", free, 0x80030000, 4},
        {"route mode 4 on a road without 0x200", mode4, 0x40030000, 4},
        {"compound holding every bit", free, 0, 0},
    };
    for (const Row& row : rows) {
        const uint32_t mask = row.attribute ? roadAccessMask(row.attribute) : 0x3FFFFFF;
        EXPECT_EQ(restrictionLevel(row.options, mask, row.attribute), row.level) << row.name;
    }
    EXPECT_EQ(restrictionLevel(free | 0x200, 0x104 | 1u << 10, 0), impassableLevel) << "compound lacking a bit";
    for (uint32_t j = 0; j < 4; ++j) {
        for (uint32_t m = 0; m < 16; ++m)
            EXPECT_EQ((modeFlagMask(j) >> (10 + m)) & 1, (m >> j) & 1) << j << " " << m;
    }
    EXPECT_EQ(modeFlagMask(4), 0u);

    LayerHeader params;
    params.setDefaults(12);
    struct CostRow {
        const char* name;
        uint32_t version, options, attribute, level, cost;
    };
    const CostRow costs[] = {
        {"level 0", 12, free, 0xC0030000, 0, 300},
        {"level 1", 12, free, 0xC0030000, 1, 3000},
        {"level 2", 12, free, 0xC0030000, 2, 30000},
        {"level 3", 12, free, 0xC0030000, 3, 30000},
        {"level 4 keeps the basis", 12, free, 0xC0030000, 4, 300},
        {"type 26 avoided, version 12", 12, avoidFerries, 0xC01A0000, 1, 300 + 9676800},
        {"type 27 avoided, version 12", 12, avoidFerries, 0xC01B0000, 1, 300 + 9676800},
        {"type 26 avoided, version 11", 11, avoidFerries, 0xC01A0000, 1, 3000},
        {"type 27 avoided, version 11", 11, avoidFerries, 0xC01B0000, 1, 3000},
        {"type 26 without ferry avoidance", 12, avoidTolls, 0xC01A0000, 1, 3000},
    };
    for (const CostRow& c : costs) {
        params.version = c.version;
        EXPECT_EQ(linkCost(params, c.options, c.attribute, 300, c.level), c.cost) << c.name;
    }
    params.paramC = 0x10000;
    EXPECT_EQ(linkCost(params, free, 0xC0030000, 0x10000, 2), 0xFFFFFFFEu) << "saturates";
}

// The price worked out once per attribute and level gives linkCost's cost for every basis:
// the unscaled levels keep even the largest basis, the scaled ones saturate one below it.
TEST(RoadGraphReaderTest, AnAttributesPriceGivesTheLinkCostOfEveryBasis)
{
    const uint32_t optionSets[] = {
        RoutingOptionMask::make(2, false, false, false, false, true, false).bits,
        RoutingOptionMask::make(2, true, false, false, false, true, false).bits,
        RoutingOptionMask::make(2, false, false, false, true, true, false).bits,
    };
    const uint32_t attributes[] = {0xC0030000, 0xC01A0000, 0xC01B0000, 0xC0030040, 0};
    const uint32_t bases[] = {0, 1, 300, 0x10000, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
    struct Params {
        uint32_t version, a, b, c;
    };
    LayerHeader defaults;
    defaults.setDefaults(12);
    const Params paramSets[] = {
        {12, defaults.paramA, defaults.paramB, defaults.paramC},
        {11, defaults.paramA, defaults.paramB, defaults.paramC},
        {12, 0, 0, 0},
        {12, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {13, 1, 0x80000000, 2},
    };
    for (const Params& p : paramSets) {
        LayerHeader params;
        params.setDefaults(12);
        params.version = p.version;
        params.paramA = p.a;
        params.paramB = p.b;
        params.paramC = p.c;
        for (uint32_t options : optionSets) {
            for (uint32_t attribute : attributes) {
                for (uint32_t level = 0; level <= RouteCostModel::impassableLevel; ++level) {
                    const RouteCostModel::LinkPrice price = RouteCostModel::linkPrice(params, options, attribute, level);
                    for (uint32_t basis : bases)
                        EXPECT_EQ(price.cost(basis), linkCost(params, options, attribute, basis, level))
                            << "version " << p.version << " A " << p.a << " B " << p.b << " C " << p.c << " options "
                            << options << " attribute " << attribute << " level " << level << " basis " << basis;
                }
            }
        }
    }
}

TEST(RoadGraphReaderTest, LinksCarryCostsAndLeaveImpassableOut)
{
    // Node 0 leads to 1 over a free road, to 2 over a road of type 22, to 3 over a road closed
    // to vehicle 0.
    RoadGraphScene scene;
    scene.nodes.resize(4);
    scene.nodes[0].links = {{1, 10, 100, 0x00030000}, {2, 11, 200, 0x00160000}, {3, 12, 300, 0x00032000}};
    for (uint32_t i = 1; i < 4; ++i)
        scene.nodes[i].links = {{0, 1, 1, 0x00030000}};
    const RoadGraphSectionWriter writer(scene);

    struct Case {
        uint32_t vehicle;
        std::vector<uint32_t> targets;
        std::vector<uint32_t> costs;
    };
    const Case cases[] = {
        {2, {1, 3}, {100, 300}},
        {0, {1, 2, 3}, {100, 200, 30000}},
    };
    for (const Case& c : cases) {
        GraphSection s(writer.bytes());
        s.reader->setRoutingOptions(c.vehicle, false, false, false, false, true, false);
        os::Vector<GraphLink> links;
        uint32_t next = 0;
        s.reader->links(0, links, next);
        EXPECT_EQ(next, writer.nodeId(1));
        ASSERT_EQ(links.size(), c.targets.size()) << "vehicle " << c.vehicle;
        for (uint32_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(links[i].target, writer.nodeId(c.targets[i]));
            EXPECT_EQ(links[i].cost, c.costs[i]);
            EXPECT_EQ(links[i].reader, s.reader.get());
        }
        // The cached list is the same; a link read alone carries its cost even when impassable.
        os::Vector<GraphLink> again;
        uint32_t untouched = 12345;
        s.reader->links(0, again, untouched);
        EXPECT_EQ(again.size(), links.size());
        EXPECT_EQ(untouched, 12345u);
        GraphLink link;
        s.reader->link(link, writer.linkId(0, 1));
        EXPECT_EQ(link.target, writer.nodeId(2));
        EXPECT_EQ(link.measure, 11u);
        EXPECT_EQ(link.attribute, 0xC0160000u);
    }
    // One reader through the options in turn and back: what it learnt of the attributes
    // and the lists and links it priced under one set do not carry over to the next.
    GraphSection shared(writer.bytes());
    for (uint32_t round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            shared.reader->setRoutingOptions(c.vehicle, false, false, false, false, true, false);
            GraphLink closed;
            shared.reader->link(closed, writer.linkId(0, 2));
            EXPECT_EQ(closed.cost, c.costs.back()) << "vehicle " << c.vehicle;
            os::Vector<GraphLink> links;
            uint32_t next = 0;
            shared.reader->links(0, links, next);
            ASSERT_EQ(links.size(), c.targets.size()) << "vehicle " << c.vehicle << " round " << round;
            for (uint32_t i = 0; i < links.size(); ++i) {
                EXPECT_EQ(links[i].target, writer.nodeId(c.targets[i]));
                EXPECT_EQ(links[i].cost, c.costs[i]);
            }
        }
    }
}

// Nodes around (x0, y0) at y offsets in metres; the index of the fixture.
struct NearFixture {
    static constexpr int32_t x0 = 200000000;
    static constexpr int32_t y0 = 3000000;
    RoadGraphScene scene;
    std::unique_ptr<RoadGraphSectionWriter> writer;
    std::unique_ptr<GraphSection> section;

    explicit NearFixture(const std::vector<std::pair<float, uint32_t>>& nodes,
        std::vector<RoadGraphIndexEntry> index = {})
    {
        scene.indexOptions.format = 1;
        for (const auto& [metres, flags] : nodes) {
            RoadGraphNodeScene node;
            node.x = x0;
            node.y = y0 + MapMetrics::metresToMapUnits(metres);
            node.flags = flags;
            node.value = uint32_t(scene.nodes.size());
            scene.nodes.push_back(node);
        }
        scene.index = std::move(index);
        writer = std::make_unique<RoadGraphSectionWriter>(scene);
        section = openSection(writer->bytes());
    }

    std::set<uint32_t> near(float metres, uint32_t direction) const
    {
        os::Vector<uint32_t> ids;
        section->reader->findNodesNear({x0, y0 + MapMetrics::metresToMapUnits(metres)}, direction, ids);
        std::set<uint32_t> nodes;
        for (uint32_t id : ids) {
            for (uint32_t i = 0; i < scene.nodes.size(); ++i)
                if (writer->nodeId(i) == id)
                    nodes.insert(i);
        }
        return nodes;
    }
};

TEST(RoadGraphReaderTest, FindNodesNearTakesTheEntriesBoxOrTenKilometres)
{
    // Entries at 0 m, 4,000 m, 6,000 m north and 9,000 m south.
    const NearFixture f({{0.0f, 6}, {4000.0f, 6}, {6000.0f, 6}, {-9000.0f, 6}});
    // At an entry: its box widened by 5,000 m.
    EXPECT_EQ(f.near(0.0f, 0), (std::set<uint32_t>{0, 1}));
    // 1,000 m south of the first entry no entry lies within one unit: 10,000 m around.
    EXPECT_EQ(f.near(-1000.0f, 0), (std::set<uint32_t>{0, 1, 2, 3}));
    // At the southern entry: only itself within 5,000 m.
    EXPECT_EQ(f.near(-9000.0f, 1), (std::set<uint32_t>{3}));
    // Far from everything: nothing.
    EXPECT_EQ(f.near(40000.0f, 0), std::set<uint32_t>{});
    os::Vector<uint32_t> ids;
    EXPECT_FALSE(f.section->reader->appendNodesNear({f.x0, f.y0 + 3000000}, 0, ids));
}

TEST(RoadGraphReaderTest, DirectionBitsChooseEntriesAndListsGiveAllTheirNodes)
{
    // Starts only, ends only, both, neither; a list of three ends.
    const NearFixture f({{0.0f, 2}, {10.0f, 4}, {20.0f, 6}, {30.0f, 0}, {40.0f, 0}, {50.0f, 0}, {60.0f, 0}},
        {{{0}, 2}, {{1}, 4}, {{2}, 6}, {{3}, 0}, {{4, 5, 6}, 4}, {{6}, 2, true}});
    EXPECT_EQ(f.near(0.0f, 0), (std::set<uint32_t>{0, 2, 6}));
    EXPECT_EQ(f.near(0.0f, 1), (std::set<uint32_t>{1, 2, 4, 5, 6}));

    // The index values as the writer stored them.
    os::Vector<uint32_t> ids;
    f.section->reader->collectIndexedNodes(f.writer->indexValues()[4], 1, ids);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[2], f.writer->nodeId(6));
    f.section->reader->collectIndexedNodes(f.writer->indexValues()[4], 0, ids);
    EXPECT_EQ(ids.size(), 3u);
    f.section->reader->collectIndexedNodes(f.writer->indexValues()[5], 0, ids);
    ASSERT_EQ(ids.size(), 4u) << "a list of one node";
    EXPECT_EQ(ids[3], f.writer->nodeId(6));
}

TEST(RoadGraphReaderTest, TheThousandAndFirstLinkEvictsTheOldest)
{
    const RoadGraphSectionWriter writer(mapwriter::gridRoadGraph(24, 0, 0, 1000, 3));
    GraphSection s(writer.bytes());
    // 1,001 distinct link ids, node by node.
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; ids.size() < 1001; ++i) {
        GraphNode node;
        os::Vector<GraphLinkFields> fields;
        s.reader->readNode(writer.nodeId(i), node, fields);
        for (const GraphLinkFields& f : fields)
            if (ids.size() < 1001)
                ids.push_back(f.id);
    }
    GraphLink link;
    for (uint32_t i = 0; i < 1000; ++i)
        s.reader->link(link, ids[i]);
    EXPECT_EQ(s.reader->linkCache().count(), 1000u);
    // Reading the first again makes the second the oldest.
    s.reader->link(link, ids[0]);
    s.reader->link(link, ids[1000]);
    EXPECT_EQ(s.reader->linkCache().count(), 1000u);
    EXPECT_EQ(s.reader->linkCache().find(ids[1]), nullptr);
    ASSERT_NE(s.reader->linkCache().find(ids[0]), nullptr);
    EXPECT_EQ(s.reader->linkCache().find(ids[1000])->id, ids[1000]);

    LinkCache small(0);
    EXPECT_EQ(small.capacity(), 16u);
    LinkListCache lists(3);
    os::Vector<GraphLink> value;
    for (uint32_t key = 0; key < 4; ++key)
        lists.put(key, value);
    EXPECT_FALSE(lists.get(0, value));
    EXPECT_TRUE(lists.get(3, value));
}

TEST(RoadGraphReaderTest, VirtualNodesAndLinks)
{
    const RoadGraphSectionWriter writer(mapwriter::gridRoadGraph(3, 0, 0, 1000, 5));
    GraphSection s(writer.bytes());
    RoadGraphReader& r = *s.reader;
    os::Vector<GraphLink> made;
    GraphLink a, b;
    r.addVirtualLink(a, writer.nodeId(0), 40, 400);
    r.addVirtualLink(b, writer.nodeId(4), 50, 500);
    EXPECT_EQ(a.id, r.lastLinkId() + 1);
    EXPECT_EQ(b.id, r.lastLinkId() + 2);
    made.push_back(a);
    made.push_back(b);
    const uint32_t v = r.addVirtualNode(made);
    EXPECT_EQ(v, r.lastNodeId() + 1);
    EXPECT_EQ(r.node(v)->id, v);
    os::Vector<GraphLink> links;
    uint32_t next = 7;
    r.links(v, links, next);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[1].cost, 500u);
    EXPECT_EQ(next, 7u);
    GraphLink got;
    r.link(got, b.id);
    EXPECT_EQ(got.target, writer.nodeId(4));
    EXPECT_EQ(got.costBasis, 0u);

    // A list the cache holds under a virtual id, with or without a node of that id, is the
    // answer before the node's own; taken out, the node's own is again.
    os::Vector<GraphLink> held;
    held.push_back(b);
    r.linkListCache().put(v, held);
    r.linkListCache().put(v + 5, held);
    for (uint32_t id : {v, v + 5}) {
        next = 7;
        const std::span<const GraphLink> answered = r.links(id, next);
        ASSERT_EQ(answered.size(), 1u) << id;
        EXPECT_EQ(answered[0].cost, 500u);
        EXPECT_EQ(next, 7u);
    }
    r.linkListCache().remove(v);
    r.linkListCache().remove(v + 5);
    EXPECT_EQ(r.links(v, next).size(), 2u);
    EXPECT_EQ(r.links(v + 5, next).size(), 0u);

    r.clearVirtualNodes();
    EXPECT_EQ(r.node(v)->id, 0u) << "the shared empty node";
    r.links(v, links, next);
    EXPECT_EQ(links.size(), 0u);
    r.link(got, b.id);
    EXPECT_EQ(got.target, writer.nodeId(4)) << "virtual links stay";
    r.link(got, b.id + 1);
    EXPECT_EQ(got.cost, 1u);
    EXPECT_EQ(got.target, 0u);
    EXPECT_EQ(r.addVirtualNode(made), v + 1) << "the counter stays";
}

// Reads the whole section: every node's links and a query at every node.
void readEverything(RoadGraphReader& r, const RoadGraphScene& scene)
{
    uint32_t id = 0;
    while (id <= r.lastNodeId()) {
        os::Vector<GraphLink> links;
        uint32_t next = id;
        r.links(id, links, next);
        if (next <= id)
            break;
        id = next;
    }
    os::Vector<uint32_t> near;
    for (const RoadGraphNodeScene& node : scene.nodes) {
        r.findNodesNear({node.x, node.y}, 0, near);
        r.findNodesNear({node.x, node.y}, 1, near);
    }
}

TEST(RoadGraphReaderTest, DamagedSectionsThrow)
{
    RoadGraphScene scene = mapwriter::gridRoadGraph(4, 1000000, 1000000, 2000, 9);
    scene.index = {{{0, 1, 2}, 6}, {{5}, 6}};
    const RoadGraphSectionWriter writer(scene);
    const std::vector<uint8_t> good = writer.bytes();
    const size_t n = writer.attributes().size();
    const size_t widths = 44 + 4 * n;
    {
        GraphSection s(good);
        EXPECT_NO_THROW(readEverything(*s.reader, scene));
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool atOpening;
    };
    std::vector<Case> cases;
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        putWord(bytes, at, value);
        return bytes;
    };
    auto withByte = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes.at(at) = value;
        return bytes;
    };
    cases.push_back({"another magic", patched(0, 0x52545452), true});
    cases.push_back({"version 2", patched(4, 2), true});
    cases.push_back({"measure width 33", withByte(widths, 33), true});
    cases.push_back({"cost basis width 33", withByte(widths + 1, 33), true});
    cases.push_back({"node value width 33", withByte(widths + 2, 33), true});
    cases.push_back({"coordinate bits 32", withByte(widths + 3, 32), true});
    cases.push_back({"attribute count beyond the section", patched(32, 0x40000000), true});
    cases.push_back({"last node past the end", patched(20, uint32_t(good.size() * 8)), true});
    cases.push_back({"last link past the end", patched(28, 0xFFFFFFF0), true});
    cases.push_back({"node lists past the end", patched(36 + 4 * n, uint32_t(good.size() + 1)), true});
    cases.push_back({"spatial index past the end", patched(40 + 4 * n, uint32_t(good.size() + 1)), true});
    cases.push_back({"a cut header", std::vector<uint8_t>(good.begin(), good.begin() + 30), true});
    // The node-list area at the end of the section: the list's read runs out.
    cases.push_back({"node lists at the end", patched(36 + 4 * n, uint32_t(good.size())), false});
    // Links that name a node past lastNodeId: the last node's id shrunk within its width.
    {
        const uint32_t last = writer.lastNodeId();
        const uint32_t top = 1u << (31 - __builtin_clz(last));
        cases.push_back({"links past lastNodeId", patched(20, top), false});
    }
    // Links past lastLinkId.
    cases.push_back({"links past lastLinkId", patched(28, writer.linkId(1, 0)), false});
    // A link whose attribute index fits its width but lies past the attribute table.
    {
        GraphSection whole(good);
        const RoadGraphReader& r = *whole.reader;
        ASSERT_LT(n, (size_t(1) << r.attributeIndexWidth()) - 1);
        const uint64_t index = r.dataStart() + writer.linkId(5, 1) + 1 + r.nodeRefWidth() + r.measureWidth() +
            r.costBasisWidth();
        std::vector<uint8_t> bytes = good;
        for (uint64_t bit = index; bit < index + r.attributeIndexWidth(); ++bit)
            bytes.at(bit / 8) |= uint8_t(1u << (bit % 8));
        cases.push_back({"an attribute index past the table", bytes, false});
    }
    // The section cut right after the last node's end bit, which is cleared: zero bits would
    // read as further links for ever.
    {
        GraphSection whole(good);
        GraphNode node;
        os::Vector<GraphLinkFields> fields;
        const uint64_t endBit = writer.dataStart() + whole.reader->readNode(writer.lastNodeId(), node, fields) - 1;
        const size_t cut = size_t(endBit / 8 + 1);
        std::vector<uint8_t> bytes(good.begin(), good.begin() + cut);
        bytes[endBit / 8] &= uint8_t(~(1u << (endBit % 8)));
        putWord(bytes, 36 + 4 * n, uint32_t(cut));
        putWord(bytes, 40 + 4 * n, uint32_t(cut));
        cases.push_back({"a link list reaching the section's end", bytes, false});
    }
    // A section in memory is decoded from its bytes, one in a file through the stream.
    for (const bool inFile : {false, true}) {
        for (const Case& c : cases) {
            if (c.atOpening) {
                EXPECT_THROW(openSection(c.bytes, inFile), MapFormatException) << c.name << " in file " << inFile;
                continue;
            }
            std::unique_ptr<GraphSection> s;
            ASSERT_NO_THROW(s = openSection(c.bytes, inFile)) << c.name;
            EXPECT_THROW(readEverything(*s->reader, scene), MapFormatException) << c.name << " in file " << inFile;
        }
    }
}

std::string linkText(const GraphLink& l)
{
    std::ostringstream text;
    text << l.reader << "/" << l.id << "/" << l.target << "/" << l.measure << "/" << l.costBasis << "/" << l.attribute
         << "/" << l.cost;
    return text.str();
}

std::vector<std::string> linkTexts(std::span<const GraphLink> links)
{
    std::vector<std::string> texts;
    for (const GraphLink& l : links)
        texts.push_back(linkText(l));
    return texts;
}

// The list links hands out is the one it copies, read or cached, for real and virtual
// nodes; a record that proves damaged while its list is read leaves no list in the cache,
// so asking again reads it again and throws again.
TEST(RoadGraphReaderTest, HandedOutListsEqualTheCopiesAndADamagedRecordLeavesNoneCached)
{
    const RoadGraphSectionWriter writer(mapwriter::gridRoadGraph(5, 1000000, 1000000, 2000, 3));
    {
        GraphSection s(writer.bytes());
        RoadGraphReader& r = *s.reader;
        uint32_t id = 0;
        while (id <= r.lastNodeId()) {
            uint32_t next = 0;
            const std::vector<std::string> handedOut = linkTexts(r.links(id, next));
            EXPECT_FALSE(handedOut.empty()) << "node " << id;
            ASSERT_NE(r.linkListCache().find(id), nullptr);
            os::Vector<GraphLink> copied;
            uint32_t untouched = 77;
            r.links(id, copied, untouched);
            EXPECT_EQ(linkTexts(copied), handedOut) << "node " << id;
            EXPECT_EQ(untouched, 77u) << "a cached list leaves the next id";
            uint32_t again = 0;
            EXPECT_EQ(linkTexts(r.links(id, again)), handedOut);
            ASSERT_GT(next, id);
            id = next;
        }
        GraphLink a;
        r.addVirtualLink(a, writer.nodeId(3), 10, 100);
        os::Vector<GraphLink> made;
        made.push_back(a);
        const uint32_t v = r.addVirtualNode(made);
        uint32_t next = 5;
        EXPECT_EQ(linkTexts(r.links(v, next)), linkTexts(made));
        EXPECT_TRUE(r.links(v + 1, next).empty()) << "an unknown virtual node";
        EXPECT_EQ(next, 5u);
    }
    // Links of every node but the first name nodes past a shrunk last node id.
    std::vector<uint8_t> bytes = writer.bytes();
    const uint32_t last = writer.lastNodeId();
    putWord(bytes, 20, 1u << (31 - __builtin_clz(last)));
    for (const bool inFile : {false, true}) {
        std::unique_ptr<GraphSection> s = openSection(bytes, inFile);
        RoadGraphReader& r = *s->reader;
        uint32_t damaged = 0;
        bool found = false;
        for (uint32_t i = 0; i < 25 && !found; ++i) {
            uint32_t next = 0;
            try {
                r.links(writer.nodeId(i), next);
            } catch (const MapFormatException&) {
                damaged = writer.nodeId(i);
                found = true;
            }
        }
        ASSERT_TRUE(found) << "in file " << inFile;
        const uint32_t cached = r.linkListCache().count();
        EXPECT_EQ(r.linkListCache().find(damaged), nullptr);
        uint32_t next = 0;
        EXPECT_THROW(r.links(damaged, next), MapFormatException) << "in file " << inFile;
        os::Vector<GraphLink> copied;
        EXPECT_THROW(r.links(damaged, copied, next), MapFormatException);
        EXPECT_TRUE(copied.empty());
        EXPECT_EQ(r.linkListCache().count(), cached);
    }
}

// The passable links of a node as the record gives them: readNode, then makeGraphLink for
// each link, those of level 4 left out.
std::vector<std::string> pricedRecordTexts(RoadGraphReader& reader, uint32_t id)
{
    GraphNode node;
    os::Vector<GraphLinkFields> fields;
    reader.readNode(id, node, fields);
    os::Vector<GraphLink> priced;
    for (const GraphLinkFields& f : fields) {
        GraphLink link;
        if (makeGraphLink(link, &reader, f, reader.routingOptions()) != RouteCostModel::impassableLevel)
            priced.push_back(link);
    }
    return linkTexts(priced);
}

// Past the cache's capacity each list read takes over the room of the oldest one, smaller
// or larger than it needs (borders, impassable links): every list handed out is still the
// record's, priced, in order after order, and readLinks reads the same lists alone; a
// damaged record read into such room leaves no entry.
TEST(RoadGraphReaderTest, ListsReadIntoEvictedListsRoomEqualTheirRecordsPriced)
{
    const RoadGraphSectionWriter writer(mapwriter::gridRoadGraph(64, 1000000, 1000000, 2000, 11));
    GraphSection s(writer.bytes());
    RoadGraphReader& r = *s.reader;
    // Vehicle 1: roads of type 22 are impassable, so lists of one degree differ in length.
    r.setRoutingOptions(1, false, false, false, false, true, false);
    constexpr uint32_t nodes = 64 * 64;
    ASSERT_GT(nodes, RoadGraphReader::cacheCapacity);
    std::vector<std::vector<std::string>> expected(nodes);
    bool someImpassable = false;
    for (uint32_t i = 0; i < nodes; ++i) {
        expected[i] = pricedRecordTexts(r, writer.nodeId(i));
        GraphNode node;
        os::Vector<GraphLinkFields> fields;
        r.readNode(writer.nodeId(i), node, fields);
        someImpassable = someImpassable || fields.size() != expected[i].size();
    }
    EXPECT_TRUE(someImpassable);
    const auto indexAt = [](uint32_t pass, uint32_t step) {
        switch (pass) {
        case 0:
            return step;
        case 1:
            return nodes - 1 - step;
        default:
            return (step * 7919u) % nodes;
        }
    };
    for (uint32_t pass = 0; pass < 3; ++pass) {
        for (uint32_t step = 0; step < nodes; ++step) {
            const uint32_t i = indexAt(pass, step);
            uint32_t next = 0;
            ASSERT_EQ(linkTexts(r.links(writer.nodeId(i), next)), expected[i]) << "pass " << pass << " node " << i;
            // The record read alone, without the cache, gives the same list and next id.
            if (pass == 0) {
                os::Vector<GraphLink> read;
                EXPECT_EQ(r.readLinks(writer.nodeId(i), read), next) << "node " << i;
                EXPECT_EQ(linkTexts(read), expected[i]) << "node " << i;
            }
        }
        EXPECT_EQ(r.linkListCache().count(), RoadGraphReader::cacheCapacity);
    }

    // With the last node id shrunk to its top bit, links past it name virtual records, which
    // the reader refuses: such a record read into an evicted list's room leaves no entry.
    std::vector<uint8_t> bytes = writer.bytes();
    putWord(bytes, 20, 1u << (31 - __builtin_clz(writer.lastNodeId())));
    GraphSection cut(bytes);
    RoadGraphReader& c = *cut.reader;
    c.setRoutingOptions(1, false, false, false, false, true, false);
    uint32_t damaged = 0;
    bool found = false;
    std::vector<uint32_t> sound;
    for (uint32_t i = 0; i < nodes && writer.nodeId(i) <= c.lastNodeId(); ++i) {
        uint32_t next = 0;
        try {
            c.links(writer.nodeId(i), next);
            sound.push_back(writer.nodeId(i));
        } catch (const MapFormatException&) {
            damaged = writer.nodeId(i);
            found = true;
        }
    }
    ASSERT_TRUE(found);
    ASSERT_GT(sound.size(), RoadGraphReader::cacheCapacity);
    // A damaged record read last left the cache one short: the first sound lists are gone.
    uint32_t next = 0;
    for (uint32_t i = 0; c.linkListCache().count() < RoadGraphReader::cacheCapacity; ++i)
        c.links(sound.at(i), next);
    EXPECT_THROW(c.links(damaged, next), MapFormatException);
    EXPECT_EQ(c.linkListCache().find(damaged), nullptr);
    EXPECT_EQ(c.linkListCache().count(), RoadGraphReader::cacheCapacity - 1)
        << "the oldest entry went to make room, the damaged record's entry with it";
}

// A graph whose nodes have 0 to maxLinks passable links, the counts in no order, each link
// to a random node of the graph: lists shorter, as long as and longer than the list cache
// keeps in its entries.
RoadGraphScene varyingDegreeRoadGraph(uint32_t count, uint32_t maxLinks, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> degree(0, maxLinks);
    std::uniform_int_distribution<uint32_t> target(0, count - 1);
    std::uniform_int_distribution<uint32_t> cost(1, 5000);
    RoadGraphScene scene;
    for (uint32_t i = 0; i < count; ++i) {
        RoadGraphNodeScene node;
        node.value = 100 + i;
        node.x = int32_t(i % 64) * 500;
        node.y = int32_t(i / 64) * 500;
        for (uint32_t n = degree(random); n > 0; --n) {
            const uint32_t basis = cost(random);
            node.links.push_back({target(random), basis / 3 + 1, basis, 0x00030000});
        }
        scene.nodes.push_back(node);
    }
    return scene;
}

// The order a least-recently-used cache must keep, kept apart from it: keys oldest first,
// an access moving its key to the newest end, the oldest dropped past the capacity.
struct ReferenceLru {
    size_t capacity;
    std::list<uint32_t> keys;

    void access(uint32_t key)
    {
        keys.remove(key);
        keys.push_back(key);
        if (keys.size() > capacity)
            keys.pop_front();
    }
    void remove(uint32_t key) { keys.remove(key); }
};

// The cache's lists oldest first, as popOldest gives them out; empties the cache.
std::vector<std::vector<std::string>> listsOldestFirst(LinkListCache& cache)
{
    std::vector<std::vector<std::string>> lists;
    HeldLinkList oldest;
    while (cache.popOldest(oldest))
        lists.push_back(linkTexts(oldest.view()));
    return lists;
}

// Lists of every length up to twice the entry's inline room, read in orders that make each
// entry take over the room of lists longer and shorter than its own: every list handed out
// and copied is its record's, and the cache holds the lists last read, in the order read
// (hits on the newest entry included), as a plain least-recently-used list of the ids says.
TEST(RoadGraphReaderTest, ListsOfEveryLengthKeepTheirLinksAndTheCachesOrder)
{
    constexpr uint32_t nodes = 1600;
    constexpr uint32_t maxLinks = 2 * HeldLinkList::inlineCapacity;
    const RoadGraphScene scene = varyingDegreeRoadGraph(nodes, maxLinks, 23);
    const RoadGraphSectionWriter writer(scene);
    GraphSection s(writer.bytes());
    RoadGraphReader& r = *s.reader;
    r.setRoutingOptions(0, false, false, false, false, true, false);
    std::vector<std::vector<std::string>> expected(nodes);
    std::set<size_t> lengths;
    for (uint32_t i = 0; i < nodes; ++i) {
        expected[i] = pricedRecordTexts(r, writer.nodeId(i));
        lengths.insert(expected[i].size());
    }
    ASSERT_EQ(lengths.size(), maxLinks + 1) << "every length from 0 to " << maxLinks;

    std::mt19937 random(5);
    std::uniform_int_distribution<uint32_t> anyNode(0, nodes - 1);
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < nodes; ++i)
        order.push_back(i);
    for (uint32_t i = nodes; i > 0; --i)
        order.push_back(i - 1);
    for (uint32_t step = 0; step < 3 * nodes; ++step) {
        const uint32_t i = anyNode(random);
        order.push_back(i);
        // The same node again at once: a hit on the newest entry.
        if (step % 5 == 0)
            order.push_back(i);
    }
    ReferenceLru reference{RoadGraphReader::cacheCapacity, {}};
    for (size_t step = 0; step < order.size(); ++step) {
        const uint32_t i = order[step];
        uint32_t next = 0;
        ASSERT_EQ(linkTexts(r.links(writer.nodeId(i), next)), expected[i]) << "step " << step << " node " << i;
        reference.access(i);
        if (step % 7 == 0) {
            os::Vector<GraphLink> copied;
            r.links(writer.nodeId(i), copied, next);
            ASSERT_EQ(linkTexts(copied), expected[i]) << "step " << step << " node " << i;
        }
    }
    std::vector<std::vector<std::string>> referenceLists;
    for (uint32_t i : reference.keys)
        referenceLists.push_back(expected[i]);
    EXPECT_EQ(listsOldestFirst(r.linkListCache()), referenceLists);
}

// A node's links as the cache test stores them: count links, each naming the key and the
// put that stored it, so that every list held tells which put it came from.
os::Vector<GraphLink> keyedLinks(uint32_t key, uint32_t put, uint32_t count)
{
    os::Vector<GraphLink> links;
    for (uint32_t n = 0; n < count; ++n)
        links.push_back(GraphLink{nullptr, put, key, n, 0, 0, 1 + n});
    return links;
}

// put, get and remove in a random mix on a small cache, with lists of every length from
// empty to past the entry's inline room: every get answers the list last put, and the
// cache holds what a plain least-recently-used list says, in its order.
TEST(RoadGraphReaderTest, TheListCacheKeepsALeastRecentlyUsedOrderOfItsLists)
{
    struct Case {
        uint32_t capacity;
        uint32_t keys;
    };
    for (const Case c : {Case{1, 3}, Case{8, 12}, Case{16, 40}}) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", " << c.keys << " keys");
        LinkListCache cache(c.capacity);
        ReferenceLru reference{c.capacity, {}};
        std::map<uint32_t, os::Vector<GraphLink>> stored;
        std::mt19937 random(c.capacity);
        std::uniform_int_distribution<uint32_t> anyKey(0, c.keys - 1);
        std::uniform_int_distribution<uint32_t> anyLength(0, 2 * HeldLinkList::inlineCapacity + 1);
        std::uniform_int_distribution<uint32_t> anyOperation(0, 9);
        for (uint32_t step = 0; step < 4000; ++step) {
            const uint32_t key = anyKey(random);
            const uint32_t operation = anyOperation(random);
            if (operation < 4) {
                stored[key] = keyedLinks(key, step, anyLength(random));
                cache.put(key, stored[key]);
                reference.access(key);
            } else if (operation < 9) {
                const bool held = std::find(reference.keys.begin(), reference.keys.end(), key) != reference.keys.end();
                os::Vector<GraphLink> got;
                ASSERT_EQ(cache.get(key, got), held) << "step " << step << " key " << key;
                if (held) {
                    ASSERT_EQ(linkTexts(got), linkTexts(stored[key])) << "step " << step << " key " << key;
                    reference.access(key);
                }
            } else {
                const bool held = std::find(reference.keys.begin(), reference.keys.end(), key) != reference.keys.end();
                ASSERT_EQ(cache.remove(key), held) << "step " << step << " key " << key;
                reference.remove(key);
            }
            ASSERT_EQ(cache.count(), reference.keys.size()) << "step " << step;
        }
        std::vector<std::vector<std::string>> referenceLists;
        for (uint32_t key : reference.keys)
            referenceLists.push_back(linkTexts(stored[key]));
        EXPECT_EQ(listsOldestFirst(cache), referenceLists);
    }
}

// Every node's record, its priced links and the id behind it, as text.
// One node's record and links as a row; next is the id of the record behind it.
std::string decodedNode(RoadGraphReader& reader, uint32_t id, uint32_t& next)
{
    GraphNode node;
    os::Vector<GraphLinkFields> fields;
    next = reader.readNode(id, node, fields);
    std::ostringstream row;
    row << id << " " << node.value << " next " << next << ":";
    for (const GraphLinkFields& f : fields)
        row << " " << f.id << "/" << f.target << "/" << f.measure << "/" << f.costBasis << "/" << f.attribute;
    os::Vector<GraphLink> links;
    uint32_t linksNext = 0;
    reader.links(id, links, linksNext);
    row << " | next " << linksNext << ":";
    for (const GraphLink& l : links)
        row << " " << l.id << "/" << l.target << "/" << l.measure << "/" << l.costBasis << "/" << l.attribute << "/"
            << l.cost;
    return row.str();
}

std::vector<std::string> decodedNodes(RoadGraphReader& reader)
{
    std::vector<std::string> rows;
    uint32_t id = 0;
    while (id <= reader.lastNodeId()) {
        uint32_t next = 0;
        rows.push_back(decodedNode(reader, id, next));
        if (next <= id)
            break;
        id = next;
    }
    return rows;
}

// The links of every node in turn, the next id taken from links alone: nothing else uses
// the stream between the records.
std::vector<std::string> linksOfEveryNode(RoadGraphReader& reader)
{
    std::vector<std::string> rows;
    uint32_t id = 0;
    while (id <= reader.lastNodeId()) {
        os::Vector<GraphLink> links;
        uint32_t next = 0;
        reader.links(id, links, next);
        std::ostringstream row;
        row << id << " next " << next << ":";
        for (const GraphLink& l : links)
            row << " " << l.id << "/" << l.target << "/" << l.measure << "/" << l.costBasis << "/" << l.attribute
                << "/" << l.cost;
        rows.push_back(row.str());
        if (next <= id)
            break;
        id = next;
    }
    return rows;
}

void expectMemoryAndFileAgree(const RoadGraphScene& scene)
{
    const RoadGraphSectionWriter writer(scene);
    const std::vector<uint8_t> whole = writer.bytes();
    std::vector<uint8_t> cut;
    {
        GraphSection s(whole);
        GraphNode node;
        os::Vector<GraphLinkFields> fields;
        const uint64_t endBit = writer.dataStart() + s.reader->readNode(writer.lastNodeId(), node, fields) - 1;
        const size_t n = writer.attributes().size();
        cut.assign(whole.begin(), whole.begin() + ptrdiff_t(endBit / 8 + 1));
        putWord(cut, 36 + 4 * n, uint32_t(cut.size()));
        putWord(cut, 40 + 4 * n, uint32_t(cut.size()));
    }
    for (const std::vector<uint8_t>* bytes : {&whole, static_cast<const std::vector<uint8_t>*>(&cut)}) {
        GraphSection memory(*bytes, false);
        GraphSection file(*bytes, true);
        const std::vector<std::string> fromMemory = decodedNodes(*memory.reader);
        ASSERT_EQ(fromMemory.size(), scene.nodes.size());
        EXPECT_EQ(fromMemory, decodedNodes(*file.reader));
        // Passable lists alone, one record after another, read afresh (the list caches
        // emptied) so that each comes from its record.
        memory.reader->linkListCache().clear();
        file.reader->linkListCache().clear();
        const std::vector<std::string> listsFromMemory = linksOfEveryNode(*memory.reader);
        ASSERT_EQ(listsFromMemory.size(), scene.nodes.size());
        EXPECT_EQ(listsFromMemory, linksOfEveryNode(*file.reader));
    }
}

// A node's value read alone, in memory and through a file, with records read between: the
// value its record gives, also for the last record of a section cut right behind it; a
// value that would run past the section's end throws, one that ends on it does not.
TEST(RoadGraphReaderTest, NodeValuesReadAloneEqualTheirRecordsUpToTheSectionsEnd)
{
    const RoadGraphScene scene = mapwriter::gridRoadGraph(12, 1000000, 1000000, 1500, 5);
    const RoadGraphSectionWriter writer(scene);
    std::vector<uint8_t> cut = writer.bytes();
    uint64_t lastEnd = 0;
    {
        GraphSection whole(cut);
        GraphNode node;
        os::Vector<GraphLinkFields> fields;
        lastEnd = writer.dataStart() + whole.reader->readNode(writer.lastNodeId(), node, fields);
        const size_t n = writer.attributes().size();
        cut.resize(size_t((lastEnd + 7) / 8));
        putWord(cut, 36 + 4 * n, uint32_t(cut.size()));
        putWord(cut, 40 + 4 * n, uint32_t(cut.size()));
    }
    for (const bool inFile : {false, true}) {
        SCOPED_TRACE(inFile ? "file" : "memory");
        GraphSection s(cut, inFile);
        RoadGraphReader& r = *s.reader;
        for (uint32_t i = 0; i < scene.nodes.size(); ++i) {
            const uint32_t id = writer.nodeId((i * 5) % uint32_t(scene.nodes.size()));
            GraphNode record;
            os::Vector<GraphLinkFields> fields;
            r.readNode(writer.nodeId(i), record, fields);
            GraphNode alone;
            r.readNodeValue(id, alone);
            r.readNode(id, record, fields);
            EXPECT_EQ(alone.value, record.value) << "node " << id;
            EXPECT_EQ(alone.id, id);
            EXPECT_EQ(alone.loaded, 1);
        }
        // Ids counted from the data's start: the last bit of the section is at lastBit.
        const uint64_t lastBit = uint64_t(cut.size()) * 8 - writer.dataStart();
        const uint32_t endsOnTheEnd = uint32_t(lastBit - r.nodeValueWidth());
        GraphNode value;
        EXPECT_NO_THROW(r.readNodeValue(endsOnTheEnd, value));
        for (const uint64_t id : {uint64_t(endsOnTheEnd) + 1, lastBit - 1, lastBit, lastBit + 40})
            EXPECT_THROW(r.readNodeValue(uint32_t(id), value), MapFormatException) << "id " << id;
    }
}

// The reader takes the fields of a section in memory straight from its bytes and those of
// any other section through os::BitReader: both give the same records, links, costs and
// next ids, also for the last record of a section cut right behind it (its fields within
// the last few bytes), for link entries that one load holds and for entries too wide for
// it (a measure and a cost basis of 31 bits).
TEST(RoadGraphReaderTest, ASectionInMemoryDecodesAsTheSameSectionInAFile)
{
    RoadGraphScene narrow = mapwriter::gridRoadGraph(30, 1000000, 1000000, 1500, 11);
    RoadGraphScene wide = narrow;
    wide.nodes[7].links[0].measure = 0x7FFFFFF0;
    wide.nodes[7].links[0].costBasis = 0x7FFFFFF1;
    for (const RoadGraphScene* scene : {&narrow, &wide})
        expectMemoryAndFileAgree(*scene);
    GraphSection s(RoadGraphSectionWriter(wide).bytes());
    EXPECT_GT(1 + s.reader->nodeRefWidth() + s.reader->measureWidth() + s.reader->costBasisWidth() +
            s.reader->attributeIndexWidth(),
        57u);
}


// The reader keeps the section's field reader between records, so every other use of the
// stream (the spatial index, bit readers for single links, node values and node lists)
// must leave the records it reads next as they are: the same rows, nodes near and links
// through a stream in memory, a buffer that holds the whole section (its bytes taken in
// place), a file and bytes that move on every other use, each read with those uses between
// its records.
TEST(RoadGraphReaderTest, OtherUsesOfTheStreamBetweenRecordsLeaveTheirFieldsAsTheyAre)
{
    RoadGraphScene scene = mapwriter::gridRoadGraph(20, 1000000, 1000000, 1500, 13);
    const RoadGraphSectionWriter writer(scene);
    const std::vector<uint8_t> bytes = writer.bytes();
    GraphSection plain(bytes);
    const std::vector<std::string> want = decodedNodes(*plain.reader);
    ASSERT_EQ(want.size(), scene.nodes.size());
    const auto open = [&bytes](int kind) -> RoadGraphReader* {
        if (kind == 0)
            return new RoadGraphReader(new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size())));
        if (kind == 1)
            return new RoadGraphReader(new os::BufferedInputStream(
                new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size())), uint32_t(bytes.size()) * 2));
        if (kind == 2)
            return new RoadGraphReader(fileStream(bytes));
        return new RoadGraphReader(new MovingBytesStream(bytes));
    };
    std::vector<uint32_t> linkIds;
    std::vector<uint32_t> wantValues;
    for (uint32_t i = 0; i < scene.nodes.size(); ++i) {
        GraphNode node;
        os::Vector<GraphLinkFields> fields;
        plain.reader->readNode(writer.nodeId(i), node, fields);
        wantValues.push_back(node.value);
        for (const GraphLinkFields& f : fields)
            linkIds.push_back(f.id);
    }
    ASSERT_FALSE(linkIds.empty());
    std::vector<std::vector<uint32_t>> wantNear;
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        std::unique_ptr<RoadGraphReader> reader(open(kind));
        std::vector<std::string> rows;
        std::vector<std::vector<uint32_t>> near;
        uint32_t id = 0;
        for (uint32_t i = 0; i < scene.nodes.size(); ++i) {
            os::Vector<uint32_t> found;
            reader->findNodesNear({scene.nodes[i].x, scene.nodes[i].y}, i % 2, found);
            near.emplace_back(found.begin(), found.end());
            GraphNode value;
            const uint32_t valued = (i * 7) % uint32_t(scene.nodes.size());
            reader->readNodeValue(writer.nodeId(valued), value);
            EXPECT_EQ(value.value, wantValues[valued]) << "node " << valued;
            GraphLink single;
            reader->link(single, linkIds[(i * 5) % linkIds.size()]);
            uint32_t next = 0;
            rows.push_back(decodedNode(*reader, id, next));
            id = next;
        }
        EXPECT_EQ(rows, want);
        if (kind == 0)
            wantNear = near;
        else
            EXPECT_EQ(near, wantNear);
    }
}

}
