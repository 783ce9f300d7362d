/*
 * Reads XML step by step on top of a Tokenizer. next moves to the following tag or markup and
 * stores its type, name and attributes; readText, called after a start tag, collects the element's
 * text and consumes its end tag. Both reconfigure the shared tokenizer on entry, because blanks,
 * line ends and quotes mean different things inside and outside tags. Both also drop the stored
 * name and attributes first, so these must be fetched before moving on. Entities stay encoded in
 * stored attributes and are decoded when a value is asked for.
 */
#include "os/formats/XMLReader.h"

#include "os/formats/Tokenizer.h"

#include <string_view>

namespace os {

namespace {

using os::Char;
using os::String;
using os::Tokenizer;

const char* const closingBracketMissing =
    "An error occurred while parsing the XML. Closing bracket \">\" was not found.";
const char* const attributeNameMissing =
    "An error occurred while parsing the XML. Incorrect type (neither word nor string).";
const char* const equalitySignMissing = "An error occurred while parsing the XML. Equality sign was not found.";
const char* const attributeValueMissing =
    "An error occurred while parsing the XML. Incorrect type (neither word nor string) after equality sign.";
const char* const endTagNameMissing = "An error occurred while parsing the XML. Incorrect token type.";
const char* const unknownNodeType = "An error occurred while parsing the XML. Unknown node type.";
const char* const tagEndMissing = "An error occurred while parsing the XML. Could not find \">\" symbol";
const char* const childElement = "An error occurred while parsing the XML.";
const char* const endTagEndMissing =
    "An error occurred while parsing the XML. The closing symbol \">\" has not been found.";
const char* const unexpectedEnd = "An error occurred while parsing the XML. Unexpected end of file.";
const char* const badSymbolCode = "Incorrect symbol code.";

// The most units of text whose block the reader keeps for the next element.
constexpr uint32_t keptTextUnits = 64 * 1024;

// Used for both sides of an attribute, so a name or value may come with or without quotes.
bool isWordOrQuoted(int32_t type)
{
    return type == Tokenizer::typeWord || type == Tokenizer::typeQuoted;
}

// The test inside the loop catches a literal shorter than the text, the one after it a longer
// literal: "l" matches the first letter of "lt" but fails because 't' is left.
bool equalsAscii(const Char* text, uint32_t length, const char* ascii)
{
    uint32_t i = 0;
    for (; i < length; ++i) {
        if (!ascii[i] || text[i] != Char(ascii[i]))
            return false;
    }
    return ascii[i] == 0;
}

int32_t hexValue(Char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The character of the entity name (between '&' and ';'), or 0 when it is not one the
// reader knows. A numeric code beyond 16 bits throws.
Char entityCharacter(const Char* name, uint32_t length)
{
    if (equalsAscii(name, length, "lt"))
        return '<';
    if (equalsAscii(name, length, "gt"))
        return '>';
    if (equalsAscii(name, length, "amp"))
        return '&';
    if (equalsAscii(name, length, "apos"))
        return '\'';
    if (equalsAscii(name, length, "quot"))
        return '"';
    // A lone "#" has no room for a digit and counts as unknown; past this test name[1] can be
    // read.
    if (length < 2 || name[0] != '#')
        return 0;
    uint32_t base = 10;
    uint32_t i = 1;
    // "#65" and "#x41" both give 'A'. An upper-case 'X' is not a base mark and ends up as a code
    // without digits.
    if (name[1] == 'x') {
        base = 16;
        i = 2;
    }
    // The code is read up to the first character that is not a digit.
    uint32_t code = 0;
    uint32_t digits = 0;
    for (; i < length; ++i, ++digits) {
        int32_t digit = base == 16 ? hexValue(name[i]) : (name[i] >= '0' && name[i] <= '9' ? name[i] - '0' : -1);
        if (digit < 0)
            break;
        // Saturates: anything this large is rejected below anyway.
        code = code > 0xFFFFF ? code : code * base + uint32_t(digit);
    }
    // "#x" or "#z" has no digits and is treated as an unknown name, not as code 0.
    if (digits == 0)
        return 0;
    if (code > 0xFFFF)
        throw XMLFormatException(badSymbolCode);
    return Char(code);
}

}

// The pointer is stored without a copy, so the text has to live as long as the exception.
XMLFormatException::XMLFormatException(const char* detail)
    : m_detail(detail)
{
}

const char* XMLFormatException::className() const
{
    return "XMLFormatException";
}

const char* XMLFormatException::detail() const
{
    return m_detail;
}

// The tokenizer is owned here, but the stream is not: it must stay alive as long as the reader is
// used.
XMLReader::XMLReader(os::InputStream& input)
    : m_tokenizer(new Tokenizer(input))
{
    Tokenizer& t = *m_tokenizer;
    t.wordChars('A', 'Z');
    t.wordChars('a', 'z');
    t.wordChars(0x0400, 0x045F);
    t.wordChars(0x0621, 0x06AF);
    t.wordChars(0xFE8D, 0xFEEF);
    t.wordChars(0x0E00, 0x0E7F);
    // With ':', '_', '.' and '-' as word characters, a name such as "a:b-c" arrives as one token.
    for (uint32_t c : {0x00A1u, 0x00BFu, 0x00D1u, 0x00F1u, uint32_t(':'), uint32_t('_'), uint32_t('.'), uint32_t('-')})
        t.wordChar(c);
    // Digits are word characters and parseNumbers is not called, so no number tokens arise and
    // "12" is a word.
    t.wordChars('0', '9');
    t.whitespaceChar(' ');
    t.whitespaceChar('\t');
    t.whitespaceChar('\r');
    t.whitespaceChar('\n');
    setQuotesActive(true);
}

XMLReader::~XMLReader()
{
    delete m_tokenizer;
}

// Turning quotes off clears every class of both characters, so they arrive as single ordinary
// characters.
void XMLReader::setQuotesActive(bool active)
{
    for (uint32_t quote : {uint32_t('"'), uint32_t('\'')}) {
        if (active)
            m_tokenizer->quoteChar(quote);
        else
            m_tokenizer->ordinaryChar(quote);
    }
}

// Discards tokens up to and including the wanted one. The comparison works because an ordinary
// character is its own token type, so c must be a character without a class.
bool XMLReader::skipTo(int32_t c)
{
    for (;;) {
        int32_t type = m_tokenizer->nextToken();
        if (type == c)
            return true;
        if (type == Tokenizer::typeEOF)
            return false;
    }
}

// Returns false at the end of the input, also when it comes right after '<'. Text before the next
// '<' is skipped, so a caller who wants it has to use readText. For declarations, processing
// instructions and other markup the name stays empty.
bool XMLReader::next()
{
    Tokenizer& t = *m_tokenizer;
    // Undoes the settings of readText. Line ends or blanks arriving as tokens would be refused
    // between attributes.
    t.eolIsSignificant(false);
    t.whitespaceChar(' ');
    t.whitespaceChar('\t');
    dropNode();
    // Quotes in skipped text must be ordinary: otherwise the apostrophe in "don't <b>" would open
    // a string and swallow the '<'.
    setQuotesActive(false);
    if (!skipTo('<')) {
        m_nodeType = nodeNone;
        return false;
    }
    int32_t type = t.nextToken();
    if (type == Tokenizer::typeEOF) {
        m_nodeType = nodeNone;
        return false;
    }
    if (type == Tokenizer::typeWord) {
        m_nodeType = nodeStartTag;
        m_nodeName.assign(t.text(), t.textLength());
        readTagAttributes();
        return true;
    }
    if (type == '/') {
        m_nodeType = nodeEndTag;
        if (t.nextToken() != Tokenizer::typeWord)
            throw XMLFormatException(endTagNameMissing);
        m_nodeName.assign(t.text(), t.textLength());
    } else if (type == '?') {
        if (t.nextToken() != Tokenizer::typeWord)
            throw XMLFormatException(unknownNodeType);
        // Setting bit 0x20 turns 'X' (0x58) into 'x' (0x78), so the name matches in either case.
        bool xml = t.textLength() == 3 && (t.text()[0] | 0x20) == 'x' && (t.text()[1] | 0x20) == 'm' &&
                   (t.text()[2] | 0x20) == 'l';
        m_nodeType = xml ? nodeDeclaration : nodeProcessingInstruction;
    } else if (type == '!') {
        m_nodeType = nodeMarkup;
    } else {
        throw XMLFormatException(unknownNodeType);
    }
    if (!skipTo('>'))
        throw XMLFormatException(tagEndMissing);
    return true;
}

namespace {

// Empties the text, keeping its block when no one else holds it.
void emptyKeepingBlock(String& text)
{
    // With a single holder the length can be cut in place; a shared text is only let go, so the
    // other holders keep theirs.
    if (text.referenceCount() == 1)
        text.setLength(0);
    else
        text.clear();
}

}

// Moves the attributes to the spare list from last to first. Attributes a, b, c end up there as c,
// b, a, so the first attribute of the next tag reuses the slot of a.
void XMLReader::dropNode()
{
    emptyKeepingBlock(m_nodeName);
    while (!m_attributes.empty()) {
        XMLAttribute& last = m_attributes.back();
        emptyKeepingBlock(last.name);
        emptyKeepingBlock(last.value);
        m_spareAttributes.push_back(static_cast<XMLAttribute&&>(last));
        m_attributes.popBack();
    }
}

// Hands out the last spare without removing it; the caller pops it after moving its contents away.
XMLAttribute& XMLReader::spareAttribute()
{
    if (m_spareAttributes.empty())
        m_spareAttributes.emplaceBack();
    return m_spareAttributes.back();
}

// Runs after next has read the tag name and reads through the closing '>'. A slash before it
// changes the node type from start tag to empty element. The end of input inside the tag fits none
// of the expected tokens and throws.
void XMLReader::readTagAttributes()
{
    Tokenizer& t = *m_tokenizer;
    // Quotes are needed only within the tag; they are turned off again after the loop so that text
    // can contain them.
    setQuotesActive(true);
    for (;;) {
        int32_t type = t.nextToken();
        if (type == '>')
            break;
        if (type == '/') {
            m_nodeType = nodeEmptyElement;
            if (t.nextToken() != '>')
                throw XMLFormatException(closingBracketMissing);
            break;
        }
        if (!isWordOrQuoted(type))
            throw XMLFormatException(attributeNameMissing);
        // Filled in a spare slot; it joins the attributes only once complete.
        XMLAttribute& attribute = spareAttribute();
        attribute.name.assign(t.text(), t.textLength());
        if (t.nextToken() != '=')
            throw XMLFormatException(equalitySignMissing);
        if (!isWordOrQuoted(t.nextToken()))
            throw XMLFormatException(attributeValueMissing);
        attribute.value.assign(t.text(), t.textLength());
        m_attributes.push_back(static_cast<XMLAttribute&&>(attribute));
        // Removes the slot just moved from. If an error is thrown earlier, the half-filled slot
        // stays a spare and its contents are overwritten on the next use.
        m_spareAttributes.popBack();
    }
    setQuotesActive(false);
}

// Searches in document order, so the first of two equal names wins. A missing attribute clears the
// value, which tells it apart from an empty one only through the result.
bool XMLReader::attribute(const String& name, String& value) const
{
    for (const XMLAttribute& a : m_attributes) {
        if (a.name == name) {
            value = decodeEntities(a.value);
            return true;
        }
    }
    value.clear();
    return false;
}

// Expects the tokenizer to stand just after a start tag. The end tag is consumed without comparing
// its name, so the following next call reports what comes after it. The caller's text is emptied
// before reading and stays empty if an exception is thrown.
bool XMLReader::readText(String& text)
{
    Tokenizer& t = *m_tokenizer;
    t.eolIsSignificant(true);
    // Blanks and tabs are part of the text; between attributes they separate again.
    t.ordinaryChar(' ');
    t.ordinaryChar('\t');
    setQuotesActive(false);
    dropNode();
    emptyKeepingBlock(text);

    Vector<Char>& collected = m_collected;
    // Shrinking to zero leaves the buffer to be reused from one element to the next.
    collected.resize(0);
    bool inCData = false;
    for (;;) {
        int32_t type = t.nextToken();
        if (type == Tokenizer::typeEOF)
            throw XMLFormatException(unexpectedEnd);
        if (type == '<' && !inCData) {
            const int32_t after = t.nextToken();
            if (after == '/')
                break;
            // A CDATA section is text as it stands; any other markup is a child element.
            if (after != '!' || t.nextToken() != '[' || t.nextToken() != Tokenizer::typeWord ||
                !equalsAscii(t.text(), t.textLength(), "CDATA") || t.nextToken() != '[')
                throw XMLFormatException(childElement);
            inCData = true;
            continue;
        }
        if (type == Tokenizer::typeWord || type == Tokenizer::typeQuoted || type == Tokenizer::typeEOL) {
            collected.append(t.text(), t.textLength());
        } else if (type >= 0) {
            // The cast loses nothing: characters above U+FFFF are classed as words and take the
            // branch above.
            Char c = Char(type);
            // An ampersand in CDATA is literal. "&lt;" is collected as "&amp;lt;", which decodes
            // back to "&lt;" and not to '<'.
            if (inCData && c == '&') {
                // Kept through the entity decoding below.
                static const Char amp[] = {'&', 'a', 'm', 'p', ';'};
                collected.append(amp, 5);
                continue;
            }
            collected.push_back(c);
            const uint32_t n = collected.size();
            // The section ends at "]]>", but the two brackets were already collected as text when
            // '>' arrives, so all three units are taken off again.
            if (inCData && c == '>' && n >= 3 && collected[n - 2] == ']' && collected[n - 3] == ']') {
                collected.popBack();
                collected.popBack();
                collected.popBack();
                inCData = false;
            }
        }
    }
    // Decoded straight from the collected units, without a copy of them first; text
    // without entities goes into the caller's block.
    const std::u16string_view units(collected.data(), collected.size());
    if (units.find(Char('&')) == std::u16string_view::npos)
        text.assign(collected.data(), collected.size());
    else
        text = decodeUnits(collected.data(), collected.size());
    // A long text does not keep its block for the rest of the document.
    if (collected.capacity() > keptTextUnits)
        collected = Vector<Char>();
    // The loop stopped after "</"; this passes over the name and the closing bracket.
    if (!skipTo('>'))
        throw XMLFormatException(endTagEndMissing);
    return true;
}

String XMLReader::decodeEntities(const String& text)
{
    if (text.find(Char('&')) == os::npos)
        return text;
    return decodeUnits(text.c_str(), text.length());
}

// Makes a single pass, so a decoded character is not decoded again: "&amp;lt;" becomes "&lt;".
// Unknown entities and ampersands without a semicolon are copied as they stand.
String XMLReader::decodeUnits(const Char* chars, uint32_t length)
{
    const std::u16string_view text(chars, length);
    auto find = [&text](Char c, uint32_t from) {
        const size_t at = text.find(c, from);
        return at == std::u16string_view::npos ? os::npos : uint32_t(at);
    };
    if (find(Char('&'), 0) == os::npos)
        return String(chars, length);

    Vector<Char> out;
    // The result cannot outgrow the input, since an entity is replaced by one unit or copied
    // unchanged.
    out.reserve(length);
    uint32_t p = 0;
    while (p < length) {
        uint32_t amp = find(Char('&'), p);
        uint32_t semicolon = amp == os::npos ? os::npos : find(Char(';'), amp + 1);
        if (semicolon == os::npos) {
            out.append(chars + p, length - p);
            break;
        }
        uint32_t nextAmp = find(Char('&'), amp + 1);
        // An ampersand followed by another before the semicolon is plain text. In "a&b&lt;c" the
        // first step copies "a&b" and goes on at index 3, where "&lt;" is decoded, giving "a&b<c".
        if (nextAmp != os::npos && nextAmp < semicolon) {
            out.append(chars + p, nextAmp - p);
            p = nextAmp;
            continue;
        }
        out.append(chars + p, amp - p);
        Char c = entityCharacter(chars + amp + 1, semicolon - amp - 1);
        // A result of 0 means unknown, so "&#0;" is left in the text too.
        if (c)
            out.push_back(c);
        else
            out.append(chars + amp, semicolon + 1 - amp);
        p = semicolon + 1;
    }
    return String(out.data(), out.size());
}

// Replaces the five characters that entityCharacter knows by name, so decodeEntities restores the
// text. The first pass counts the added units, the second writes.
String XMLReader::escape(const String& text)
{
    const Char* chars = text.c_str();
    uint32_t length = text.length();
    uint32_t extra = 0;
    for (uint32_t i = 0; i < length; ++i) {
        switch (chars[i]) {
        case '<':
        // The entity has four units in place of one; these counts must match the strings written
        // below, as "a<b" needs 3 + 3 = 6 units.
        case '>': extra += 3; break;
        case '&': extra += 4; break;
        case '\'':
        case '"': extra += 5; break;
        default: break;
        }
    }
    if (extra == 0)
        return text;

    Vector<Char> out;
    out.reserve(length + extra);
    auto put = [&out](const char* entity) {
        for (; *entity; ++entity)
            out.push_back(Char(*entity));
    };
    for (uint32_t i = 0; i < length; ++i) {
        switch (chars[i]) {
        case '<': put("&lt;"); break;
        case '>': put("&gt;"); break;
        case '&': put("&amp;"); break;
        case '\'': put("&apos;"); break;
        case '"': put("&quot;"); break;
        default: out.push_back(chars[i]); break;
        }
    }
    return String(out.data(), out.size());
}

}  // namespace os
