#pragma once

#include "map/MapTypes.h"
#include "map/common/CharPattern.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <vector>

class AddressItem;

// Results appended by a search, read back in order. Appending rewinds the cursor, so a
// list is filled completely before it is read.
class ResultIdList : public SearchResultIterator {
public:
    ResultIdList() = default;
    // False when memory runs out.
    bool append(AddressItem* item);
    AddressItem* current() override;
    AddressItem* next() override;
    uint32_t size() const { return m_items.size(); }

private:
    os::Vector<AddressItem*> m_items;
    uint32_t m_cursor = 0;
};

// An iterator over other iterators, which it owns: each source is deleted as soon as it is
// exhausted, the rest with the combining iterator.
class CombiningIterator : public SearchResultIterator {
public:
    CombiningIterator() = default;
    CombiningIterator(const CombiningIterator&) = delete;
    CombiningIterator& operator=(const CombiningIterator&) = delete;
    // Takes the source; a null source is ignored.
    void add(SearchResultIterator* source) { addSource(source); }
    virtual void addSource(SearchResultIterator* source);
    uint32_t sourceCount() const { return static_cast<uint32_t>(m_sources.size()); }

protected:
    std::vector<os::OwnedPtr<SearchResultIterator>> m_sources;
};

// The sources' results one source after another. The items it hands out stay valid while
// it lives: it holds a user of the item cache.
class ConcatIterator : public CombiningIterator {
public:
    ConcatIterator();
    ~ConcatIterator() override;
    AddressItem* current() override;
    AddressItem* next() override;

private:
    AddressItem* m_current = nullptr;
};

// The results of sources that are each in the order of compare, merged into that order,
// one item per group: items that compare equal are one group, and only the first comes
// out. Items without a name never come out. Holds a user of the item cache.
class MergeIterator : public CombiningIterator {
public:
    MergeIterator();
    ~MergeIterator() override;
    AddressItem* current() override;
    AddressItem* next() override;

protected:
    // The best current item of all sources, after which every source standing on it (or an
    // item equal to it) moves on; null when every source is exhausted.
    virtual AddressItem* mergeNext();
    // Fills the look-ahead with the first merged item outside the current item's group. An
    // item equal to the current one that no merge step compared with it (a third copy in
    // one source) joins the group here instead of coming out again.
    virtual void skipToNextGroup();
    // Negative, 0 or positive; 0 puts the two items into one group.
    virtual int compare(AddressItem& a, AddressItem& b) = 0;

private:
    // Moves the source on; deletes it when that exhausts it.
    void advance(uint32_t index);

    AddressItem* m_current = nullptr;
    AddressItem* m_lookAhead = nullptr;
};

// The merge of a name search: items whose matched name does not begin with the typed text
// first, then those whose name does; on each side by name and then by parents.
class NameOrderMergeIterator : public MergeIterator {
public:
    explicit NameOrderMergeIterator(const CharPattern& pattern);

protected:
    int compare(AddressItem& a, AddressItem& b) override;

private:
    bool beginsWithPattern(const AddressItem& item) const;

    CharPattern m_pattern;
};

class NameGroupTable;

// Collapses the runs of equally named results of its source that the name group table
// puts together (same name, parents listed in one entry) into one group each. Members of
// a run without a key, or with another key, come out after the group on their own. The
// table (may be null: nothing is grouped) must outlive the iterator.
class GroupingIterator : public CombiningIterator {
public:
    // Takes the source.
    GroupingIterator(const NameGroupTable* table, SearchResultIterator* source);
    ~GroupingIterator() override;
    // Hands the source on to the grouped source when it combines others.
    void addSource(SearchResultIterator* source) override;
    AddressItem* current() override;
    AddressItem* next() override;
    // The group the table gives the item (the identity of a parent list), null when none;
    // sets the shared-name flag on the item when the table lists its name more than once.
    const void* groupKey(AddressItem& item) const;

private:
    struct SplitOff {
        AddressItem* item;
        const void* key;
    };
    AddressItem* fetch();
    void finishGroup();

    const NameGroupTable* m_table;
    os::OwnedPtr<SearchResultIterator> m_source;
    std::vector<SplitOff> m_splitOff;
    std::vector<AddressItem*> m_deferred;
    uint32_t m_deferredCursor = 0;
    AddressItem* m_current = nullptr;
    AddressItem* m_lookAhead = nullptr;
    std::vector<AddressItem*> m_collected;
    bool m_started = false;
};

// Keeps, of the items its source makes from the entries of every language, the one that
// stands for the object: with a language given, the items in it; with automaticLanguage,
// an item in its object's default language, else one in English when the default-language
// name does not also match the typed text, else one whose shown name is in its language.
class LanguageFilteredIterator : public SearchResultIterator {
public:
    static constexpr uint16_t automaticLanguage = 0xFFFF;
    static constexpr uint16_t english = 1033;

    // Takes the source.
    LanguageFilteredIterator(const CharPattern& pattern, SearchResultIterator* source, uint16_t language);
    AddressItem* current() override;
    AddressItem* next() override;
    // Whether the filter keeps the item.
    bool keeps(AddressItem& item) const;

private:
    bool beginsWithPattern(const os::String& name) const;

    CharPattern m_pattern;
    os::OwnedPtr<SearchResultIterator> m_source;
    uint16_t m_language;
    AddressItem* m_current = nullptr;
    bool m_started = false;
};
