/*
 * Checks two readers of map sections, a directory of object-type runs and an index of names,
 * against plain scans of the same data. The tests put section bytes into a SectionSource and open
 * a reader at an offset in it. Directory tests choose a selection with startTypes or startFilter
 * before every scan, then take the runs one by one or collect them. Name searches are mostly
 * judged by expectSearch, which drains the search, compares the ids with bruteForce and only then
 * asks for the next letters. Damaged sections must lead to a known exception or to a neutral
 * answer.
 */
#include "TreeMapSections.h"
#include "TreeMapSectionsFixture.h"

#include "map/MapFormatException.h"
#include "map/common/BitArray.h"
#include "map/common/CharPattern.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "map/own/NameIndexReader.h"
#include "map/own/TypeDirectoryReader.h"
#include "os/io/IOExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using maptest::SectionSource;

namespace {

// Lists the set bits in ascending order, so a BitArray can be compared with a list of ids. Each
// search starts one past the last hit; when the final bit is set, that start equals the bit count
// and nextSetBit has to answer false for it.
std::vector<uint32_t> bitsOf(const BitArray& bits)
{
    std::vector<uint32_t> found;
    uint32_t index = 0;
    for (bool more = bits.nextSetBit(0, index); more; more = bits.nextSetBit(index + 1, index))
        found.push_back(index);
    return found;
}

// Objects in type order with a few types repeated in separate runs.
std::vector<uint16_t> directoryTypes()
{
    // An object's id is its position in this list. The seven runs cover 18 ids: 0x0100 has 0 to 2
    // and 9 to 10, and 0x0200 has 3 and 16 to 17, so selecting one type has to gather ids from
    // separate places.
    std::vector<uint16_t> types;
    const std::pair<uint16_t, uint32_t> runs[] = {
        {0x0100, 3}, {0x0200, 1}, {0x1234, 5}, {0x0100, 2}, {0xFFFF, 1}, {40, 4}, {0x0200, 2}};
    for (const auto& [type, count] : runs)
        types.insert(types.end(), count, type);
    return types;
}

// Accepts the types divisible by the value handed to startFilter, which shows that the reader
// passes that value through to the filter. The value is a divisor and must not be 0.
class EvenTypes : public TypeDirectoryFilter {
public:
    bool accepts(uint16_t type, uint32_t value) const override { return type % value == 0; }
};

}

TEST(TypeDirectoryReaderTest, SelectedRecordsAndCollectedBitsEqualAScanOfTheTypes)
{
    const std::vector<uint16_t> types = directoryTypes();
    const std::vector<mapwriter::TypeRun> runs = mapwriter::typeRuns(types);
    // The section behind other data: the reader opens its own stream at the offset.
    std::vector<uint8_t> file(13, 0x55);
    const std::vector<uint8_t> section = mapwriter::buildTypeDirectory(runs);
    file.insert(file.end(), section.begin(), section.end());
    SectionSource source(file);

    // The selections cover a type with two runs, two types at once, the highest type number,
    // nothing at all, and every type present.
    const std::vector<std::set<uint16_t>> selections = {{0x0100}, {0x0200, 40}, {0xFFFF}, {}, {0x0100, 0x0200, 0x1234, 0xFFFF, 40}};
    for (const std::set<uint16_t>& selection : selections) {
        auto set = std::make_unique<ObjectTypeSet>();
        for (uint16_t type : selection)
            set->add(1, type);
        TypeDirectoryReader reader;
        reader.open(source, 13);
        // The size counts record bytes only, 10 for each run, so 70 here; the 4-byte size field in
        // front is not included.
        EXPECT_EQ(reader.size(), runs.size() * 10);
        reader.startTypes(*set, 1);
        std::vector<std::pair<uint16_t, uint32_t>> taken;
        while (reader.next()) {
            uint16_t type = 0;
            uint32_t count = 0;
            ASSERT_TRUE(reader.current(type, count));
            taken.emplace_back(type, count);
        }
        EXPECT_TRUE(reader.atEnd());
        std::vector<std::pair<uint16_t, uint32_t>> expected;
        for (const mapwriter::TypeRun& run : runs)
            if (selection.count(run.type))
                expected.emplace_back(run.type, run.count);
        EXPECT_EQ(taken, expected);

        // collect after a fresh start, and with the first range already taken.
        for (bool takeFirst : {false, true}) {
            // Taking one range with next must not lose it: collect includes the range the reader
            // stands on, so both rounds expect the same ids. The return value tells whether
            // anything was selected, which is false just for the empty selection.
            reader.startTypes(*set, 1);
            if (takeFirst)
                reader.next();
            BitArray bits(uint32_t(types.size()));
            EXPECT_EQ(reader.collect(bits), !selection.empty());
            std::vector<uint32_t> ids;
            for (uint32_t id = 0; id < types.size(); ++id)
                if (selection.count(types[id]))
                    ids.push_back(id);
            EXPECT_EQ(bitsOf(bits), ids);

            // The ranges collect sets, in the same scan.
            reader.startTypes(*set, 1);
            if (takeFirst)
                reader.next();
            // The list starts with a stale range on purpose. Were it kept, the covered ids would
            // begin with 1 and 2 and differ from the scan, so collectRanges has to replace the old
            // content.
            std::vector<TypeDirectoryReader::IdRange> ranges{{1, 2}};
            ASSERT_TRUE(reader.collectRanges(ranges, types.size()));
            EXPECT_TRUE(reader.atEnd());
            std::vector<uint32_t> covered;
            for (const TypeDirectoryReader::IdRange& range : ranges)
                for (uint32_t id = range.first; id < range.first + range.count; ++id)
                    covered.push_back(id);
            EXPECT_EQ(covered, ids);
        }
        // Another kind of the same set selects nothing.
        reader.startTypes(*set, 0);
        BitArray none(uint32_t(types.size()));
        EXPECT_FALSE(reader.collect(none));
        EXPECT_EQ(none.countSet(), 0u);
        uint16_t type = 0;
        uint32_t count = 0;
        EXPECT_FALSE(reader.current(type, count));
    }

    // A filter object with its value.
    TypeDirectoryReader reader;
    reader.open(source, 13);
    // Of the types present only 0x0200 is divisible by 0x0200; 0x1234 leaves 0x34 and 0x0100
    // leaves itself. The expected ids are therefore 3, 16 and 17.
    EvenTypes filter;
    reader.startFilter(filter, 0x0200);
    BitArray bits(uint32_t(types.size()));
    EXPECT_TRUE(reader.collect(bits));
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; id < types.size(); ++id)
        if (types[id] % 0x0200 == 0)
            ids.push_back(id);
    EXPECT_EQ(bitsOf(bits), ids);
}

TEST(TypeDirectoryReaderTest, DamagedDirectoriesGiveNeutralAnswersOrExceptions)
{
    const std::vector<uint16_t> types = directoryTypes();
    const std::vector<mapwriter::TypeRun> runs = mapwriter::typeRuns(types);
    auto everything = std::make_unique<ObjectTypeSet>();
    everything->addAll();

    // Sizes that are not a multiple of 10: the padding (0xEE bytes, type 0xEEEE) is never a
    // record.
    for (uint32_t padding : {1u, 7u, 9u}) {
        SectionSource source(mapwriter::buildTypeDirectory(runs, padding));
        TypeDirectoryReader reader;
        reader.open(source, 0);
        reader.startTypes(*everything, 0);
        uint32_t records = 0;
        while (reader.next()) {
            uint16_t type = 0;
            uint32_t count = 0;
            reader.current(type, count);
            EXPECT_NE(type, 0xEEEE) << padding;
            ++records;
        }
        EXPECT_EQ(records, runs.size()) << padding;
    }

    // A size beyond the stream is cut to the whole records present.
    std::vector<uint8_t> cut = mapwriter::buildTypeDirectory(runs);
    // The size field now claims far more than the 25 bytes that follow it. Those hold two whole
    // records and half of a third, the runs of 3 and 1 ids, which leaves ids 0 to 3.
    cut[0] = 0xFF;
    cut[1] = 0xFF;
    cut.resize(4 + 25);
    SectionSource cutSource(cut);
    TypeDirectoryReader reader;
    reader.open(cutSource, 0);
    reader.startTypes(*everything, 0);
    BitArray bits(uint32_t(types.size()));
    EXPECT_TRUE(reader.collect(bits));
    EXPECT_EQ(bitsOf(bits), (std::vector<uint32_t>{0, 1, 2, 3}));

    // Ids at or above the bit count are refused before any bit is set.
    SectionSource whole(mapwriter::buildTypeDirectory(runs));
    reader.open(whole, 0);
    reader.startTypes(*everything, 0);
    // One bit short: 17 bits for ids 0 to 17-1 plus id 17 in the last run. The refusal must also
    // be silent, as any output on stderr fails the test.
    BitArray short_(uint32_t(types.size()) - 1);
    testing::internal::CaptureStderr();
    EXPECT_THROW(reader.collect(short_), MapFormatException);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<TypeDirectoryReader::IdRange> ranges;
    reader.startTypes(*everything, 0);
    // For the same excess collect throws, while collectRanges reports it by returning false. The
    // scan has to be started again before each attempt.
    EXPECT_FALSE(reader.collectRanges(ranges, types.size() - 1));
    reader.startTypes(*everything, 0);
    EXPECT_TRUE(reader.collectRanges(ranges, types.size()));
    // Neighbouring runs stay separate ranges: with everything selected the seven runs touch each
    // other, yet seven ranges come back.
    EXPECT_EQ(ranges.size(), runs.size());
    // The end of this run wraps in 32 bits: 0xFFFFFFF0 + 0x20 gives 0x10, which looks smaller than
    // the 1000 bits of the array. The range check must not be fooled by the wrapped sum.
    std::vector<uint8_t> wrapping = mapwriter::buildTypeDirectory({{7, 0xFFFFFFF0u, 0x20}});
    SectionSource wrappingSource(wrapping);
    reader.open(wrappingSource, 0);
    reader.startTypes(*everything, 0);
    BitArray large(1000);
    EXPECT_THROW(reader.collect(large), MapFormatException);
    reader.startTypes(*everything, 0);
    EXPECT_FALSE(reader.collectRanges(ranges, 1000));

    // A section too short for its size, or beyond the file.
    SectionSource tiny(std::vector<uint8_t>{1, 0});
    // Two bytes cannot hold the 4-byte size. At offset 5000 the source hands out an empty stream,
    // so reading the size fails there in the same way.
    EXPECT_THROW(reader.open(tiny, 0), os::EOFException);
    EXPECT_THROW(reader.open(whole, 5000), os::EOFException);
}

namespace {

// A name's id is its position, 0 to 16. The list holds a duplicate (Abbey at 0 and 8), an empty
// name at 5, names that are prefixes of others, mixed case and letters outside ASCII.
std::vector<std::u16string> sampleNames()
{
    return {u"Abbey", u"abbot", u"Cab", u"Main Street", u"Mainz", u"", u"Castle", u"Castor", u"Abbey", u"Ab",
        u"Mill Lane", u"main", u"Zoo", u"Öland", u"öl", u"Castle Hill", u"A"};
}

// Names that the pattern is a prefix of, position by position.
bool prefixMatches(const CharPattern& pattern, const std::u16string& name)
{
    // An empty name never matches, not even the empty pattern, so id 5 of the sample names is
    // missing from every expected result.
    if (name.empty() || name.size() < pattern.length())
        return false;
    for (uint32_t p = 0; p < pattern.length(); ++p) {
        // Each pattern position is a string of accepted characters, and the name's character must
        // equal one of them. A position with an empty string therefore matches no name.
        const os::String& accepted = pattern.at(p);
        bool ok = false;
        for (uint32_t i = 0; i < accepted.length(); ++i)
            ok = ok || *accepted.charAt(i) == name[p];
        if (!ok)
            return false;
    }
    return true;
}

struct Expected {
    std::vector<uint32_t> ids;
    std::vector<char16_t> letters;
};

// Computes the reference answer by testing every name. The filter narrows only the next letters,
// not the ids, and a name exactly as long as the pattern offers no letter. The set removes
// repeated letters and sorts them by code unit, an order that nextLetters must reproduce.
Expected bruteForce(const std::vector<std::u16string>& names, const CharPattern& pattern, const BitArray* filter)
{
    Expected expected;
    std::set<char16_t> letters;
    for (uint32_t id = 0; id < names.size(); ++id) {
        if (!prefixMatches(pattern, names[id]))
            continue;
        expected.ids.push_back(id);
        if (names[id].size() > pattern.length() && (!filter || filter->getBit(id)))
            letters.insert(names[id][pattern.length()]);
    }
    expected.letters.assign(letters.begin(), letters.end());
    return expected;
}

// Runs a search to its end and compares it with the scan. The order matters: collectAll finishes
// the search first, and nextLetters then reports on the finished matches. The reader must already
// be open and aimed at the same pattern as the one passed in.
void expectSearch(NameIndexReader& reader, const std::vector<std::u16string>& names, const CharPattern& pattern,
    const BitArray* filter, const std::string& label)
{
    const Expected expected = bruteForce(names, pattern, filter);
    BitArray bits(uint32_t(names.size()));
    // The root matches the empty pattern even in an index without names.
    EXPECT_EQ(reader.collectAll(bits), !expected.ids.empty() || pattern.isEmpty()) << label;
    EXPECT_EQ(bitsOf(bits), expected.ids) << label;
    QueryCollector collector;
    // A value other than 0 is planted so that the later check proves nextLetters writes the flag
    // itself.
    collector.flag = 9;
    reader.nextLetters(collector, filter);
    EXPECT_EQ(std::u16string(collector.letters.begin(), collector.letters.end()),
        std::u16string(expected.letters.begin(), expected.letters.end()))
        << label;
    EXPECT_EQ(collector.flag, 0) << label;
    EXPECT_EQ(collector.alphabet.size(), reader.characters().size()) << label;
}

}

TEST(NameIndexReaderTest, MatchesAndNextLettersEqualABruteForceScan)
{
    const std::vector<std::u16string> names = sampleNames();
    SectionSource source(mapwriter::buildNameIndex(names));
    const char16_t* patterns[] = {u"", u"a", u"ab", u"abb", u"abbe", u"abbey", u"abbeys", u"m", u"main", u"main ",
        u"cas", u"cast", u"castle ", u"ö", u"Öl", u"z", u"q", u"x", u"mi", u"c"};
    // Every third id passes the filter. For the pattern "main" the unfiltered next letters are a
    // space (id 3) and z (id 4); with the filter only the space remains, since bit 4 is clear.
    BitArray filter(uint32_t(names.size()));
    for (uint32_t id = 0; id < names.size(); id += 3)
        filter.setBit(id, true);
    for (const char16_t* text : patterns) {
        const CharPattern pattern{os::String(text)};
        for (const BitArray* f : {static_cast<const BitArray*>(nullptr), static_cast<const BitArray*>(&filter)}) {
            NameIndexReader reader;
            reader.open(source, 0, pattern);
            // The label carries the first character as a number, 97 for "a" and 0 for the empty
            // pattern, whose first element is the terminator.
            expectSearch(reader, names, pattern, f, std::string(f ? "filtered " : "") + std::to_string(text[0]));
        }
        // nextId gives each matching id once.
        NameIndexReader reader;
        reader.open(source, 0, pattern);
        // A multiset keeps repeats, so an id delivered twice makes the comparison fail. Sorting
        // also makes the order of delivery irrelevant.
        std::multiset<uint32_t> ids;
        uint32_t id = 0;
        while (reader.nextId(id))
            ids.insert(id);
        const Expected expected = bruteForce(names, pattern, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.end()), expected.ids);
        // The search is already drained here; finish must still report whether the pattern matched
        // anything.
        EXPECT_EQ(reader.finish(), !expected.ids.empty());
    }
}

TEST(NameIndexReaderTest, LongerPatternsNarrowAndOthersRestart)
{
    const std::vector<std::u16string> names = sampleNames();
    SectionSource source(mapwriter::buildNameIndex(names));
    // Each sequence re-aims one reader; every step must equal a fresh search.
    const std::vector<std::vector<const char16_t*>> sequences = {
        {u"a", u"ab", u"abb", u"abbo"}, {u"cast", u"ca", u"c"}, {u"m", u"mx", u"m", u"mai"}, {u"", u"z", u"zo"},
        {u"ab", u"ab"}, {u"castle", u"castle hill", u"castles"}};
    for (const auto& sequence : sequences) {
        NameIndexReader reader;
        reader.open(source, 0, CharPattern(os::String(sequence[0])));
        for (const char16_t* text : sequence) {
            const CharPattern pattern{os::String(text)};
            reader.setPattern(pattern);
            expectSearch(reader, names, pattern, nullptr, std::string("step ") + std::to_string(text[0]));
        }
    }

    // A search interrupted after its first id, then narrowed, still finds everything.
    NameIndexReader reader;
    reader.open(source, 0, CharPattern(os::String(u"a")));
    uint32_t id = 0;
    // One id has been handed out when the pattern changes. The narrowed search must still deliver
    // all of 0, 1, 8 and 9, including that id if it is among them.
    ASSERT_TRUE(reader.nextId(id));
    const CharPattern narrower{os::String(u"ab")};
    reader.setPattern(narrower);
    expectSearch(reader, names, narrower, nullptr, "interrupted");
}

TEST(NameIndexReaderTest, PatternPositionsWithAlternativesAndUnknownCharacters)
{
    const std::vector<std::u16string> names = sampleNames();
    SectionSource source(mapwriter::buildNameIndex(names));
    struct Case {
        const char* name;
        CharPattern pattern;
    };
    CharPattern caseSensitive(os::String(u"Ab"), true);
    // Positions are added one at a time: C or M, then a or i. This matches Cab, Main Street,
    // Mainz, Castle, Castor, Mill Lane and Castle Hill, but not the lower-case main.
    CharPattern alternatives(os::String(u""), true);
    alternatives.addAlternatives(os::String(u"CM"));
    alternatives.addAlternatives(os::String(u"ai"));
    CharPattern unknown(os::String(u""), true);
    // No sample name contains #, so only the A of this position can match, giving ids 0, 8, 9 and
    // 16. With # alone the position accepts nothing and the search stays empty.
    unknown.addAlternatives(os::String(u"#A"));
    CharPattern empty(os::String(u""), true);
    empty.addAlternatives(os::String(u"#"));
    const Case cases[] = {
        {"case-sensitive", caseSensitive},
        {"two positions with alternatives", alternatives},
        {"an unknown alternative is dropped", unknown},
        {"a position without known characters matches nothing", empty},
    };
    for (const Case& c : cases) {
        NameIndexReader reader;
        reader.open(source, 0, c.pattern);
        expectSearch(reader, names, c.pattern, nullptr, c.name);
    }
    // A match that ends inside a run offers its one next letter.
    NameIndexReader reader;
    const CharPattern cas{os::String(u"cas")};
    reader.open(source, 0, cas);
    // The search has to be completed before nextLetters is asked; finish does so without
    // collecting ids. Castle, Castor and Castle Hill all continue with t.
    reader.finish();
    QueryCollector collector;
    reader.nextLetters(collector, nullptr);
    EXPECT_EQ(std::u16string(collector.letters.begin(), collector.letters.end()), u"t");
}

TEST(NameIndexReaderTest, RandomNameSetsAgreeWithTheScan)
{
    // The fixed seed makes every run test the same names. Up to 60 names of at most 5 characters
    // from six letters produce many duplicates, shared prefixes and empty names.
    std::mt19937 random(1907);
    const std::u16string alphabet = u"abcAB ";
    for (int round = 0; round < 25; ++round) {
        std::vector<std::u16string> names(1 + random() % 60);
        for (std::u16string& name : names) {
            const uint32_t length = random() % 6;
            for (uint32_t i = 0; i < length; ++i)
                name.push_back(alphabet[random() % alphabet.size()]);
        }
        SectionSource source(mapwriter::buildNameIndex(names));
        for (const char16_t* text : {u"", u"a", u"ab", u"b c", u"ca", u"aaa"}) {
            const CharPattern pattern{os::String(text)};
            NameIndexReader reader;
            reader.open(source, 0, pattern);
            expectSearch(reader, names, pattern, nullptr, "round " + std::to_string(round));
        }
    }
}

TEST(NameIndexReaderTest, DamagedIndexesThrowOrAnswerNothing)
{
    const std::vector<std::u16string> names = sampleNames();
    mapwriter::NameIndexLayout layout;
    const std::vector<uint8_t> section = mapwriter::buildNameIndex(names, &layout);
    const CharPattern all{os::String(u"")};
    const CharPattern abb{os::String(u"abb")};

    // Ids at or above the bit count of the caller's array.
    {
        SectionSource source(section);
        NameIndexReader reader;
        reader.open(source, 0, all);
        // Sixteen bits have no place for id 16, the name A. Both uses of a caller's array are
        // checked: as the target of collectAll and as the filter of nextLetters.
        BitArray small(uint32_t(names.size()) - 1);
        testing::internal::CaptureStderr();
        EXPECT_THROW(reader.collectAll(small), MapFormatException);
        NameIndexReader filtered;
        filtered.open(source, 0, all);
        filtered.finish();
        QueryCollector collector;
        EXPECT_THROW(filtered.nextLetters(collector, &small), MapFormatException);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }

    // Every truncation: the id array, child tables or records run past the end.
    for (size_t length = 0; length < section.size(); ++length) {
        SectionSource source(std::vector<uint8_t>(section.begin(), section.begin() + length));
        NameIndexReader reader;
        bool threw = false;
        try {
            reader.open(source, 0, all);
            BitArray bits(uint32_t(names.size()));
            reader.collectAll(bits);
            reader.setPattern(abb);
            reader.collectAll(bits);
            QueryCollector collector;
            reader.nextLetters(collector, &bits);
        } catch (const os::EOFException&) {
            threw = true;
        } catch (const MapFormatException&) {
            threw = true;
        }
        // The ids are last: cutting into them is always noticed.
        if (length > layout.idsStart) {
            EXPECT_TRUE(threw) << length;
        }
    }

    // Header fields that cannot hold.
    struct Patch {
        // One overwrite of the header: byte offset, new value and the number of bytes replaced,
        // lowest byte first.
        const char* name;
        uint32_t at;
        uint32_t value;
        uint32_t bytes;
    };
    const Patch patches[] = {
        {"character count beyond the section", 0, 0x7FFFFFFF, 4},
        {"code table beyond the section", 4, 0x00FFFFFF, 4},
        {"records beyond the section", 16, 0x00FFFFFF, 4},
        {"ids beyond the section", 20, 0x00FFFFFF, 4},
        {"more ids than the id array holds", 24, 0x00FFFFFF, 4},
        {"ids of no width", 28, 0, 1},
        {"id width above 32", 28, 40, 1},
        {"child offset width above 32", 29, 33, 1},
    };
    for (const Patch& patch : patches) {
        // Every patch starts from an intact copy, so a single bad field has to be enough. It does
        // not matter whether open or collectAll notices it.
        std::vector<uint8_t> damaged = section;
        for (uint32_t i = 0; i < patch.bytes; ++i)
            damaged[patch.at + i] = uint8_t(patch.value >> (8 * i));
        SectionSource source(damaged);
        NameIndexReader reader;
        bool threw = false;
        try {
            reader.open(source, 0, all);
            BitArray bits(uint32_t(names.size()));
            reader.collectAll(bits);
        } catch (const os::EOFException&) {
            threw = true;
        } catch (const MapFormatException&) {
            threw = true;
        }
        EXPECT_TRUE(threw) << patch.name;
    }
}
