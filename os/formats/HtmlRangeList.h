#pragma once

#include "os/core/Relocatable.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <type_traits>

namespace os {

// Character ranges of one format in a parsed HTML text (bold, a heading level, a table's
// rows or a row's cells): parallel lists of starts and ends. A range is open while there
// are more starts than ends, and at most one is open at a time.
class HtmlRangeList {
public:
    uint32_t count() const { return m_starts.size(); }
    uint32_t start(uint32_t index) const { return m_starts[index]; }
    // The end of a closed range; an open range has none yet.
    uint32_t end(uint32_t index) const { return m_ends[index]; }
    const Vector<uint32_t>& starts() const { return m_starts; }
    const Vector<uint32_t>& ends() const { return m_ends; }
    bool isOpen() const { return m_starts.size() > m_ends.size(); }

    // Starts a range at position unless one is open; true when it did.
    bool open(uint32_t position);
    // Ends the open range at position; a range that would be empty is dropped instead.
    // Nothing happens when no range is open.
    void close(uint32_t position);
    // Ends the open range at position even when it is empty.
    void closeKeepingEmpty(uint32_t position);
    // Appends a closed range.
    void add(uint32_t start, uint32_t end);
    // Removes the open range's start.
    void dropOpen();
    void clear();

private:
    Vector<uint32_t> m_starts;
    Vector<uint32_t> m_ends;
};

template <>
struct IsRelocatable<HtmlRangeList> : std::true_type {};

}
