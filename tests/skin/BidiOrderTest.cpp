/*
 * Checks bidirectional text ordering from three sides: against the external fribidi program, by
 * measured and drawn glyph positions, and with long malformed text. For the comparison, each
 * sample row goes through resolveLevels and then visualOrder, and the same row goes to fribidi as
 * a line of a temporary file. The levels, the index order and the order that the font's run engine
 * gives must all agree with the peer. The converter that writes visual text directly is checked
 * against the peer's map for right-to-left paragraphs.
 */
#include "tests/skin/TextFixture.h"

#include "skin/text/BidiText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <sstream>

namespace bidiorder {

using textpeers::fromUtf8;
using textpeers::toUtf8;

// Street names, distances, house numbers, percent signs and decimal separators beside
// Arabic words, Latin inside Arabic, Hebrew with Latin, blanks at both ends and brackets.
const char* const rows[] = {
    "طريق 66",
    "(Mecca) 10 km مكة",
    "مكة (Mecca) 10 km",
    "مكة 10 km (Mecca)",
    "خصم ٥٠٪",
    "٥٠٪ خصم",
    "خصم 50%",
    "-5% خصم",
    "  طريق  ",
    "  Main Street  ",
    "شارع الملك فهد 40",
    "طريق الملك عبدالعزيز (A1)",
    "Route 66 ميدان",
    "E11 طريق",
    "A-1 طريق",
    "طريق 1-2",
    "12 شارع النيل",
    "شارع النيل 12/3",
    "١٢ شارع",
    "3.5 كم",
    "٣٫٥ كم",
    "1,234.5 ريال",
    "١٬٢٣٤ ريال",
    "$10 سعر",
    "مطعم Pizza Hut الرياض",
    "فندق (Hilton) الدوحة",
    "شارع: Main St., 5",
    "مكة [ab (ج) cd]",
    "طريق (سريع",
    "abc) مكة",
    "\"الرياض\" 5 km",
    "רחוב Herzl 5",
    "Tel Aviv תל אביב",
    "כביש 1 (Highway)",
    "شارع Ben Yehuda בן יהודה 3",
};

// Compares single UTF-16 units, which is enough because this range lies below the surrogates.
bool isHebrew(char16_t c)
{
    return c >= 0x0590 && c <= 0x05FF;
}

// FriBidi's levels and visual-to-logical map of every row in one paragraph direction.
// Hebrew is left to right here, so the peer reads it as a Latin letter.
struct PeerOrder {
    // Logical index of the character in each visual slot, from left to right.
    std::vector<uint32_t> order;
    // Indexed by logical position, unlike order, so the level of slot k is levels[order[k]].
    std::vector<uint8_t> levels;
};

// Writes one line per text and reads two lines back for each: the visual-to-logical map, then the
// levels. If the pipe cannot be opened the result is empty, and the caller's size check reports
// it.
std::vector<PeerOrder> fribidi(const std::vector<std::u16string>& texts, bool leftToRight)
{
    std::string input;
    // Taken by value because the Hebrew replacement below must not reach the caller's texts. One
    // unit replaces one unit, so the indices fribidi prints still fit the original row.
    for (std::u16string text : texts) {
        std::replace_if(text.begin(), text.end(), isHebrew, u'x');
        input += toUtf8(text) + "\n";
    }
    std::string path = textpeers::writeTemp(leftToRight ? "bidi-ltr.txt" : "bidi-rtl.txt", input);
    std::string command = std::string("fribidi --nopad --nobreak --novisual --vtol --levels ") +
                          (leftToRight ? "--ltr '" : "--rtl '") + path + "'";
    std::vector<PeerOrder> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    std::istringstream lines(text);
    std::string orderLine, levelLine;
    // Lines are consumed strictly in pairs. Breaking and padding are switched off in the command,
    // since an extra output line would shift every later pair.
    while (std::getline(lines, orderLine) && std::getline(lines, levelLine)) {
        PeerOrder peer;
        std::istringstream o(orderLine), l(levelLine);
        for (uint32_t v; o >> v;)
            peer.order.push_back(v);
        // Read as a wide integer and then narrowed: extracting straight into a uint8_t would read
        // the digit as a character, giving 49 for "1".
        for (uint32_t v; l >> v;)
            peer.levels.push_back(uint8_t(v));
        out.push_back(peer);
    }
    return out;
}

std::vector<std::u16string> texts()
{
    std::vector<std::u16string> out;
    for (const char* row : rows)
        out.push_back(fromUtf8(row));
    return out;
}

// The characters from left to right as the run engine places them.
std::vector<uint32_t> drawnOrder(Font& font, const std::u16string& text, bool leftToRight)
{
    // Without a canvas the run is only measured, and drawRun fills one position per UTF-16 unit.
    std::vector<CharPosition> positions(text.size(), CharPosition{-1, -1, -1});
    font.drawRun(nullptr, text.data(), text.data(), uint32_t(text.size()), 0, 0, leftToRight, 0, 0, false,
                 positions.data(), 0);
    std::vector<uint32_t> order(text.size());
    std::iota(order.begin(), order.end(), 0u);
    // Sorting indices by x turns positions into a visual-to-logical map comparable with the
    // peer's. For example, x values 20, 0, 10 give the order 1, 2, 0. Characters at the same x
    // keep their logical order.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return positions[a].x < positions[b].x; });
    return order;
}

TEST(BidiOrderTest, LevelsAndOrderMatchFriBidiInBothParagraphDirections)
{
    if (system("fribidi --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "fribidi is needed";
    std::vector<std::u16string> all = texts();
    Font& font = textfixture::dejaVu(13);
    for (bool leftToRight : {true, false}) {
        std::vector<PeerOrder> peers = fribidi(all, leftToRight);
        // Peers are matched to rows by position alone, so a differing count has to stop the test
        // before peers[r] is read.
        ASSERT_EQ(peers.size(), all.size());
        for (size_t r = 0; r < all.size(); ++r) {
            const std::u16string& text = all[r];
            uint32_t n = uint32_t(text.size());
            const PeerOrder& peer = peers[r];
            ASSERT_EQ(peer.order.size(), n) << rows[r];
            std::vector<uint8_t> levels(n);
            std::vector<uint32_t> order(n);
            BidiText::resolveLevels(text.data(), n, leftToRight, levels.data());
            BidiText::visualOrder(levels.data(), n, order.data());
            std::string where = std::string(rows[r]) + (leftToRight ? " (LTR)" : " (RTL)");
            EXPECT_EQ(levels, peer.levels) << where;
            EXPECT_EQ(order, peer.order) << where;
            EXPECT_EQ(drawnOrder(font, text, leftToRight), peer.order) << where;
            // toVisualOrder takes no paragraph direction, so its result is compared with the
            // right-to-left map only.
            if (leftToRight)
                continue;
            // The right-to-left converter: each slot holds the shaped character the peer puts
            // there, brackets mirrored at odd levels.
            std::u16string visual(n, u'#');
            BidiText::toVisualOrder(text.data(), n, visual.data());
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t i = peer.order[k];
                os::Char expected = 0;
                // The shaper receives the first and the last character of the text as bounds, both
                // inclusive, because the form of an Arabic letter depends on its neighbours.
                BidiText::shapeChar(text.data(), text.data() + n - 1, text.data() + i, expected);
                if (peer.levels[i] & 1)
                    BidiText::mirrorBracket(expected);
                ASSERT_EQ(uint32_t(visual[k]), uint32_t(expected)) << where << " at " << k;
            }
        }
    }
}

// In a left-to-right paragraph the blank after an Arabic word stays between it and the number
// that follows: the number at the left, the blank, then the word; ink of the two never meets.
TEST(BidiOrderTest, BlankSeparatesArabicWordFromItsNumber)
{
    Font& font = textfixture::dejaVu(20);
    std::u16string text = fromUtf8("طريق 66");
    std::vector<CharPosition> p(text.size());
    font.drawRun(nullptr, text.data(), text.data(), uint32_t(text.size()), 0, 0, 1, 0, 0, false, p.data(), 0);
    // Indices are logical: 0 to 3 are the letters, 4 is the blank, 5 and 6 are the digits. The
    // equalities below require the three pieces to touch with no gap or overlap.
    int32_t digitsRight = std::max(p[5].x + p[5].advance, p[6].x + p[6].advance);
    int32_t wordLeft = std::min({p[0].x, p[1].x, p[2].x, p[3].x});
    EXPECT_LT(p[5].x, p[6].x);
    EXPECT_EQ(p[4].x, digitsRight);
    EXPECT_EQ(wordLeft, p[4].x + p[4].advance);
    EXPECT_GT(p[4].advance, 0);

    const int32_t width = 160, height = 40;
    auto canvas = textfixture::whiteCanvas(width, height);
    // Drawn from x = 4 while p was measured from 0, hence the 4 added to the blank's edges below.
    font.drawRun(canvas.get(), text.data(), text.data(), uint32_t(text.size()), 4, 30, 1, 0xFF000000, 0, false,
                 nullptr, 0);
    std::vector<bool> inked(width, false);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            inked[x] = inked[x] || (canvas->bitmap().pixelRGB(x, y) & 0xFFFFFF) != 0xFFFFFF;
    // Ink left of the blank (the digits) and right of it (the word), none inside it.
    int32_t blankLeft = 4 + p[4].x, blankRight = 4 + p[4].x + p[4].advance;
    EXPECT_TRUE(std::find(inked.begin(), inked.begin() + blankLeft, true) != inked.begin() + blankLeft);
    EXPECT_TRUE(std::find(inked.begin() + blankRight, inked.end(), true) != inked.end());
    // The outermost column on each side of the blank is left out, so ink that touches an edge is
    // tolerated.
    for (int32_t x = blankLeft + 1; x < blankRight - 1; ++x)
        EXPECT_FALSE(inked[x]) << "column " << x;
}

// Long mixed text, unpaired and deep brackets and lone surrogates keep every index once.
TEST(BidiOrderTest, HostileTextGivesAPermutation)
{
    std::u16string text;
    const std::u16string pieces[] = {u"abc ", u"\u0637\u0631 ", u"12", u"(", u")", u"[\u0645",
                                     std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)) + u"x",
                                     u" %", u"\u0661\u066B", u"\u05D0", u"\u0300", u"\n", u"-"};
    // There are 14 pieces, so i * 7 alone would alternate between pieces 0 and 7. The i / 13 term
    // shifts the pair: i = 12 picks piece 0, i = 13 picks (91 + 1) % 14 = 8 and i = 14 picks 1.
    for (uint32_t i = 0; text.size() < 100000; ++i)
        text += pieces[(i * 7 + i / 13) % std::size(pieces)];
    text += std::u16string(100, u'(');
    uint32_t n = uint32_t(text.size());
    for (bool leftToRight : {true, false}) {
        std::vector<uint8_t> levels(n);
        std::vector<uint32_t> order(n);
        BidiText::resolveLevels(text.data(), n, leftToRight, levels.data());
        BidiText::visualOrder(levels.data(), n, order.data());
        // Without explicit embeddings the levels stay low: 0 to 2 in a left-to-right paragraph, 1
        // or 2 in a right-to-left one.
        ASSERT_TRUE(std::all_of(levels.begin(), levels.end(), [](uint8_t l) { return l <= 2; }));
        std::vector<bool> seen(n, false);
        // The order has n entries, so entries that are all in range and all different must cover
        // every index.
        for (uint32_t i : order) {
            ASSERT_LT(i, n);
            ASSERT_FALSE(seen[i]);
            seen[i] = true;
        }
    }
    // None of the pieces contains '#', so any that remains marks a slot the converter did not
    // write.
    std::u16string out(n, u'#');
    BidiText::toVisualOrder(text.data(), n, out.data());
    EXPECT_EQ(std::count(out.begin(), out.end(), u'#'), 0);
}

}  // namespace bidiorder
