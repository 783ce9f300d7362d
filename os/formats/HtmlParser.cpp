/*
 * Turns markup into plain text plus lists of ranges for bold, headings and tables. One pass copies
 * characters to a text builder and hands each finished tag or entity to its handler; a tag opens
 * or closes ranges at the length the text has reached, so range positions are offsets into the
 * text being built. The formats and tables start empty for every parse, but the caller's state
 * carries an open heading, table or cell from one text into the next, so handlers can't assume
 * that a matching range exists.
 */
#include "os/formats/HtmlParser.h"

#include "os/formats/HtmlAttributeIterator.h"
#include "os/formats/HtmlTextBuilder.h"

namespace os {

void HtmlFormats::clear()
{
    for (HtmlRangeList& list : headings)
        list.clear();
    bold.clear();
}

namespace {

// The length is tested first, so both characters exist when they are read; "h1" passes, "h7" and
// "h10" do not.
bool isHeadingName(const String& name, uint32_t from)
{
    return name.length() == from + 2 && *name.charAt(from) == 'h' && *name.charAt(from + 1) >= '1' &&
           *name.charAt(from + 1) <= '6';
}

// The parse of one markup text: the builder, the outputs and the handling of each tag.
class HtmlParse {
public:
    HtmlParse(HtmlParserState& state, HtmlFormats& formats, Vector<HtmlTable>& tables)
        : m_state(state)
        , m_formats(formats)
        , m_tables(tables)
    {
    }

    void run(const Char* markup, String& text);

private:
    void addRange(const Char* first, const Char* last);
    void handleTag(const Char* first, const Char* last);
    void handleEntity(const Char* first, const Char* last);
    HtmlTable& appendTable();
    // The table that rows and cells go to; made when there is none.
    HtmlTable& currentTable();
    HtmlRow& currentRow();
    void closeRows(uint32_t p);
    void startRow(uint32_t p);
    void startCell(uint32_t p);
    void closeCell(uint32_t p);
    void openHeading(uint32_t level, uint32_t p);
    void closeHeading();
    void applyTableAttributes(const String& attributes);
    void applyCellAttributes(const String& attributes);

    HtmlParserState& m_state;
    HtmlFormats& m_formats;
    Vector<HtmlTable>& m_tables;
    HtmlTextBuilder m_text;
};

// At most one of tagStart and entityStart is set, and while it is, characters are passed over
// until the closing '>' or ';'. A '>' inside a quoted attribute therefore ends the tag as well.
// Text inside a table but outside a cell is dropped.
void HtmlParse::run(const Char* markup, String& text)
{
    const Char* tagStart = nullptr;
    const Char* entityStart = nullptr;
    const Char* c = markup;
    for (;; ++c) {
        if (!*c)
            break;
        if (tagStart) {
            if (*c == '>') {
                handleTag(tagStart + 1, c);
                tagStart = nullptr;
            }
            continue;
        }
        if (entityStart) {
            if (*c == ';') {
                handleEntity(entityStart + 1, c);
                entityStart = nullptr;
            }
            continue;
        }
        if (*c == '<') {
            tagStart = c;
        } else if (*c == '&') {
            entityStart = c;
        } else if (!m_state.inTable || m_state.inCell) {
            m_text.add(*c);
        }
    }
    // An unfinished tag or entity is plain text.
    if (tagStart)
        addRange(tagStart, c);
    else if (entityStart)
        addRange(entityStart, c);
    text = m_text.finish();
}

void HtmlParse::addRange(const Char* first, const Char* last)
{
    for (; first != last; ++first)
        m_text.add(*first);
}

void HtmlParse::handleEntity(const Char* first, const Char* last)
{
    Char c = HtmlParser::decodeEntity(String(first, uint32_t(last - first)));
    if (c)
        m_text.add(c);
}

void HtmlParse::handleTag(const Char* first, const Char* last)
{
    HtmlTextBuilder normaliser;
    for (const Char* c = first; c != last; ++c)
        normaliser.add(*c);
    String tag = normaliser.finish();
    // Lowers the attributes along with the name, so the comparisons for tags, attribute names and
    // values such as "center" need lower case alone.
    tag.toLower();

    uint32_t blank = tag.find(Char(' '));
    String name = blank == npos ? tag : tag.substr(0, blank);
    String attributes = blank == npos ? String() : tag.substr(blank + 1);
    // Taken before the tag adds anything to the text; a line break added later makes it stale, so
    // the heading code reads the length again.
    uint32_t p = m_text.length();

    // A closing tag: the name after the slash, with or without a blank between.
    bool closing = tag.length() && *tag.charAt(0) == '/';
    if (closing) {
        uint32_t from = tag.length() > 1 && *tag.charAt(1) == ' ' ? 2 : 1;
        uint32_t end = tag.find(Char(' '), from);
        name = tag.substr(from, end == npos ? npos : end - from);
    }

    if (!closing) {
        // "<br/>" arrives as the name "br/", while "<br />" splits at the blank into "br" and an
        // attribute.
        if (name == u"br" || name == u"br/") {
            m_text.lineBreak();
        } else if (name == u"b") {
            if (!m_state.heading)
                m_formats.bold.open(p);
        } else if (name == u"table") {
            m_state.inTable = 1;
            appendTable();
            applyTableAttributes(attributes);
        } else if (name == u"tr") {
            startRow(p);
        } else if (name == u"td" || name == u"th") {
            startCell(p);
            if (name == u"th") {
                m_formats.bold.open(p);
                currentRow().setHorizontalAlignment(HtmlRow::alignCenter);
            }
            // Comes after the centring of a header cell so that an explicit align has the last
            // word.
            applyCellAttributes(attributes);
        } else if (isHeadingName(name, 0)) {
            // Turns the digit around so that a larger level is a more important heading: h1
            // becomes 6 and h6 becomes 1, which leaves 0 for no heading.
            openHeading(7 - uint32_t(*name.charAt(1) - '0'), p);
        }
        return;
    }

    if (name == u"b") {
        if (!m_state.heading)
            m_formats.bold.close(p);
    } else if (name == u"table") {
        if (m_state.inTable) {
            closeRows(p);
            m_state.inTable = 0;
            m_state.inCell = 0;
        }
    } else if (name == u"tr") {
        if (m_state.inTable)
            closeRows(p);
    } else if (name == u"td" || name == u"th") {
        if (m_state.inCell) {
            // Bold and heading ranges end with the cell even if their own closing tags are
            // missing, so they don't run on into the next one.
            m_formats.bold.close(p);
            for (HtmlRangeList& list : m_formats.headings)
                list.close(p);
            closeCell(p);
            m_state.inCell = 0;
        }
    } else if (isHeadingName(name, 0)) {
        closeHeading();
    }
}

// Whichever call makes the new element, it must end up last, because back() is what the callers
// fill.
HtmlTable& HtmlParse::appendTable()
{
    if (!m_tables.appendSlot())
        m_tables.grow(1);
    return m_tables.back();
}

HtmlTable& HtmlParse::currentTable()
{
    // The state may say "in table" from an earlier text whose tables are gone.
    if (m_tables.empty())
        appendTable();
    return m_tables.back();
}

HtmlRow& HtmlParse::currentRow()
{
    HtmlTable& table = currentTable();
    if (table.rowRecords.empty() && !table.rowRecords.appendSlot())
        table.rowRecords.grow(1);
    return table.rowRecords.back();
}

void HtmlParse::closeRows(uint32_t p)
{
    // The state can say "in table" from an earlier text while this one has no table yet.
    if (m_tables.empty())
        return;
    HtmlTable& table = m_tables.back();
    table.closeRows(p);
    table.rows.close(p);
}

// Makes up for missing tags: a row outside a table starts one, and a row still open is closed
// first. Each range opened in rows gets a record in rowRecords, which its cells go to.
void HtmlParse::startRow(uint32_t p)
{
    if (!m_state.inTable) {
        m_state.inTable = 1;
        appendTable();
    }
    HtmlTable& table = currentTable();
    if (table.rows.isOpen())
        closeRows(p);
    table.rows.open(p);
    if (!table.rowRecords.appendSlot())
        table.rowRecords.grow(1);
}

// A cell without a row or table gets both through startRow(), and a cell left open ends where the
// new one starts.
void HtmlParse::startCell(uint32_t p)
{
    if (!m_state.inTable || m_tables.empty() || m_tables.back().rowRecords.empty())
        startRow(p);
    HtmlRow& row = currentRow();
    if (row.cells.isOpen())
        row.closeCell(p);
    row.cells.open(p);
    m_state.inCell = 1;
}

void HtmlParse::closeCell(uint32_t p)
{
    if (m_tables.empty() || m_tables.back().rowRecords.empty())
        return;
    m_tables.back().rowRecords.back().closeCell(p);
}

// Inside a heading a more important one takes over, while one of equal or lower level is ignored:
// with h2 (5) open, h1 (6) replaces it and h3 (4) changes nothing. Bold is closed in either case.
void HtmlParse::openHeading(uint32_t level, uint32_t p)
{
    m_formats.bold.close(p);
    uint32_t current = m_state.heading;
    if (level <= current)
        return;
    if (current) {
        HtmlRangeList& range = m_formats.heading(current);
        // The heading may have no open range here, because a cell end closed it or it began in an
        // earlier text. Then the new level is noted without opening a range.
        if (!range.isOpen()) {
            m_state.heading = uint8_t(level);
            return;
        }
        // A heading that has no text yet is dropped rather than kept as an empty range; otherwise
        // it ends with a line break that belongs to its range.
        if (range.starts().back() == p) {
            range.dropOpen();
        } else {
            m_text.lineBreak();
            range.close(m_text.length());
        }
    }
    // Reads the length again instead of using p, since the line break above may have moved it.
    m_formats.heading(level).open(m_text.length());
    m_state.heading = uint8_t(level);
}

// A closing heading tag of any level ends the current heading, whatever level opened it.
void HtmlParse::closeHeading()
{
    uint32_t current = m_state.heading;
    if (!current)
        return;
    m_text.lineBreak();
    m_formats.heading(current).close(m_text.length());
    m_state.heading = 0;
}

void HtmlParse::applyTableAttributes(const String& attributes)
{
    HtmlTable& table = currentTable();
    HtmlAttributeIterator it(attributes);
    String name;
    String value;
    while (it.next(name, value)) {
        bool failed = false;
        uint32_t number = value.toUInt(&failed);
        // A bare border means 1 and a value that is not a number means 0; border=3 gives 3. The
        // spacing attributes keep their old value when the number fails.
        if (name == u"border")
            table.border = value.isEmpty() ? 1 : failed ? 0 : int32_t(number);
        else if (name == u"cellspacing" && !failed)
            table.cellspacing = int32_t(number);
        else if (name == u"cellpadding" && !failed)
            table.cellpadding = int32_t(number);
    }
}

void HtmlParse::applyCellAttributes(const String& attributes)
{
    HtmlRow& row = currentRow();
    HtmlAttributeIterator it(attributes);
    String name;
    String value;
    while (it.next(name, value)) {
        if (name == u"colspan") {
            bool failed = false;
            uint32_t span = value.toUInt(&failed);
            if (!failed)
                row.setColspan(span);
        } else if (name == u"align") {
            if (value == u"center")
                row.setHorizontalAlignment(HtmlRow::alignCenter);
            else if (value == u"right")
                row.setHorizontalAlignment(HtmlRow::alignRight);
            else if (value == u"left")
                row.setHorizontalAlignment(HtmlRow::alignLeft);
            else if (value == u"justify")
                row.setHorizontalAlignment(HtmlRow::alignJustify);
        } else if (name == u"valign") {
            if (value == u"top")
                row.setVerticalAlignment(HtmlRow::valignTop);
            else if (value == u"bottom")
                row.setVerticalAlignment(HtmlRow::valignBottom);
        }
    }
}

}

void HtmlParser::parse(HtmlParserState& state, const Char* markup, String& text, HtmlFormats& formats,
                       Vector<HtmlTable>& tables)
{
    // The outputs are emptied before the null test, so null markup gives empty results and leaves
    // the state as it was.
    formats.clear();
    tables.resize(0);
    text.clear();
    if (!markup)
        return;
    HtmlParse(state, formats, tables).run(markup, text);
}

// Gives 0 for a name it does not know, and handleEntity() then adds nothing, so the entity
// vanishes from the text. Both "#65" and "#x41" give 'A'; lowering the name first lets "#X41" work
// too.
Char HtmlParser::decodeEntity(const String& name)
{
    String lowered = name.lowered();
    if (lowered == u"amp")
        return '&';
    if (lowered == u"lt")
        return '<';
    if (lowered == u"gt")
        return '>';
    if (lowered == u"nbsp")
        return 0x00A0;
    if (lowered.length() < 2 || *lowered.charAt(0) != '#')
        return 0;
    uint32_t code = 0;
    if (*lowered.charAt(1) == 'x') {
        if (lowered.substr(2).scanf(u"%x", &code) != 1)
            return 0;
    } else if (lowered.substr(1).scanf(u"%u", &code) != 1) {
        return 0;
    }
    return Char(code & 0xFFFF);
}

}
