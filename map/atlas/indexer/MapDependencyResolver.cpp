/*
 * Decides which map products can be used together, given their requirements, conflicts and
 * replacements. Products are sorted by preference and then known by their position, which is the
 * bit number in every set here. Resolving first builds the conflict sets and settles products of
 * the same name; when planning, it also extends the selection by what it requires and checks it.
 * Conflicts are then passed on along the requirements, and a pass in order of preference keeps or
 * drops each product. The results stay in bit sets that are queried by product pointer.
 */
#include "map/atlas/indexer/MapDependencyResolver.h"

#include "map/CannotResolveException.h"
#include "os/text/Translator.h"

#include <algorithm>

namespace resolver {

const char16_t* const loopMessage = u"The maps dependencies contain a loops.";
const char16_t* const conflictMessage = u"Conflict between required maps";

// The major number decides and the minor one breaks ties, both as numbers: 1.10 is above 1.9.
int compareVersions(uint32_t majorA, uint32_t minorA, uint32_t majorB, uint32_t minorB)
{
    if (majorA != majorB)
        return majorA < majorB ? -1 : 1;
    if (minorA != minorB)
        return minorA < minorB ? -1 : 1;
    return 0;
}

// c is the product's version compared with the required one, so atLeast holds for 0 and 1. An
// unknown relation matches nothing.
bool relationHolds(uint32_t relation, int c)
{
    switch (relation) {
    case ProductRequirement::anyVersion:
        return true;
    case ProductRequirement::atLeast:
        return c >= 0;
    case ProductRequirement::greater:
        return c > 0;
    case ProductRequirement::atMost:
        return c <= 0;
    case ProductRequirement::less:
        return c < 0;
    case ProductRequirement::different:
        return c != 0;
    case ProductRequirement::equal:
        return c == 0;
    default:
        return false;
    }
}

}

using namespace resolver;

// Without clear the bits already set are kept and added words start at 0.
void BitSet::resize(uint32_t bits, bool clear)
{
    m_bits = bits;
    const size_t words = (size_t(bits) + 31) / 32;
    if (clear)
        m_words.assign(words, 0);
    else
        m_words.resize(words, 0);
}

void BitSet::set(uint32_t bit)
{
    // Bits beyond the size are ignored. Bit 70 is bit 6 of word 2.
    if (bit < m_bits)
        m_words[bit / 32] |= 1u << (bit % 32);
}

void BitSet::reset(uint32_t bit)
{
    if (bit < m_bits)
        m_words[bit / 32] &= ~(1u << (bit % 32));
}

bool BitSet::test(uint32_t bit) const
{
    return bit < m_bits && (m_words[bit / 32] >> (bit % 32) & 1) != 0;
}

void BitSet::orWith(const BitSet& other)
{
    // Works on the words both sets have; this set does not grow.
    for (size_t i = 0; i < m_words.size() && i < other.m_words.size(); ++i)
        m_words[i] |= other.m_words[i];
}

void BitSet::andWith(const BitSet& other)
{
    // Words the other set lacks count as 0, so bits beyond its end are cleared.
    for (size_t i = 0; i < m_words.size(); ++i)
        m_words[i] &= i < other.m_words.size() ? other.m_words[i] : 0;
}

bool BitSet::isEmpty() const
{
    // Tells whether the set has any words, not whether a bit is set; none answers the latter.
    return m_words.empty();
}

bool BitSet::none() const
{
    return std::all_of(m_words.begin(), m_words.end(), [](uint32_t w) { return w == 0; });
}

bool isOverviewProduct(const CompoundRecord& product)
{
    return product.name == u"kestrun.europe.overview" || product.name == u"kestrun.rus.overview" ||
           product.name == u"kestrun.earth";
}

// A negative answer puts a first, as the preferred product. Overviews come after the others, then
// the higher version leads, then the product that replaces others, then the one that replaces
// more. Versions 2.0 and 1.5 compare as 1, which is turned into -1 so that 2.0 comes first.
int productOrder(const CompoundRecord& a, const CompoundRecord& b)
{
    const bool overviewA = isOverviewProduct(a);
    if (overviewA != isOverviewProduct(b))
        return overviewA ? 1 : -1;
    const int version = compareVersions(a.versionMajor, a.versionMinor, b.versionMajor, b.versionMinor);
    if (version != 0)
        return -version;
    if (a.replaces.empty() != b.replaces.empty())
        return a.replaces.empty() ? 1 : -1;
    if (a.replaces.size() != b.replaces.size())
        return a.replaces.size() > b.replaces.size() ? -1 : 1;
    return 0;
}

bool matchesRequirement(const ProductRequirement* requirements, uint32_t n, const CompoundRecord& product)
{
    const os::String name = product.name.trim();
    // One fitting entry is enough, so several entries for the same name act as alternatives.
    for (uint32_t k = 0; k < n; ++k) {
        const ProductRequirement& r = requirements[k];
        if (r.name != name)
            continue;
        const int c = compareVersions(product.versionMajor, product.versionMinor, r.major, r.minor);
        if (relationHolds(r.relation, c))
            return true;
    }
    return false;
}

bool matchesRequirement(const std::vector<ProductRequirement>& requirements, const CompoundRecord& product)
{
    return matchesRequirement(requirements.data(), uint32_t(requirements.size()), product);
}

MapDependencyResolver::MapDependencyResolver(const std::vector<const CompoundRecord*>& installed,
    const std::vector<const CompoundRecord*>& candidates, const std::vector<const CompoundRecord*>& selected)
    : m_planning(1)
{
    // Candidates go in before the installed products; the sort is stable, so a candidate stays
    // ahead of an installed product of equal rank.
    m_products = candidates;
    m_products.insert(m_products.end(), installed.begin(), installed.end());
    sortAndIndex();
    for (const CompoundRecord* c : candidates)
        m_candidates.set(m_index[c]);
    for (const CompoundRecord* s : selected) {
        // A selected product that is in neither list is passed over.
        auto found = m_index.find(s);
        if (found != m_index.end())
            m_selected.set(found->second);
    }
}

MapDependencyResolver::MapDependencyResolver(const std::vector<const CompoundRecord*>& packages)
    : m_products(packages)
{
    sortAndIndex();
}

// Sets the position of each product, and with it the meaning of every bit. The sets are cleared
// here because bits from another order would point at the wrong products.
void MapDependencyResolver::sortAndIndex()
{
    // Stable, so that one folder always gives one order.
    std::stable_sort(m_products.begin(), m_products.end(),
        [](const CompoundRecord* a, const CompoundRecord* b) { return productOrder(*a, *b) < 0; });
    m_index.clear();
    for (uint32_t i = 0; i < m_products.size(); ++i)
        m_index.emplace(m_products[i], i);
    const auto n = uint32_t(m_products.size());
    m_selected.resize(n, true);
    m_candidates.resize(n, true);
    m_excluded.resize(n, true);
    m_dropped.resize(n, true);
}

bool MapDependencyResolver::query(const BitSet& set, const CompoundRecord* product) const
{
    auto found = m_index.find(product);
    return found != m_index.end() && set.test(found->second);
}

// The order of the steps matters: the conflict sets must exist before names are settled, the
// selection must be closed before it is checked, and conflicts must be passed on before products
// are dropped.
bool MapDependencyResolver::resolve()
{
    if (m_products.empty())
        return false;
    buildRelations();
    resolveSameNames(false);
    if (m_planning) {
        closeSelection();
        resolveSameNames(true);
        checkSelection();
    }
    excludeSelfConflicts();
    dropConflicting();
    collectResults();
    // A second call finds no products and answers false. Queries still work, because they go
    // through the index and the bit sets.
    m_products.clear();
    return true;
}

// Conflicts are recorded on both sides even if just one product declares them. A replacement is
// also a conflict, but its own set keeps the direction, which collectResults needs to tell
// replaced products from merely conflicting ones.
void MapDependencyResolver::buildRelations()
{
    const auto n = uint32_t(m_products.size());
    m_excluded.resize(n, true);
    m_conflicts.assign(n, BitSet(n));
    m_replaces.assign(n, BitSet(n));
    for (uint32_t i = 0; i < n; ++i) {
        const CompoundRecord& product = *m_products[i];
        for (uint32_t j = 0; j < n; ++j) {
            if (j == i || m_excluded.test(j))
                continue;
            if (matchesRequirement(product.replaces, *m_products[j])) {
                m_replaces[i].set(j);
                m_conflicts[i].set(j);
            } else if (matchesRequirement(product.conflictsWith, *m_products[j])) {
                m_conflicts[i].set(j);
            } else {
                continue;
            }
            m_conflicts[j].set(i);
        }
    }
}

bool MapDependencyResolver::conflictsWithSelection(uint32_t i) const
{
    for (uint32_t s = 0; s < m_products.size(); ++s) {
        // Products of the same name are passed over, since the caller is just deciding between
        // those.
        if (m_selected.test(s) && m_products[s]->name != m_products[i]->name && m_conflicts[s].test(i))
            return true;
    }
    return false;
}

void MapDependencyResolver::resolveSameNames(bool strict)
{
    const auto n = uint32_t(m_products.size());
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            if (m_excluded.test(i) || m_excluded.test(j) || m_products[i]->name != m_products[j]->name)
                continue;
            if (isCandidate(i) && !m_selected.test(i) && isCandidate(j))
                continue;
            // The list is sorted and i comes first, so c is negative or 0.
            const int c = productOrder(*m_products[i], *m_products[j]);
            // With both selected, the one that conflicts with the rest of the selection gives way.
            // If neither does, the lower ranked j goes, or i on a tie.
            if (m_selected.test(i) && m_selected.test(j)) {
                const bool conflictI = conflictsWithSelection(i);
                const bool conflictJ = conflictsWithSelection(j);
                if (conflictI && conflictJ)
                    throw CannotResolveException(os::String(conflictMessage));
                if (conflictI)
                    m_selected.reset(i);
                else if (conflictJ)
                    m_selected.reset(j);
                else
                    m_selected.reset(c >= 0 ? i : j);
            } else if (strict) {
                // In the strict round a selected product gives way to an installed one of the same
                // name that ranks at least as high: with 2.0 installed, a selected 1.5 is
                // deselected and excluded.
                if (m_selected.test(i) && !isCandidate(j) && c >= 0) {
                    m_selected.reset(i);
                    m_excluded.set(i);
                } else if (m_selected.test(j) && !isCandidate(i) && c <= 0) {
                    m_selected.reset(j);
                    m_excluded.set(j);
                }
            }
            m_conflicts[i].set(j);
            m_conflicts[j].set(i);
        }
    }
}

// Answers the position of a product that meets the requirement and does not conflict with i, or
// -1. Pass 0 looks at installed products, pass 1 at candidates, pass 2 at whatever is not
// excluded. The search runs from the end of the order, so of two matching versions 1.2 and 1.5 it
// finds 1.2.
int64_t MapDependencyResolver::findRequired(uint32_t i, const ProductRequirement& requirement, int pass) const
{
    for (int64_t j = int64_t(m_products.size()) - 1; j >= 0; --j) {
        const auto k = uint32_t(j);
        if (k == i || m_conflicts[i].test(k))
            continue;
        if (pass == 0 && isCandidate(k))
            continue;
        if (pass == 1 && !isCandidate(k))
            continue;
        if (pass == 2 && m_excluded.test(k))
            continue;
        if (matchesRequirement(&requirement, 1, *m_products[k]))
            return j;
    }
    return -1;
}

// Walks the requirements depth first and passes conflicts up: if A requires B and B conflicts with
// C, A and C conflict as well. When collected is given, it gets the products found directly and
// further down.
void MapDependencyResolver::visit(uint32_t i, BitSet& visited, uint32_t depth, BitSet* collected)
{
    if (visited.test(i))
        return;
    // A chain without a loop through n products reaches depth n - 1 at most, so a greater depth
    // than n proves a loop.
    if (depth > m_products.size())
        throw CannotResolveException(os::String(loopMessage));
    const auto n = uint32_t(m_products.size());
    for (const ProductRequirement& requirement : m_products[i]->requirements) {
        // Both passes run even when the first finds something, so an installed and a candidate
        // provider both pass on their conflicts.
        for (int pass = 0; pass < 2; ++pass) {
            const int64_t found = findRequired(i, requirement, pass);
            if (found < 0)
                continue;
            const auto j = uint32_t(found);
            // The required product is finished first, so that its conflict set is complete when it
            // is merged into that of i.
            visit(j, visited, depth + 1, collected);
            m_conflicts[i].orWith(m_conflicts[j]);
            for (uint32_t k = 0; k < n; ++k) {
                if (m_conflicts[j].test(k))
                    m_conflicts[k].set(i);
            }
            if (collected)
                collected->set(j);
        }
    }
    // Marked only now, so that a loop recurses until the depth check stops it.
    visited.set(i);
}

// Adds the required products to the selection round by round. A requirement that nothing meets is
// passed over without an error.
void MapDependencyResolver::closeSelection()
{
    const auto n = uint32_t(m_products.size());
    std::vector<uint32_t> work;
    for (uint32_t i = 0; i < n; ++i) {
        if (m_selected.test(i))
            work.push_back(i);
    }
    while (!work.empty()) {
        std::vector<uint32_t> added;
        for (uint32_t i : work) {
            for (const ProductRequirement& requirement : m_products[i]->requirements) {
                const int64_t found = findRequired(i, requirement, 2);
                if (found < 0 || m_selected.test(uint32_t(found)))
                    continue;
                // Marking the product at once keeps it from entering the work list twice, so the
                // rounds end even when requirements form a loop.
                m_selected.set(uint32_t(found));
                added.push_back(uint32_t(found));
            }
        }
        work.swap(added);
    }
    // After this, a candidate that is neither selected nor required takes no further part.
    for (uint32_t i = 0; i < n; ++i) {
        if (isCandidate(i) && !m_selected.test(i))
            m_excluded.set(i);
    }
}

void MapDependencyResolver::checkSelection()
{
    const auto n = uint32_t(m_products.size());
    for (uint32_t i = 0; i < n; ++i) {
        // Whatever conflicts with a selected product is excluded, installed products included.
        if (m_selected.test(i))
            m_excluded.orWith(m_conflicts[i]);
    }
    for (uint32_t i = 0; i < n; ++i) {
        // A selected product can be excluded here because another one conflicts with it, so the
        // selection cannot be met as a whole.
        if (m_selected.test(i) && m_excluded.test(i))
            throw CannotResolveException(os::Translator::instance().translate(conflictMessage));
    }
}

void MapDependencyResolver::excludeSelfConflicts()
{
    const auto n = uint32_t(m_products.size());
    // One visited set serves all the walks, so each product's requirements are followed once.
    // Candidates are no starting points but are reached through products that require them.
    BitSet visited(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (!isCandidate(i))
            visit(i, visited, 0, nullptr);
    }
    for (uint32_t i = 0; i < n; ++i) {
        // Conflicts passed up can come back to the product itself. If A is visited first and
        // requires B, and B requires C, which conflicts with A, then A ends up in its own conflict
        // set.
        if (m_conflicts[i].test(i))
            m_excluded.set(i);
    }
}

void MapDependencyResolver::dropConflicting()
{
    m_dropped = m_excluded;
    // An earlier product wins over a later one it conflicts with.
    for (uint32_t i = 0; i < m_products.size(); ++i) {
        // A product already dropped does not drop others. If A conflicts with B and B with C, in
        // this order, A drops B and C stays.
        if (!m_dropped.test(i))
            m_dropped.orWith(m_conflicts[i]);
    }
}

void MapDependencyResolver::collectResults()
{
    const auto n = uint32_t(m_products.size());
    m_accepted.resize(n, true);
    m_loaded.resize(n, true);
    m_replaced.resize(n, true);
    m_needsCandidate.resize(n, true);
    for (uint32_t i = 0; i < n; ++i) {
        // Dropped candidates are not reported; the pairs tell which kept product pushed out an
        // installed one.
        if (!m_dropped.test(i) || isCandidate(i))
            continue;
        for (uint32_t j = 0; j < n; ++j) {
            if (m_dropped.test(j) || !m_conflicts[j].test(i))
                continue;
            // Kept product first, dropped one second. The outer loop runs over the dropped ones,
            // so the pairs of one dropped product are adjacent.
            m_conflictPairs.push_back({m_products[j], m_products[i]});
            if (m_replaces[j].test(i))
                m_replaced.set(i);
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (m_dropped.test(i))
            continue;
        if (isCandidate(i)) {
            m_accepted.set(i);
            continue;
        }
        m_loaded.set(i);
        // A new visited set for each product: with a shared one, requirements already followed for
        // an earlier product would be missing from collected.
        BitSet visited(n);
        BitSet collected(n);
        visit(i, visited, 0, &collected);
        for (uint32_t k = 0; k < n; ++k) {
            if (collected.test(k) && isCandidate(k)) {
                m_needsCandidate.set(i);
                break;
            }
        }
    }
}
