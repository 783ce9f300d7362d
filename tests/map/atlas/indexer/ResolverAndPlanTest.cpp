/*
 * Tests the parts of the atlas build that decide which products are loaded and how the progress
 * bar is divided, together with the reading of product records. Products and requirements are
 * built in memory and given to the resolver by pointer, and the answers are then asked for with
 * the same pointers. Version comparison and loop detection are also run on random input, with dpkg
 * and networkx as independent judges. The seeds are fixed, so each run draws the same cases.
 */
#include "map/CannotResolveException.h"
#include "map/atlas/indexer/IndexFileList.h"
#include "map/atlas/indexer/MapDependencyResolver.h"
#include "map/atlas/indexer/ProgressPlan.h"
#include "map/ProductText.h"
#include "map/atlas/indexer/ProductRecord.h"
#include "os/io/ByteCursor.h"
#include "os/sys/Progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

CompoundRecord product(const char16_t* name, uint32_t major, uint32_t minor)
{
    CompoundRecord r;
    r.name = name;
    r.versionMajor = major;
    r.versionMinor = minor;
    return r;
}

// The version defaults to 0.0, which is enough for relations such as anyVersion, where the tests
// give no version.
ProductRequirement requirement(const char16_t* name, uint32_t relation, uint32_t major = 0, uint32_t minor = 0)
{
    ProductRequirement q;
    q.name = name;
    q.relation = relation;
    q.major = major;
    q.minor = minor;
    return q;
}

// A boundary is the running sum of the weights up to and including its step. The part between the
// last boundary and total() has no entry here.
std::vector<int32_t> boundariesOf(const ProgressPlan& plan)
{
    std::vector<int32_t> out;
    for (int32_t k = 0; k < ProgressPlan::steps; ++k)
        out.push_back(plan.boundary(k));
    return out;
}

// Returns what the command printed, or an empty text if it could not be started. The exit code is
// dropped, so callers check the length of the answer before they use it.
std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

}

TEST(ProgressPlanTest, ReweightingRescalesTheLaterStepsAndKeepsTheTotal)
{
    struct Case {
        int32_t step;
        int32_t weight;
        std::vector<int32_t> boundaries;
        int32_t answer;
    };
    // The five other shares divide what the new weight leaves of 30. Weight 1 leaves 29, and 29 /
    // 5 = 5.8 is rounded to 6; weight 10 leaves 20, so 4 each. Rounding ends up in the last share:
    // in the first case it runs from 25 to 30 and gets 5, not 6.
    const Case cases[] = {
        {3, 1, {6, 12, 18, 19, 25}, 6},
        {0, 10, {10, 14, 18, 22, 26}, 4},
        {2, 5, {5, 10, 15, 20, 25}, 5},
    };
    // Each case starts from a new plan, since setWeight() changes the shares that the next call
    // would rescale.
    for (const Case& c : cases) {
        ProgressPlan plan;
        EXPECT_EQ(plan.setWeight(c.step, c.weight), c.answer) << c.step;
        EXPECT_EQ(boundariesOf(plan), c.boundaries) << c.step;
        EXPECT_EQ(plan.total(), 30);
    }
}

TEST(ProgressPlanTest, StepsOfWeightOneAndPastStepsStay)
{
    ProgressPlan plan;
    plan.setWeight(3, 1);
    // Giving step 0 more room shrinks the others, but step 3 is already at weight 1 and is left
    // there.
    plan.setWeight(0, 10);
    EXPECT_EQ(plan.weight(3), 1);
    // From here steps 0 and 1 count as past. Their boundaries must hold still, or a bar that has
    // already been drawn would jump.
    plan.setCurrent(1);
    const int32_t before0 = plan.boundary(0), before1 = plan.boundary(1);
    plan.setWeight(4, 2);
    EXPECT_EQ(plan.boundary(0), before0);
    EXPECT_EQ(plan.boundary(1), before1);
    EXPECT_EQ(plan.weight(4), 2);
    EXPECT_EQ(plan.total(), 30);
    // Nothing after the last step: unchanged.
    plan.setCurrent(4);
    const auto all = boundariesOf(plan);
    plan.setWeight(4, 9);
    EXPECT_EQ(boundariesOf(plan), all);
}

TEST(ProgressPlanTest, NoRemainderLeavesThePlanAlone)
{
    // One step holding everything that remains: R - cur is 0.
    ProgressPlan plan;
    // Step 0 takes the whole total, which leaves the other steps without any weight to rescale.
    plan.setWeight(0, 30);
    plan.setCurrent(-1);
    const auto all = boundariesOf(plan);
    EXPECT_EQ(plan.weight(0), 30);
    // The wish for 7 is ignored and the present weight of 30 comes back; rescaling would have to
    // divide by the remainder of 0.
    EXPECT_EQ(plan.setWeight(0, 7), 30);
    EXPECT_EQ(boundariesOf(plan), all);
}

// Each step reports through a child covering its share of the build's bar: its own range
// 0..n is the slice between the step's boundaries, the part after boundary 4 being step 5.
TEST(ProgressPlanTest, StepProgressCoversTheStepsShareOfTheBar)
{
    ProgressPlan plan;
    plan.setWeight(3, 1);
    struct Case {
        int32_t step;
        int32_t from;
        int32_t to;
    };
    // Boundaries 6, 12, 18, 19, 25 of 30 over 0..100 %, and over the half 50..100 %.
    const Case whole[] = {{0, 0, 20}, {1, 20, 40}, {3, 60, 63}, {4, 63, 83}, {5, 83, 100}};
    // Fractions are cut off, not rounded: step 5 starts at 50 + 25 / 30 * 50 = 91.67, which is
    // reported as 91. In the whole bar 19 / 30 gives 63.
    const Case half[] = {{0, 50, 60}, {1, 60, 70}, {5, 91, 100}};
    os::Progress build(os::String(), os::String(), 0, plan.total());
    for (const Case& c : whole) {
        const os::Progress step = plan.stepProgress(build, c.step, 7);
        EXPECT_EQ(step.percentFrom(), c.from) << c.step;
        EXPECT_EQ(step.percentTo(), c.to) << c.step;
    }
    os::Progress outer(os::String(), os::String(), 0, 100);
    // Maps the plan's 0..30 onto the upper half of the outer bar, so a step's child is a child of
    // a child.
    const os::Progress second = os::Progress::child(outer, 50, 100, 0, plan.total());
    for (const Case& c : half) {
        // A step with a range of 0 units still gets its full slice of the bar.
        const os::Progress step = plan.stepProgress(second, c.step, 0);
        EXPECT_EQ(step.percentFrom(), c.from) << c.step;
        EXPECT_EQ(step.percentTo(), c.to) << c.step;
    }
}

// Runs once without and once with a replacement entry in the newer record. The newer version wins
// and the pair is recorded both times; the entry only changes what isReplaced() says about the
// older one.
TEST(MapDependencyResolverTest, TwoVersionsKeepTheNewerAndPairTheOlder)
{
    for (bool names : {false, true}) {
        CompoundRecord older = product(u"kestrun.city", 3, 1);
        CompoundRecord newer = product(u"kestrun.city", 3, 2);
        if (names)
            newer.replaces.push_back(requirement(u"kestrun.city", ProductRequirement::less, 3, 2));
        // The older record comes first, so the newer one cannot win merely by its place in the
        // list.
        MapDependencyResolver resolver({&older, &newer});
        ASSERT_TRUE(resolver.resolve());
        EXPECT_TRUE(resolver.isLoaded(&newer));
        EXPECT_FALSE(resolver.isLoaded(&older));
        ASSERT_EQ(resolver.conflictPairs().size(), 1u);
        EXPECT_EQ(resolver.conflictPairs()[0].kept, &newer);
        EXPECT_EQ(resolver.conflictPairs()[0].dropped, &older);
        EXPECT_EQ(resolver.isReplaced(&older), names);
    }
}

// Both products are at 2.0, so the version cannot decide. The order puts the regional product
// first (-1), and the conflict it declares then drops the overview, although the overview was
// passed in first.
TEST(MapDependencyResolverTest, RegionalBeatsOverviewOfTheSameVersion)
{
    CompoundRecord overview = product(u"kestrun.earth", 2, 0);
    CompoundRecord regional = product(u"kestrun.alps", 2, 0);
    regional.conflictsWith.push_back(requirement(u"kestrun.earth", ProductRequirement::anyVersion));
    EXPECT_EQ(productOrder(regional, overview), -1);
    EXPECT_TRUE(isOverviewProduct(overview));
    MapDependencyResolver resolver({&overview, &regional});
    ASSERT_TRUE(resolver.resolve());
    EXPECT_TRUE(resolver.isLoaded(&regional));
    EXPECT_FALSE(resolver.isLoaded(&overview));
}

// Spaces at the end of the product's name are ignored, those in the requirement's name are not:
// "kestrun.alps  " meets "kestrun.alps", but "kestrun.alps" does not meet "kestrun.alps ".
TEST(MapDependencyResolverTest, RequirementsTrimOnlyTheProductName)
{
    const CompoundRecord padded = product(u"kestrun.alps  ", 1, 0);
    const ProductRequirement plain = requirement(u"kestrun.alps", ProductRequirement::anyVersion);
    const ProductRequirement paddedRequirement = requirement(u"kestrun.alps ", ProductRequirement::anyVersion);
    const CompoundRecord exact = product(u"kestrun.alps", 1, 0);
    EXPECT_TRUE(matchesRequirement(&plain, 1, padded));
    EXPECT_FALSE(matchesRequirement(&paddedRequirement, 1, exact));
    // A relation byte above 6 never holds.
    const ProductRequirement odd = requirement(u"kestrun.alps", 7);
    EXPECT_FALSE(matchesRequirement(&odd, 1, exact));
}

// The user product asks for at least 2.0 and finds 1.5. The requirement then links nothing: it
// neither drops the product that made it nor causes a conflict.
TEST(MapDependencyResolverTest, UnmetVersionTakesNoEdgeAndNoProductsResolveNothing)
{
    CompoundRecord x = product(u"kestrun.x", 1, 5);
    CompoundRecord user = product(u"kestrun.user", 1, 0);
    user.requirements.push_back(requirement(u"kestrun.x", ProductRequirement::atLeast, 2, 0));
    MapDependencyResolver resolver({&x, &user});
    ASSERT_TRUE(resolver.resolve());
    EXPECT_TRUE(resolver.isLoaded(&x));
    EXPECT_TRUE(resolver.isLoaded(&user));
    EXPECT_TRUE(resolver.conflictPairs().empty());

    // Without products resolve() answers false, and the queries must still work and say false for
    // a record the resolver was never given.
    MapDependencyResolver empty(std::vector<const CompoundRecord*>{});
    EXPECT_FALSE(empty.resolve());
    EXPECT_FALSE(empty.isLoaded(&x));
    EXPECT_FALSE(empty.isAccepted(&x));
    EXPECT_FALSE(empty.isReplaced(&x));
    EXPECT_FALSE(empty.needsCandidate(&x));
}

TEST(MapDependencyResolverTest, MutualRequirementIsALoop)
{
    CompoundRecord a = product(u"kestrun.a", 1, 0);
    CompoundRecord b = product(u"kestrun.b", 1, 0);
    a.requirements.push_back(requirement(u"kestrun.b", ProductRequirement::anyVersion));
    b.requirements.push_back(requirement(u"kestrun.a", ProductRequirement::anyVersion));
    MapDependencyResolver resolver({&a, &b});
    try {
        resolver.resolve();
        // Reached only if resolve() returns normally; FAIL() then ends the test as failed.
        FAIL() << "no loop reported";
    } catch (const CannotResolveException& e) {
        EXPECT_EQ(e.message(), os::String(u"The maps dependencies contain a loops."));
    }
}

TEST(MapDependencyResolverTest, VersionRelationsAgreeWithDpkg)
{
    // Indexed by the relation's number. Slot 0 is empty because the draw below gives 1 to 6.
    const char* ops[] = {nullptr, "ge", "gt", "le", "lt", "ne", "eq"};
    std::mt19937 random(27);
    std::string script;
    struct Pair {
        uint32_t relation, a1, a2, b1, b2;
    };
    std::vector<Pair> pairs;
    for (int i = 0; i < 60; ++i) {
        // Minor numbers go up to 11 so that one and two digits meet: 3.10 must be above 3.9, which
        // a comparison as text would get wrong.
        Pair p{uint32_t(1 + random() % 6), uint32_t(random() % 4), uint32_t(random() % 12), uint32_t(random() % 4),
            uint32_t(random() % 12)};
        pairs.push_back(p);
        char line[160];
        std::snprintf(line, sizeof line, "dpkg --compare-versions %u.%u %s %u.%u && echo 1 || echo 0;", p.a1, p.a2,
            ops[p.relation], p.b1, p.b2);
        script += line;
    }
    const std::string answers = runCommand(script);
    // Every comparison prints one digit and a line break, so the answer to pair i is at position i
    // * 2. A missing or extra line would shift all later answers, hence the check of the length
    // first.
    ASSERT_EQ(answers.size(), pairs.size() * 2) << "dpkg missing?";
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        const CompoundRecord version = product(u"kestrun.v", p.a1, p.a2);
        const ProductRequirement r = requirement(u"kestrun.v", p.relation, p.b1, p.b2);
        EXPECT_EQ(matchesRequirement(&r, 1, version), answers[i * 2] == '1')
            << p.a1 << "." << p.a2 << " " << ops[p.relation] << " " << p.b1 << "." << p.b2;
    }
}

// Draws 40 folders of 2 to 6 products and turns each requirement into an edge of a graph. The
// resolver must throw for exactly those folders whose graph has a cycle.
TEST(MapDependencyResolverTest, LoopsExactlyWhenNetworkxFindsACycle)
{
    std::mt19937 random(2027);
    const int rounds = 40;
    std::vector<std::vector<CompoundRecord>> folders;
    std::string graphs;
    for (int round = 0; round < rounds; ++round) {
        const uint32_t n = 2 + random() % 5;
        std::vector<CompoundRecord> records(n);
        std::string edges;
        for (uint32_t i = 0; i < n; ++i) {
            records[i].name = os::String::format(u"kestrun.p%u", i);
            records[i].versionMajor = 1;
        }
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                // No product requires itself; each other ordered pair becomes an edge with a
                // chance of one in four. All products are 1.0 and the relation is anyVersion, so
                // no edge is lost to an unmet version.
                if (i == j || random() % 4 != 0)
                    continue;
                records[i].requirements.push_back(
                    requirement(os::String::format(u"kestrun.p%u", j).c_str(), ProductRequirement::anyVersion));
                edges += "(" + std::to_string(i) + "," + std::to_string(j) + "),";
            }
        }
        graphs += "[" + edges + "],";
        folders.push_back(std::move(records));
    }
    // One Python process judges all graphs and prints one digit for each without line breaks, so
    // the answer to a round is at the round's own index. Error output is merged in, so a Python
    // failure spoils the length and is shown in the message.
    const std::string answers = runCommand(std::string(KESTRUN_SYSTEM_PYTHON) + " -c 'import networkx as nx\n"
                                           "for edges in [" + graphs + "]:\n"
                                           "  try:\n    nx.find_cycle(nx.DiGraph(edges)); print(1, end=\"\")\n"
                                           "  except nx.NetworkXNoCycle:\n    print(0, end=\"\")' 2>&1");
    ASSERT_EQ(answers.size(), size_t(rounds)) << answers;
    for (int round = 0; round < rounds; ++round) {
        std::vector<const CompoundRecord*> pointers;
        // The pointers are taken only now, when folders has stopped growing and the records stay
        // where they are.
        for (const CompoundRecord& r : folders[round])
            pointers.push_back(&r);
        MapDependencyResolver resolver(pointers);
        bool loop = false;
        try {
            resolver.resolve();
        } catch (const CannotResolveException&) {
            loop = true;
        }
        EXPECT_EQ(loop, answers[round] == '1') << round;
    }
}

TEST(IndexFileListTest, EmptyListStampIsTheCrcOfTheVersion)
{
    EXPECT_EQ(fileListStamp({}), 0x066EA0BCu);
}

namespace recordtest {

// Writes a text as the record stores it: a 16-bit length, low byte first, then the scrambled
// bytes. Scrambling happens in place and does not change the length. The text is counted in bytes,
// so an accented letter in UTF-8 counts as two.
void putText(std::vector<uint8_t>& out, const CompoundRecord& key, const std::string& text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    scrambleProductBytes(key, bytes.data(), uint32_t(bytes.size()));
    out.push_back(uint8_t(bytes.size()));
    out.push_back(uint8_t(bytes.size() >> 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

}

// The reader is given no key. It has to form it from the number and version at the head of the
// record, which is why these three values stand unscrambled before the first text.
TEST(ProductRecordTest, ReadsScrambledTextsAndRequirementListsAndRefusesEveryCut)
{
    using namespace recordtest;
    CompoundRecord key;
    key.number = 0x1234;
    // 300 does not fit into one byte and so needs a width of 2, while the minor number 2 needs 1.
    key.versionMajor = 300;
    key.versionMinor = 2;
    setVersionWidths(key);
    EXPECT_EQ(key.versionWidths[0], 2u);
    EXPECT_EQ(key.versionWidths[1], 1u);
    std::vector<uint8_t> bytes;
    putU32(bytes, key.number);
    putU32(bytes, key.versionMajor);
    putU32(bytes, key.versionMinor);
    putText(bytes, key, "kestrun.alps");
    // One title, with its language 0x0409 stored low byte first; this is the 1033 looked up below.
    bytes.insert(bytes.end(), {1, 0, 0x09, 0x04});
    putText(bytes, key, "Alps \xC3\xA9t\xC3\xA9");
    bytes.insert(bytes.end(), {0, 0});
    const size_t listsStart = bytes.size();
    bytes.insert(bytes.end(), {1, 0});
    putText(bytes, key, "kestrun.earth");
    bytes.push_back(ProductRequirement::atMost);
    putU32(bytes, 2);
    putU32(bytes, 5);
    putText(bytes, key, "x");
    bytes.insert(bytes.end(), {0, 0});
    bytes.insert(bytes.end(), {0, 0, 0});

    os::ByteCursor cursor(bytes.data(), bytes.size());
    CompoundRecord record;
    ASSERT_TRUE(readProductRecord(record, cursor));
    EXPECT_EQ(record.name, os::String(u"kestrun.alps"));
    ASSERT_TRUE(record.title.find(1033));
    EXPECT_EQ(*record.title.find(1033), os::String(u"Alps \u00E9t\u00E9"));
    ASSERT_EQ(record.conflictsWith.size(), 1u);
    EXPECT_EQ(record.conflictsWith[0].name, os::String(u"kestrun.earth"));
    EXPECT_EQ(record.conflictsWith[0].relation, uint32_t(ProductRequirement::atMost));
    EXPECT_EQ(record.conflictsWith[0].minor, 5u);
    EXPECT_EQ(record.extraText, os::String(u"x"));
    EXPECT_TRUE(record.requirements.empty());
    // Four bytes or fewer left: the replacement list is absent.
    EXPECT_TRUE(record.replaces.empty());
    EXPECT_TRUE(record.present);

    // Every cut before the optional lists fails (later cuts may leave a list absent).
    for (size_t cut = 0; cut < listsStart; ++cut) {
        // The cursor gets the same bytes but a shorter length, from 0 up to one byte less than
        // listsStart, so each field of the fixed part is cut at every position.
        os::ByteCursor part(bytes.data(), cut);
        CompoundRecord partial;
        EXPECT_FALSE(readProductRecord(partial, part)) << cut;
    }
}
