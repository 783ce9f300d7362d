/*
 * Supplies IMG maps to tests from two sources and opens them as map objects. ImgBuilder lays out
 * small files byte by byte from fields a test sets, while MkgmapMaps runs the mkgmap tool on
 * fixture files and keeps the results in memory. Either result is a byte vector that openImg
 * passes through a registry holding a single format. A test that needs mkgmap checks
 * IMG_REQUIRE_MKGMAP first, then asks for bytes, and only afterwards reads the log, because the
 * first bytes call does the work. Offsets in the hand-made files are little-endian and must agree
 * between the builder and helpers such as subfileStart.
 */
#pragma once

#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/ImgMapFormat.h"
#include "map/img/GarminImgMap.h"
#include "map/img/MapMessageSink.h"
#include "map/MapFixtures.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace imgtest {

// A file that can't be opened gives an empty vector, not an error, because the iterator over the
// failed stream starts at its end.
inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string fixturePath(const std::string& name)
{
    return std::string(KESTRUN_SOURCE_DIR) + "/tests/fixtures/osm/img/" + name;
}

// A registry that knows only the IMG format.
inline MapFormatRegistry& imgRegistry()
{
    // Made on first use and never deleted, so it stays valid for static objects that are destroyed
    // at process exit.
    static MapFormatRegistry* registry = [] {
        auto* r = new MapFormatRegistry(false);
        ImgMapFormat::addEntry(*r);
        return r;
    }();
    return *registry;
}

// The map of the bytes through the registry; null when open answers false. Throws as the
// registry does.
inline std::unique_ptr<GarminImgMap> openImg(const std::vector<uint8_t>& bytes)
{
    Map* map = imgRegistry().open(new maptest::MemorySource(bytes), MapLocation(u"\\Maps\\test.img", 0, nullptr), 0,
        0xFFFF);
    // The cast is unchecked and relies on the registry having no other format; a null map stays
    // null.
    return std::unique_ptr<GarminImgMap>(static_cast<GarminImgMap*>(map));
}

// Collects the texts the reader posts for the user.
class RecordingSink : public MapMessageSink {
public:
    // There is one installed sink at a time: a second one replaces the first, and destroying
    // either leaves none installed. Keep their lifetimes apart.
    RecordingSink() { MapMessageSink::install(this); }
    ~RecordingSink() override { MapMessageSink::install(nullptr); }
    void post(const os::String& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        texts.emplace_back(text.c_str(), text.length());
    }
    // The mutex covers only the writes in post, so read this when no more posts can be running.
    std::vector<std::u16string> texts;

private:
    std::mutex m_mutex;
};

// Hand-made IMG files: a header, a directory and the TRE, RGN and LBL (and NET) sub-files,
// each in its own run of blocks, with the tables the tests set.
struct ImgBuilder {
    // One record of the TRE subdivision table. Its length isn't stored here: tre() derives it from
    // the record's position and the level counts.
    struct Subdivision {
        uint32_t rgnOffset = 0;
        uint8_t flags = 0;
        int32_t centreX = 0;
        int32_t centreY = 0;
        uint16_t halfWidth = 0x100;
        uint16_t halfHeight = 0x100;
    };
    // The counts of the levels should add up to the number of subdivisions, since tre() uses them
    // to tell the last level's records from the earlier ones.
    struct Level {
        uint8_t byte = 0;
        uint8_t bits = 24;
        uint16_t count = 1;
    };

    // The block size is 2 to the power e1 + e2, so the defaults give 512 bytes.
    uint8_t e1 = 9;
    uint8_t e2 = 0;
    std::string mapName = "00000001";
    int32_t north = 0x100, east = 0x100, south = -0x100, west = -0x100;
    std::vector<Level> levels{{0, 24, 1}};
    std::vector<Subdivision> subdivisions{{}};
    // Extra bytes after the subdivision records (the RGN end word by default).
    uint32_t subdivisionTrailer = 4;
    std::vector<uint8_t> rgnData;
    std::vector<uint8_t> labelData{0, 0, 0};
    uint8_t labelShift = 0;
    uint8_t labelEncoding = 6;
    uint16_t codePage = 0;
    std::vector<uint8_t> poiData;
    std::vector<uint32_t> copyrights;
    bool withNet = false;
    std::vector<uint8_t> netData;
    uint8_t netShift = 0;
    bool withTre = true;
    bool withRgn = true;
    bool withLbl = true;
    // Entries of other maps or kinds placed before the map's own entries.
    std::vector<std::pair<std::string, std::string>> leadingEntries;
    std::string description = "Hand made map";
    uint8_t year = 24;
    uint8_t month = 5;

    // The put functions overwrite bytes in place and never grow the vector, so the caller must
    // have sized it first. 0x1234 is stored as 34 12.
    static void put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
    // Negative coordinates keep their two's complement low 24 bits: -0x100 is stored as 00 FF FF.
    static void put24(std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        put16(b, at, v);
        b[at + 2] = uint8_t(v >> 16);
    }
    static void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        put24(b, at, v);
        b[at + 3] = uint8_t(v >> 24);
    }

    std::vector<uint8_t> tre() const
    {
        std::vector<uint8_t> t(64, 0);
        put24(t, 21, uint32_t(north));
        put24(t, 24, uint32_t(east));
        put24(t, 27, uint32_t(south));
        put24(t, 30, uint32_t(west));
        put32(t, 33, uint32_t(t.size()));
        put32(t, 37, uint32_t(levels.size() * 4));
        for (const Level& l : levels) {
            t.push_back(l.byte);
            t.push_back(l.bits);
            t.push_back(uint8_t(l.count));
            t.push_back(uint8_t(l.count >> 8));
        }
        put32(t, 41, uint32_t(t.size()));
        uint32_t upper = 0;
        // Sums all counts but the last level's. Writing i + 1 < size also copes with an empty
        // list, where size - 1 would wrap round.
        for (size_t i = 0; i + 1 < levels.size(); ++i)
            upper += levels[i].count;
        const size_t start = t.size();
        for (size_t i = 0; i < subdivisions.size(); ++i) {
            const Subdivision& s = subdivisions[i];
            const size_t at = t.size();
            // Records above the last level are two bytes longer, and those bytes stay zero. With
            // level counts 1 and 2, the first record takes 16 bytes and the next two 14 each, 44
            // in all.
            t.resize(at + (i < upper ? 16 : 14), 0);
            put24(t, at, s.rgnOffset);
            t[at + 3] = s.flags;
            put24(t, at + 4, uint32_t(s.centreX));
            put24(t, at + 7, uint32_t(s.centreY));
            put16(t, at + 10, s.halfWidth);
            put16(t, at + 12, s.halfHeight);
        }
        // The trailer is added before the length is taken, so the stored table length includes it.
        t.resize(t.size() + subdivisionTrailer, 0);
        put32(t, 45, uint32_t(t.size() - start));
        put32(t, 49, uint32_t(t.size()));
        put32(t, 53, uint32_t(copyrights.size() * 3));
        for (uint32_t c : copyrights) {
            t.resize(t.size() + 3);
            put24(t, t.size() - 3, c);
        }
        return t;
    }
    std::vector<uint8_t> rgn() const
    {
        std::vector<uint8_t> r(32, 0);
        put32(r, 21, 32);
        put32(r, 25, uint32_t(rgnData.size()));
        r.insert(r.end(), rgnData.begin(), rgnData.end());
        return r;
    }
    // Labels follow the 196-byte header and the POI data follows the labels. The POI offset is
    // therefore written only after the labels are in: with the three default label bytes it is
    // 199.
    std::vector<uint8_t> lbl() const
    {
        std::vector<uint8_t> l(196, 0);
        put16(l, 0, 196);
        put32(l, 21, 196);
        put32(l, 25, uint32_t(labelData.size()));
        l[29] = labelShift;
        l[30] = labelEncoding;
        put16(l, 170, codePage);
        l.insert(l.end(), labelData.begin(), labelData.end());
        put32(l, 87, uint32_t(l.size()));
        put32(l, 91, uint32_t(poiData.size()));
        l.insert(l.end(), poiData.begin(), poiData.end());
        return l;
    }
    std::vector<uint8_t> net() const
    {
        std::vector<uint8_t> n(64, 0);
        put32(n, 21, 64);
        n[29] = netShift;
        n.insert(n.end(), netData.begin(), netData.end());
        return n;
    }

    // Places the header, then the directory from 1536 with one 512-byte entry per part after the
    // header's own, then the parts. Three parts put the end of the directory at 3584, which is
    // block 7 with 512-byte blocks; a 32-byte RGN there ends at 3616, so the next part starts at
    // block 8.
    std::vector<uint8_t> build() const
    {
        const uint32_t blockSize = 1u << (e1 + e2);
        struct Part {
            std::string name;
            std::string type;
            std::vector<uint8_t> bytes;
        };
        // The order here is the order of both directory entries and data, so leading entries come
        // before the map's own.
        std::vector<Part> parts;
        for (const auto& [name, type] : leadingEntries)
            parts.push_back({name, type, std::vector<uint8_t>(64, 0)});
        if (withRgn)
            parts.push_back({mapName, "RGN", rgn()});
        if (withTre)
            parts.push_back({mapName, "TRE", tre()});
        if (withLbl)
            parts.push_back({mapName, "LBL", lbl()});
        if (withNet)
            parts.push_back({mapName, "NET", net()});
        const uint32_t dataOffset = 1536 + 512 * uint32_t(parts.size() + 1);
        std::vector<uint8_t> image(dataOffset, 0);
        std::memcpy(&image[16], "DSKIMG", 6);
        image[10] = month;
        image[11] = year;
        std::memcpy(&image[73], description.data(), std::min<size_t>(description.size(), 20));
        image[97] = e1;
        image[98] = e2;
        put32(image, 1036, dataOffset);
        // The first directory block describes the header itself.
        image[1536] = 1;
        // Rounded up, so the first part can't overlap the directory when blocks are larger than
        // 512 bytes.
        uint32_t block = (dataOffset + blockSize - 1) / blockSize;
        for (size_t i = 0; i < parts.size(); ++i) {
            const size_t entry = 1536 + 512 * (i + 1);
            image[entry] = 1;
            // Names are cut at eight characters and shorter ones are followed by zeros. The type
            // copy below takes exactly three characters, so leading entries need a type of that
            // length.
            std::memcpy(&image[entry + 1], parts[i].name.data(), std::min<size_t>(parts[i].name.size(), 8));
            std::memcpy(&image[entry + 9], parts[i].type.data(), 3);
            put16(image, entry + 32, block);
            // Pads up to the block just written in the entry. The block number was rounded up from
            // the current size, so this never cuts data off.
            image.resize(size_t(block) * blockSize, 0);
            image.insert(image.end(), parts[i].bytes.begin(), parts[i].bytes.end());
            block = uint32_t((image.size() + blockSize - 1) / blockSize);
        }
        // Fills the last part's block and leaves 16 zero bytes behind it.
        image.resize(size_t(block) * blockSize + 16, 0);
        return image;
    }
};

// Where the first sub-file of the type starts in an IMG file; 0 when it has none.
inline uint32_t subfileStart(const std::vector<uint8_t>& bytes, const char* type)
{
    // Reads the exponents from the header, so the bytes must reach at least offset 98.
    const uint32_t blockSize = 1u << (bytes[97] + bytes[98]);
    // The walk ends at the first entry whose leading byte isn't 1. A match with block bytes 08 00
    // and 512-byte blocks gives 4096.
    for (uint32_t entry = 1536; entry + 512 <= bytes.size() && bytes[entry] == 1; entry += 512) {
        if (std::memcmp(&bytes[entry + 9], type, 3) == 0)
            return (bytes[entry + 32] | bytes[entry + 33] << 8) * blockSize;
    }
    return 0;
}

// Four 6-bit codes in three bytes.
inline void pushSixBit(std::vector<uint8_t>& out, const std::vector<uint32_t>& codes)
{
    // An incomplete last group is filled with 63. Codes 1, 2, 3 become 1, 2, 3, 63 and are written
    // as 04 20 FF. Codes must be below 64, or their high bits spill into a neighbour.
    for (size_t i = 0; i < codes.size(); i += 4) {
        uint32_t c[4] = {63, 63, 63, 63};
        for (size_t k = 0; k < 4 && i + k < codes.size(); ++k)
            c[k] = codes[i + k];
        out.push_back(uint8_t(c[0] << 2 | c[1] >> 4));
        out.push_back(uint8_t((c[1] & 15) << 4 | c[2] >> 2));
        out.push_back(uint8_t((c[2] & 3) << 6 | c[3]));
    }
}

// A point record: type, label reference, offsets from the subdivision centre.
inline void pushPoint(std::vector<uint8_t>& out, uint8_t type, uint32_t label, int16_t dx, int16_t dy,
    int subtype = -1)
{
    // Bit 23 of the label marks that a subtype byte follows, so the record has nine bytes instead
    // of eight. Labels passed in should leave that bit clear.
    if (subtype >= 0)
        label |= 0x800000;
    out.push_back(type);
    out.push_back(uint8_t(label));
    out.push_back(uint8_t(label >> 8));
    out.push_back(uint8_t(label >> 16));
    out.push_back(uint8_t(uint16_t(dx)));
    out.push_back(uint8_t(uint16_t(dx) >> 8));
    out.push_back(uint8_t(uint16_t(dy)));
    out.push_back(uint8_t(uint16_t(dy) >> 8));
    if (subtype >= 0)
        out.push_back(uint8_t(subtype));
}

// The IMG files mkgmap makes of the committed .osm files, made once per process into a
// temporary folder: one run gives every single map and the device file of all of them.
class MkgmapMaps {
public:
    // The values index m_bytes and must keep the order of the file names in make().
    enum Kind { town, townRouted, latin1252, latin1250, unicode, deviceFile };

    static MkgmapMaps& instance()
    {
        static MkgmapMaps maps;
        return maps;
    }
    static bool available() { return onPath("mkgmap"); }

    // The file's bytes; empty when mkgmap failed.
    const std::vector<uint8_t>& bytes(Kind kind)
    {
        // A run that fails by returning early still counts as done, so later calls get the empty
        // vectors without running mkgmap again.
        std::call_once(m_made, [this] { make(); });
        return m_bytes[kind];
    }
    // Empty until the first bytes call has run make().
    const std::string& log() const { return m_log; }

    ~MkgmapMaps()
    {
        if (!m_folder.empty()) {
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }

private:
    void make()
    {
        char folder[] = "/tmp/kestrun-img-XXXXXX";
        if (!mkdtemp(folder))
            return;
        m_folder = folder;
        const std::string town = quote(fixturePath("town.osm"));
        // Since options stay set, the plain town map has to come before --route, and each later
        // --code-page or --unicode changes the encoding for the names file after it.
        const std::string names = quote(fixturePath("names.osm"));
        // Options apply to the files after them and stay set.
        const std::string command = "cd " + quote(m_folder) +
            " && mkgmap --output-dir=out --gmapsupp --copyright-message='Kest Survey' --mapname=11110001 " + town +
            " --route --mapname=11110002 " + town + " --code-page=1252 --lower-case --mapname=11110003 " + names +
            " --code-page=1250 --mapname=11110004 " + names + " --unicode --mapname=11110005 " + names +
            " > mkgmap.log 2>&1";
        const int status = run(command);
        // Read before the status check, so a failed run still leaves its output for the test's
        // message.
        const std::vector<uint8_t> log = readFile(m_folder + "/mkgmap.log");
        m_log.assign(log.begin(), log.end());
        if (status != 0)
            return;
        const char* files[] = {"11110001.img", "11110002.img", "11110003.img", "11110004.img", "11110005.img",
            "gmapsupp.img"};
        for (int i = 0; i < 6; ++i)
            m_bytes[i] = readFile(m_folder + "/out/" + files[i]);
    }

    std::once_flag m_made;
    std::string m_folder;
    std::string m_log;
    std::vector<uint8_t> m_bytes[6];
};

// The shared maps of a test, or a skip when mkgmap is not installed.
#define IMG_REQUIRE_MKGMAP()                                                                                     \
    do {                                                                                                         \
        if (!::imgtest::MkgmapMaps::available())                                                                 \
            GTEST_SKIP() << "mkgmap is not installed";                                                           \
    } while (0)

// Map units of degrees (2^31 to a full turn).
inline int32_t degreesToMap(double degrees)
{
    // 90 degrees gives 536870912 and 180 gives 1073741824. A full 360 would be 2^31, one more than
    // int32_t holds, so pass angles within half a turn either way.
    return int32_t(std::llround(degrees * 1073741824.0 / 180.0));
}

}
