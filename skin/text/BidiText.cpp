/*
 * Mixed text can be ordered in two ways here. One works in runs: scanToStrong finds the next
 * direction and the neutrals ahead of it, and runLength tells how far a run of that direction
 * reaches. The other works in levels: resolveLevels types the characters, settles weak types, then
 * brackets, then neutrals, and visualOrder turns the levels into a sequence of indices.
 * toVisualOrder joins those two steps with shaping and bracket mirroring. Both ways rest on
 * isRightToLeft, which consults the shared ArabicLetterTable, and no results are kept between
 * calls.
 */
#include "skin/text/BidiText.h"

#include "skin/text/ArabicLetterTable.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Tab is included although isNeutral leaves it out and asciiTypeOf makes it strong left to right.
bool isBidiWhiteSpace(os::Char c)
{
    return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t';
}

// Whether the white space at text[j] ends a left-to-right run: it does when the text
// goes on, after more white space, with a right-to-left character.
bool whiteSpaceEndsRun(const os::Char* text, uint32_t length, uint32_t j)
{
    uint32_t k = j + 1;
    // A single white space at the very end of the text stays in its run.
    if (k >= length || text[k] == 0)
        return false;
    while (k < length && text[k] != 0 && isBidiWhiteSpace(text[k]))
        ++k;
    // Reaching the end counts too: in "ab" followed by two spaces, j = 2 moves k to 4, the length,
    // so the run ends before the first space.
    return k >= length || text[k] == 0 || BidiText::isRightToLeft(text + k);
}


// Bidirectional character types, as the Unicode bidirectional algorithm names them.
enum class Type : uint8_t { L, R, AL, EN, ES, ET, AN, CS, NSM, B, WS, ON };

// Both ends are inclusive. The binary search in typeOf relies on the ranges being ascending and
// disjoint.
struct Range {
    char16_t first, last;
    Type type;
};

// Types outside ASCII and the Arabic block, in ascending order; characters in no range are L.
// Explicit embedding and isolate marks are not honoured and count as other neutrals.
constexpr Range typeRanges[] = {
    {0x0080, 0x0084, Type::ON}, {0x0085, 0x0085, Type::B},   {0x0086, 0x009F, Type::ON},
    {0x00A0, 0x00A0, Type::CS}, {0x00A1, 0x00A1, Type::ON},  {0x00A2, 0x00A5, Type::ET},
    {0x00A6, 0x00A9, Type::ON}, {0x00AB, 0x00AF, Type::ON},  {0x00B0, 0x00B1, Type::ET},
    {0x00B2, 0x00B3, Type::EN}, {0x00B4, 0x00B4, Type::ON},  {0x00B6, 0x00B8, Type::ON},
    {0x00B9, 0x00B9, Type::EN}, {0x00BB, 0x00BF, Type::ON},  {0x00D7, 0x00D7, Type::ON},
    {0x00F7, 0x00F7, Type::ON}, {0x02B9, 0x02BA, Type::ON},  {0x02C2, 0x02CF, Type::ON},
    {0x02D2, 0x02DF, Type::ON}, {0x02E5, 0x02ED, Type::ON},  {0x02EF, 0x02FF, Type::ON},
    {0x0300, 0x036F, Type::NSM}, {0x0374, 0x0375, Type::ON}, {0x037E, 0x037E, Type::ON},
    {0x0384, 0x0385, Type::ON}, {0x0387, 0x0387, Type::ON},  {0x0483, 0x0489, Type::NSM},
    {0x0591, 0x05BD, Type::NSM}, {0x05BF, 0x05BF, Type::NSM}, {0x05C1, 0x05C2, Type::NSM},
    {0x05C4, 0x05C5, Type::NSM}, {0x05C7, 0x05C7, Type::NSM}, {0x1680, 0x1680, Type::WS},
    {0x2000, 0x200A, Type::WS}, {0x200B, 0x200D, Type::ON},  {0x200E, 0x200E, Type::L},
    {0x200F, 0x200F, Type::R},  {0x2010, 0x2027, Type::ON},  {0x2028, 0x2028, Type::WS},
    {0x2029, 0x2029, Type::B},  {0x202A, 0x202E, Type::ON},  {0x202F, 0x202F, Type::CS},
    {0x2030, 0x2034, Type::ET}, {0x2035, 0x2043, Type::ON},  {0x2044, 0x2044, Type::CS},
    {0x2045, 0x205E, Type::ON}, {0x205F, 0x205F, Type::WS},  {0x2060, 0x206F, Type::ON},
    {0x2070, 0x2070, Type::EN}, {0x2074, 0x2079, Type::EN},  {0x207A, 0x207B, Type::ES},
    {0x207C, 0x207E, Type::ON}, {0x2080, 0x2089, Type::EN},  {0x208A, 0x208B, Type::ES},
    {0x208C, 0x208E, Type::ON}, {0x20A0, 0x20CF, Type::ET},  {0x20D0, 0x20F0, Type::NSM},
    {0x2190, 0x2211, Type::ON}, {0x2212, 0x2212, Type::ES},  {0x2213, 0x2213, Type::ET},
    {0x2214, 0x2335, Type::ON}, {0x237B, 0x2394, Type::ON},  {0x2396, 0x2429, Type::ON},
    {0x2440, 0x244A, Type::ON}, {0x2460, 0x2487, Type::ON},  {0x2488, 0x249B, Type::EN},
    {0x24EA, 0x26AB, Type::ON}, {0x26AD, 0x27FF, Type::ON},  {0x2900, 0x2B73, Type::ON},
    {0x3000, 0x3000, Type::WS}, {0x3001, 0x3004, Type::ON},  {0x3008, 0x3020, Type::ON},
    {0x3030, 0x3030, Type::ON}, {0xFD3E, 0xFD3F, Type::ON},  {0xFE10, 0xFE19, Type::ON},
    {0xFE30, 0xFE4F, Type::ON}, {0xFE50, 0xFE50, Type::CS},  {0xFE51, 0xFE51, Type::ON},
    {0xFE52, 0xFE52, Type::CS}, {0xFE54, 0xFE54, Type::ON},  {0xFE55, 0xFE55, Type::CS},
    {0xFE56, 0xFE5E, Type::ON}, {0xFE5F, 0xFE5F, Type::ET},  {0xFE60, 0xFE61, Type::ON},
    {0xFE62, 0xFE63, Type::ES}, {0xFE64, 0xFE68, Type::ON},  {0xFE69, 0xFE6A, Type::ET},
    {0xFE6B, 0xFE6B, Type::ON}, {0xFEFF, 0xFEFF, Type::ON},  {0xFF01, 0xFF02, Type::ON},
    {0xFF03, 0xFF05, Type::ET}, {0xFF06, 0xFF0A, Type::ON},  {0xFF0B, 0xFF0B, Type::ES},
    {0xFF0C, 0xFF0C, Type::CS}, {0xFF0D, 0xFF0D, Type::ES},  {0xFF0E, 0xFF0F, Type::CS},
    {0xFF10, 0xFF19, Type::EN}, {0xFF1A, 0xFF1A, Type::CS},  {0xFF1B, 0xFF20, Type::ON},
    {0xFF3B, 0xFF40, Type::ON}, {0xFF5B, 0xFF65, Type::ON},  {0xFFE0, 0xFFE1, Type::ET},
    {0xFFE2, 0xFFE4, Type::ON}, {0xFFE5, 0xFFE6, Type::ET},  {0xFFE8, 0xFFEE, Type::ON},
    {0xFFF9, 0xFFFD, Type::ON},
};

// Expects c below 0x80. Control characters without a case, 0 among them, fall to ON, while a tab
// is L and so acts as a strong character on its neighbours.
Type asciiTypeOf(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'\t')
        return Type::L;
    if (c >= u'0' && c <= u'9')
        return Type::EN;
    switch (c) {
    case u' ':
    case 0x0C:
        return Type::WS;
    case u'\n':
    case u'\r':
    case 0x1C:
    case 0x1D:
    case 0x1E:
        return Type::B;
    case u'#':
    case u'$':
    case u'%':
        return Type::ET;
    case u'+':
    case u'-':
        return Type::ES;
    case u',':
    case u'.':
    case u'/':
    case u':':
        return Type::CS;
    default:
        return Type::ON;
    }
}

// The Arabic signs of the punctuation list keep their own types.
Type arabicSignTypeOf(char16_t c)
{
    switch (c) {
    case 0x060C:
        return Type::CS;
    case 0x066A:
        return Type::ET;
    case 0x066B:
    case 0x066C:
    case 0x06DD:
        return Type::AN;
    case 0x0670:
        return Type::NSM;
    case 0x06DE:
    case 0x06E9:
        return Type::ON;
    // The remaining signs act like Arabic letters, so European digits after them become AN in
    // resolveWeakTypes.
    default:
        return Type::AL;
    }
}

Type typeOf(const os::Char* character)
{
    char16_t c = *character;
    if (c < 0x80)
        return asciiTypeOf(c);
    // The range table has no entries for the Arabic block, so its digits and signs must be typed
    // before the search below, which would make them L.
    if (c >= 0x0660 && c <= 0x0669)
        return Type::AN;
    if (ArabicLetterTable::isArabicPunctuation(c))
        return arabicSignTypeOf(c);
    if (BidiText::isRightToLeft(character))
        return Type::AL;
    const Range* end = std::end(typeRanges);
    // upper_bound gives the first range that starts after c, so only the range before it can hold
    // c. For U+00B1 that is B0-B1, hence ET; for U+00AA it is A6-A9, which ends too early, hence
    // L.
    const Range* r = std::upper_bound(std::begin(typeRanges), end, c,
                                      [](char16_t value, const Range& range) { return value < range.first; });
    if (r != std::begin(typeRanges) && c <= (r - 1)->last)
        return (r - 1)->type;
    return Type::L;
}

bool isStrong(Type t)
{
    return t == Type::L || t == Type::R || t == Type::AL;
}

// The direction a resolved type gives its neighbours: numbers count as right to left.
Type directionOf(Type t)
{
    if (t == Type::L)
        return Type::L;
    if (t == Type::R || t == Type::EN || t == Type::AN)
        return Type::R;
    // AL would land here as well, but resolveWeakTypes has turned it into R before the callers
    // ask.
    return Type::ON;
}

// ES, ET and CS need no mention: by the time this is asked, those left over have become ON.
bool isNeutralType(Type t)
{
    return t == Type::B || t == Type::WS || t == Type::ON;
}

// Rules W1 to W7: marks take their base's type, numbers and separators their context's.
void resolveWeakTypes(Type* t, uint32_t n, Type edge)
{
    // The edge stands in for a character before the first, so a leading mark takes the paragraph's
    // direction. previous is read after the rewrite, which lets several marks in a row all take
    // their base's type.
    Type previous = edge;
    for (uint32_t i = 0; i < n; ++i) {
        if (t[i] == Type::NSM)
            t[i] = previous;
        previous = t[i];
    }
    // Digits whose last strong character is an Arabic letter become Arabic numbers. This needs AL
    // still distinct from R, so the loop that merges the two has to come after it.
    Type strong = edge;
    for (uint32_t i = 0; i < n; ++i) {
        if (isStrong(t[i]))
            strong = t[i];
        else if (t[i] == Type::EN && strong == Type::AL)
            t[i] = Type::AN;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (t[i] == Type::AL)
            t[i] = Type::R;
    }
    // A lone separator between numbers of one kind joins them: "1,2" becomes three EN. In "1,,2"
    // each comma has another comma beside it, so both stay CS and turn neutral below. The first
    // and last characters lack a neighbour and are left out.
    for (uint32_t i = 1; i + 1 < n; ++i) {
        if (t[i] == Type::ES && t[i - 1] == Type::EN && t[i + 1] == Type::EN)
            t[i] = Type::EN;
        else if (t[i] == Type::CS && t[i - 1] == t[i + 1] && (t[i - 1] == Type::EN || t[i - 1] == Type::AN))
            t[i] = t[i - 1];
    }
    for (uint32_t i = 0; i < n;) {
        if (t[i] != Type::ET) {
            ++i;
            continue;
        }
        uint32_t end = i;
        while (end < n && t[end] == Type::ET)
            ++end;
        // A whole run of ET joins a European number on either side: in "$$12" i is 0 and end is 2,
        // where an EN stands, so both signs become EN. Digits already turned into AN do not
        // attract it.
        if ((i > 0 && t[i - 1] == Type::EN) || (end < n && t[end] == Type::EN))
            std::fill(t + i, t + end, Type::EN);
        i = end;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (t[i] == Type::ES || t[i] == Type::ET || t[i] == Type::CS)
            t[i] = Type::ON;
    }
    // European digits after left-to-right text become plain L and so get its level. This comes
    // last because the separator and ET steps above must still see them as EN.
    strong = edge;
    for (uint32_t i = 0; i < n; ++i) {
        if (t[i] == Type::L || t[i] == Type::R)
            strong = t[i];
        else if (t[i] == Type::EN && strong == Type::L)
            t[i] = Type::L;
    }
}

// Rule N0: a bracket pair takes the paragraph's direction when it holds a character of
// that direction, else the other direction when it holds one and the context before the
// pair has it too.
void resolvePairedBrackets(const os::Char* text, Type* t, uint32_t n, Type edge)
{
    struct Pair {
        uint32_t open, close;
    };
    constexpr uint32_t maxDepth = 63;
    struct Opening {
        char16_t closer;
        uint32_t at;
    } stack[maxDepth];
    uint32_t depth = 0;
    std::vector<Pair> pairs;
    for (uint32_t i = 0; i < n; ++i) {
        // Brackets are typed ON and the weak pass leaves ON alone, so this cheap test passes over
        // letters and numbers without losing a bracket.
        if (t[i] != Type::ON)
            continue;
        os::Char c = text[i];
        uint8_t opens = 0;
        if (!BidiText::isBracket(c, &opens))
            continue;
        if (opens) {
            // Past the deepest nesting no further pair is sought.
            if (depth == maxDepth)
                break;
            os::Char closer = c;
            BidiText::mirrorBracket(closer);
            stack[depth++] = {closer, i};
            continue;
        }
        // The innermost matching opening wins, and openings above it are dropped for good. In
        // "([)]" the round pair is found and depth falls to 0, so the square closer matches
        // nothing. A closer without a match leaves the stack as it is.
        for (uint32_t k = depth; k-- > 0;) {
            if (stack[k].closer == c) {
                pairs.push_back({stack[k].at, i});
                depth = k;
                break;
            }
        }
    }
    // Pairs were collected in the order they close. Sorting by opening resolves an outer pair
    // before those inside it, whose search for context may then meet the outer bracket's new
    // direction.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.open < b.open; });
    Type opposite = edge == Type::L ? Type::R : Type::L;
    for (const Pair& pair : pairs) {
        bool sameInside = false, oppositeInside = false;
        for (uint32_t i = pair.open + 1; i < pair.close && !sameInside; ++i) {
            Type d = directionOf(t[i]);
            sameInside = d == edge;
            oppositeInside = oppositeInside || d == opposite;
        }
        Type resolved = edge;
        if (!sameInside) {
            // A pair with nothing directional inside stays ON and is left to resolveNeutrals.
            if (!oppositeInside)
                continue;
            // The search runs back from the opening and falls back on the edge at the start of the
            // text. In a right-to-left paragraph "a (b)" has only L inside and finds L before, so
            // both brackets become L; after an Arabic letter they would become R.
            Type before = edge;
            for (uint32_t i = pair.open; i-- > 0;) {
                Type d = directionOf(t[i]);
                if (d != Type::ON) {
                    before = d;
                    break;
                }
            }
            resolved = before == opposite ? opposite : edge;
        }
        for (uint32_t at : {pair.open, pair.close}) {
            t[at] = resolved;
            // The first weak step has already overwritten the type of marks, so they are
            // recognised by typing the text again. They must follow their bracket to keep its
            // direction.
            for (uint32_t i = at + 1; i < n && typeOf(text + i) == Type::NSM; ++i)
                t[i] = resolved;
        }
    }
}

// Rules N1 and N2: neutrals between two of one direction take it, others the paragraph's.
void resolveNeutrals(Type* t, uint32_t n, Type edge)
{
    for (uint32_t i = 0; i < n;) {
        if (!isNeutralType(t[i])) {
            ++i;
            continue;
        }
        uint32_t end = i;
        while (end < n && isNeutralType(t[end]))
            ++end;
        // The run is as long as it can be and earlier runs are already filled, so both neighbours
        // are strong types or numbers. A space between R and AN becomes R, since numbers count as
        // right to left; between L and R it takes the edge.
        Type before = i == 0 ? edge : directionOf(t[i - 1]);
        Type after = end == n ? edge : directionOf(t[end]);
        std::fill(t + i, t + end, before == after ? before : edge);
        i = end;
    }
}

}  // namespace

namespace BidiText {

bool isRightToLeft(const os::Char* character)
{
    os::Char c = *character;
    if (c >= 0x0600 && c <= 0x077F && !(c >= 0x0660 && c <= 0x0669) && !ArabicLetterTable::isArabicPunctuation(c))
        return true;
    // Codes outside the block, such as the presentation forms, are right to left only if a row of
    // the table holds them.
    return ArabicLetterTable::instance().isLetter(c);
}

// opens may be null, and it is left untouched when c is no bracket.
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
    // Signs missing from this list, such as '#', '@', '_' and '=', count as left-to-right
    // characters in scanToStrong and runLength, though asciiTypeOf treats them differently for the
    // levels.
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

// Applying it twice restores the bracket, and other characters pass unchanged.
// resolvePairedBrackets also uses it to learn which closer an opening waits for.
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

void shapeCharAtOrAboveArabic(const os::Char* first, const os::Char* last, const os::Char* current, os::Char& out)
{
    // Arabic digits and signs leave here as they are, because isRightToLeft excludes them; only
    // the rest needs a contextual form.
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
            // A closer that brings the depth to 0 or below ends the scan, also when no opening
            // came before it. It is not counted as a neutral.
            if (!opens && depth <= 0)
                break;
        }
        if (isNeutral(c)) {
            // Neutrals inside an open bracket are not counted: for ". (a" the result is 2, the
            // full stop and the space.
            if (depth <= 0)
                ++count;
            continue;
        }
        bool rightToLeft = isRightToLeft(text + i);
        // Inside brackets a left-to-right character only sets the flag and the scan goes on, so a
        // later right-to-left one can still overrule it; a right-to-left character ends the scan
        // at once.
        leftToRight = rightToLeft ? 0 : 1;
        if (rightToLeft || depth <= 0)
            break;
    }
    if (neutrals)
        *neutrals = count;
}

uint32_t runLength(const os::Char* text, uint32_t length, uint32_t neutrals, uint8_t leftToRight)
{
    // Neutrals ahead of right-to-left text form a run of their own.
    if (neutrals != 0 && !leftToRight)
        return neutrals;
    uint32_t result = 0;
    for (uint32_t j = 0; j < length && text[j] != 0; ++j) {
        os::Char c = text[j];
        uint8_t opens = 0;
        bool bracket = isBracket(c, &opens);
        if (bracket || c == u'"' || c == u'\'') {
            // ahead starts as the run's direction, so a scan that meets no strong character
            // reports no change.
            uint8_t ahead = leftToRight;
            scanToStrong(text + j, length - j, ahead);
            // An opening bracket or a quote with the other direction ahead ends the run. A
            // left-to-right run keeps the sign itself: "abc (" before an Arabic letter has j = 4
            // and gives 5. A right-to-left run stops before it.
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
    // The minimum of 1 lets a caller that steps by the result move on. An empty text yields 1 as
    // well.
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
    std::vector<uint8_t> levels(textLength);
    std::vector<uint32_t> order(textLength);
    resolveLevels(text, textLength, 0, levels.data());
    visualOrder(levels.data(), textLength, order.data());
    // The text fills the end of the output; slots before it keep what the caller left.
    os::Char* slot = out + (length - textLength);
    // Shaping reads the neighbours in text, in logical order, while slot is filled in visual
    // order, so out must not overlap text.
    for (uint32_t k = 0; k < textLength; ++k) {
        uint32_t i = order[k];
        os::Char shaped = 0;
        shapeChar(text, last, text + i, shaped);
        // Mirroring follows the character's own level, so brackets resolved to an even level
        // inside right-to-left text keep their shape.
        if (levels[i] & 1)
            mirrorBracket(shaped);
        slot[k] = shaped;
    }
}

void resolveLevels(const os::Char* text, uint32_t length, uint8_t leftToRight, uint8_t* levels)
{
    if (length == 0)
        return;
    uint8_t paragraph = leftToRight ? 0 : 1;
    // The types are resolved in the level array and become levels at the end.
    auto* types = reinterpret_cast<Type*>(levels);
    // Arabic numbers count as well, because they are raised to level 2 even in a left-to-right
    // paragraph.
    bool rightToLeftSeen = false;
    for (uint32_t i = 0; i < length; ++i) {
        types[i] = typeOf(text + i);
        rightToLeftSeen = rightToLeftSeen || types[i] == Type::R || types[i] == Type::AL || types[i] == Type::AN;
    }
    // Without a right-to-left character a left-to-right paragraph stays at level 0.
    if (!rightToLeftSeen && paragraph == 0) {
        std::fill(levels, levels + length, uint8_t(0));
        return;
    }
    Type edge = paragraph ? Type::R : Type::L;
    resolveWeakTypes(types, length, edge);
    resolvePairedBrackets(text, types, length, edge);
    resolveNeutrals(types, length, edge);
    // No neutral or weak type but EN and AN is left by now. Each type is read before its byte is
    // overwritten with the level.
    for (uint32_t i = 0; i < length; ++i) {
        Type t = types[i];
        uint8_t level = paragraph;
        if (paragraph == 0)
            level = t == Type::R ? 1 : (t == Type::EN || t == Type::AN) ? 2 : 0;
        else
            level = t == Type::R ? 1 : 2;
        levels[i] = level;
    }
    // Separators and the white space before them or at the end take the paragraph level.
    bool trailing = true;
    // The walk goes backwards so that white space knows whether a separator or the end follows. In
    // a left-to-right paragraph a space and line feed between two Arabic letters were resolved to
    // level 1; both return to 0 here. The types are taken from the text again because the array
    // now holds levels.
    for (uint32_t i = length; i-- > 0;) {
        Type original = typeOf(text + i);
        if (original == Type::B)
            levels[i] = paragraph, trailing = true;
        else if (original == Type::WS && trailing)
            levels[i] = paragraph;
        else
            trailing = false;
    }
}

void visualOrder(const uint8_t* levels, uint32_t length, uint32_t* order)
{
    uint8_t highest = 0;
    for (uint32_t i = 0; i < length; ++i) {
        order[i] = i;
        highest = std::max(highest, levels[i]);
    }
    // Down to level 1: a line without odd levels reverses its raised runs twice, which
    // leaves them as they are, as the lowest odd level would.
    for (int32_t level = highest; level > 0; --level) {
        for (uint32_t i = 0; i < length;) {
            if (levels[i] < level) {
                ++i;
                continue;
            }
            // Runs of higher levels lie within those of lower ones, so levels can be read by
            // position although order is already permuted. For levels 1 1 2 2 1 the first pass
            // gives 0 1 3 2 4 and the second 4 2 3 1 0, which keeps the raised pair in reading
            // order.
            uint32_t end = i;
            while (end < length && levels[end] >= level)
                ++end;
            std::reverse(order + i, order + end);
            i = end;
        }
    }
}

}  // namespace BidiText
