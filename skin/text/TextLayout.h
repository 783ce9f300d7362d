#pragma once

#include "skin/text/TextPainter.h"

#include <cstdint>

// The word-wrapping painter of the controls: breaks a text into lines at word and syllable
// boundaries and at its line ends, keeps room beside the first or last lines free (the
// indent), places the block by the alignment flags and cuts a line still too long. Each
// step is virtual so that the variants replace single steps. One text at a time.
class TextLayout : public TextPainter {
public:
    // indentMode bits.
    static constexpr uint32_t indentFirstLines = 1;
    static constexpr uint32_t indentLastLines = 2;
    static constexpr uint32_t indentLeft = 4;
    static constexpr uint32_t indentRight = 8;

    TextLayout() = default;
    ~TextLayout() override;

    void measure(const TextSpan& text, Font& font, Size& size, uint32_t flags) override;
    void draw(os::Canvas& canvas, const gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
              uint32_t outlineColour, const TextSpan& text, uint32_t flags) override;

    // Lays the text out in box; measuring sets box.maxX and box.maxY to the size it takes.
    virtual void layOut(os::Canvas& canvas, gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
                        uint32_t outlineColour, const TextSpan& text, bool measureOnly, uint32_t flags);
    // Draws [lineBegin, lineEnd) cut to the characters that fit between x and right.
    virtual void drawLineFitted(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font, uint32_t colour,
                                uint32_t shadowColour, uint32_t outlineColour, const os::Char* lineBegin,
                                const os::Char* lineEnd, uint32_t flags);
    // May move pos back to a word or syllable boundary after lineBegin.
    virtual void findBreak(const os::Char* lineBegin, const os::Char*& pos);
    virtual bool isBreakChar(os::Char ch);
    // The run as one line: the sum of its advances and the line height; {0, 0} when empty.
    virtual void measureRun(Font& font, const os::Char* begin, const os::Char* end, Size& size);
    virtual int32_t linesInHeight(const gfx::Rect& box, Font& font);

    // As measure, in a box of exactly the given size (no 1 x 1 minimum).
    void measureExact(const TextSpan& text, Font& font, Size& size, uint32_t flags);

    const Size& indent() const { return m_indent; }
    void setIndent(const Size& indent) { m_indent = indent; }
    uint32_t indentMode() const { return m_indentMode; }
    void setIndentMode(uint32_t mode) { m_indentMode = mode; }
    // Lines ended so far by the running layOut; 0 outside it.
    uint32_t lineCount() const { return m_lineCount; }

protected:
    // The character at p, 0 at or after the end of the text being laid out.
    os::Char charAt(const os::Char* p) const { return p < m_textEnd ? *p : 0; }
    void beginText(const TextSpan& text);

    Size m_indent;
    uint32_t m_indentMode = indentFirstLines | indentLeft;
    uint32_t m_lineCount = 0;
    // The end of the text being laid out: reads stop there.
    const os::Char* m_textEnd = nullptr;

private:
    // The width of the run measured last, so that a line growing by one character is not
    // measured again from its start. Arabic letters change form with their neighbours, so
    // runs that end in them are measured whole.
    const Font* m_runFont = nullptr;
    const os::Char* m_runBegin = nullptr;
    const os::Char* m_runEnd = nullptr;
    int32_t m_runWidth = 0;
};
