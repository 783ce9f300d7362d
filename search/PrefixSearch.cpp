/*
 * Finds the entries that match a typed prefix and suggests the characters that may follow it. The
 * constructor opens the index, works out the candidate characters per pattern position and
 * collects hints and trigrams. The first batch request runs prepare, which turns the trigrams into
 * root and word candidates. Both batch methods go through collect, whose m_reported bits let an
 * entry out once across the two. sequentialEntry serves the empty pattern and bypasses those bits.
 */
#include "search/PrefixSearch.h"

#include "map/MapFormatException.h"
#include "os/io/IOExceptions.h"
#include "search/EntryIteratorChain.h"
#include "search/PrefixRootIterator.h"
#include "search/PrefixWordIterator.h"

#include <algorithm>

namespace {

// The hint vector is compacted whenever it passes this size.
constexpr size_t hintCompaction = 512;
constexpr size_t maxPrefixTexts = 10;

// Sorting comes first because unique removes only neighbouring repeats; the order in which hints
// were found is lost.
void compact(std::vector<char16_t>& v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

bool contains(const std::vector<uint32_t>& set, uint32_t value)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

}

// If the index does not open, the object remains usable but its batches and sequential reads
// report the end at once.
PrefixSearch::PrefixSearch(const os::StreamSource& source, uint64_t header, const CharPattern& pattern,
    os::OwnedPtr<EntryFilter> filter, NextCharacters& next, uint32_t mapIndexRange, bool rootsMode)
    : m_rootsMode(rootsMode)
    , m_pattern(pattern)
    , m_filter(std::move(filter))
{
    // Later code dereferences the filter without a test, so null is replaced by one that accepts
    // everything.
    if (!m_filter)
        m_filter.reset(new AllEntries);
    m_opened = m_index.open(source, header, mapIndexRange);
    if (!m_opened)
        return;
    m_sets = m_index.candidateSets(m_pattern);
    // A damaged or short index costs only the remaining hints; those already added stay, and the
    // search goes on.
    try {
        computeHints(next);
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    m_index.closeStreams();
}

PrefixSearch::~PrefixSearch() = default;

// For patterns of one or two characters only. Places are tried from the left, and kinds from 8 on
// allow just the first. With one set {4} and x = {7, 4, 9}, place 0 fails and offset becomes 1. On
// false, offset is left alone.
bool PrefixSearch::acceptsTrigram(const uint32_t x[3], uint32_t& offset) const
{
    const uint32_t n = uint32_t(m_sets.size());
    const bool later = m_index.kind() < 8;
    auto first = [&](uint32_t i) { return contains(m_sets[0], x[i]); };
    auto pair = [&](uint32_t i) { return contains(m_sets[0], x[i]) && contains(m_sets[1], x[i + 1]); };
    if (n == 1) {
        if (first(0))
            offset = 0;
        else if (later && first(1))
            offset = 1;
        else if (later && first(2))
            offset = 2;
        else
            return false;
        return true;
    }
    if (pair(0))
        offset = 0;
    else if (later && pair(1))
        offset = 1;
    else
        return false;
    return true;
}

void PrefixSearch::computeHints(NextCharacters& next)
{
    const uint32_t n = uint32_t(m_sets.size());
    std::vector<char16_t>& hints = next.characters;
    const uint32_t trigrams = m_index.walkableTrigrams();
    if (n == 0) {
        if (m_index.kind() < 8) {
            // Taken before the alphabet is added, so a blank the caller already had in the hints
            // is not withdrawn below.
            const bool hadBlank = std::find(hints.begin(), hints.end(), u' ') != hints.end();
            hints.insert(hints.end(), m_index.alphabet().begin(), m_index.alphabet().end());
            if (!hadBlank && m_index.alphabetIndex(u' ') >= 0) {
                // A blank is offered only where it stands between other characters.
                bool useful = false;
                m_index.forEachTrigram(trigrams, [&](uint32_t, const char16_t* c, const uint32_t*) {
                    const bool blank = c[0] == u' ' || c[1] == u' ' || c[2] == u' ';
                    const bool other = c[0] != u' ' || c[1] != u' ' || c[2] != u' ';
                    useful = blank && other;
                    return !useful;
                });
                if (!useful)
                    hints.erase(std::remove(hints.begin(), hints.end(), u' '), hints.end());
            }
        } else {
            // Here the first characters of the trigrams are the possible beginnings; the all-blank
            // trigram offers none.
            m_index.forEachTrigram(trigrams, [&](uint32_t, const char16_t* c, const uint32_t*) {
                if (!(c[0] == u' ' && c[1] == u' ' && c[2] == u' '))
                    hints.push_back(c[0]);
                if (hints.size() > hintCompaction)
                    compact(hints);
                return true;
            });
        }
        compact(hints);
        return;
    }
    // A pattern position without candidates can match nothing, so there is nothing to suggest.
    for (const std::vector<uint32_t>& set : m_sets) {
        if (set.empty())
            return;
    }
    if (n >= 3) {
        std::vector<uint32_t> found;
        m_index.scanNextCharacters(0, m_pattern, *m_filter, next, nullptr, found);
        // Sorted and without repeats: prepare looks roots up here by binary search and would
        // otherwise read a posting list twice.
        m_trigrams = found;
        std::sort(m_trigrams.begin(), m_trigrams.end());
        m_trigrams.erase(std::unique(m_trigrams.begin(), m_trigrams.end()), m_trigrams.end());
        return;
    }
    std::vector<std::u16string> texts;
    m_index.forEachTrigram(trigrams, [&](uint32_t t, const char16_t* c, const uint32_t* x) {
        uint32_t o = 0;
        if (!acceptsTrigram(x, o))
            return true;
        m_trigrams.push_back(t);
        if (c[0] == u' ' && c[1] == u' ' && c[2] == u' ')
            return true;
        // The next character must still be inside the trigram: two typed characters at offset 0
        // suggest c[2], but at offset 1 the index would be 3 and nothing is added.
        if (n + o < 3)
            hints.push_back(c[n + o]);
        // The text may also stand one place on; word starts of kind 8 leave no such place.
        if (n == 1 && o == 0 && m_index.kind() < 8 && contains(m_sets[0], x[1]))
            hints.push_back(c[2]);
        if (hints.size() > hintCompaction)
            compact(hints);
        // Keeps the first ten distinct texts met in the walk, held in sorted order; these are not
        // necessarily the ten lowest.
        if (texts.size() < maxPrefixTexts) {
            std::u16string text(c + o, n);
            const auto at = std::lower_bound(texts.begin(), texts.end(), text);
            if (at == texts.end() || *at != text)
                texts.insert(at, text);
        }
        return true;
    });
    compact(hints);
    for (const std::u16string& text : texts)
        next.texts.push_back(os::String(text.data(), uint32_t(text.size())));
}

// Delayed until a batch is wanted. The flag is set first, so a failed read is not tried again and
// the candidates gathered before it are used.
void PrefixSearch::prepare()
{
    m_prepared = true;
    // One bit per entry: 20 entries need 20 >> 3 = 2 full bytes, and the added byte holds the last
    // four bits.
    m_reported.assign((m_index.entryCount() >> 3) + 1, 0);
    if (m_pattern.isEmpty() || m_sets.empty())
        return;
    for (const std::vector<uint32_t>& set : m_sets) {
        if (set.empty())
            return;
    }
    try {
        if (m_rootsMode) {
            std::vector<SearchIndexRoot> roots;
            m_index.readRoots(roots);
            for (const SearchIndexRoot& r : roots) {
                char16_t c[3];
                uint32_t x[3];
                if (!m_index.readTrigram(r.trigram, c, x))
                    continue;
                bool accepted;
                // Long patterns rely on the trigrams found by the constructor's scan. Short ones
                // are tested at the first place only, without the later offsets of acceptsTrigram,
                // because a root has to begin with the text.
                if (m_sets.size() >= 3)
                    accepted = std::binary_search(m_trigrams.begin(), m_trigrams.end(), r.trigram);
                else
                    accepted = contains(m_sets[0], x[0]) && (m_sets.size() == 1 || contains(m_sets[1], x[1]));
                if (accepted)
                    m_roots.push_back({r.node, r.trigram});
            }
        }
        for (uint32_t t : m_trigrams) {
            uint64_t list = 0;
            uint32_t count = 0;
            if (!m_index.postingList(t, list, count))
                continue;
            for (uint32_t i = 0; i < count; ++i) {
                WordCandidate w;
                if (!m_index.readPosting(list, i, w.node, w.labelPosition))
                    continue;
                // The node's entry range is kept with the candidate so that sorting and
                // nextWordBatch need not read the node again.
                const SearchIndexNode k = m_index.readNode(w.node);
                w.firstEntry = k.firstEntry;
                w.entryCount = k.entryCount;
                m_words.push_back(w);
            }
        }
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    // Containing nodes first: by first entry, the longer range first.
    std::stable_sort(m_words.begin(), m_words.end(), [](const WordCandidate& a, const WordCandidate& b) {
        // Ranges given as start and length (10, 5), (10, 20) and (3, 4) come out as (3, 4), (10,
        // 20), (10, 5). nextWordBatch relies on the wider range being collected before those
        // inside it.
        return a.firstEntry != b.firstEntry ? a.firstEntry < b.firstEntry : a.entryCount > b.entryCount;
    });
    m_index.closeStreams();
}

// With fewer than three characters the trigram has already proved the match, so the node's whole
// range is read. Longer patterns are matched onward from this one posting.
void PrefixSearch::collect(uint32_t node, uint32_t labelPosition, std::vector<NumberedSearchEntry>& out)
{
    std::vector<NumberedSearchEntry> found;
    try {
        if (m_sets.size() < 3) {
            const SearchIndexNode k = m_index.readNode(node);
            m_index.readEntries(k.firstEntry, k.entryCount, *m_filter, found);
        } else {
            QueryContext context;
            context.results = &found;
            context.filter = m_filter.get();
            context.mode = QueryContext::collectEntries;
            context.path.reserve(64);
            std::vector<Posting> one(1);
            one[0].node = node;
            one[0].labelPosition = uint16_t(labelPosition);
            m_index.matchPostings(one, uint32_t(std::min<size_t>(m_sets.size(), 63)), context, m_sets, nullptr, false);
        }
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    m_index.closeStreams();
    const uint32_t entries = m_index.entryCount();
    for (const NumberedSearchEntry& e : found) {
        const uint32_t k = e.entryNumber;
        // Drops numbers outside the bitmap and entries already given. Entry 19 uses byte 2, bit 3.
        if (k >= entries || (m_reported[k >> 3] & (1u << (k & 7))))
            continue;
        m_reported[k >> 3] = uint8_t(m_reported[k >> 3] | (1u << (k & 7)));
        out.push_back(e);
    }
}

// True means a root was used up, not that out gained entries: they may all have been filtered out
// or reported before. Callers have to go on until false.
bool PrefixSearch::nextRootBatch(std::vector<NumberedSearchEntry>& out)
{
    if (!m_opened)
        return false;
    if (!m_prepared)
        prepare();
    if (m_nextRoot >= m_roots.size()) {
        m_rootsDone = true;
        return false;
    }
    const RootCandidate& r = m_roots[m_nextRoot++];
    collect(r.node, 0, out);
    return true;
}

bool PrefixSearch::nextWordBatch(std::vector<NumberedSearchEntry>& out)
{
    if (!m_opened)
        return false;
    if (!m_prepared)
        prepare();
    // Entries that the roots give are theirs; a word iterator used first takes them over.
    while (m_nextWord < m_words.size()) {
        const WordCandidate& w = m_words[m_nextWord++];
        // Testing the first entry is enough for short patterns, whose nodes are collected whole.
        // Longer patterns may take only part of a range, so their candidates are always matched.
        const uint32_t k = w.firstEntry;
        // A word start inside a range already given whole adds nothing.
        if (m_sets.size() < 3 && k < m_index.entryCount() && (m_reported[k >> 3] & (1u << (k & 7))))
            continue;
        collect(w.node, w.labelPosition, out);
        return true;
    }
    return false;
}

// The result tells whether the number could be read, accepted whether the filter lets it through;
// out is written only in the second case. This lets a caller step over rejected entries without
// taking them for the end.
bool PrefixSearch::sequentialEntry(uint32_t number, NumberedSearchEntry& out, bool& accepted)
{
    accepted = false;
    if (!m_opened || number >= m_index.entryCount())
        return false;
    std::vector<NumberedSearchEntry> one;
    try {
        accepted = m_index.readEntries(number, 1, *m_filter, one) == 1;
    } catch (const MapFormatException&) {
        return false;
    } catch (const os::EOFException&) {
        return false;
    }
    m_index.closeStreams();
    if (accepted)
        out = one[0];
    return true;
}

// Both iterators share one search and therefore its reported bits. The roots go first in the
// chain, so names that begin with the text come before those with a later word match.
os::OwnedPtr<EntryIteratorChain> createPrefixChain(os::OwnedPtr<PrefixSearch> search)
{
    PrefixSearch* s = search.release();
    os::OwnedPtr<SearchEntryIterator> words(new PrefixWordIterator(*s));
    os::OwnedPtr<SearchEntryIterator> roots(new PrefixRootIterator(*s, false));
    return os::OwnedPtr<EntryIteratorChain>(new EntryIteratorChain(std::move(roots), std::move(words)));
}

// The roots iterator is made the owner only when it is alone, which a null words pointer asks for.
// The search itself must not be null.
void createPrefixIterators(os::OwnedPtr<PrefixSearch> search, os::OwnedPtr<PrefixRootIterator>& roots,
    os::OwnedPtr<PrefixWordIterator>* words)
{
    PrefixSearch* s = search.release();
    if (words) {
        words->reset(new PrefixWordIterator(*s));
        roots.reset(new PrefixRootIterator(*s, false));
    } else {
        roots.reset(new PrefixRootIterator(*s, true));
    }
}
