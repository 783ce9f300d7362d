/*
 * Appends one tab-separated line to a file for each text reported as not fitting its box.
 */
#include "app/TextFitLog.h"

#include "os/core/ByteBuffer.h"
#include "os/core/String.h"
#include "os/text/TextConversion.h"

#include <string>

TextFitLog::TextFitLog(const std::string& path)
    : m_file(std::fopen(path.c_str(), "a"))
{
}

TextFitLog::~TextFitLog()
{
    if (m_file)
        std::fclose(m_file);
}

void TextFitLog::textDidNotFit(Misfit misfit, const os::Char* text, uint32_t length, const gfx::Rect& box)
{
    // A file that could not be opened makes each report a no-op.
    if (!m_file || !text)
        return;
    // Any misfit other than the three tested is written as "short".
    const char* kind = misfit == Misfit::Cut       ? "cut"
                       : misfit == Misfit::TooTall ? "tall"
                       : misfit == Misfit::Outside ? "out"
                                                   : "short";
    // One line a text: line feeds and tabs in it become blanks.
    std::u16string line(reinterpret_cast<const char16_t*>(text), length);
    for (char16_t& c : line) {
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    }
    os::ByteBuffer utf8;
    if (os::toUtf8Buffer(os::String(reinterpret_cast<const os::Char*>(line.c_str()), uint32_t(line.size())), utf8) <= 0)
        return;
    // The size is maximum minus minimum: a box from 10,20 to 110,50 is written as "10,20 100x30".
    std::fprintf(m_file, "%s\t%d,%d %dx%d\t%s\n", kind, box.minX, box.minY, box.maxX - box.minX, box.maxY - box.minY,
                 reinterpret_cast<const char*>(utf8.data()));
    // Flushed line by line, so what was reported stays in the file even if the program ends
    // abruptly.
    std::fflush(m_file);
}
