/*
 * Collapses white space by holding back one character, which reaches the text only when what
 * follows shows that it belongs there.
 */
#include "os/formats/HtmlTextBuilder.h"

namespace os {

namespace {

constexpr Char blank = ' ';
constexpr Char noBreakSpace = 0x00A0;

bool isWhiteSpace(Char c)
{
    return c == '\r' || c == '\n' || c == '\t' || c == blank;
}

}

void HtmlTextBuilder::flushPending()
{
    if (m_pending && m_pending != blank)
        m_text.push_back(m_pending);
    m_pending = 0;
}

void HtmlTextBuilder::add(Char c)
{
    // With nothing or a blank held back, white space is ignored. For "a", two blanks and "b",
    // m_text ends as "a " with "b" held back.
    if (isWhiteSpace(c)) {
        if (m_pending && m_pending != blank) {
            m_text.push_back(m_pending);
            m_pending = blank;
        }
        return;
    }
    // Nothing is held back after a no-break space, so ordinary blanks on either side of it vanish.
    if (c == noBreakSpace) {
        flushPending();
        m_text.push_back(c);
        return;
    }
    if (m_pending)
        m_text.push_back(m_pending);
    m_pending = c;
}

void HtmlTextBuilder::lineBreak()
{
    flushPending();
    m_text.push_back('\r');
    m_text.push_back('\n');
}

uint32_t HtmlTextBuilder::length() const
{
    return m_text.size() + (m_pending && m_pending != blank ? 1 : 0);
}

String HtmlTextBuilder::finish()
{
    flushPending();
    String text(m_text.data(), m_text.size());
    m_text.resize(0);
    return text;
}

}
