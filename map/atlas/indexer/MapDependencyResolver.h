#pragma once

#include "map/CompoundRecord.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

// A fixed number of bits in 32-bit words; bit i is bit (i mod 32) of word i / 32.
class BitSet {
public:
    BitSet() = default;
    explicit BitSet(uint32_t bits) { resize(bits, true); }

    // n bits; with clear set every word is zeroed, else the kept words keep their bits.
    void resize(uint32_t bits, bool clear);
    void set(uint32_t bit);
    void reset(uint32_t bit);
    bool test(uint32_t bit) const;
    // Or and and over this set's words.
    void orWith(const BitSet& other);
    void andWith(const BitSet& other);
    // True for a set without words, or without a bit set.
    bool isEmpty() const;
    bool none() const;
    uint32_t bitCount() const { return m_bits; }
    uint32_t wordCount() const { return uint32_t(m_words.size()); }

private:
    std::vector<uint32_t> m_words;
    uint32_t m_bits = 0;
};

// The three-way order of products: regional before overview products, then the higher
// version, then a product that replaces more. -1 when a comes first.
int productOrder(const CompoundRecord& a, const CompoundRecord& b);

// Whether the product (its name trimmed) meets one of the n requirements: the first of
// the same name whose version relation holds. A relation above 6 never holds.
bool matchesRequirement(const ProductRequirement* requirements, uint32_t n, const CompoundRecord& product);
bool matchesRequirement(const std::vector<ProductRequirement>& requirements, const CompoundRecord& product);

// The products that cover whole regions at small scale.
bool isOverviewProduct(const CompoundRecord& product);

// Decides which map products may be loaded together: orders them, relates them by their
// conflict, requirement and replacement lists, settles several versions of one product,
// follows requirement chains and drops what conflicts. In folder mode every product is
// installed; in planning mode some are offered (candidates) and some required (selected).
class MapDependencyResolver {
public:
    struct ConflictPair {
        const CompoundRecord* kept = nullptr;
        const CompoundRecord* dropped = nullptr;
    };

    // Planning mode.
    MapDependencyResolver(const std::vector<const CompoundRecord*>& installed,
        const std::vector<const CompoundRecord*>& candidates, const std::vector<const CompoundRecord*>& selected);
    // Folder mode.
    explicit MapDependencyResolver(const std::vector<const CompoundRecord*>& packages);

    // False when there are no products. Throws CannotResolveException for a requirement
    // loop or a selection that conflicts with itself.
    bool resolve();

    bool isAccepted(const CompoundRecord* product) const { return query(m_accepted, product); }
    bool isLoaded(const CompoundRecord* product) const { return query(m_loaded, product); }
    bool isReplaced(const CompoundRecord* product) const { return query(m_replaced, product); }
    bool needsCandidate(const CompoundRecord* product) const { return query(m_needsCandidate, product); }
    const std::vector<ConflictPair>& conflictPairs() const { return m_conflictPairs; }

    // The products in resolving order; empty after resolve.
    const std::vector<const CompoundRecord*>& products() const { return m_products; }

private:
    void sortAndIndex();
    bool query(const BitSet& set, const CompoundRecord* product) const;
    bool isCandidate(uint32_t i) const { return m_candidates.test(i); }
    bool conflictsWithSelection(uint32_t i) const;
    // The highest index j != i matching the requirement and not in i's conflicts row,
    // among candidates or non-candidates (or both, skipping excluded, when any is set);
    // -1 when none.
    int64_t findRequired(uint32_t i, const ProductRequirement& requirement, int pass) const;

    void buildRelations();
    void resolveSameNames(bool strict);
    void visit(uint32_t i, BitSet& visited, uint32_t depth, BitSet* collected);
    void closeSelection();
    void checkSelection();
    void excludeSelfConflicts();
    void dropConflicting();
    void collectResults();

    uint8_t m_planning = 0;
    std::vector<const CompoundRecord*> m_products;
    std::unordered_map<const CompoundRecord*, uint32_t> m_index;
    std::vector<BitSet> m_conflicts;
    std::vector<BitSet> m_replaces;
    BitSet m_selected;
    BitSet m_candidates;
    BitSet m_excluded;
    BitSet m_dropped;
    std::vector<ConflictPair> m_conflictPairs;
    BitSet m_accepted;
    BitSet m_loaded;
    BitSet m_replaced;
    BitSet m_needsCandidate;
};
