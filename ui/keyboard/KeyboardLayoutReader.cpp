/*
 * Parses the binary keyboard-layout format into layouts. A stream is first copied whole into
 * memory, then a file-local parser walks it with one cursor, so the order of the reads is the file
 * format itself. Each layout record gives its header, keys, sheets and, in later versions, height
 * rules, and a failure at any depth travels up as false or null. Finished layouts reach the caller
 * only after the last record has been read.
 */
#include "ui/keyboard/KeyboardLayoutReader.h"

#include "os/io/ByteCursor.h"
#include "os/io/InputStream.h"
#include "os/text/Locale.h"

#include <cstring>

namespace ui {

namespace {

// Parser for one file in memory. The cursor and the version are shared by the read methods: the
// version is settled first and decides which fields the later reads expect.
class LayoutFile {
public:
    LayoutFile(const uint8_t* data, size_t size)
        : m_cursor(data, size)
    {
    }

    bool read(os::Vector<os::RefPtr<KeyboardLayout>>& out)
    {
        uint32_t first = 0;
        if (!m_cursor.tryU32(first))
            return false;
        if (first == KeyboardLayoutReader::magic) {
            if (!m_cursor.tryU32(m_version))
                return false;
        } else {
            // Without the magic, the four bytes just read belong to the count and the first
            // record, so the cursor goes back to the start.
            m_cursor.seek(0);
            m_version = 1;
        }
        if (m_version == 0 || m_version > KeyboardLayoutReader::newestVersion)
            return false;
        uint16_t count = 0;
        if (!m_cursor.tryU16(count) || count == 0 || m_cursor.atEnd())
            return false;
        // Collected apart from out, so that a bad record late in the file leaves the caller's list
        // as it was.
        os::Vector<os::RefPtr<KeyboardLayout>> layouts;
        for (uint32_t i = 0; i < count; ++i) {
            os::RefPtr<KeyboardLayout> layout = readLayout();
            if (!layout)
                return false;
            layouts.push_back(layout);
        }
        for (os::RefPtr<KeyboardLayout>& layout : layouts)
            out.push_back(layout);
        return true;
    }

private:
    // A length byte, then that many 16-bit units. The length is checked against the remaining
    // bytes up front (3 units need 6 bytes), so the reads in the loop cannot run short, and 255
    // units is the most a length byte can ask for.
    bool readString(os::String& out)
    {
        uint8_t length = 0;
        if (!m_cursor.tryU8(length) || !m_cursor.has(size_t(length) * 2))
            return false;
        os::Char units[255];
        for (uint32_t i = 0; i < length; ++i) {
            uint16_t unit = 0;
            m_cursor.tryU16(unit);
            units[i] = os::Char(unit);
        }
        out = os::String(units, length);
        return true;
    }

    // Takes the 32 bits as they are, so NaN and infinity can come through; the caller has to check
    // the range.
    bool readFloat(float& out)
    {
        uint32_t bits = 0;
        if (!m_cursor.tryU32(bits))
            return false;
        std::memcpy(&out, &bits, sizeof out);
        return true;
    }

    // The alternatives of files before version 4: the text in the layout's case.
    static os::String workedOutLabel(const os::String& text, const os::String& caption, uint8_t caseMode)
    {
        if (text.length() <= 1)
            return os::String();
        // The loop below writes into the characters in place, so it needs a copy that does not
        // share them with the key's text.
        os::String label = os::String::detachCopy(text);
        const os::Locale* locale = os::Locale::instance();
        bool upper = caseMode == 1;
        bool lower = caseMode == 0;
        // With case mode 2 or more, the first character of the caption decides: text "ab" under
        // caption "E" becomes "AB". If the caption is empty or starts with a character that has no
        // case, the text stays as it is.
        if (caseMode >= 2 && !caption.isEmpty()) {
            upper = locale->isUpper(caption.c_str()[0]);
            lower = !upper && locale->isLower(caption.c_str()[0]);
        }
        for (uint32_t i = 0; i < label.length(); ++i) {
            os::Char* c = label.at(i);
            if (upper)
                *c = locale->toUpper(*c);
            else if (lower)
                *c = locale->toLower(*c);
        }
        return label;
    }

    bool readKeys(KeyboardLayout& layout, uint8_t caseMode)
    {
        uint16_t count = 0;
        if (!m_cursor.tryU16(count))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t type = 0;
            uint8_t kind = 0;
            os::String text;
            os::String caption;
            if (!m_cursor.tryU8(type) || !m_cursor.tryU8(kind) || !readString(text) || !readString(caption))
                return false;
            os::String label;
            // Only text keys carry alternatives; for icon and keypad keys no third string is in
            // the file, in any version.
            if (type == KeyStyle::text) {
                if (m_version >= 4) {
                    if (!readString(label))
                        return false;
                } else {
                    label = workedOutLabel(text, caption, caseMode);
                }
            }
            // Tested only after the strings are read, so the cursor already stands at the next
            // record when an unknown type is dropped.
            if (type > KeyStyle::keypad)
                continue;
            // The constructor enters the key in the layout's list, which owns it from then on;
            // nothing is to be deleted here.
            auto* key = new KeyboardKey(&layout, kind, text, caption, type);
            key->setAlternatives(label);
        }
        return true;
    }

    // Must run after readKeys, since cell indices are checked against the keys the layout holds by
    // then.
    bool readSheets(KeyboardLayout& layout)
    {
        uint16_t sheets = 0;
        if (!m_cursor.tryU16(sheets))
            return false;
        for (uint32_t s = 0; s < sheets; ++s) {
            uint16_t rows = 0;
            if (!m_cursor.tryU16(rows))
                return false;
            uint32_t cellsInSheet = 0;
            for (uint32_t r = 0; r < rows; ++r) {
                uint16_t cells = 0;
                if (!m_cursor.tryU16(cells))
                    return false;
                cellsInSheet += cells;
                for (uint32_t c = 0; c < cells; ++c) {
                    uint32_t index = 0;
                    uint8_t hasWidth = 0;
                    uint8_t hasHeight = 0;
                    float width = 1.0f;
                    float height = 1.0f;
                    // Each weight follows its own flag byte and is in the file only when the flag
                    // is not zero; otherwise it stays 1. A cell thus takes 6 bytes without weights
                    // and 14 with both. The short-circuit order is the file order, so the operands
                    // must not be swapped.
                    if (!m_cursor.tryU32(index) || !m_cursor.tryU8(hasWidth) || (hasWidth && !readFloat(width)) ||
                        !m_cursor.tryU8(hasHeight) || (hasHeight && !readFloat(height)))
                        return false;
                    // The index with all bits set marks a gap and is stored as -1.
                    if (index != 0xFFFFFFFFu && index >= layout.keyCount())
                        return false;
                    // Weights that are not finite or not positive would turn the placement
                    // arithmetic into nonsense; such a file is not a layout file.
                    if (!(width >= 0.0f && width <= 1000.0f) || !(height >= 0.0f && height <= 1000.0f))
                        return false;
                    layout.setCell(s, r, c, index == 0xFFFFFFFFu ? -1 : int32_t(index), width, height);
                }
            }
            // A sheet without cells could never be shown: the file is not a layout file.
            if (cellsInSheet == 0)
                return false;
        }
        return true;
    }

    bool readHeightRules(KeyboardLayout& layout)
    {
        uint16_t count = 0;
        if (!m_cursor.tryU16(count))
            return false;
        os::Vector<KeyboardHeightRule> rules;
        for (uint32_t i = 0; i < count; ++i) {
            KeyboardHeightRule rule;
            uint32_t v = 0;
            if (!m_cursor.tryU32(v))
                return false;
            rule.aspect = int32_t(v);
            // From version 3, aspect 0 announces an exact screen size, and two more values come
            // before the percentage: such a rule takes 16 bytes, others 8. In version 2, aspect 0
            // brings no extra values.
            if (m_version >= 3 && rule.aspect == 0) {
                uint32_t w = 0;
                uint32_t h = 0;
                if (!m_cursor.tryU32(w) || !m_cursor.tryU32(h))
                    return false;
                rule.screenWidth = int32_t(w);
                rule.screenHeight = int32_t(h);
            }
            if (!m_cursor.tryU32(v))
                return false;
            rule.heightPercent = int32_t(v);
            rules.push_back(rule);
        }
        layout.setHeightRules(std::move(rules));
        return true;
    }

    os::RefPtr<KeyboardLayout> readLayout()
    {
        uint8_t kind = 0;
        uint16_t language = 0;
        uint8_t caseMode = 0;
        os::String sheetName;
        if (!m_cursor.tryU8(kind) || !m_cursor.tryU16(language) || !m_cursor.tryU8(caseMode) ||
            !readString(sheetName))
            return nullptr;
        // Counted from the start, so an early return below frees the half-built layout together
        // with its keys.
        os::RefPtr<KeyboardLayout> layout(new KeyboardLayout(kind, language, caseMode, sheetName));
        if (!readKeys(*layout, caseMode) || !readSheets(*layout))
            return nullptr;
        if (m_version >= 2 && !readHeightRules(*layout))
            return nullptr;
        // Comes last because the extents are worked out from the cells, and chooseSheet passes
        // over sheets without them.
        layout->computeExtents();
        return layout;
    }

    os::ByteCursor m_cursor;
    uint32_t m_version = 1;
};

}  // namespace

bool KeyboardLayoutReader::read(const uint8_t* data, size_t size, os::Vector<os::RefPtr<KeyboardLayout>>& out)
{
    // Null with size 0 gets through here and is refused by the parser, which finds no first value.
    if (!data && size)
        return false;
    LayoutFile file(data, size);
    return file.read(out);
}

bool KeyboardLayoutReader::read(os::InputStream& stream, os::Vector<os::RefPtr<KeyboardLayout>>& out)
{
    const uint64_t size = stream.size();
    // Checked before any memory is taken; it also keeps the size within 32 bits for the casts
    // below.
    if (size > largestFile)
        return false;
    // Every byte is read over: the buffer need not be cleared first.
    os::Vector<uint8_t> bytes;
    if (bytes.growForOverwrite(uint32_t(size)) == os::npos)
        return false;
    // An empty stream skips this read. One that delivers fewer bytes than its stated size is
    // refused, so the buffer is never parsed half filled.
    if (size && !os::readFully(stream, bytes.data(), uint32_t(size)))
        return false;
    return read(bytes.data(), bytes.size(), out);
}

}  // namespace ui
