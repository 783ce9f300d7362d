/*
 * Keeps the pairs in a list that is searched from the front.
 */
#include "os/net/HttpHeaders.h"

namespace os {

void HttpHeaders::set(const String& name, const String& value)
{
    for (HttpHeader& pair : m_pairs) {
        if (pair.name.compareNoCase(name) == 0) {
            // The pair keeps its place and the first spelling of its name.
            pair.value = value;
            return;
        }
    }
    m_pairs.push_back(HttpHeader {name, value});
}

String HttpHeaders::find(const String& name) const
{
    for (const HttpHeader& pair : m_pairs) {
        if (pair.name.compareNoCase(name) == 0)
            return pair.value;
    }
    return String();
}

void HttpHeaders::clear()
{
    m_pairs.clear();
}

}
