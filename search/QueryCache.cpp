/*
 * Keeps postings between keystrokes: lookup() finds an entry whose postings can be carried on, and
 * create() makes an empty one when it gives null. Both stamp the entry from one rising counter,
 * which decides what is evicted. Pointers to an entry stay valid until that entry is erased.
 */
#include "search/QueryCache.h"

namespace {

// True when the first positions of the longer pattern are the shorter one's.
bool startsWith(const CharPattern& longer, const CharPattern& shorter)
{
    if (shorter.length() > longer.length())
        return false;
    for (uint32_t i = 0; i < shorter.length(); ++i) {
        if (!(longer.at(i) == shorter.at(i)))
            return false;
    }
    return true;
}

}

QueryCache::Entry* QueryCache::lookup(const Key& key, const CharPattern& pattern)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return nullptr;
    Entry& e = it->second;
    const bool extends = e.pattern.isEmpty() || startsWith(pattern, e.pattern);
    // An entry created at three characters and grown to five still serves four or three; two is
    // below baseLength, so the entry is dropped.
    const bool shortens =
        pattern.length() >= e.baseLength && pattern.length() < e.pattern.length() && startsWith(e.pattern, pattern);
    if (extends || shortens) {
        e.pattern = pattern;
        e.used = ++m_uses;
        return &e;
    }
    m_entries.erase(it);
    return nullptr;
}

QueryCache::Entry& QueryCache::create(const Key& key, const CharPattern& pattern)
{
    // Replacing an existing key does not grow the map, so nothing is evicted for it.
    if (m_entries.size() >= maxEntries && m_entries.find(key) == m_entries.end()) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.used < oldest->second.used)
                oldest = it;
        }
        m_entries.erase(oldest);
    }
    Entry& e = m_entries[key];
    e.used = ++m_uses;
    e.pattern = pattern;
    e.baseLength = pattern.length();
    e.postings.clear();
    return e;
}

void QueryCache::forget(uint64_t owner)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->first.owner == owner)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

const QueryCache::Entry* QueryCache::find(const Key& key) const
{
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}
