/*
 * Splits attribute text into pairs, one for each call, by searching for the next blank and the
 * next '=' from m_position. Each call leaves m_position just past the blank that ended its pair,
 * or at the end of the text.
 */
#include "os/formats/HtmlAttributeIterator.h"

#include "os/core/Types.h"

namespace os {

HtmlAttributeIterator::HtmlAttributeIterator(const String& text)
    : m_text(text)
{
}

bool HtmlAttributeIterator::next(String& name, String& value)
{
    uint32_t length = m_text.length();
    if (m_position >= length)
        return false;
    uint32_t blank = m_text.find(Char(' '), m_position);
    uint32_t equals = m_text.find(Char('='), m_position);
    uint32_t nameEnd = blank == npos ? length : blank;
    // An '=' beyond the next blank belongs to a later name: "nowrap border=1" first gives nowrap
    // with an empty value and moves on to position 7.
    if (equals == npos || equals > nameEnd) {
        name = m_text.substr(m_position, nameEnd - m_position);
        value.clear();
        m_position = nameEnd == length ? length : nameEnd + 1;
        return true;
    }
    name = m_text.substr(m_position, equals - m_position);
    uint32_t valueStart = equals + 1;
    if (valueStart < length && *m_text.charAt(valueStart) == '"') {
        uint32_t quote = m_text.find(Char('"'), valueStart + 1);
        uint32_t valueEnd = quote == npos ? length : quote;
        value = m_text.substr(valueStart + 1, valueEnd - valueStart - 1);
        // Anything between the closing quotation mark and the next blank is skipped.
        uint32_t after = quote == npos ? npos : m_text.find(Char(' '), quote + 1);
        m_position = after == npos ? length : after + 1;
        return true;
    }
    uint32_t valueEnd = m_text.find(Char(' '), valueStart);
    if (valueEnd == npos)
        valueEnd = length;
    value = valueStart < valueEnd ? m_text.substr(valueStart, valueEnd - valueStart) : String();
    m_position = valueEnd == length ? length : valueEnd + 1;
    return true;
}

}
