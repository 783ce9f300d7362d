#pragma once

#include "os/core/Types.h"
#include "os/core/Vector.h"
#include "skin/text/TextLayout.h"

#include <cstdint>

class Font;

// Ranges [starts[i], ends[i]) of characters counted from the start of the whole text, in
// ascending order and disjoint within one list.
struct TextRanges {
    os::Vector<uint32_t> starts;
    os::Vector<uint32_t> ends;

    uint32_t count() const { return starts.size() < ends.size() ? starts.size() : ends.size(); }
};

// The styles of a rich text: six coloured lists (list k in colour k), then the bold list.
struct TextHighlights {
    static constexpr uint32_t colourCount = 6;
    static constexpr uint32_t boldList = 6;

    TextRanges lists[7];

    TextRanges& bold() { return lists[boldList]; }
    const TextRanges& bold() const { return lists[boldList]; }
};

// Characters [begin, end) of one font and colour.
struct TextRun {
    const os::Char* begin = nullptr;
    const os::Char* end = nullptr;
    Font* font = nullptr;
    uint32_t colour = 0xFF000000;
    uint32_t reserved = 0;
};

// The layout of rich text: the base layout breaks the lines; each line is cut into runs of
// one font and one colour, measured with the bold font where it is bold, justified over
// its spaces and drawn run after run. Without styles it lays out exactly as TextLayout.
class RunTextLayout : public TextLayout {
public:
    RunTextLayout() = default;
    ~RunTextLayout() override;

    // Not owned; null for no styles. Set before laying out a text.
    void setHighlights(const TextHighlights* highlights) { m_highlights = highlights; }
    // The first character of the whole text, against which range offsets count (null:
    // each line counts from its own start).
    void setTextOrigin(const os::Char* origin) { m_textOrigin = origin; }
    // Six colours, not owned; null ignores the coloured lists.
    void setRangeColours(const uint32_t* colours) { m_rangeColours = colours; }

    bool hasStyles() const;
    // The runs of [lineBegin, lineEnd) (null: up to the terminator), starting from the
    // base style; valid until the next call. Range offsets are clipped to the line, so
    // ranges out of order or overlapping colour wrongly but never reach outside it.
    const os::Vector<TextRun>& buildRuns(const os::Char* lineBegin, const os::Char* lineEnd, const TextRun& base);

    void measureRun(Font& font, const os::Char* begin, const os::Char* end, Size& size) override;
    // Just after the last break character before pos (not before lineBegin); pos stays
    // when there is none.
    void findBreak(const os::Char* lineBegin, const os::Char*& pos) override;
    // The base layout's break characters and the hyphen-minus.
    bool isBreakChar(os::Char ch) override;
    void drawLineFitted(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font, uint32_t colour,
                        uint32_t shadowColour, uint32_t outlineColour, const os::Char* lineBegin,
                        const os::Char* lineEnd, uint32_t flags) override;
    // The line as runs: aligned by flags 1, 2, 4 and 8, justified over its spaces with 64
    // (not when fewer than two spaces or the spare width is half the line or more).
    void drawLine(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font, uint32_t colour,
                  uint32_t shadowColour, uint32_t outlineColour, const os::Char* lineBegin, const os::Char* lineEnd,
                  uint32_t flags);
    // Draws the run at the pen; with extra pixels, a share of them after every segment
    // that ends in a space (or the run). Returns the extra pixels used.
    static int32_t drawRunJustified(const TextRun& run, os::Canvas& canvas, const gfx::Rect& pen, uint32_t& extra,
                                    uint32_t& spaces);
    // The sum of the runs' one-line widths and the largest run height.
    static Size measureRuns(const os::Vector<TextRun>& runs);

private:
    // Splits every run of from into into by the ranges of list; inside a range the run
    // takes styled's font (when not null) or colour.
    void splitRuns(const os::Vector<TextRun>& from, os::Vector<TextRun>& into, const TextRanges& list,
                   int64_t lineOffset, bool bold, uint32_t colour);

    const TextHighlights* m_highlights = nullptr;
    const os::Char* m_textOrigin = nullptr;
    const uint32_t* m_rangeColours = nullptr;
    os::Vector<TextRun> m_runs[2];
};
