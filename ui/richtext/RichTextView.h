#pragma once

#include "os/core/String.h"
#include "skin/text/RunTextLayout.h"
#include "ui/controls/Control.h"
#include "ui/richtext/RichTextDocument.h"

#include <cstdint>
#include <functional>

class Font;

namespace richtext {

class TableLayout;

// Shows formatted text: a document's text with its bold and heading runs, its tables laid
// out by TableLayout between the text segments, stacked from top to bottom. Without a
// document it shows its plain text. Its height always follows the content; its width only
// ever grows to content wider than it.
class RichTextView : public ui::Control {
public:
    // textAlignment: bits 0-3 horizontal (0 left, 1 centre, 2 right, 3 justify), bits 4-7
    // vertical (0 middle, 1 top, 2 bottom), used for a document without tables.
    RichTextView(ui::Control* parent, uint32_t placement, uint32_t fontIndex, uint32_t colour, uint32_t textAlignment);
    ~RichTextView() override;

    void setBounds(gfx::Point origin, ui::ControlSize size) override;
    void layout() override;
    void paint(os::Canvas& canvas) override;

    // Not owned: the document must outlive the view or be replaced first. Null shows the
    // plain text.
    void setDocument(const RichTextDocument* document);
    const RichTextDocument* document() const { return m_document; }
    void setPlainText(const os::String& text);
    const os::String& plainText() const { return m_plainText; }

private:
    struct Segment {
        // A text segment: [begin, end) of the text; a table segment: the table.
        uint32_t begin = 0;
        uint32_t end = 0;
        const RichTextTable* table = nullptr;
    };
    void forEachSegment(const std::function<void(const Segment&)>& visit) const;
    Font* font() const;
    void prepareTextLayout();
    TableLayout makeTableLayout(Font& font);
    TextSpan span(uint32_t begin, uint32_t end) const;

    const RichTextDocument* m_document = nullptr;
    RunTextLayout m_textLayout;
    uint32_t m_fontIndex;
    uint32_t m_colour;
    uint32_t m_textAlignment;
    os::String m_plainText;
};

}  // namespace richtext
