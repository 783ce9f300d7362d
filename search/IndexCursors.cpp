/*
 * Walks the name trie of a search section in place, reading nodes and labels through a
 * SearchIndexReader as it moves. createIndexCursor picks a cursor class by the index kind, but the
 * movement code is shared: a position is a node plus an offset into its label, and a sliding
 * window holds the last three characters. SearchIndexFile offers the section's roots as groups in
 * ascending key order, while TrigramPostingIterator starts cursors at the places its postings
 * name. They keep plain pointers to the reader, which must outlive them.
 */
#include "search/IndexCursors.h"

#include "map/MapFormatException.h"

#include <algorithm>

os::OwnedPtr<NameCursor> createIndexCursor(SearchIndexReader& index, uint32_t node, uint32_t labelPosition,
    const char16_t characters[3], bool stacked)
{
    // A kind newer than this code knows gives a null cursor, not an exception, so callers must
    // test the result.
    if (index.kind() > SearchIndexReader::newestKind)
        return {};
    if (index.kind() == 0) {
        if (stacked)
            return os::OwnedPtr<NameCursor>(new PlainNodeStackCursor(index, node, characters));
        return os::OwnedPtr<NameCursor>(new PlainNodeCursor(index, node, characters));
    }
    if (stacked)
        return os::OwnedPtr<NameCursor>(new LabelNodeStackCursor(index, node, labelPosition, characters));
    return os::OwnedPtr<NameCursor>(new LabelNodeCursor(index, node, labelPosition, characters));
}

IndexNameCursor::IndexNameCursor(
    SearchIndexReader& index, uint32_t node, uint32_t labelPosition, const char16_t characters[3], bool stacked)
    : m_index(&index)
    , m_stacked(stacked)
{
    std::copy(characters, characters + 3, m_root);
    std::copy(characters, characters + 3, m_window);
    m_state.node = node;
    m_state.character = characters[2];
    // A start inside a label needs the node's overflow index, because down and nodeRange read the
    // label through m_state.overflow.
    if (index.kind() != 0 && labelPosition != 0) {
        const SearchIndexNode n = index.readNode(node);
        if (n.overflow < 0)
            throw MapFormatException();
        m_state.labelPosition = labelPosition;
        m_state.overflow = n.overflow;
    }
    m_name.assign(characters, 3);
    if (m_stacked)
        m_path.push_back(m_state);
}

// m_path, m_name and m_saved stay empty, so up has nothing to restore until this copy has itself
// gone down.
IndexNameCursor::IndexNameCursor(const IndexNameCursor& at, StepCopy)
    : m_index(at.m_index)
    , m_stacked(false)
    , m_depth(at.m_depth)
    , m_state(at.m_state)
{
    std::copy(at.m_root, at.m_root + 3, m_root);
    std::copy(at.m_window, at.m_window + 3, m_window);
}

void IndexNameCursor::copyName(char16_t* buffer, uint32_t capacity) const
{
    if (capacity == 0)
        return;
    const std::u16string root(m_root, 3);
    const std::u16string& name = m_stacked ? m_name : root;
    const size_t n = std::min<size_t>(name.size(), capacity - 1);
    std::copy(name.begin(), name.begin() + ptrdiff_t(n), buffer);
    buffer[n] = 0;
}

void IndexNameCursor::prefix3(char16_t out[3]) const { std::copy(m_window, m_window + 3, out); }

char16_t IndexNameCursor::labelCharacter(int64_t overflow, uint32_t position)
{
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t length = 0;
    int32_t c = -1;
    m_index->readOverflow(uint32_t(overflow), first, count, position, length, &c);
    if (c < 0)
        throw MapFormatException();
    return m_index->characterOf(uint32_t(c));
}

void IndexNameCursor::push(const State& next)
{
    if (m_stacked) {
        m_path.push_back(next);
        m_name.push_back(next.character);
    } else {
        // Must happen before m_state and the window change. Going down from window abc to d saves
        // a in m_dropped and leaves bcd; clearing m_wentUp allows one up again.
        m_saved = m_state;
        m_dropped = m_window[0];
        m_wentUp = false;
    }
    m_state = next;
    ++m_depth;
    m_window[0] = m_window[1];
    m_window[1] = m_window[2];
    m_window[2] = next.character;
}

bool IndexNameCursor::down()
{
    // Names hold at most 64 units: nothing lies deeper in a sound trie.
    if (m_depth + 3 >= NameTableRecord::maxNameLength)
        return false;
    State next;
    if (m_index->kind() == 0) {
        const int64_t child = m_index->firstChild(m_state.node);
        // A child link that leads back to the node itself counts as no child.
        if (child < 0 || uint32_t(child) == m_state.node)
            return false;
        next.node = uint32_t(child);
        next.character = m_index->characterOf(m_index->readNode(next.node).character);
        push(next);
        return true;
    }
    // Set once the label has been walked to its end; without it the label would be entered again
    // from its first character instead of moving on to the child.
    bool labelUsedUp = false;
    if (m_state.labelPosition != 0) {
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t length = 0;
        m_index->readOverflow(uint32_t(m_state.overflow), first, count, 0, length, nullptr);
        // labelPosition counts from 1, so it is also the zero-based index of the following
        // character. In the label xyz, position 1 stands on x and reads index 1, y; position 3
        // equals the length and falls through to the child.
        if (m_state.labelPosition < length) {
            next = m_state;
            next.character = labelCharacter(m_state.overflow, m_state.labelPosition);
            next.labelPosition = m_state.labelPosition + 1;
            push(next);
            return true;
        }
        labelUsedUp = true;
    }
    const SearchIndexNode n = m_index->readNode(m_state.node);
    if (n.overflow >= 0 && !labelUsedUp) {
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t length = 0;
        m_index->readOverflow(uint32_t(n.overflow), first, count, 0, length, nullptr);
        if (length != 0) {
            next.node = m_state.node;
            next.labelPosition = 1;
            next.overflow = n.overflow;
            next.character = labelCharacter(n.overflow, 0);
            push(next);
            return true;
        }
    }
    const int64_t child = m_index->firstChild(m_state.node);
    if (child < 0)
        return false;
    next.node = uint32_t(child);
    next.character = m_index->characterOf(m_index->readNode(next.node).character);
    push(next);
    return true;
}

// Siblings have consecutive node numbers. The depth and the saved parent state stay as they are,
// so up still leads to the common parent.
bool IndexNameCursor::nextSibling()
{
    if (m_depth == 0 || m_state.labelPosition != 0)
        return false;
    const SearchIndexNode n = m_index->readNode(m_state.node);
    if (n.lastSibling || m_state.node + 1 >= m_index->nodeCount())
        return false;
    m_state.node += 1;
    m_state.overflow = -1;
    m_state.character = m_index->characterOf(m_index->readNode(m_state.node).character);
    m_window[2] = m_state.character;
    if (m_stacked) {
        m_path.back() = m_state;
        m_name.back() = m_state.character;
    }
    return true;
}

bool IndexNameCursor::up()
{
    if (m_depth == 0)
        return false;
    if (!m_stacked) {
        // Only one earlier state is kept, so a second up without a down in between is refused.
        if (m_wentUp)
            return false;
        m_state = m_saved;
        // Undoes the shift from push, right to left so that no character is overwritten before it
        // is moved: bcd with a dropped becomes abc.
        m_window[2] = m_window[1];
        m_window[1] = m_window[0];
        m_window[0] = m_dropped;
        --m_depth;
        m_wentUp = true;
        return true;
    }
    m_path.pop_back();
    m_name.pop_back();
    m_state = m_path.back();
    --m_depth;
    // The last three characters of the name up to the new position.
    std::copy(m_name.end() - 3, m_name.end(), m_window);
    return true;
}

os::OwnedPtr<NameCursor> IndexNameCursor::clone() const { return os::OwnedPtr<NameCursor>(new IndexNameCursor(*this)); }

void IndexNameCursor::nodeRange(uint32_t& firstEntry, uint32_t& entryCount)
{
    if (m_state.labelPosition != 0) {
        uint32_t length = 0;
        m_index->readOverflow(uint32_t(m_state.overflow), firstEntry, entryCount, 0, length, nullptr);
        return;
    }
    const SearchIndexNode n = m_index->readNode(m_state.node);
    firstEntry = n.firstEntry;
    entryCount = n.entryCount;
}

// A node's range also covers the names below it, so the children's part is cut off. Without a
// child the whole range is its own.
void IndexNameCursor::ownRange(uint32_t& firstEntry, uint32_t& entryCount)
{
    uint32_t first = 0;
    uint32_t count = 0;
    nodeRange(first, count);
    const uint64_t end = uint64_t(first) + count;
    IndexNameCursor child(*this, StepCopy{});
    if (child.down()) {
        uint32_t childFirst = 0;
        uint32_t childCount = 0;
        child.nodeRange(childFirst, childCount);
        // Example: the node has entries 10 to 19, its children 10 to 13 and 14 to 16; childrenEnd
        // becomes 17 and the own range is 3 entries from 17.
        if (m_index->kind() == 0 && childFirst == first) {
            // The node's own entries follow its children's.
            uint64_t childrenEnd = uint64_t(childFirst) + childCount;
            for (uint32_t steps = 0; child.nextSibling(); ++steps) {
                if (steps > m_index->nodeCount())
                    throw MapFormatException();
                child.nodeRange(childFirst, childCount);
                childrenEnd = uint64_t(childFirst) + childCount;
            }
            first = uint32_t(std::min(childrenEnd, end));
            count = uint32_t(end - first);
        } else {
            // Here the own entries come first: with the node starting at 10 and the first child at
            // 16, six remain. A first child before the node's start leaves none.
            count = childFirst >= first ? uint32_t(std::min<uint64_t>(childFirst - first, count)) : 0;
        }
    }
    firstEntry = first;
    entryCount = count;
}

// Leaves the cursor where it is. Reading stops at the first entry that fails, and the result
// counts only what was appended.
uint32_t IndexNameCursor::collectEnding(std::vector<SearchEntry>& out)
{
    uint32_t first = 0;
    uint32_t count = 0;
    ownRange(first, count);
    SearchEntry e;
    uint32_t appended = 0;
    for (uint32_t i = 0; i < count && m_index->readEntry(first + i, e); ++i) {
        out.push_back(e);
        ++appended;
    }
    return appended;
}

// Loads the first group at once, so key and createReader work before any call of next.
SearchIndexFile::SearchIndexFile(SearchIndexReader& index, uint32_t firstRoot)
    : m_index(&index)
    , m_next(firstRoot)
{
    index.readRoots(m_roots);
    for (size_t r = firstRoot; r < m_roots.size(); ++r) {
        const SearchIndexNode n = index.readNode(m_roots[r].node);
        m_recordCount += n.entryCount;
    }
    next();
    index.closeStreams();
}

bool SearchIndexFile::next()
{
    if (m_next >= m_roots.size()) {
        // m_next stands one past the current group, so size still means that the last group is
        // current and size + 1 means the end: with two roots it goes 1, 2, 3.
        m_next = m_roots.size() + 1;
        return false;
    }
    const SearchIndexRoot& root = m_roots[m_next];
    char16_t key[3];
    if (!m_index->readTrigram(root.trigram, key))
        throw MapFormatException();
    // The merge relies on groups in ascending key order.
    if (m_hasKey && compareTrigrams(m_key, key) >= 0)
        throw MapFormatException();
    std::copy(key, key + 3, m_key);
    m_hasKey = true;
    m_node = root.node;
    ++m_next;
    return true;
}

os::OwnedPtr<NameCursor> SearchIndexFile::createReader(bool stacked)
{
    if (atEnd())
        return {};
    return createIndexCursor(*m_index, m_node, 0, m_key, stacked);
}

TrigramPostingIterator::TrigramPostingIterator(SearchIndexReader& index, uint32_t trigram, uint32_t posting)
    : m_index(&index)
    , m_trigram(trigram)
    , m_posting(posting)
{
}

bool TrigramPostingIterator::text(char16_t characters[3], uint32_t indexes[3])
{
    return m_index->readTrigram(m_trigram, characters, indexes);
}

// Tries once for each trigram and remembers a failure as an empty list; nextTrigram clears the
// flags.
bool TrigramPostingIterator::loadList()
{
    if (!m_listLoaded) {
        m_listLoaded = true;
        m_listValid = m_index->postingList(m_trigram, m_listBit, m_count);
        if (!m_listValid)
            m_count = 0;
    }
    return m_listValid;
}

uint32_t TrigramPostingIterator::postingCount()
{
    loadList();
    return m_count;
}

bool TrigramPostingIterator::posting(uint32_t& node, uint32_t& labelPosition)
{
    if (!loadList() || m_posting >= m_count)
        return false;
    return m_index->readPosting(m_listBit, m_posting, node, labelPosition);
}

bool TrigramPostingIterator::nextPosting()
{
    if (m_posting + 1 >= postingCount())
        return false;
    ++m_posting;
    return true;
}

bool TrigramPostingIterator::nextTrigram()
{
    m_listLoaded = false;
    m_listValid = false;
    m_count = 0;
    if (m_trigram + 1 >= m_index->trigramCount())
        return false;
    ++m_trigram;
    m_posting = 0;
    return true;
}

// The posting names the place and the trigram's text gives the three characters to start with; the
// result is null if either cannot be read.
os::OwnedPtr<NameCursor> TrigramPostingIterator::createCursor()
{
    uint32_t node = 0;
    uint32_t position = 0;
    char16_t c[3];
    if (!posting(node, position) || !text(c))
        return {};
    return m_index->createCursor(node, position, c);
}
