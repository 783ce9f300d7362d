#pragma once

#include "os/core/Types.h"
#include "os/core/Vector.h"

#include <cstdint>

// The Arabic and Persian letters with their contextual forms. Shaping reads the stored
// order and never reorders; the caller places the forms in visual order.
class ArabicLetterTable {
public:
    struct Row {
        const char16_t* name;
        // 1 when the letter never joins the letter after it; its initial and medial
        // columns then hold its isolated and final forms.
        uint8_t rightJoiningOnly;
        uint32_t letter;
        uint32_t alternateLetter;
        uint32_t finalForm;
        uint32_t initialForm;
        uint32_t medialForm;
        uint32_t isolatedForm;
    };

    ArabicLetterTable();

    // The one table of the process.
    static const ArabicLetterTable& instance();

    // The 16 Arabic signs that are not letters.
    static bool isArabicPunctuation(char16_t code);
    // The first row whose letter or forms hold the code point, or null.
    const Row* findRow(uint32_t code) const;
    bool isLetter(uint32_t code) const;
    // The form of *current among its neighbours in first..last; '?' for a character no row
    // holds.
    void shape(const os::Char* first, const os::Char* last, const os::Char* current, char16_t& out) const;

    const os::Vector<Row>& rows() const { return m_rows; }

private:
    // Rows are found through an index of the Arabic block and the presentation forms,
    // the only codes the rows hold.
    static constexpr uint32_t arabicBlockStart = 0x0600, arabicBlockSize = 0x100;
    static constexpr uint32_t presentationStart = 0xFB50, presentationSize = 0xFF00 - 0xFB50;
    static constexpr uint8_t noRow = 0xFF;
    uint8_t* indexSlot(uint32_t code);

    os::Vector<Row> m_rows;
    uint8_t m_arabicBlockRow[arabicBlockSize];
    uint8_t m_presentationRow[presentationSize];
};
