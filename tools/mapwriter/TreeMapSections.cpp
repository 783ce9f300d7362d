/*
 * Serializes object types and object names into two byte sections. For the directory, typeRuns
 * folds neighbouring equal types and buildTypeDirectory writes the runs. For the name index,
 * buildNode makes a trie of the sorted names, collectSymbols gathers the numbers that need codes,
 * codedTable assigns the codes, and NameRecordWriter writes the nodes as bit records. The id list
 * ties these steps together: buildNode fills it in trie order, and the first value of a node is a
 * position in it.
 */
#include "TreeMapSections.h"

#include "MapWriter.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace mapwriter {

namespace {

void pushU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void pushU16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// The ids of a node and its whole subtree form one slice of the id list, starting at first and
// count long.
struct TrieNode {
    std::vector<uint32_t> run;
    // Children and their branching character indexes, in ascending order.
    std::vector<uint32_t> childCharacters;
    std::vector<TrieNode> children;
    uint32_t first = 0;
    uint32_t count = 0;
};

using Entry = std::pair<std::u16string, uint32_t>;

// The node for the entries (sorted by name) from position depth on; ids are appended in
// trie order: names ending at the node, then the children's.
TrieNode buildNode(const std::vector<Entry>& entries, size_t depth, const std::map<char16_t, uint32_t>& index,
    std::vector<uint32_t>& ids)
{
    // Example: ab, abc and abd with ids 0, 1 and 2 give a root with the run a, b, where id 0 ends,
    // and a child each for c and d with an empty run. The root has first 0 and count 3, the
    // children first 1 and 2 with count 1.
    TrieNode node;
    node.first = uint32_t(ids.size());
    node.count = uint32_t(entries.size());
    size_t end = depth;
    // Extends the run while the entries agree, at the latest until the shortest one ends. Without
    // entries there is no front() to compare with, hence the guard.
    while (!entries.empty()) {
        bool same = true;
        for (const Entry& entry : entries) {
            if (entry.first.size() <= end || entry.first[end] != entries.front().first[end]) {
                same = false;
                break;
            }
        }
        if (!same)
            break;
        node.run.push_back(index.at(entries.front().first[end]));
        ++end;
    }
    std::map<uint32_t, std::vector<Entry>> groups;
    for (const Entry& entry : entries) {
        if (entry.first.size() == end)
            ids.push_back(entry.second);
        else
            groups[index.at(entry.first[end])].push_back(entry);
    }
    // The map yields children by ascending character, which keeps the ids in the order of the
    // sorted names. The branching character is stored with the parent, so the child starts one
    // position further on.
    for (auto& [character, group] : groups) {
        node.childCharacters.push_back(character);
        node.children.push_back(buildNode(group, end + 1, index, ids));
    }
    return node;
}

struct Codes {
    std::map<uint32_t, Code> bySymbol;
    std::vector<uint8_t> table;
};

Codes codedTable(const std::set<uint32_t>& symbols)
{
    // All symbols get the same code length, which depends on how many there are and not on how
    // often they occur. A lone symbol still takes one bit.
    const uint32_t length = std::max(1u, bitLength(symbols.empty() ? 0 : symbols.size() - 1));
    std::vector<std::pair<uint32_t, uint32_t>> lengths;
    for (uint32_t s : symbols)
        lengths.emplace_back(s, length);
    BitSink sink;
    Codes codes;
    for (const Code& code : writeCanonical(sink, lengths))
        codes.bySymbol[code.symbol] = code;
    sink.align(8);
    codes.table = sink.bytes();
    return codes;
}

// Has to see the trie that is written later: NameRecordWriter looks codes up with at(), which
// throws for a run length or child count not gathered here.
void collectSymbols(const TrieNode& node, std::set<uint32_t>& runs, std::set<uint32_t>& childCounts,
    uint32_t& records)
{
    ++records;
    runs.insert(uint32_t(node.run.size()));
    childCounts.insert(uint32_t(node.children.size()));
    for (const TrieNode& child : node.children)
        collectSymbols(child, runs, childCounts, records);
}

struct NameRecordWriter {
    const Codes& chars;
    const Codes& runs;
    const Codes& childCounts;
    uint32_t charIndexBits;
    uint32_t firstBits;
    uint32_t offsetBits;
    BitSink sink;
    // Largest child position of this pass, recorded even when it did not fit its slot, so that
    // buildNameIndex can choose the next width.
    uint64_t maxOffset = 0;

    void put(const Codes& codes, uint32_t symbol)
    {
        const Code& code = codes.bySymbol.at(symbol);
        sink.put(code.code, code.length);
    }

    // Writes the node and then its children, patching its child table; answers its bit
    // position.
    size_t write(const TrieNode& node)
    {
        const size_t position = sink.bitPosition();
        put(runs, uint32_t(node.run.size()));
        for (uint32_t c : node.run)
            put(chars, c);
        sink.put(node.first, firstBits);
        put(childCounts, uint32_t(node.children.size()));
        std::vector<size_t> slots;
        for (uint32_t character : node.childCharacters) {
            sink.put(character, charIndexBits);
            slots.push_back(sink.slot(offsetBits));
        }
        for (size_t i = 0; i < node.children.size(); ++i) {
            const size_t at = write(node.children[i]);
            maxOffset = std::max<uint64_t>(maxOffset, at);
            // A position that does not fit leaves its slot unpatched, as the caller drops such a
            // pass. The test against 64 comes first because a shift by the full width of the type
            // is undefined.
            if (offsetBits < 64 && at >> offsetBits == 0)
                sink.patch(slots[i], at, offsetBits);
        }
        return position;
    }
};

}

std::vector<TypeRun> typeRuns(const std::vector<uint16_t>& objectTypes)
{
    std::vector<TypeRun> runs;
    for (uint32_t id = 0; id < objectTypes.size(); ++id) {
        // Types 5, 5, 7, 5 give the runs {5, 0, 2}, {7, 2, 1} and {5, 3, 1}: equal types merge
        // when they are neighbours.
        if (!runs.empty() && runs.back().type == objectTypes[id])
            ++runs.back().count;
        else
            runs.push_back({objectTypes[id], id, 1});
    }
    return runs;
}

std::vector<uint8_t> buildTypeDirectory(const std::vector<TypeRun>& runs, uint32_t padding)
{
    std::vector<uint8_t> out;
    // The size leaves out its own four bytes: two runs without padding store 20.
    pushU32(out, uint32_t(runs.size() * 10 + padding));
    for (const TypeRun& run : runs) {
        pushU16(out, run.type);
        pushU32(out, run.first);
        pushU32(out, run.count);
    }
    out.insert(out.end(), padding, 0xEE);
    return out;
}

std::vector<uint8_t> buildNameIndex(const std::vector<std::u16string>& names, NameIndexLayout* layout, uint32_t idBits)
{
    std::vector<Entry> entries;
    std::set<char16_t> alphabet;
    // Skipped names still use up their number, so an id stays the position in the caller's list.
    for (uint32_t id = 0; id < names.size(); ++id) {
        if (names[id].empty())
            continue;
        entries.emplace_back(names[id], id);
        alphabet.insert(names[id].begin(), names[id].end());
    }
    std::sort(entries.begin(), entries.end());
    std::map<char16_t, uint32_t> index;
    std::vector<char16_t> characters(alphabet.begin(), alphabet.end());
    for (uint32_t i = 0; i < characters.size(); ++i)
        index[characters[i]] = i;

    std::vector<uint32_t> ids;
    const TrieNode root = buildNode(entries, 0, index, ids);
    const uint32_t total = uint32_t(entries.size());

    std::set<uint32_t> charSymbols;
    for (uint32_t i = 0; i < characters.size(); ++i)
        charSymbols.insert(i);
    std::set<uint32_t> runSymbols;
    std::set<uint32_t> childSymbols;
    uint32_t records = 0;
    collectSymbols(root, runSymbols, childSymbols, records);
    const Codes chars = codedTable(charSymbols);
    const Codes runs = codedTable(runSymbols);
    const Codes childCounts = codedTable(childSymbols);

    const uint32_t charIndexBits = bitLength(characters.size());
    const uint32_t firstBits = bitLength(total);
    // Child offsets grow with their own width: widen until every offset fits.
    uint32_t offsetBits = 4;
    std::vector<uint8_t> recordBytes;
    // Wider slots push the records behind them further back, so the width is found by trial. If
    // the largest position is 300 with 4-bit slots, 9 bits are tried next, and that pass may ask
    // for more. Each retry is strictly wider than the one before.
    for (;;) {
        NameRecordWriter writer{chars, runs, childCounts, charIndexBits, firstBits, offsetBits, {}, 0};
        writer.write(root);
        if (bitLength(writer.maxOffset) <= offsetBits) {
            writer.sink.align(8);
            recordBytes = writer.sink.bytes();
            break;
        }
        offsetBits = bitLength(writer.maxOffset);
    }

    uint32_t maxId = 0;
    for (uint32_t id : ids)
        maxId = std::max(maxId, id);
    if (idBits == 0)
        idBits = std::max(1u, bitLength(maxId));
    BitSink idSink;
    for (uint32_t id : ids)
        idSink.put(id, idBits);
    idSink.align(8);
    const std::vector<uint8_t> idBytes = idSink.bytes();

    std::vector<uint8_t> tables;
    // The stored offsets count from byte 30, behind seven 32-bit words and two single bytes. With
    // 3 characters the list takes 6 bytes, so charsAt is 6 and the first code table sits at byte
    // 36 of the section.
    const uint32_t charsAt = 2 * uint32_t(characters.size());
    tables.insert(tables.end(), chars.table.begin(), chars.table.end());
    const uint32_t runsAt = charsAt + uint32_t(chars.table.size());
    tables.insert(tables.end(), runs.table.begin(), runs.table.end());
    const uint32_t childAt = runsAt + uint32_t(runs.table.size());
    tables.insert(tables.end(), childCounts.table.begin(), childCounts.table.end());
    const uint32_t recordsAt = charsAt + uint32_t(tables.size());
    const uint32_t idsAt = recordsAt + uint32_t(recordBytes.size());

    std::vector<uint8_t> out;
    pushU32(out, uint32_t(characters.size()));
    pushU32(out, charsAt);
    pushU32(out, runsAt);
    pushU32(out, childAt);
    pushU32(out, recordsAt);
    pushU32(out, idsAt);
    pushU32(out, total);
    out.push_back(uint8_t(idBits));
    out.push_back(uint8_t(offsetBits));
    for (char16_t c : characters)
        pushU16(out, c);
    out.insert(out.end(), tables.begin(), tables.end());
    out.insert(out.end(), recordBytes.begin(), recordBytes.end());
    out.insert(out.end(), idBytes.begin(), idBytes.end());

    if (layout) {
        layout->characters = characters;
        layout->recordsStart = 30 + recordsAt;
        layout->idsStart = 30 + idsAt;
        layout->recordCount = records;
        layout->idBits = idBits;
        layout->childOffsetBits = offsetBits;
        layout->ids = ids;
    }
    return out;
}

}
