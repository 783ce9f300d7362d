#pragma once

#include "search/IndexNameTables.h"
#include "search/SearchIndexReader.h"

#include <cstdint>
#include <string>
#include <vector>

// A cursor over the name trie of a search section below one root. Kind 0 links children
// through the child-link table; kinds 1 to 8 store links and chains of label characters.
// The stacked cursors keep their whole path (and so their name); the others keep one saved
// state and go up once after each step down.
class IndexNameCursor : public NameCursor {
public:
    struct State {
        uint32_t node = 0;
        // 0 on the node's own character, k on the k-th character of its label.
        uint32_t labelPosition = 0;
        int64_t overflow = -1;
        char16_t character = 0;
    };

    IndexNameCursor(SearchIndexReader& index, uint32_t node, uint32_t labelPosition, const char16_t characters[3],
        bool stacked);

    uint32_t node() const override { return m_state.node; }
    // The root's three characters and, for stacked cursors, the path's characters.
    void copyName(char16_t* buffer, uint32_t capacity) const override;
    char16_t character() const override { return m_state.character; }
    uint32_t depth() const override { return m_depth; }
    void prefix3(char16_t out[3]) const override;
    uint32_t collectEnding(std::vector<SearchEntry>& out) override;
    bool up() override;
    bool down() override;
    bool nextSibling() override;
    os::OwnedPtr<NameCursor> clone() const override;

    const State& state() const { return m_state; }
    bool isStacked() const { return m_stacked; }
    // The entry range of the current position: the label's inside a label.
    void nodeRange(uint32_t& firstEntry, uint32_t& entryCount);
    // The entries of the names that end at the current position (what collectEnding reads).
    void ownRange(uint32_t& firstEntry, uint32_t& entryCount);

private:
    struct StepCopy {};
    // The cursor at the same position, not stacked: what down, nextSibling and nodeRange
    // read from one step below, without a copy of the stacked path.
    IndexNameCursor(const IndexNameCursor& at, StepCopy);

    void push(const State& next);
    char16_t labelCharacter(int64_t overflow, uint32_t position);

    SearchIndexReader* m_index;
    bool m_stacked;
    uint32_t m_depth = 0;
    char16_t m_root[3];
    char16_t m_window[3];
    State m_state;
    // The stacked path, root first (the current state last), and its characters.
    std::vector<State> m_path;
    std::u16string m_name;
    // The single-step cursors: the state before the last step down.
    State m_saved;
    char16_t m_dropped = 0;
    bool m_wentUp = false;
};

class PlainNodeCursor : public IndexNameCursor {
public:
    PlainNodeCursor(SearchIndexReader& index, uint32_t node, const char16_t characters[3])
        : IndexNameCursor(index, node, 0, characters, false)
    {
    }
};

class PlainNodeStackCursor : public IndexNameCursor {
public:
    PlainNodeStackCursor(SearchIndexReader& index, uint32_t node, const char16_t characters[3])
        : IndexNameCursor(index, node, 0, characters, true)
    {
    }
};

class LabelNodeCursor : public IndexNameCursor {
public:
    LabelNodeCursor(SearchIndexReader& index, uint32_t node, uint32_t labelPosition, const char16_t characters[3])
        : IndexNameCursor(index, node, labelPosition, characters, false)
    {
    }
};

class LabelNodeStackCursor : public IndexNameCursor {
public:
    LabelNodeStackCursor(
        SearchIndexReader& index, uint32_t node, uint32_t labelPosition, const char16_t characters[3])
        : IndexNameCursor(index, node, labelPosition, characters, true)
    {
    }
};

// The cursor class of the index's kind; null for kinds above 8.
os::OwnedPtr<NameCursor> createIndexCursor(SearchIndexReader& index, uint32_t node, uint32_t labelPosition,
    const char16_t characters[3], bool stacked);

// The roots of a section as name groups, in root order.
class SearchIndexFile : public IndexSource {
public:
    SearchIndexFile(SearchIndexReader& index, uint32_t firstRoot);

    bool atEnd() const override { return m_roots.empty() || m_next > m_roots.size(); }
    const char16_t* key() const override { return m_key; }
    uint64_t recordCount() const override { return m_recordCount; }
    uint32_t groupCount() const override { return uint32_t(m_roots.size()); }
    bool nextGroup() override { return next(); }
    os::OwnedPtr<NameCursor> createCursor(bool stacked) override { return createReader(stacked); }

    bool next();
    os::OwnedPtr<NameCursor> createReader(bool stacked);
    uint32_t rootNode() const { return m_node; }

private:
    SearchIndexReader* m_index;
    std::vector<SearchIndexRoot> m_roots;
    size_t m_next;
    uint32_t m_node = 0;
    uint64_t m_recordCount = 0;
    char16_t m_key[3] = {};
    bool m_hasKey = false;
};

// The trigrams of a section and, for each, its postings.
class TrigramPostingIterator {
public:
    TrigramPostingIterator(SearchIndexReader& index, uint32_t trigram, uint32_t posting);

    uint32_t trigram() const { return m_trigram; }
    // False past the table.
    bool text(char16_t characters[3], uint32_t indexes[3] = nullptr);
    // The current posting; false when there is none (past the list or a bad list).
    bool posting(uint32_t& node, uint32_t& labelPosition);
    uint32_t postingNumber() const { return m_posting; }
    uint32_t postingCount();
    bool nextTrigram();
    bool nextPosting();
    bool onLastTrigram() const { return m_trigram + 1 >= m_index->trigramCount(); }
    bool onLastPosting() { return m_posting + 1 >= postingCount(); }
    os::OwnedPtr<NameCursor> createCursor();

private:
    bool loadList();

    SearchIndexReader* m_index;
    uint32_t m_trigram;
    uint32_t m_posting;
    bool m_listLoaded = false;
    bool m_listValid = false;
    uint64_t m_listBit = 0;
    uint32_t m_count = 0;
};
