#include "skin/text/BidiText.h"

#include "skin/text/ArabicLetterTable.h"

namespace {

bool isBidiWhiteSpace(os::Char c)
{
    return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t';
}

// Whether the white space at text[j] ends a left-to-right run: it does when the text
// goes on, after more white space, with a right-to-left character.
bool whiteSpaceEndsRun(const os::Char* text, uint32_t length, uint32_t j)
{
    uint32_t k = j + 1;
    if (k >= length || text[k] == 0)
        return false;
    while (k < length && text[k] != 0 && isBidiWhiteSpace(text[k]))
        ++k;
    return k >= length || text[k] == 0 || BidiText::isRightToLeft(text + k);
}

}  // namespace

namespace BidiText {

bool isRightToLeft(const os::Char* character)
{
    os::Char c = *character;
    if (c >= 0x0600 && c <= 0x077F && !(c >= 0x0660 && c <= 0x0669) && !ArabicLetterTable::isArabicPunctuation(c))
        return true;
    return ArabicLetterTable::instance().isLetter(c);
}

bool isBracket(os::Char c, uint8_t* opens)
{
    uint8_t open = 0;
    switch (c) {
    case u'(':
    case u'[':
    case u'{':
        open = 1;
        break;
    case u')':
    case u']':
    case u'}':
        break;
    default:
        return false;
    }
    if (opens)
        *opens = open;
    return true;
}

bool isNeutralSign(os::Char c)
{
    static const char16_t signs[] = u",.?!:;-+*/\\|<>'\"`~$%&^";
    for (const char16_t* s = signs; *s; ++s) {
        if (*s == c)
            return true;
    }
    return isBracket(c) || ArabicLetterTable::isArabicPunctuation(c);
}

bool isNeutral(os::Char c)
{
    return c == u'\r' || c == u'\n' || c == u' ' || isNeutralSign(c);
}

void mirrorBracket(os::Char& c)
{
    switch (c) {
    case u'(': c = u')'; break;
    case u')': c = u'('; break;
    case u'[': c = u']'; break;
    case u']': c = u'['; break;
    case u'{': c = u'}'; break;
    case u'}': c = u'{'; break;
    default: break;
    }
}

void shapeChar(const os::Char* first, const os::Char* last, const os::Char* current, os::Char& out)
{
    if (!isRightToLeft(current)) {
        out = *current;
        return;
    }
    char16_t form = u'?';
    ArabicLetterTable::instance().shape(first, last, current, form);
    out = form;
}

void scanToStrong(const os::Char* text, uint32_t length, uint8_t& leftToRight, uint32_t* neutrals)
{
    int32_t depth = 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < length && text[i] != 0; ++i) {
        os::Char c = text[i];
        uint8_t opens = 0;
        if (isBracket(c, &opens)) {
            depth += opens ? 1 : -1;
            if (!opens && depth <= 0)
                break;
        }
        if (isNeutral(c)) {
            if (depth <= 0)
                ++count;
            continue;
        }
        bool rightToLeft = isRightToLeft(text + i);
        leftToRight = rightToLeft ? 0 : 1;
        if (rightToLeft || depth <= 0)
            break;
    }
    if (neutrals)
        *neutrals = count;
}

uint32_t runLength(const os::Char* text, uint32_t length, uint32_t neutrals, uint8_t leftToRight)
{
    if (neutrals != 0 && !leftToRight)
        return neutrals;
    uint32_t result = 0;
    for (uint32_t j = 0; j < length && text[j] != 0; ++j) {
        os::Char c = text[j];
        uint8_t opens = 0;
        bool bracket = isBracket(c, &opens);
        if (bracket || c == u'"' || c == u'\'') {
            uint8_t ahead = leftToRight;
            scanToStrong(text + j, length - j, ahead);
            if ((!bracket || opens) && ahead != leftToRight) {
                result = leftToRight ? j + 1 : j;
                break;
            }
        }
        if (leftToRight) {
            if (isRightToLeft(text + j))
                break;
            if (isBidiWhiteSpace(c) && whiteSpaceEndsRun(text, length, j))
                break;
        } else if (!isRightToLeft(text + j) && !isNeutral(c)) {
            break;
        }
        result = j + 1;
    }
    return result == 0 ? 1 : result;
}

void toVisualOrder(const os::Char* text, uint32_t length, os::Char* out)
{
    uint32_t textLength = 0;
    while (textLength < length && text[textLength] != 0)
        ++textLength;
    if (textLength == 0)
        return;
    const os::Char* last = text + textLength - 1;
    uint8_t leftToRight = 1;
    uint32_t writeEnd = length;
    uint32_t position = 0;
    while (position < textLength) {
        uint32_t neutrals = 0;
        scanToStrong(text + position, textLength - position, leftToRight, &neutrals);
        uint32_t n = runLength(text + position, textLength - position, neutrals, leftToRight);
        if (n > textLength - position)
            n = textLength - position;
        os::Char* slot = out + writeEnd - n;
        for (uint32_t k = 0; k < n; ++k) {
            os::Char shaped = 0;
            shapeChar(text, last, text + position + k, shaped);
            if (leftToRight) {
                slot[k] = shaped;
            } else {
                mirrorBracket(shaped);
                slot[n - 1 - k] = shaped;
            }
        }
        position += n;
        writeEnd -= n;
    }
}

}  // namespace BidiText
