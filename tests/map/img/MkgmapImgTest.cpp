/*
 * These tests open the maps that MkgmapMaps supplies, draw them into a recording painter and
 * compare the result with sources the map reader has no part in: the hand-written .osm file,
 * literal names, and Python's codecs. LabelRefPainter notes a label position beside each add call,
 * so a test can set the text handed to the painter against the text decoded straight from that
 * position. Where two maps must look the same, both are flattened to strings by drawing() and
 * compared whole. Every test starts with IMG_REQUIRE_MKGMAP and uses a map only after checking
 * that it opened.
 */
#include "ImgFixture.h"

#include "map/FoundObject.h"
#include "map/MapFormatException.h"
#include "os/text/TextConversion.h"
#include "map/RecordingPainter.h"
#include "map/layered/ObjectTypeSet.h"

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

namespace imgtest {
namespace {

// The nodes and ways of the hand-written .osm files (one element a line).
struct OsmFile {
    struct Node {
        double lat = 0;
        double lon = 0;
        std::map<std::string, std::string> tags;
    };
    struct Way {
        std::vector<int64_t> refs;
        std::map<std::string, std::string> tags;
    };
    // Nodes are looked up by id because ways name them by reference; ways have no key and keep
    // their order in the file.
    std::map<int64_t, Node> nodes;
    std::vector<Way> ways;

    // Reads the file line by line without an XML parser. A node or way line makes its tag map the
    // current one, and the tag lines that follow fill it until the next node or way begins.
    explicit OsmFile(const std::string& path)
    {
        const std::vector<uint8_t> bytes = readFile(path);
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        // The attributes must stand in the order id, lat, lon with nothing between them, and the
        // id must have no minus sign. A node line written otherwise is not recognised, and its
        // tags would go to the element before it.
        const std::regex node("<node id=\"(\\d+)\" lat=\"([-0-9.]+)\" lon=\"([-0-9.]+)\"");
        const std::regex nd("<nd ref=\"(\\d+)\"/>");
        const std::regex tag("<tag k=\"([^\"]*)\" v=\"([^\"]*)\"/>");
        std::map<std::string, std::string>* tags = nullptr;
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (std::regex_search(line, m, node)) {
                Node& n = nodes[std::stoll(m[1])];
                n.lat = std::stod(m[2]);
                n.lon = std::stod(m[3]);
                tags = &n.tags;
            } else if (line.find("<way") != std::string::npos) {
                // Growing the vector may move the earlier ways, so the pointer to the current tags
                // is set again right after. Node tags need no such care, since a std::map never
                // moves its elements.
                ways.emplace_back();
                tags = &ways.back().tags;
            }
            // A line may hold several references and all are taken, in order. They go to the last
            // way, so a reference is only valid once a way has begun.
            for (auto it = std::sregex_iterator(line.begin(), line.end(), nd); it != std::sregex_iterator(); ++it)
                ways.back().refs.push_back(std::stoll((*it)[1]));
            // Only the first tag of a line is found here, so each tag needs a line of its own.
            if (tags && std::regex_search(line, m, tag))
                (*tags)[m[1]] = m[2];
        }
    }
    // The 24-bit units of a node (2^24 to a full turn).
    static int32_t units24(double degrees) { return int32_t(std::lround(degrees * (1 << 24) / 360.0)); }
};

// Turns the UTF-8 names in the test tables into the form painter labels have, so the two can be
// compared unit by unit.
std::u16string utf16Of(const std::string& utf8)
{
    os::String s;
    os::fromUtf8(s, utf8.c_str());
    return std::u16string(s.c_str(), s.length());
}

// Records the label positions of the objects beside what the recording painter keeps.
class LabelRefPainter : public maptest::RecordingPainter {
public:
    LabelRefPainter()
    {
        flat.scale = 24;
        flat.unitsPerPixel = 1;
        // Map coordinates have 2^31 units to a full turn, 128 for each 24-bit unit, so the world
        // ends at plus or minus 2^30 = 1073741824. This rectangle reaches beyond that on every
        // side, and nothing is left out for being off screen.
        visible = {-2000000000, -2000000000, 2000000000, 2000000000};
    }
    void addPoint(uint16_t type, const gfx::Point& point, const char16_t* label, const LabelResult* result,
        uint32_t nameRef, Map* map, uint32_t flag) override
    {
        RecordingPainter::addPoint(type, point, label, result, nameRef, map, flag);
        // Exactly one position is stored for each add call, after the base class has recorded the
        // call. objects() pairs the two lists by counting, so an override that skipped this would
        // shift the label of every later object.
        refs.push_back(nameRef);
    }
    void addLine(uint16_t type, uint8_t cls, const gfx::Point* points, uint32_t count, const gfx::Rect& bounds,
        uint32_t direction, const LabelCodes& codes, const char16_t* label, const LabelResult* result,
        uint32_t nameRef, Map* map) override
    {
        RecordingPainter::addLine(type, cls, points, count, bounds, direction, codes, label, result, nameRef, map);
        refs.push_back(nameRef);
    }
    void addArea(uint16_t type, const gfx::Point* points, uint32_t count, const gfx::Rect& bounds,
        const char16_t* label, const LabelResult* result, uint32_t nameRef, Map* map, bool parallelogram) override
    {
        RecordingPainter::addArea(type, points, count, bounds, label, result, nameRef, map, parallelogram);
        refs.push_back(nameRef);
    }
    // The drawn objects: the add calls, with the label position of each.
    std::vector<std::pair<const Call*, uint32_t>> objects() const
    {
        // The pairs point into the painter's own call list, so they hold only while the painter
        // lives and draws nothing more.
        std::vector<std::pair<const Call*, uint32_t>> out;
        size_t i = 0;
        for (const Call& c : calls) {
            // The call list may hold other entries too; they have no position in refs, so the
            // index moves on only for the three add calls.
            if (c.entry == "addPoint" || c.entry == "addLine" || c.entry == "addArea")
                out.push_back({&c, refs[i++]});
        }
        return out;
    }
    std::vector<uint32_t> refs;
};

// Returns null, with a test failure already recorded, when the map has no bytes. Callers still
// assert on the result, because the failure here does not end the test.
std::unique_ptr<GarminImgMap> openKind(MkgmapMaps::Kind kind)
{
    const std::vector<uint8_t>& bytes = MkgmapMaps::instance().bytes(kind);
    // A fatal assertion needs a function returning void, hence the non-fatal check followed by a
    // plain return.
    EXPECT_FALSE(bytes.empty()) << MkgmapMaps::instance().log();
    if (bytes.empty())
        return nullptr;
    return openImg(bytes);
}

// Decodes the label at a position without the painter's reshaping. The string is built from the
// returned count, so control codes such as 0x1F inside a label are kept.
std::u16string rawLabel(const GarminImgMap& map, uint32_t position)
{
    char16_t out[64];
    const uint32_t n = map.decodeLabel(position, out);
    return std::u16string(out, n);
}

// What a drawing shows: entry, type, points and label of every object, in order.
std::vector<std::string> drawing(GarminImgMap& map)
{
    LabelRefPainter painter;
    map.draw(painter, nullptr);
    std::vector<std::string> out;
    for (const auto& [c, ref] : painter.objects()) {
        std::string line = c->entry + " " + std::to_string(c->type);
        for (const auto& p : c->points)
            line += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        // Each label unit is written as its number, so control codes and non-ASCII letters stay
        // readable in a failure message. A point of type 0x6616 named "Ke" ends up as "addPoint
        // 26134 x,y 75 101".
        for (char16_t ch : c->label)
            line += " " + std::to_string(ch);
        out.push_back(line);
    }
    return out;
}

TEST(MkgmapImgTest, PointsAndVerticesAreTheOsmCoordinates)
{
    IMG_REQUIRE_MKGMAP();
    auto map = openKind(MkgmapMaps::town);
    ASSERT_TRUE(map);
    const OsmFile osm(fixturePath("town.osm"));
    LabelRefPainter painter;
    map->draw(painter, nullptr);
    // The subdivision edges, where clipping may add points.
    std::vector<gfx::Rect> edges;
    for (const ImgSubdivision& s : map->subdivisions())
        edges.push_back(s.rect);
    auto near = [](const gfx::Point& p, const OsmFile::Node& n) {
        // Shifting right by 7 turns map units into 24-bit units: x = 68672384 becomes 536503,
        // which is also what units24 gives for 11.5121 degrees. One unit of difference, about 2.4
        // m at the equator, is allowed for rounding.
        return std::abs((p.x >> 7) - OsmFile::units24(n.lon)) <= 1 && std::abs((p.y >> 7) - OsmFile::units24(n.lat)) <= 1;
    };
    auto onEdge = [&](const gfx::Point& p) {
        for (const gfx::Rect& r : edges) {
            // 128 map units are one 24-bit unit, the same tolerance as for nodes. Being close to
            // the line of any one side is enough.
            if (std::abs(p.x - r.minX) <= 128 || std::abs(p.x - r.maxX) <= 128 || std::abs(p.y - r.minY) <= 128 ||
                std::abs(p.y - r.maxY) <= 128)
                return true;
        }
        return false;
    };
    std::set<std::string> matched;
    for (const auto& [c, ref] : painter.objects()) {
        if (c->entry == "addPoint") {
            bool found = false;
            for (const auto& [id, node] : osm.nodes) {
                const auto name = node.tags.find("name");
                // Only named nodes can explain a drawn point; the nameless ones merely shape ways.
                if (name != node.tags.end() && near({c->points[0].x, c->points[0].y}, node)) {
                    found = true;
                    matched.insert(name->second);
                }
            }
            EXPECT_TRUE(found) << "point of type " << c->type;
            continue;
        }
        // A line or area: the way whose every node it comes near, each vertex a node.
        const OsmFile::Way* way = nullptr;
        // The search does not stop at the first match, so when several ways fit, the last one in
        // the file is kept.
        for (const OsmFile::Way& w : osm.ways) {
            bool all = true;
            for (const auto& p : c->points) {
                bool any = false;
                for (int64_t ref : w.refs)
                    any = any || near({p.x, p.y}, osm.nodes.at(ref));
                // A vertex that is no node of the way is accepted only on a subdivision edge,
                // where clipping can have created it.
                all = all && (any || onEdge({p.x, p.y}));
            }
            if (all)
                way = &w;
        }
        ASSERT_NE(way, nullptr) << c->entry << " of type " << c->type;
        const auto name = way->tags.find("name");
        // A way without a name is noted by its first tag key in alphabetical order, which is how
        // "building" and "contour" get into the expected set. Such a way needs at least one tag.
        matched.insert(name != way->tags.end() ? name->second : way->tags.begin()->first);
        // Every node of the way is drawn (an area's closing node is its first).
        for (int64_t ref : way->refs) {
            // This is the opposite direction of the search above. That one shows that no vertex is
            // foreign to the way, this one that no node was dropped, so a simplified line or a
            // mere piece of the way fails.
            bool drawn = false;
            for (const auto& p : c->points)
                drawn = drawn || near({p.x, p.y}, osm.nodes.at(ref));
            EXPECT_TRUE(drawn) << "node " << ref;
        }
    }
    // Equality of the sets shows that nothing is missing and nothing unexpected was drawn. Objects
    // drawn twice collapse into one name and do not show here.
    EXPECT_EQ(matched, (std::set<std::string>{"Kest Peak", "Kest Fuel", "Kestrel", "The Mill", "Lake Road",
                            "High Street", "Mill Pond", "building", "contour"}));
}

TEST(MkgmapImgTest, LabelsAreTheTags)
{
    IMG_REQUIRE_MKGMAP();
    for (MkgmapMaps::Kind kind : {MkgmapMaps::town, MkgmapMaps::townRouted}) {
        SCOPED_TRACE(int(kind));
        auto map = openKind(kind);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->hasNet(), kind == MkgmapMaps::townRouted);
        LabelRefPainter painter;
        map->draw(painter, nullptr);
        std::map<uint32_t, std::pair<std::u16string, std::u16string>> labels;
        // For each type the last drawn object wins. A type that was never drawn yields empty
        // strings in the checks below, which then fail without ending the test.
        for (const auto& [c, ref] : painter.objects())
            labels[c->type] = {rawLabel(*map, ref), c->label};
        // The peak: its name, code 31 and the elevation in feet; shown in metres.
        EXPECT_EQ(labels[0x6616].first, u"Kest Peak\x1F" u"1680");
        // 512 m are 1679.8 feet, stored as 1680; converted back, 1680 feet are 512.06 m and show
        // as 512.
        EXPECT_EQ(labels[0x6616].second, u"Kest Peak 512");
        // Contours are stored in feet.
        EXPECT_EQ(labels[0x21].first, u"1640");
        // In the same way, 500 m are stored as 1640 feet, which is 499.87 m and must be rounded,
        // not cut, to show 500.
        EXPECT_EQ(labels[0x21].second, u"500");
        EXPECT_EQ(labels[0x2F01].first, u"Kest Fuel");
        EXPECT_EQ(labels[0x2A00].first, u"The Mill");
        EXPECT_EQ(labels[3].first, u"Lake Road");
        EXPECT_EQ(labels[6].first, u"High Street");
        EXPECT_EQ(labels[0x41].second, u"Mill Pond");

        LanguageTextList titles, seconds, thirds;
        map->describe(titles, seconds, thirds);
        ASSERT_EQ(seconds.size(), 1u);
        const std::u16string copyright(seconds[0].text.c_str(), seconds[0].text.length());
        EXPECT_NE(copyright.find(u"\r\nKest Survey"), std::u16string::npos) << std::string(copyright.begin(), copyright.end());
        uint16_t year = 0;
        uint8_t month = 0, day = 0;
        map->dataDate(year, month, day);
        EXPECT_GE(year, 2020);
        // The month was set to 0 before the call, so this also shows that it was written.
        EXPECT_GE(month, 1);
    }
}

TEST(MkgmapImgTest, AFuelStationIsFoundNearItsPoint)
{
    IMG_REQUIRE_MKGMAP();
    auto map = openKind(MkgmapMaps::town);
    ASSERT_TRUE(map);
    const int32_t x = degreesToMap(11.5121);
    const int32_t y = degreesToMap(48.1031);
    ObjectTypeSet types;
    // Both types are allowed, so in the small search only the distance can keep the restaurant
    // out.
    types.add(0, 0x2F01);
    types.add(0, 0x2A00);
    for (bool finest : {true, false}) {
        // The search point is 300 units east and 200 south of the station, roughly 4 m each way at
        // this latitude and so well inside the radius of 30. The returned list belongs to the
        // caller.
        std::unique_ptr<ObjectHitList> hits(map->findObjectsNear(24, finest, x + 300, y - 200, 30.0f, types,
            nullptr, nullptr));
        ASSERT_TRUE(hits);
        ASSERT_EQ(hits->count(), 1u);
        FoundObject found;
        ASSERT_TRUE(hits->item(0, found, 0));
        EXPECT_EQ(std::u16string(found.name.c_str()), u"Kest Fuel");
        EXPECT_EQ(found.type, 0x2F01);
        EXPECT_LE(std::abs(found.labelPoint.x - x), 128);
        EXPECT_LE(std::abs(found.labelPoint.y - y), 128);
    }
    // The restaurant lies about 150 m east.
    std::unique_ptr<ObjectHitList> wider(map->findObjectsNear(24, true, x, y, 200.0f, types, nullptr, nullptr));
    EXPECT_EQ(wider->count(), 2u);
}

// The label bytes of a map's 8-bit labels, decoded by python3's codecs.
std::vector<std::u16string> pythonDecoded(const std::vector<std::vector<uint8_t>>& labels, const std::string& codec)
{
    // mkdtemp writes the real name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/kestrun-img-py-XXXXXX";
    if (!mkdtemp(folder))
        return {};
    const std::string in = std::string(folder) + "/labels.txt";
    const std::string out = std::string(folder) + "/decoded.txt";
    {
        // The inner block closes the file, so all labels are on disk before Python reads them.
        std::ofstream file(in);
        for (const auto& bytes : labels) {
            for (uint8_t b : bytes) {
                char hex[3];
                // Two hex digits for each byte, 0xE9 as "e9", keep any byte value from breaking
                // the one-label-a-line layout. An empty label still gets its line, so the results
                // stay in step with the input.
                std::snprintf(hex, sizeof hex, "%02x", b);
                file << hex;
            }
            file << "\n";
        }
    }
    const std::string script = "import sys\n"
                               "out = open(sys.argv[3], 'w', encoding='utf-16-le')\n"
                               "for line in open(sys.argv[2]):\n"
                               "    out.write(bytes.fromhex(line.strip()).decode(sys.argv[1]) + '\\n')\n";
    const std::string scriptPath = std::string(folder) + "/decode.py";
    // The temporary stream is destroyed at the end of this statement, which flushes the script
    // before it is run.
    std::ofstream(scriptPath) << script;
    std::vector<std::u16string> decoded;
    // When the command fails the result stays empty, and the caller's comparison with its own
    // labels reports it.
    if (run(std::string(KESTRUN_SYSTEM_PYTHON) + " " + quote(scriptPath) + " " + codec + " " + quote(in) + " " +
            quote(out)) == 0) {
        const std::vector<uint8_t> bytes = readFile(out);
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            // The script writes the low byte first and no byte order mark: E9 00 gives 0x00E9.
            // Letters outside the 16-bit range stay two units, as in the map's own strings.
            const char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
            if (c == u'\n') {
                decoded.push_back(text);
                text.clear();
            } else {
                text.push_back(c);
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return decoded;
}

TEST(MkgmapImgTest, EightBitLabelsAreThePythonCodecsOfTheirBytes)
{
    IMG_REQUIRE_MKGMAP();
    struct Case {
        MkgmapMaps::Kind kind;
        uint32_t codePage;
        const char* codec;
        std::vector<std::string> names;
    };
    // Each map is only asked for names its code page can hold: the ů and ň of the Czech name are
    // missing from 1252, and the Greek one appears only under UTF-8.
    const Case cases[] = {
        {MkgmapMaps::latin1252, 1252, "cp1252", {"Café Müller", "Tankstelle Groß", "Dlouhá"}},
        {MkgmapMaps::latin1250, 1250, "cp1250", {"Žlutý kůň", "Dlouhá", "Café Müller"}},
        {MkgmapMaps::unicode, 65001, "utf-8",
            {"Café Müller", "Žlutý kůň", "Καφέ Ωμέγα", "Tankstelle Groß", "Dlouhá"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::vector<uint8_t>& bytes = MkgmapMaps::instance().bytes(c.kind);
        auto map = openKind(c.kind);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->codePage(), c.codePage);
        LabelRefPainter painter;
        map->draw(painter, nullptr);
        const uint32_t lbl = subfileStart(bytes, "LBL");
        // The label data offset is a three-byte number, low byte first, counted from the start of
        // the sub-file. Bytes 1C 02 00 would mean 540.
        const uint32_t labelData = lbl + (bytes[lbl + 21] | bytes[lbl + 22] << 8 | bytes[lbl + 23] << 16);
        std::vector<std::vector<uint8_t>> raw;
        std::vector<std::u16string> ours;
        std::set<std::u16string> shown;
        for (const auto& [call, ref] : painter.objects()) {
            // Label positions count in steps of 2 to the power of the shift, so with a shift of 1
            // position 10 is byte 20. The cast comes first so that the shift is done in the wider
            // type.
            const size_t at = labelData + (size_t(ref) << map->labelShift());
            std::vector<uint8_t> label;
            for (size_t i = at; i < bytes.size() && bytes[i] != 0; ++i)
                label.push_back(bytes[i]);
            raw.push_back(label);
            // Both lists grow once for each object, so entry i of one is the same label as entry i
            // of the other.
            ours.push_back(rawLabel(*map, ref));
            shown.insert(call->label);
        }
        EXPECT_EQ(ours, pythonDecoded(raw, c.codec));
        for (const std::string& name : c.names)
            EXPECT_TRUE(shown.count(utf16Of(name))) << name;
    }
}

TEST(MkgmapImgTest, ADeviceFileShowsItsFirstMap)
{
    IMG_REQUIRE_MKGMAP();
    auto device = openKind(MkgmapMaps::deviceFile);
    auto first = openKind(MkgmapMaps::town);
    ASSERT_TRUE(device);
    ASSERT_TRUE(first);
    EXPECT_EQ(device->rect(), first->rect());
    EXPECT_EQ(drawing(*device), drawing(*first));
}

TEST(MkgmapImgTest, MaskedCopiesAndComputedDataOffsetsReadAlike)
{
    IMG_REQUIRE_MKGMAP();
    const std::vector<uint8_t>& bytes = MkgmapMaps::instance().bytes(MkgmapMaps::townRouted);
    ASSERT_FALSE(bytes.empty());
    auto plain = openImg(bytes);
    ASSERT_TRUE(plain);
    const std::vector<std::string> expected = drawing(*plain);
    // Two empty drawings would compare equal, so the reference must hold a fair number of objects
    // first.
    ASSERT_GT(expected.size(), 5u);
    std::vector<uint8_t> masked = bytes;
    // The mask covers the whole file from its first byte. Applying it again restores the data:
    // 0x44 becomes 0x1E and then 0x44 again.
    for (uint8_t& b : masked)
        b ^= 0x5A;
    std::vector<uint8_t> noOffset = bytes;
    // The four bytes at 1036 become zero in this copy alone, and the map must still draw exactly
    // as before.
    ImgBuilder::put32(noOffset, 1036, 0);
    for (const auto* copy : {&masked, &noOffset}) {
        auto map = openImg(*copy);
        ASSERT_TRUE(map);
        EXPECT_EQ(drawing(*map), expected);
    }
}

TEST(MkgmapImgTest, AFileCutAtAnyOffsetIsRefusedOrReadSafely)
{
    IMG_REQUIRE_MKGMAP();
    const std::vector<uint8_t>& bytes = MkgmapMaps::instance().bytes(MkgmapMaps::townRouted);
    ASSERT_FALSE(bytes.empty());
    ObjectTypeSet types;
    types.addAll();
    uint32_t opened = 0;
    // Every shorter length is tried, from the empty file to one byte less than the whole.
    for (size_t size = 0; size < bytes.size(); ++size) {
        // The copy holds nothing beyond the cut, so the reader cannot quietly use the bytes that
        // follow it.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(size));
        try {
            // A null map and a MapFormatException both count as a refusal. Any other exception
            // leaves the loop and fails the test.
            auto map = openImg(cut);
            if (!map)
                continue;
            // Counted before the map is used, so a file that opens and only then throws while
            // being drawn or searched still counts as opened.
            ++opened;
            LabelRefPainter painter;
            map->draw(painter, nullptr);
            std::unique_ptr<ObjectHitList> hits(map->findObjectsNear(24, true, map->rect().centerX(),
                map->rect().centerY(), 5000.0f, types, nullptr, nullptr));
            FoundObject found;
            // The search may return no list at all for a damaged map, so the pointer is tested on
            // each pass.
            for (uint32_t i = 0; hits && i < hits->count(); ++i)
                hits->item(i, found, 0);
            LanguageTextList titles, seconds, thirds;
            map->describe(titles, seconds, thirds);
        } catch (const MapFormatException&) {
            // Refused; an unknown format is one too.
        }
    }
    // Only the cuts inside the last sub-files' padding still open.
    EXPECT_LT(opened, bytes.size() / 4);
}

}
}
