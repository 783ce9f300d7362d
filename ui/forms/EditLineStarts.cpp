#include "ui/forms/EditLineStarts.h"

#include "os/text/Locale.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayoutVariants.h"

#include <algorithm>

namespace ui {

namespace {

// Whether the layout skips the character after a line end (TextLayout::isBreakChar).
bool editBreakChar(os::Char c)
{
    return c == u'\r' || c == u'\n' || c == u'\t' || c == u' ';
}

uint16_t editLanguage()
{
    os::Locale* locale = os::Locale::instance();
    return locale ? locale->languageId() : 0;
}

// Where a paragraph begins: after a line feed that is not the text's first character
// (which the layout keeps in the first line) and before a character the layout does not
// skip. The layout's line then starts there, and the start is recorded.
bool paragraphStartsAt(const os::Char* text, uint32_t length, uint32_t at)
{
    return at >= 2 && at < length && text[at - 1] == u'\n' && !editBreakChar(text[at]);
}

}  // namespace

void EditLineStarts::clear()
{
    m_text = os::String();
    m_style = nullptr;
    m_font = nullptr;
    m_paragraphs.clear();
}

bool EditLineStarts::sameSetting(Font& font, int32_t width) const
{
    return m_font == &font && m_width == width && m_style.get() == SkinStyle::current().get() &&
           m_language == editLanguage();
}

EditLineStarts::Paragraph EditLineStarts::layOut(const os::Char* text, uint32_t begin, uint32_t end, Font& font,
                                                 int32_t width)
{
    EditTextLayout layout(0);
    os::Vector<uint32_t> starts;
    layout.setLineStarts(&starts);
    Paragraph p;
    p.begin = begin;
    p.end = end;
    p.size = {width, 1};
    layout.measure(TextSpan{text + begin, text + end}, font, p.size, 0);
    for (uint32_t i = 1; i < starts.size(); ++i)
        p.starts.push_back(starts[i]);
    return p;
}

void EditLineStarts::measure(const os::String& text, Font& font, int32_t width, os::Vector<uint32_t>& starts,
                             Size& size)
{
    const os::Char* t = text.c_str();
    const uint32_t length = text.length();
    starts.resize(0);
    // A 0 ends what the layout reads: such a text is measured whole each time.
    if (length == 0 || std::find(t, t + length, os::Char(0)) != t + length) {
        clear();
        EditTextLayout layout(0);
        layout.setLineStarts(&starts);
        size = {width, 1};
        layout.measure(TextSpan{t, t + length}, font, size, 0);
        return;
    }
    if (!sameSetting(font, width)) {
        clear();
        m_style = SkinStyle::current();
        m_font = &font;
        m_width = width;
        m_language = editLanguage();
    }
    // What the last measure's text shares with this one: its first prefix units and its
    // last suffix units.
    const os::Char* old = m_text.c_str();
    const uint32_t oldLength = m_text.length();
    const uint32_t shorter = std::min(length, oldLength);
    uint32_t prefix = 0;
    while (prefix < shorter && old[prefix] == t[prefix])
        ++prefix;
    uint32_t suffix = 0;
    while (suffix < shorter - prefix && old[oldLength - 1 - suffix] == t[length - 1 - suffix])
        ++suffix;
    const int64_t shift = int64_t(length) - int64_t(oldLength);

    std::vector<Paragraph> made;
    size_t oldAt = 0;
    // The kept paragraph that began at begin in the last text, or null.
    auto kept = [&](uint32_t begin) -> Paragraph* {
        while (oldAt < m_paragraphs.size() && m_paragraphs[oldAt].begin < begin)
            ++oldAt;
        return oldAt < m_paragraphs.size() && m_paragraphs[oldAt].begin == begin ? &m_paragraphs[oldAt] : nullptr;
    };
    uint32_t begin = 0;
    while (begin < length) {
        uint32_t end = begin + 1;
        while (end < length && !paragraphStartsAt(t, length, end))
            ++end;
        // A paragraph is the same as before when its units, the unit before it and the one
        // after it (which tell where it begins and ends) are unchanged.
        Paragraph* same = nullptr;
        if (end < prefix) {
            same = kept(begin);
            if (same && same->end != end)
                same = nullptr;
        } else if (begin >= 1 && begin - 1 >= length - suffix) {
            same = kept(uint32_t(int64_t(begin) - shift));
            if (same && int64_t(same->end) + shift != int64_t(end))
                same = nullptr;
        }
        if (same) {
            Paragraph p = std::move(*same);
            p.begin = begin;
            p.end = end;
            made.push_back(std::move(p));
        } else {
            made.push_back(layOut(t, begin, end, font, width));
        }
        begin = end;
    }
    m_paragraphs.swap(made);
    m_text = text;

    // The lines one after another: each paragraph's last start is where the next begins.
    starts.push_back(0);
    int64_t widest = 0;
    int64_t height = 0;
    for (size_t i = 0; i < m_paragraphs.size(); ++i) {
        const Paragraph& p = m_paragraphs[i];
        for (uint32_t s : p.starts)
            starts.push_back(p.begin + s);
        widest = std::max<int64_t>(widest, p.size.width);
        // A paragraph's height counts its lines and the line of the next paragraph's start.
        height += p.size.height - (i + 1 < m_paragraphs.size() ? font.lineHeight() : 0);
    }
    size = {int32_t(widest), int32_t(std::clamp<int64_t>(height, 0, INT32_MAX))};
}

}  // namespace ui
