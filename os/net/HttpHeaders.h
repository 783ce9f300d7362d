#pragma once

#include "os/core/List.h"
#include "os/core/String.h"

namespace os {

struct HttpHeader {
    String name;
    String value;
};

// Name/value pairs in insertion order; names compare without regard to letter case.
class HttpHeaders {
public:
    // Replaces the value of the first pair of that name, else appends a pair.
    void set(const String& name, const String& value);
    // The value of the first pair of that name; the empty string when none.
    String find(const String& name) const;
    void clear();

    uint32_t count() const { return m_pairs.count(); }
    bool isEmpty() const { return m_pairs.empty(); }
    const List<HttpHeader>& pairs() const { return m_pairs; }

private:
    List<HttpHeader> m_pairs;
};

}
