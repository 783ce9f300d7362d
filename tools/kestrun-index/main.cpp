// kestrun-index build NAMES OUT [--flags N] [--extra M]
//   NAMES: one record a line, tab-separated: name (UTF-8, indexed as given), id, class,
//   type, language, x, y, map index, and optionally x1, y1, x2, y2, flag. Writes the section
//   to OUT and prints its header position.
// kestrun-index update OLD HEADER NAMES OUT [--flags N] [--extra M]
//   The names of the section at OLD HEADER merged with NAMES where their trigram groups
//   meet; the section goes to OUT, the older records of every other group to OUT.carried
//   (in the NAMES layout, all thirteen fields). Prints the header position.
// kestrun-index atlas-build NAMES OUT [--files N]
//   An atlas name index (a section with its side table) for N component maps. NAMES: one
//   record a line, tab-separated: name, position, kind, type, language, x, y, map index,
//   item number, level word, flag, min x, min y, max x, max y. Prints the header position.
// kestrun-index dump FILE HEADER [--range R]
//   Prints every part of the section at HEADER, one field group a line, and the side table
//   when the section has one.
// kestrun-index records FILE HEADER [--range R]
//   The atlas name records read back (entries in stored order, then the short-named ones):
//   name, position, kind, type, language, x, y, map index, item number, level word, flag,
//   min x, min y, max x, max y, tab-separated as atlas-build takes them.
// kestrun-index names FILE HEADER [--range R]
//   Walks every root with the name cursors and prints each name that entries end at
//   (UTF-8), a tab and the object ids of its entries.
// kestrun-index query FILE HEADER PATTERNS [--range R]
//   PATTERNS: one pattern a line, its positions tab-separated, each the characters it
//   accepts (UTF-8). Each pattern is typed one position at a time and then deleted back
//   to one position on the same reader; every step prints "R" and the sorted object ids
//   the name query finds, "H", 1 when the hints are complete (else 0) and the hints'
//   characters in hexadecimal, "Q" and the characters that the query itself hints, and
//   "P", the object ids of the prefix search in roots mode in the order handed out, and
//   "PH" and its hints.

#include "os/core/Exception.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DeviceRoot.h"
#include "os/io/IOExceptions.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"
#include "os/text/TextConversion.h"
#include "map/common/CharPattern.h"
#include "search/EntryIteratorChain.h"
#include "search/IndexBuilder.h"
#include "search/IndexCursors.h"
#include "search/PrefixSearch.h"
#include "search/IndexNameTables.h"
#include "search/SearchIndexBuilder.h"
#include "search/SearchIndexReader.h"
#include "tools/DevicePaths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Its clones share the bytes (every query step's search opens one).
class BytesSource : public os::StreamSource {
public:
    explicit BytesSource(std::vector<uint8_t> bytes)
        : m_bytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)))
    {
    }
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes->data(), uint32_t(m_bytes->size()));
    }
    os::StreamSource* clone() const override { return new BytesSource(m_bytes); }
    uint64_t size() override { return m_bytes->size(); }

private:
    explicit BytesSource(std::shared_ptr<const std::vector<uint8_t>> bytes)
        : m_bytes(std::move(bytes))
    {
    }

    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
};

int usage()
{
    std::fprintf(stderr,
        "usage: kestrun-index build NAMES OUT [--flags N] [--extra M]\n"
        "       kestrun-index update OLD HEADER NAMES OUT [--flags N] [--extra M]\n"
        "       kestrun-index atlas-build NAMES OUT [--files N]\n"
        "       kestrun-index dump FILE HEADER [--range R]\n"
        "       kestrun-index names FILE HEADER [--range R]\n"
        "       kestrun-index records FILE HEADER [--range R]\n"
        "       kestrun-index query FILE HEADER PATTERNS [--range R]\n");
    return 2;
}

std::u16string utf16Of(const std::string& text)
{
    os::String s;
    os::fromUtf8(s, text.c_str());
    return std::u16string(s.c_str(), s.length());
}

uint32_t number(const std::string& text) { return uint32_t(std::strtoul(text.c_str(), nullptr, 0)); }

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

bool scratchFolder(char* pattern, os::String& devicePath)
{
    const char* folder = ::mkdtemp(pattern);
    std::string error;
    if (!folder || !tools::devicePathOf(folder, devicePath, error)) {
        std::fprintf(stderr, "no scratch folder: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool writeFile(const char* path, os::ByteBufferOutputStream& out)
{
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
        std::fprintf(stderr, "%s: cannot write\n", path);
    return bool(file);
}

// Reads a name list; false (with the reason printed) when it cannot.
bool readNameList(const char* path, std::vector<NameTableRecord>& records)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", path);
        return false;
    }
    std::string line;
    uint32_t lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty())
            continue;
        const std::vector<std::string> f = split(line);
        if (f.size() < 8) {
            std::fprintf(stderr, "%s:%u: 8 fields or more wanted\n", path, lineNumber);
            return false;
        }
        NameTableRecord r;
        r.name = utf16Of(f[0]);
        r.objectId = number(f[1]);
        r.typeClass = number(f[2]);
        r.type = number(f[3]);
        r.language = uint16_t(number(f[4]));
        r.x = number(f[5]);
        r.y = number(f[6]);
        r.mapIndex = uint16_t(number(f[7]));
        if (f.size() >= 12) {
            r.x1 = number(f[8]);
            r.y1 = number(f[9]);
            r.x2 = number(f[10]);
            r.y2 = number(f[11]);
        }
        if (f.size() >= 13)
            r.flag = uint8_t(number(f[12]) & 1);
        records.push_back(std::move(r));
    }
    return true;
}

bool buildOptions(int argc, char** argv, int first, uint32_t& flags, uint32_t& extra)
{
    for (int i = first; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--flags")
            flags = number(argv[i + 1]);
        else if (option == "--extra")
            extra = number(argv[i + 1]);
        else
            return false;
    }
    return true;
}

// The file's bytes, in one read where its size is known (empty when it cannot be read).
std::vector<uint8_t> fileBytes(std::ifstream& file)
{
    const std::streamoff size = file.seekg(0, std::ios::end) ? std::streamoff(file.tellg()) : -1;
    if (size < 0 || !file.seekg(0, std::ios::beg)) {
        file.clear();
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    std::vector<uint8_t> bytes(size_t(size), 0);
    file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    bytes.resize(size_t(file.gcount()));
    return bytes;
}

std::vector<uint8_t> fileBytes(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return fileBytes(file);
}

// Builds from the name list, with the section at OLD HEADER as older names when given.
int buildSection(const char* names, const char* outPath, uint32_t flags, uint32_t extra, const char* oldPath,
    uint64_t oldHeader)
{
    std::vector<NameTableRecord> records;
    if (!readNameList(names, records))
        return 1;
    char pattern[] = "/tmp/kestrun-index-XXXXXX";
    os::String folder;
    if (!scratchFolder(pattern, folder))
        return 1;
    int status = 1;
    try {
        SearchIndexBuilder builder(extra);
        os::ByteBufferOutputStream scratch(1 << 16);
        if (oldPath) {
            BytesSource old(fileBytes(oldPath));
            if (!builder.addOlderIndex(old, oldHeader, 0, scratch))
                throw os::IOException(u"the older section cannot be read");
        }
        builder.addBatch(std::move(records), nullptr);
        os::Vector<uint8_t> scratchBytes;
        scratch.takeBytes(scratchBytes);
        BytesSource scratchSource(std::vector<uint8_t>(scratchBytes.begin(), scratchBytes.end()));
        os::ByteBufferOutputStream out(1 << 16);
        const uint64_t header = builder.build(uint8_t(flags), out, oldPath ? &scratchSource : nullptr, os::Path(folder));
        if (writeFile(outPath, out)) {
            status = 0;
            if (oldPath) {
                std::ofstream carried(std::string(outPath) + ".carried");
                for (const NameTableRecord& r : builder.carriedOver()) {
                    carried << tools::utf8Of(os::String(r.name.data(), uint32_t(r.name.size()))) << '\t' << r.objectId
                            << '\t' << r.typeClass << '\t' << r.type << '\t' << r.language << '\t' << r.x << '\t'
                            << r.y << '\t' << r.mapIndex << '\t' << r.x1 << '\t' << r.y1 << '\t' << r.x2 << '\t'
                            << r.y2 << '\t' << unsigned(r.flag) << '\n';
                }
                status = carried ? 0 : 1;
            }
            if (status == 0)
                std::printf("%llu\n", static_cast<unsigned long long>(header));
        }
    } catch (const os::Exception& e) {
        std::fprintf(stderr, "build failed: %s\n", tools::utf8Of(e.message()).c_str());
    }
    ::rmdir(pattern);
    return status;
}

int build(int argc, char** argv)
{
    uint32_t flags = SearchIndexBuilder::withPoint;
    uint32_t extra = 0;
    if (!buildOptions(argc, argv, 4, flags, extra))
        return usage();
    return buildSection(argv[2], argv[3], flags, extra, nullptr, 0);
}

int update(int argc, char** argv)
{
    if (argc < 6)
        return usage();
    uint32_t flags = SearchIndexBuilder::withPoint;
    uint32_t extra = 0;
    if (!buildOptions(argc, argv, 6, flags, extra))
        return usage();
    return buildSection(argv[4], argv[5], flags, extra, argv[2], number(argv[3]));
}

int atlasBuild(int argc, char** argv)
{
    uint32_t files = 0;
    for (int i = 4; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) != "--files")
            return usage();
        files = number(argv[i + 1]);
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", argv[2]);
        return 1;
    }
    std::vector<SearchNameRecord> records;
    std::string line;
    uint32_t lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty())
            continue;
        const std::vector<std::string> f = split(line);
        if (f.size() != 15) {
            std::fprintf(stderr, "%s:%u: 15 fields wanted\n", argv[2], lineNumber);
            return 1;
        }
        SearchNameRecord r;
        r.name = utf16Of(f[0]);
        r.position = number(f[1]);
        r.kind = number(f[2]);
        r.type = uint16_t(number(f[3]));
        r.language = uint16_t(number(f[4]));
        r.point = {int32_t(number(f[5])), int32_t(number(f[6]))};
        r.mapIndex = uint16_t(number(f[7]));
        r.itemNumber = number(f[8]);
        r.levelWord = number(f[9]);
        r.flag = number(f[10]);
        r.area = {int32_t(number(f[11])), int32_t(number(f[12])), int32_t(number(f[13])), int32_t(number(f[14]))};
        records.push_back(std::move(r));
    }
    char pattern[] = "/tmp/kestrun-index-XXXXXX";
    os::String folder;
    if (!scratchFolder(pattern, folder))
        return 1;
    int status = 1;
    try {
        os::ByteBufferOutputStream out(1 << 16);
        const uint32_t header = nameindex::write(out, std::move(records), files, os::Path(folder));
        if (writeFile(argv[3], out)) {
            std::printf("%u\n", header);
            status = 0;
        }
    } catch (const os::Exception& e) {
        std::fprintf(stderr, "build failed: %s\n", tools::utf8Of(e.message()).c_str());
    }
    ::rmdir(pattern);
    return status;
}

int records(SearchIndexReader& index)
{
    std::vector<SearchNameRecord> all;
    if (!index.readNameRecords(all)) {
        std::fprintf(stderr, "the name records cannot be read\n");
        return 1;
    }
    for (const SearchNameRecord& r : all) {
        std::printf("%s\t%u\t%u\t%u\t%u\t%d\t%d\t%u\t%u\t%u\t%u\t%d\t%d\t%d\t%d\n",
            tools::utf8Of(os::String(r.name.data(), uint32_t(r.name.size()))).c_str(), r.position, r.kind,
            unsigned(r.type), unsigned(r.language), r.point.x, r.point.y, unsigned(r.mapIndex), r.itemNumber,
            r.levelWord, r.flag, r.area.minX, r.area.minY, r.area.maxX, r.area.maxY);
    }
    return 0;
}

void printSideTable(SearchIndexReader& index)
{
    const SectionSideTable* side = index.sideTable();
    if (!side)
        return;
    std::printf("side %u %zu %zu\n", index.mapIndexWidth(), side->entries.size(), side->shortRecords.size());
    for (size_t k = 0; k < side->entries.size(); ++k) {
        const SectionSideTable::EntryFields& f = side->entries[k];
        std::printf("side-entry %zu %u %u %u %u\n", k, f.itemNumber, f.levelWord, f.flag, unsigned(f.mapIndex));
    }
    for (size_t i = 0; i < side->shortRecords.size(); ++i) {
        const SearchNameRecord& r = side->shortRecords[i];
        std::printf("side-short %zu %u %d %d %d %d %d %d %u %u %u %u %u %u %u %zu", i, r.position, r.point.x,
            r.point.y, r.area.minX, r.area.minY, r.area.maxX, r.area.maxY, r.kind, unsigned(r.type),
            unsigned(r.mapIndex), unsigned(r.language), r.itemNumber, r.levelWord, r.flag, r.name.size());
        for (char16_t c : r.name)
            std::printf(" %04x", unsigned(c));
        std::printf("\n");
    }
}

void printNames(NameCursor& cursor)
{
    std::vector<SearchEntry> entries;
    if (cursor.collectEnding(entries) != 0) {
        char16_t name[NameTableRecord::maxNameLength + 8];
        cursor.copyName(name, sizeof name / sizeof name[0]);
        std::printf("%s", tools::utf8Of(os::String(name)).c_str());
        for (size_t i = 0; i < entries.size(); ++i)
            std::printf("%c%u", i == 0 ? '\t' : ' ', entries[i].objectId);
        std::printf("\n");
    }
    if (!cursor.down())
        return;
    do
        printNames(cursor);
    while (cursor.nextSibling());
    cursor.up();
}

int names(SearchIndexReader& index)
{
    SearchIndexFile file(index, 0);
    for (; !file.atEnd(); file.next()) {
        os::OwnedPtr<NameCursor> cursor = file.createReader(true);
        printNames(*cursor);
    }
    return 0;
}

void printCharacters(const char* tag, const std::vector<char16_t>& characters, int complete)
{
    std::printf("%s", tag);
    if (complete >= 0)
        std::printf(" %d", complete);
    for (char16_t c : characters)
        std::printf(" %04x", unsigned(c));
    std::printf("\n");
}

void queryStep(SearchIndexReader& index, const os::StreamSource& source, uint64_t header, const CharPattern& pattern)
{
    AllEntries all;
    std::vector<NumberedSearchEntry> found;
    NextCharacters next;
    index.query(pattern, all, found, next, nullptr, false, 0);
    std::vector<uint32_t> ids;
    for (const NumberedSearchEntry& e : found)
        ids.push_back(e.objectId);
    std::sort(ids.begin(), ids.end());
    std::printf("R");
    for (uint32_t id : ids)
        std::printf(" %u", id);
    std::printf("\n");
    NextCharacters hints;
    const bool complete = index.nextCharacters(0, pattern, all, hints);
    printCharacters("H", hints.characters, complete ? 1 : 0);
    printCharacters("Q", next.characters, -1);
    NextCharacters prefixHints;
    os::OwnedPtr<PrefixSearch> search(
        new PrefixSearch(source, header, pattern, os::OwnedPtr<EntryFilter>(), prefixHints, 0, true));
    os::OwnedPtr<EntryIteratorChain> chain = createPrefixChain(std::move(search));
    std::printf("P");
    SearchEntry e;
    for (bool more = chain->current(e); more; more = chain->next(e))
        std::printf(" %u", e.objectId);
    std::printf("\n");
    printCharacters("PH", prefixHints.characters, -1);
}

int queries(SearchIndexReader& index, const os::StreamSource& source, uint64_t header, const char* path)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", path);
        return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::vector<os::String> positions;
        for (const std::string& field : split(line)) {
            const std::u16string text = utf16Of(field);
            positions.push_back(os::String(text.data(), uint32_t(text.size())));
        }
        CharPattern pattern;
        for (size_t n = 1; n <= positions.size(); ++n) {
            pattern.addAlternatives(positions[n - 1]);
            queryStep(index, source, header, pattern);
        }
        for (size_t n = positions.size(); n > 1; --n) {
            CharPattern shorter;
            for (size_t i = 0; i + 1 < n; ++i)
                shorter.addAlternatives(positions[i]);
            queryStep(index, source, header, shorter);
        }
    }
    return 0;
}

enum class Listing { parts, names, query, records };

int dump(int argc, char** argv, Listing listing)
{
    uint32_t range = 0;
    const bool query = listing == Listing::query;
    for (int i = query ? 5 : 4; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) != "--range")
            return usage();
        range = number(argv[i + 1]);
    }
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%s: cannot read\n", argv[2]);
        return 1;
    }
    BytesSource source(fileBytes(file));
    SearchIndexReader index;
    try {
        if (!index.open(source, number(argv[3]), range)) {
            std::fprintf(stderr, "not a search section\n");
            return 1;
        }
        if (listing == Listing::names)
            return names(index);
        if (listing == Listing::records)
            return records(index);
        if (query)
            return queries(index, source, number(argv[3]), argv[4]);
        std::printf("kind %u flags %u entries %u nodes %u\n", index.kind(), index.flags(), index.entryCount(),
            index.nodeCount());
        std::printf("alphabet");
        for (char16_t c : index.alphabet())
            std::printf(" %04x", unsigned(c));
        std::printf("\n");
        for (uint32_t t = 0; t < index.trigramCount(); ++t) {
            char16_t c[3];
            uint32_t a[3];
            index.readTrigram(t, c, a);
            std::printf("trigram %u %u %u %u\n", t, a[0], a[1], a[2]);
            std::vector<std::pair<uint32_t, uint32_t>> postings;
            if (!index.readPostings(t, postings))
                std::printf("postings %u bad\n", t);
            for (const auto& [node, position] : postings)
                std::printf("posting %u %u %u\n", t, node, position);
        }
        // Nodes a fuzzed section claims past its trie stop at the first unreadable one.
        for (uint32_t k = 0; k < index.nodeCount(); ++k) {
            const SearchIndexNode n = index.readNode(k);
            std::printf("node %u %u %u %u %u %u %lld\n", k, n.character, n.firstEntry, n.entryCount, n.link,
                n.lastSibling ? 1 : 0, static_cast<long long>(n.overflow));
        }
        for (uint32_t i = 0; i < index.overflowCount(); ++i) {
            uint32_t first = 0;
            uint32_t count = 0;
            uint32_t length = 0;
            index.readOverflow(i, first, count, 0, length, nullptr);
            std::printf("label %u %u %u %u", i, first, count, length);
            for (uint32_t p = 0; p < length; ++p) {
                int32_t c = -1;
                index.readOverflow(i, first, count, p, length, &c);
                std::printf(" %d", c);
            }
            std::printf("\n");
        }
        std::vector<SearchIndexRoot> roots;
        index.readRoots(roots);
        for (size_t r = 0; r < roots.size(); ++r)
            std::printf("root %zu %u %u\n", r, roots[r].trigram, roots[r].node);
        for (size_t i = 0; i < index.types().size(); ++i)
            std::printf("type %zu %u %u\n", i, index.types()[i] >> 24, index.types()[i] & 0xFFFFFF);
        for (size_t i = 0; i < index.languages().size(); ++i)
            std::printf("language %zu %u\n", i, unsigned(index.languages()[i]));
        for (uint32_t e = 0; e < index.entryCount(); ++e) {
            SearchEntry entry;
            index.readEntry(e, entry);
            std::printf("entry %u %u %u %u %u %u %u %u %u %u %u %u %u\n", e, entry.objectId, entry.x, entry.y,
                unsigned(entry.flag), entry.x1, entry.y1, entry.x2, entry.y2, entry.typeClass, entry.type,
                unsigned(entry.language), unsigned(entry.mapIndex));
        }
        printSideTable(index);
    } catch (const os::Exception& e) {
        std::fprintf(stderr, "damaged section: %s\n", tools::utf8Of(e.message()).c_str());
        return 1;
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    if (!os::setDeviceRoot("/")) {
        std::fprintf(stderr, "cannot use / as the device root\n");
        return 1;
    }
    const std::string command = argv[1];
    if (command == "build")
        return build(argc, argv);
    if (command == "update")
        return update(argc, argv);
    if (command == "atlas-build")
        return atlasBuild(argc, argv);
    if (command == "dump")
        return dump(argc, argv, Listing::parts);
    if (command == "names")
        return dump(argc, argv, Listing::names);
    if (command == "records")
        return dump(argc, argv, Listing::records);
    if (command == "query" && argc >= 5)
        return dump(argc, argv, Listing::query);
    return usage();
}
