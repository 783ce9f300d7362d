#pragma once

#include "map/common/CharPattern.h"
#include "os/core/Vector.h"
#include "skin/text/TextLayout.h"

#include <cstdint>

// Breaks at soft hyphens (drawn as "-" at a line end), after punctuation and before
// blanks; a full stop between digits is never a break. Measures in the exact box.
class HyphenTextLayout : public TextLayout {
public:
    void measure(const TextSpan& text, Font& font, Size& size, uint32_t flags) override;
    void layOut(os::Canvas& canvas, gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
                uint32_t outlineColour, const TextSpan& text, bool measureOnly, uint32_t flags) override;
    // The line with a "-" appended when hyphen is set, hanging from y; not cut to the box.
    virtual void drawLineHyphenated(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font,
                                    uint32_t colour, uint32_t shadowColour, uint32_t outlineColour,
                                    const os::Char* lineBegin, const os::Char* lineEnd, uint32_t flags, bool hyphen);
    virtual bool isWordEndChar(os::Char ch);
    virtual bool isBreakAfterChar(os::Char ch);
    virtual bool isBreakBeforeChar(os::Char ch);
};

// Breaks at a chosen separator: dropped at a break like a blank (separatorIsBreak), or the
// only break opportunity (separatorOnly).
class SeparatorTextLayout : public TextLayout {
public:
    SeparatorTextLayout(os::Char separator, bool separatorIsBreak, bool separatorOnly)
        : m_separator(separator)
        , m_separatorIsBreak(separatorIsBreak)
        , m_separatorOnly(separatorOnly)
    {
    }

    void findBreak(const os::Char* lineBegin, const os::Char*& pos) override;
    bool isBreakChar(os::Char ch) override;

private:
    os::Char m_separator;
    bool m_separatorIsBreak;
    bool m_separatorOnly;
};

// At most maxLines lines; the last ends in ".." when text is left over.
class LineLimitedTextLayout : public TextLayout {
public:
    explicit LineLimitedTextLayout(uint32_t maxLines = 1)
        : m_maxLines(maxLines)
    {
    }

    void drawLineFitted(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font, uint32_t colour,
                        uint32_t shadowColour, uint32_t outlineColour, const os::Char* lineBegin,
                        const os::Char* lineEnd, uint32_t flags) override;
    void measureRun(Font& font, const os::Char* begin, const os::Char* end, Size& size) override;
    int32_t linesInHeight(const gfx::Rect& box, Font& font) override;

    uint32_t maxLines() const { return m_maxLines; }
    void setMaxLines(uint32_t lines) { m_maxLines = lines; }

private:
    uint32_t m_maxLines;
};

// Finds a keypad search pattern in the text (a match at a word start first) and paints the
// match on the highlight colour; may cut the text to one line ending in "..".
class MatchTextLayout : public TextLayout {
public:
    MatchTextLayout(const os::String& patternText, uint32_t highlightColour, bool shortenToLine);
    MatchTextLayout(const CharPattern& pattern, uint32_t highlightColour, bool shortenToLine);
    ~MatchTextLayout() override;

    void layOut(os::Canvas& canvas, gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
                uint32_t outlineColour, const TextSpan& text, bool measureOnly, uint32_t flags) override;
    void drawLineFitted(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font, uint32_t colour,
                        uint32_t shadowColour, uint32_t outlineColour, const os::Char* lineBegin,
                        const os::Char* lineEnd, uint32_t flags) override;

    const CharPattern& pattern() const { return m_pattern; }
    void setSearchFrom(uint32_t index) { m_searchFrom = index; }
    uint32_t highlightColour() const { return m_highlightColour; }
    // The matched characters of the last layout, as offsets; equal when nothing matched.
    uint32_t matchBeginOffset() const { return m_matchBeginOffset; }
    uint32_t matchEndOffset() const { return m_matchEndOffset; }

protected:
    void layOutWithoutSearch(os::Canvas& canvas, gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
                             uint32_t outlineColour, const TextSpan& text, bool measureOnly, uint32_t flags);
    void setMatch(const TextSpan& text, uint32_t begin, uint32_t end);

    uint32_t m_highlightColour;
    const os::Char* m_matchBegin = nullptr;
    const os::Char* m_matchEnd = nullptr;
    CharPattern m_pattern;
    uint32_t m_searchFrom = 0;
    bool m_shortenToLine;
    uint32_t m_matchBeginOffset = 0;
    uint32_t m_matchEndOffset = 0;
};

// The text of an edit field: explicit line ends, optional word wrap, the selection painted
// as the match, and the start offset of every line recorded when measuring.
class EditTextLayout : public MatchTextLayout {
public:
    explicit EditTextLayout(uint32_t highlightColour);

    void measure(const TextSpan& text, Font& font, Size& size, uint32_t flags) override;
    void layOut(os::Canvas& canvas, gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
                uint32_t outlineColour, const TextSpan& text, bool measureOnly, uint32_t flags) override;

    void setSelection(uint32_t a, uint32_t b);
    uint32_t selectionStart() const { return m_selectionStart; }
    uint32_t selectionEnd() const { return m_selectionEnd; }
    void setLineStarts(os::Vector<uint32_t>* lineStarts) { m_lineStarts = lineStarts; }
    void setWrapWords(bool wrap) { m_wrapWords = wrap; }

private:
    os::Vector<uint32_t>* m_lineStarts = nullptr;
    bool m_wrapWords = true;
    uint32_t m_selectionStart = 0;
    uint32_t m_selectionEnd = 0;
};
