#pragma once

#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "skin/text/Size.h"

#include <cstdint>
#include <vector>

class Font;
class SkinStyle;

namespace ui {

// An edit's line starts and laid-out size, as the edit's text layout measures them, kept
// from one measure to the next. The text is measured in paragraphs, each ending after a
// line feed that a printable character follows: the layout starts a fresh line there
// whatever came before, so a paragraph's lines depend on its own text alone. A key changes
// one paragraph; only the paragraphs whose text differs from the last measure are laid
// out again.
class EditLineStarts {
public:
    // The line starts of text (0 first) in a content box width pixels wide, and its
    // laid-out size (the widest line, the lines' height), in font.
    void measure(const os::String& text, Font& font, int32_t width, os::Vector<uint32_t>& starts, Size& size);
    // Forgets the kept paragraphs.
    void clear();

private:
    struct Paragraph {
        uint32_t begin = 0;
        uint32_t end = 0;
        // The starts after its first, counted from begin.
        std::vector<uint32_t> starts;
        Size size;
    };

    bool sameSetting(Font& font, int32_t width) const;
    // The paragraph [begin, end) of text laid out alone.
    static Paragraph layOut(const os::Char* text, uint32_t begin, uint32_t end, Font& font, int32_t width);

    os::String m_text;
    // Held so that the font measured with cannot be freed and another made in its place.
    os::RefPtr<SkinStyle> m_style;
    Font* m_font = nullptr;
    int32_t m_width = 0;
    uint16_t m_language = 0;
    std::vector<Paragraph> m_paragraphs;
};

}  // namespace ui
