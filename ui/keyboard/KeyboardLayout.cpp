/*
 * Keeps the keys of one keyboard layout together with sheets of weighted cells, and turns the
 * sheet that best suits an area into pixel rectangles. Cells refer to keys by their index in the
 * key list, and the rectangles come out under the same indices. Keys are added and placed first;
 * computeExtents then measures each sheet in weight units, chooseSheet compares those measures
 * with the area, and computeKeyRects divides the area by them, so the calls must come in that
 * order. The rest ranks height rules for a screen and tests whether a layout fits a requested
 * kind, language list and sheet name.
 */
#include "ui/keyboard/KeyboardLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

// Converting an out-of-range double to an integer is undefined in C++, so the value is clamped
// first; NaN, which the clamp would not catch, becomes 0.
int32_t clampToInt(double v)
{
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(v, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

int hexDigit(os::Char c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

}  // namespace

// Reads the list as hexadecimal numbers separated by spaces or control characters, so "0409 40C"
// holds 0x409 and 0x40C. A token with any other character is skipped whole and the search goes on.
bool languageListHolds(const os::String& list, uint16_t id)
{
    const os::Char* p = list.c_str();
    const os::Char* end = p + list.length();
    while (p < end) {
        while (p < end && *p <= u' ')
            ++p;
        if (p == end)
            break;
        uint32_t value = 0;
        bool valid = true;
        for (; p < end && *p > u' '; ++p) {
            int digit = hexDigit(*p);
            // Testing the value before it is multiplied keeps it below 0x100000, so it cannot wrap
            // round: "10409" stays 0x10409 and does not match 0x0409.
            if (digit < 0 || value > 0xFFFF)
                valid = false;
            else
                value = value * 16 + uint32_t(digit);
        }
        if (valid && value == id)
            return true;
    }
    return false;
}

KeyboardKey::KeyboardKey(KeyboardLayout* layout, int32_t kind, const os::String& text, const os::String& caption,
                         uint32_t displayStyle)
    : m_layout(nullptr)
    , m_kind(kind)
    , m_text(text)
    , m_caption(caption)
    , m_displayStyle(displayStyle)
{
    // The layout takes ownership here, so a key built with a layout must be allocated with new and
    // not deleted by its creator.
    if (layout)
        layout->addKey(this);
}

KeyboardKey::~KeyboardKey() = default;

// Any character of the text counts, alternatives included, not just the first.
bool KeyboardKey::typesChar(os::Char c) const
{
    return m_kind == KeyKind::character && !m_text.isEmpty() && m_text.find(c) != os::npos;
}

void KeyboardKey::place(uint32_t row, uint32_t column, float widthWeight, float heightWeight)
{
    // Each call places the key on the next sheet, the first call on sheet 0. The count advances
    // even without a layout.
    const uint32_t sheet = m_placements++;
    if (!m_layout)
        return;
    // A spacer gets index -1: its cell takes up width but yields no rectangle.
    const int32_t index = m_kind == KeyKind::spacer ? -1 : m_layout->indexOf(this);
    m_layout->setCell(sheet, row, column, index, widthWeight, heightWeight);
}

KeyboardLayout::KeyboardLayout(int32_t kind, uint16_t languageId, int32_t caseFlag, const os::String& sheetName)
    : m_kind(kind)
    , m_languageId(languageId)
    , m_caseFlag(caseFlag)
    , m_sheetName(sheetName)
{
}

KeyboardLayout::~KeyboardLayout() = default;

bool KeyboardLayout::rebuildForFilter(const os::Vector<os::Char>*)
{
    return false;
}

// Cells hold indices into the key list, so keys and sheets are dropped together. The keys are
// owned here, so pointers to them are dead afterwards.
void KeyboardLayout::clearKeysAndSheets()
{
    m_keys.resize(0);
    m_sheets.resize(0);
    m_currentSheet = 0;
}

int32_t KeyboardLayout::addKey(KeyboardKey* key)
{
    if (!key)
        return -1;
    key->setLayout(this);
    m_keys.push_back(os::OwnedPtr<KeyboardKey>(key));
    return int32_t(m_keys.size() - 1);
}

int32_t KeyboardLayout::indexOf(const KeyboardKey* key) const
{
    for (uint32_t i = 0; key && i < m_keys.size(); ++i)
        if (m_keys[i].get() == key)
            return int32_t(i);
    return -1;
}

// The first key added wins when several type the character; without a match the out pointer is
// left untouched.
int32_t KeyboardLayout::findKeyForChar(os::Char c, KeyboardKey** out) const
{
    for (uint32_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i]->typesChar(c)) {
            if (out)
                *out = m_keys[i].get();
            return int32_t(i);
        }
    }
    return -1;
}

// Grows sheets, rows and cells as needed, so cells may be set in any order; setting one again
// replaces it. If storage cannot grow, the cell is dropped silently.
void KeyboardLayout::setCell(uint32_t sheet, uint32_t row, uint32_t column, int32_t keyIndex, float widthWeight,
                             float heightWeight)
{
    if (m_sheets.size() <= sheet && !m_sheets.resize(sheet + 1))
        return;
    os::Vector<os::Vector<KeyCell>>& rows = m_sheets[sheet].rows;
    if (rows.size() <= row && !rows.resize(row + 1))
        return;
    os::Vector<KeyCell>& cells = rows[row];
    while (cells.size() <= column)
        if (!cells.push_back(KeyCell{}))
            return;
    cells[column] = KeyCell{keyIndex, widthWeight, heightWeight};
}

void KeyboardLayout::setCellForKey(uint32_t sheet, uint32_t row, uint32_t column, const KeyboardKey* key,
                                   float widthWeight, float heightWeight)
{
    setCell(sheet, row, column, indexOf(key), widthWeight, heightWeight);
}

void KeyboardLayout::computeExtents()
{
    for (KeyboardSheet& sheet : m_sheets) {
        float width = 0.0f;
        float height = 0.0f;
        // Height is the lowest edge reached by any cell: a cell of weight 2 in row 1 gives 3 units
        // even if no row 2 exists.
        for (uint32_t r = 0; r < sheet.rows.size(); ++r) {
            float rowWidth = 0.0f;
            for (const KeyCell& cell : sheet.rows[r]) {
                rowWidth += cell.widthWeight;
                height = std::max(height, float(r) + cell.heightWeight);
            }
            width = std::max(width, rowWidth);
        }
        sheet.widthUnits = width;
        sheet.heightUnits = height;
    }
}

void KeyboardLayout::chooseSheet(int32_t width, int32_t height)
{
    m_currentSheet = 0;
    if (width <= 0 || height <= 0)
        return;
    float best = 0.0f;
    for (uint32_t i = 0; i < m_sheets.size(); ++i) {
        const KeyboardSheet& sheet = m_sheets[i];
        if (!(sheet.widthUnits > 0.0f) || !(sheet.heightUnits > 0.0f))
            continue;
        // Width of one unit over its height, so 1 means square units. Above 1.1 the score is
        // folded back: 1.25 becomes 1.21 / 1.25 = 0.968 and loses to 1.0. On a tie the earlier
        // sheet stays.
        float ratio = (float(width) / sheet.widthUnits) / (float(height) / sheet.heightUnits);
        if (ratio > 1.1f)
            ratio = 1.1f * 1.1f / ratio;
        if (best < ratio) {
            best = ratio;
            m_currentSheet = int32_t(i);
        }
    }
}

void KeyboardLayout::computeKeyRects(os::Vector<gfx::Rect>& rects, gfx::Point origin, int32_t width,
                                     int32_t height) const
{
    rects.resize(0);
    rects.resize(m_keys.size());
    // Keys absent from the current sheet keep this empty rectangle.
    for (gfx::Rect& r : rects)
        r = gfx::Rect{0, 0, 0, 0};
    const KeyboardSheet* sheet = this->sheet(uint32_t(m_currentSheet));
    if (!sheet || !(sheet->widthUnits > 0.0f) || !(sheet->heightUnits > 0.0f))
        return;
    const float unitWidth = float(width) / sheet->widthUnits;
    // Whole pixels per row keep the rows equally high; a remainder stays unused at the bottom, as
    // 100 pixels over 3 units give 33 each.
    const int32_t unitHeight = clampToInt(std::trunc(double(height) / sheet->heightUnits));
    for (uint32_t r = 0; r < sheet->rows.size(); ++r) {
        const int32_t top = clampToInt(double(origin.y) + double(r) * unitHeight);
        int32_t left = origin.x;
        // The half makes floor round to nearest. The sum stays fractional, so rounding errors
        // don't pile up: three equal cells in 100 pixels end at 33, 67 and 100.
        double xf = double(origin.x) + 0.5;
        for (const KeyCell& cell : sheet->rows[r]) {
            xf += double(cell.widthWeight) * unitWidth;
            const int32_t right = clampToInt(std::floor(xf));
            const int32_t bottom =
                clampToInt(std::floor(double(origin.y) + (double(r) + cell.heightWeight) * unitHeight + 0.5));
            if (cell.keyIndex >= 0 && uint32_t(cell.keyIndex) < rects.size())
                rects[uint32_t(cell.keyIndex)] = gfx::Rect{left, top, right, bottom};
            // The next cell starts at this rounded edge, leaving no gap or overlap; cells without
            // a key advance it too.
            left = right;
        }
    }
}

// A rule for the exact screen size wins; otherwise the rule with the nearest aspect does, the
// earlier one on a tie. Without either the share is 0.
double KeyboardLayout::heightShare(int32_t screenWidth, int32_t screenHeight) const
{
    for (const KeyboardHeightRule& rule : m_heightRules)
        if (rule.aspect == 0 && rule.screenWidth == screenWidth && rule.screenHeight == screenHeight)
            return rule.heightPercent / 100.0;
    if (screenHeight <= 0)
        return 0.0;
    // Width as a whole percentage of height, 177 for 1920 x 1080; widened first so that the
    // product cannot overflow.
    const int64_t aspect = int64_t(screenWidth) * 100 / screenHeight;
    const KeyboardHeightRule* nearest = nullptr;
    int64_t nearestDistance = 0;
    for (const KeyboardHeightRule& rule : m_heightRules) {
        if (rule.aspect == 0)
            continue;
        const int64_t distance = std::abs(int64_t(rule.aspect) - aspect);
        if (!nearest || distance < nearestDistance) {
            nearest = &rule;
            nearestDistance = distance;
            if (distance == 0)
                break;
        }
    }
    return nearest ? nearest->heightPercent / 100.0 : 0.0;
}

// A language id of 0 or an empty sheet name in the layout accepts any request, even a null one;
// otherwise the caller must supply a match.
bool KeyboardLayout::matches(int32_t kind, const os::String* languages, const os::String* sheetName) const
{
    if (kind != m_kind)
        return false;
    if (m_languageId != 0 && (!languages || !languageListHolds(*languages, m_languageId)))
        return false;
    if (!m_sheetName.isEmpty() && (!sheetName || *sheetName != m_sheetName))
        return false;
    return true;
}

}  // namespace ui
