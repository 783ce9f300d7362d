/*
 * A run goes one of two ways. A first byte whose remainder by 10 is 0 to 8 builds a painter, which
 * is measured, drawn, aligned and laid out as a label; remainder 9 leaves it null and calls the
 * font's own drawing entries instead. The flags word does double duty: it is passed on as it is,
 * and slices of it supply colours, selections, indents and limits. The font is loaded once and
 * shared by all runs, while text, canvas and painter are new each time.
 */
#include "FuzzSupport.h"

#include "gfx/Canvas.h"
#include "os/io/MemoryInputStream.h"
#include "skin/text/Font.h"
#include "skin/text/FontSet.h"
#include "skin/text/LabelText.h"
#include "skin/text/TextLayoutVariants.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Fuzzed UTF-16 text, flags, box and painter through every painter and layout variant and
// the drawing entries of the font, with DejaVu at 13 pixels on a small canvas. Input: one
// byte of painter, four of flags, eight of box (four 16-bit values), then the text.
namespace {

// Reads the whole font file in blocks; if it cannot be opened the result is an empty string.
std::string fuzzFontBytes()
{
    std::string bytes;
    if (FILE* file = std::fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

Font& fuzzFont()
{
    // Static and declared before the set, because the streams are given pointers into this string
    // and must not outlive it.
    static const std::string bytes = fuzzFontBytes();
    static FontSet set(new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size())),
                       new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size())));
    static Font* font = set.getFont({13, 0, 1, 1});
    return *font;
}

uint32_t readWord(const uint8_t* data)
{
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

int16_t readHalf(const uint8_t* data)
{
    // The cast brings back the sign: bytes FF FF give -1. Box edges can therefore be negative, and
    // a maximum can lie below its minimum.
    return int16_t(uint16_t(data[0] | data[1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // 13 bytes are the fixed part, 1 + 4 + 8, so an input of just that size is a valid case with
    // empty text.
    if (size < 13 || size > 8192)
        return 0;
    Font& font = fuzzFont();
    uint8_t choice = data[0];
    uint32_t flags = readWord(data + 1);
    gfx::Rect box{readHalf(data + 5), readHalf(data + 7), readHalf(data + 9), readHalf(data + 11)};
    // The text in a buffer of exactly its length, so that a read past the span is caught.
    size_t count = (size - 13) / 2;
    // An empty text still gets one element, so the pointer is valid while the span is empty. An
    // odd last byte is dropped: 16 bytes leave 3 for the text, which make one character.
    std::unique_ptr<os::Char[]> text(new os::Char[count ? count : 1]);
    for (size_t i = 0; i < count; ++i)
        text[i] = os::Char(data[13 + 2 * i] | data[14 + 2 * i] << 8);
    TextSpan span{text.get(), text.get() + count};
    os::Canvas canvas(os::format32, 64, 48);
    // The top byte is forced to FF, so the colour is opaque whatever the flags are.
    const uint32_t colour = 0xFF000000 | flags;
    const uint32_t shadow = (choice & 0x10) ? 0xFF808080 : 0;
    const uint32_t outline = (choice & 0x20) ? 0xFFFF0000 : 0;

    std::unique_ptr<TextPainter> painter;
    // The option bits come from the same byte as the remainder, yet both settings stay reachable:
    // 7 and 67 (0x43) both select the match layout, without and with bit 0x40.
    switch (choice % 10) {
    case 0: painter.reset(new TextPainter); break;
    case 1: painter.reset(new OutlinedTextPainter(0xFF00FF00)); break;
    case 2: painter.reset(new LabelTextPainter); break;
    case 3: painter.reset(new TextLayout); break;
    case 4: painter.reset(new HyphenTextLayout); break;
    case 5: painter.reset(new SeparatorTextLayout(u'\\', false, true)); break;
    // The top four bits give a limit of 1 to 16, never zero.
    case 6: painter.reset(new LineLimitedTextLayout(1 + (flags >> 28))); break;
    case 7: painter.reset(new MatchTextLayout(os::String(u"ab"), 0xFFFFFF00, choice & 0x40)); break;
    case 8: {
        auto* edit = new EditTextLayout(0xFF00FFFF);
        // The ends are not tied to the text length or to each other, so a selection may be
        // reversed or lie past the text.
        edit->setSelection(flags & 0xFF, (flags >> 8) & 0xFF);
        edit->setWrapWords(choice & 0x40);
        painter.reset(edit);
        break;
    }
    default: break;
    }
    if (painter) {
        // Only painters derived from TextLayout have indents. They take six bits each (0 to 63)
        // and the mode four (0 to 15).
        if (auto* layout = dynamic_cast<TextLayout*>(painter.get())) {
            layout->setIndent({int32_t(flags >> 16 & 0x3F), int32_t(flags >> 22 & 0x3F)});
            layout->setIndentMode((flags >> 12) & 0xF);
        }
        // With 16-bit edges the smallest possible side is -32768 - 32767 = -65535, so the limit of
        // -70000 below leaves some slack before a measured size counts as wrong.
        Size size{box.maxX - box.minX, box.maxY - box.minY};
        painter->measure(span, font, size, flags);
        if (size.width < -70000 || size.height < -70000)
            fuzz::fail("a measured size beyond the box");
        painter->draw(canvas, box, font, colour, shadow, outline, span, flags);
        gfx::Rect aligned;
        alignTextRect(aligned, box, *painter, font, span, flags);
        gfx::Rect labelBox = box;
        layOutLabelText(canvas, labelBox, LabelArguments{}, 0, font, colour, shadow, outline, span, *painter, flags,
                        choice & 0x80, int32_t(flags >> 24), false);
        return 0;
    }
    // The font's own entries.
    uint32_t length = uint32_t(count);
    font.drawTextInRect(canvas, text.get(), length, box, flags, colour, shadow, outline);
    font.drawTextAt(canvas, text.get(), length, box.minX, box.minY, flags, colour, outline, outline != 0);
    // The extra element also keeps data() usable when the text is empty.
    std::vector<CharPosition> positions(count + 1);
    font.charPositions(text.get(), text.get(), length, positions.data());
    // The remainder by count + 1 keeps both highlight pointers inside the text or at its end: with
    // 3 characters, 7 % 4 = 3 is the end. The second may still lie before the first.
    if (count > 0)
        font.drawTextWithHighlight(canvas, text.get(), text.get() + count, text.get() + (flags & 0xFF) % (count + 1),
                                   text.get() + ((flags >> 8) & 0xFF) % (count + 1), box, flags, colour, 0xFF00FF00,
                                   outline);
    font.drawTextAtWithDirectedShadow(canvas, text.get(), length, box.minX, box.minY, flags, colour, shadow,
                                      int32_t(flags >> 16) - 400, 2);
    uint32_t drawn = 0;
    font.drawTextAlongLine(canvas, text.get(), length, drawn, {box.minX, box.minY}, {box.maxX, box.maxY}, colour,
                           outline, choice & 0x40, choice & 0x80);
    if (drawn > length)
        fuzz::fail("more characters drawn along the line than the text holds");
    return 0;
}
