/*
 * Picks the joined glyph of an Arabic or Persian letter from its neighbours in the text. The
 * constructor copies the constant rows and builds two byte indexes, one per code range, so that a
 * lookup is an array read instead of a search. shape takes one character at a time, finds its row
 * through isLetter and findRow, and chooses one of four forms. The punctuation test is separate
 * and uses neither rows nor indexes.
 */
#include "skin/text/ArabicLetterTable.h"

#include <algorithm>
#include <iterator>

namespace {

// The last four codes are the final, initial, medial and isolated forms. Where the flag is 1 the
// letter does not join the one after it, so its initial form repeats the isolated one and its
// medial form the final one; shape relies on this. Row order matters for shared codes: 0xFEF3
// stands in three rows and resolves to the first, Ye.
const ArabicLetterTable::Row arabicRows[] = {
    {u"ABaKolah", 1, 0x0622, 0x0622, 0xFE82, 0xFE81, 0xFE82, 0xFE81},
    {u"Alef", 1, 0x0627, 0x0627, 0xFE8E, 0xFE8D, 0xFE8E, 0xFE8D},
    {u"AlefWithHamzeAbove", 1, 0x0623, 0x0623, 0xFE84, 0xFE83, 0xFE84, 0xFE83},
    {u"AlefWithHamzeBelow", 1, 0x0625, 0x0625, 0xFE88, 0xFE87, 0xFE88, 0xFE87},
    {u"Hamze", 1, 0x0621, 0x0621, 0xFE80, 0xFE80, 0xFE80, 0xFE80},
    {u"Be", 0, 0x0628, 0x0628, 0xFE90, 0xFE91, 0xFE92, 0xFE8F},
    {u"Pe", 0, 0x067E, 0x067E, 0xFB57, 0xFB58, 0xFB59, 0xFB56},
    {u"Te", 0, 0x062A, 0x062A, 0xFE96, 0xFE97, 0xFE98, 0xFE95},
    {u"Theh", 0, 0x062B, 0x062B, 0xFE9A, 0xFE9B, 0xFE9C, 0xFE99},
    {u"Jeem", 0, 0x062C, 0x062C, 0xFE9E, 0xFE9F, 0xFEA0, 0xFE9D},
    {u"Che", 0, 0x0686, 0x0686, 0xFB7B, 0xFB7C, 0xFB7D, 0xFB7A},
    {u"Hah", 0, 0x062D, 0x062D, 0xFEA2, 0xFEA3, 0xFEA4, 0xFEA1},
    {u"Kheh", 0, 0x062E, 0x062E, 0xFEA6, 0xFEA7, 0xFEA8, 0xFEA5},
    {u"Dal", 1, 0x062F, 0x062F, 0xFEAA, 0xFEA9, 0xFEAA, 0xFEA9},
    {u"Zal", 1, 0x0630, 0x0630, 0xFEAC, 0xFEAB, 0xFEAC, 0xFEAB},
    {u"Re", 1, 0x0631, 0x0631, 0xFEAE, 0xFEAD, 0xFEAE, 0xFEAD},
    {u"Ze", 1, 0x0632, 0x0632, 0xFEB0, 0xFEAF, 0xFEB0, 0xFEAF},
    {u"Je", 1, 0x0698, 0x0698, 0xFB8B, 0xFB8A, 0xFB8B, 0xFB8A},
    {u"Seen", 0, 0x0633, 0x0633, 0xFEB2, 0xFEB3, 0xFEB4, 0xFEB1},
    {u"Sheen", 0, 0x0634, 0x0634, 0xFEB6, 0xFEB7, 0xFEB8, 0xFEB5},
    {u"Sad", 0, 0x0635, 0x0635, 0xFEBA, 0xFEBB, 0xFEBC, 0xFEB9},
    {u"Zad", 0, 0x0636, 0x0636, 0xFEBE, 0xFEBF, 0xFEC0, 0xFEBD},
    {u"Ta", 0, 0x0637, 0x0637, 0xFEC2, 0xFEC3, 0xFEC4, 0xFEC1},
    {u"Za", 0, 0x0638, 0x0638, 0xFEC6, 0xFEC7, 0xFEC8, 0xFEC5},
    {u"Ein", 0, 0x0639, 0xFECA, 0xFECA, 0xFECB, 0xFECC, 0xFEC9},
    {u"Ghein", 0, 0x063A, 0x063A, 0xFECE, 0xFECF, 0xFED0, 0xFECD},
    {u"Fe", 0, 0x0641, 0x0641, 0xFED2, 0xFED3, 0xFED4, 0xFED1},
    {u"Ghaf", 0, 0x0642, 0x0642, 0xFED6, 0xFED7, 0xFED8, 0xFED5},
    {u"kaf", 0, 0x06A9, 0x06A9, 0xFEDA, 0xFEDB, 0xFEDC, 0xFED9},
    {u"Gaf", 0, 0x06AF, 0x06AF, 0xFB93, 0xFB94, 0xFB95, 0xFB92},
    {u"Lam", 0, 0x0644, 0x0644, 0xFEDE, 0xFEDF, 0xFEE0, 0xFEDD},
    {u"Meem", 0, 0x0645, 0x0645, 0xFEE2, 0xFEE3, 0xFEE4, 0xFEE1},
    {u"Noon", 0, 0x0646, 0x0646, 0xFEE6, 0xFEE7, 0xFEE8, 0xFEE5},
    {u"Vav", 1, 0x0648, 0x0648, 0xFEEE, 0xFEED, 0xFEEE, 0xFEED},
    {u"VavBaHamze", 1, 0x0624, 0x0624, 0xFE86, 0xFE85, 0xFE86, 0xFE85},
    {u"Heh", 0, 0x0647, 0x0647, 0xFEEA, 0xFEEB, 0xFEEC, 0xFEE9},
    {u"TehMarbuta", 1, 0x0629, 0x0629, 0xFE94, 0xFE93, 0xFE94, 0xFE93},
    {u"Ye", 0, 0x06CC, 0x06CC, 0xFEF0, 0xFEF3, 0xFEF4, 0xFEEF},
    {u"ArabicYe", 0, 0x064A, 0x064A, 0xFEF2, 0xFEF3, 0xFEF4, 0xFEF1},
    {u"YeBaHamze", 0, 0x0626, 0x0626, 0xFE8A, 0xFE8B, 0xFE8C, 0xFE89},
    {u"ArabicKaf", 0, 0x0643, 0x0643, 0xFEDA, 0xFEDB, 0xFEDC, 0xFED9},
    {u"ArabicYe2", 0, 0x0649, 0x0649, 0xFEF0, 0xFEF3, 0xFEF4, 0xFEEF},
};

const char16_t arabicPunctuation[] = {
    0x060B, 0x060C, 0x061B, 0x061E, 0x061F, 0x066A, 0x066B, 0x066C,
    0x066D, 0x0670, 0x06D4, 0x06DD, 0x06DE, 0x06E5, 0x06E6, 0x06E9,
};

// Built with the other globals, before any text is measured.
const ArabicLetterTable g_arabicLetterTable;

}  // namespace

ArabicLetterTable::ArabicLetterTable()
{
    m_rows.reserve(40);
    for (const Row& row : arabicRows)
        m_rows.push_back(row);
    // Each code of the two ranges that rows hold points at the first row holding it.
    std::fill(std::begin(m_arabicBlockRow), std::end(m_arabicBlockRow), noRow);
    std::fill(std::begin(m_presentationRow), std::end(m_presentationRow), noRow);
    // The bound keeps a row number from ever equalling noRow, which marks an empty slot.
    for (uint32_t i = 0; i < m_rows.size() && i < noRow; ++i) {
        const Row& row = m_rows[i];
        for (uint32_t code : {row.letter, row.alternateLetter, row.finalForm, row.initialForm, row.medialForm,
                              row.isolatedForm}) {
            uint8_t* slot = indexSlot(code);
            // An occupied slot is kept, so the earlier row wins: 0xFEDA leads to kaf, not
            // ArabicKaf, while 0x0643 still leads to ArabicKaf.
            if (slot && *slot == noRow)
                *slot = uint8_t(i);
        }
    }
}

// Null for a code outside both ranges, which then stays unindexed. The ranges must match those in
// findRow.
uint8_t* ArabicLetterTable::indexSlot(uint32_t code)
{
    if (code >= arabicBlockStart && code < arabicBlockStart + arabicBlockSize)
        return &m_arabicBlockRow[code - arabicBlockStart];
    if (code >= presentationStart && code < presentationStart + presentationSize)
        return &m_presentationRow[code - presentationStart];
    return nullptr;
}

// The order of globals across source files is not fixed, so this must not be called from the
// constructor of a global elsewhere.
const ArabicLetterTable& ArabicLetterTable::instance()
{
    return g_arabicLetterTable;
}

bool ArabicLetterTable::isArabicPunctuation(char16_t code)
{
    for (char16_t sign : arabicPunctuation) {
        if (sign == code)
            return true;
    }
    return false;
}

// Accepts base letters and presentation forms alike, so text that is already shaped can be looked
// up again. Null when no row holds the code.
const ArabicLetterTable::Row* ArabicLetterTable::findRow(uint32_t code) const
{
    uint8_t index = noRow;
    if (code >= arabicBlockStart && code < arabicBlockStart + arabicBlockSize)
        index = m_arabicBlockRow[code - arabicBlockStart];
    else if (code >= presentationStart && code < presentationStart + presentationSize)
        index = m_presentationRow[code - presentationStart];
    return index == noRow ? nullptr : &m_rows[index];
}

bool ArabicLetterTable::isLetter(uint32_t code) const
{
    // All codes of the rows lie within these bounds; a new row outside them needs them widened, or
    // shape would give a question mark for it.
    if (!((code >= 0x0621 && code <= 0x06CC) || (code >= 0xFB56 && code <= 0xFEF4)))
        return false;
    return findRow(code) != nullptr;
}

// last is the final character itself, not one past it. For 0x0628 0x0627 0x0628 the results are
// 0xFE91 (initial), 0xFE8E (medial, same as final) and 0xFE8F (isolated), because 0x0627 does not
// join onward.
void ArabicLetterTable::shape(const os::Char* first, const os::Char* last, const os::Char* current,
                              char16_t& out) const
{
    out = u'?';
    if (!current || current < first || current > last)
        return;
    const Row* row = isLetter(*current) ? findRow(*current) : nullptr;
    if (!row)
        return;
    bool joinsBack = false;
    if (current > first && isLetter(current[-1])) {
        const Row* before = findRow(current[-1]);
        // Only the previous letter's flag decides this; its own neighbours play no part.
        joinsBack = before && before->rightJoiningOnly == 0;
    }
    // The current row's flag need not be checked here, since rows with flag 1 hold equal codes for
    // both outcomes.
    bool hasNext = current < last && isLetter(current[1]);
    uint32_t form = joinsBack ? (hasNext ? row->medialForm : row->finalForm)
                              : (hasNext ? row->initialForm : row->isolatedForm);
    out = char16_t(form & 0xFFFF);
}
