#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "skin/images/ImageKey.h"

#include <cstdint>

namespace ui {

class KeyboardLayout;

// Key kinds the keyboards give a meaning.
namespace KeyKind {
constexpr int32_t character = 1;
constexpr int32_t backspace = 3;
constexpr int32_t enter = 4;
constexpr int32_t caretLeft = 9;
constexpr int32_t caretRight = 10;
constexpr int32_t accept = 11;
constexpr int32_t cancel = 12;
constexpr int32_t tab = 13;
constexpr int32_t nextLanguage = 16;
constexpr int32_t symbols = 17;
constexpr int32_t capsLock = 18;
constexpr int32_t shift = 19;
constexpr int32_t twoState = 20;
constexpr int32_t spacer = 21;
}  // namespace KeyKind

// How a key is drawn: its caption, an icon, or a keypad caption (one large character and
// one or two lines of small ones). An icon key is never measured for the caption fonts; a
// keypad key never opens the alternatives bubble.
namespace KeyStyle {
constexpr uint32_t text = 0;
constexpr uint32_t icon = 1;
constexpr uint32_t keypad = 2;
}  // namespace KeyStyle

// One key of a layout: its kind, the characters it stands for (a tap types the first, or
// all of them for a search pattern), the caption drawn on it (the text when empty) and the
// alternatives its held bubble offers.
class KeyboardKey {
public:
    // Joins the layout's key list when a layout is given.
    KeyboardKey(KeyboardLayout* layout, int32_t kind, const os::String& text, const os::String& caption,
                uint32_t displayStyle = KeyStyle::text);
    virtual ~KeyboardKey();
    KeyboardKey(const KeyboardKey&) = delete;
    KeyboardKey& operator=(const KeyboardKey&) = delete;

    void setCaption(const os::String& caption) { m_caption = caption; }
    const os::String& caption() const { return m_caption; }
    void setText(const os::String& text) { m_text = text; }
    const os::String& text() const { return m_text; }
    void setAlternatives(const os::String& alternatives) { m_alternatives = alternatives; }
    const os::String& alternatives() const { return m_alternatives; }
    // The caption, or the text when the caption is empty.
    const os::String& label() const { return m_caption.isEmpty() ? m_text : m_caption; }

    // A character key whose text holds the character.
    bool typesChar(os::Char c) const;
    // Puts the key into the next sheet of its layout (the n-th call fills sheet n).
    void place(uint32_t row, uint32_t column, float widthWeight, float heightWeight);

    int32_t kind() const { return m_kind; }
    uint32_t displayStyle() const { return m_displayStyle; }
    KeyboardLayout* layout() const { return m_layout; }
    void setLayout(KeyboardLayout* layout) { m_layout = layout; }
    // The picture of an icon key; the empty key draws the icon of its kind.
    const ImageKey& icon() const { return m_icon; }
    void setIcon(const ImageKey& icon) { m_icon = icon; }

private:
    KeyboardLayout* m_layout;
    int32_t m_kind;
    os::String m_text;
    os::String m_caption;
    os::String m_alternatives;
    uint32_t m_displayStyle;
    uint32_t m_placements = 0;
    ImageKey m_icon;
};

// A cell of a sheet row: the key shown (-1 for a gap) and its size in key units.
struct KeyCell {
    int32_t keyIndex = -1;
    float widthWeight = 1.0f;
    float heightWeight = 1.0f;
};

// One arrangement of a layout's keys: rows of weighted cells, and its extents in key units
// (the widest row's weights, the lowest cell's bottom).
struct KeyboardSheet {
    os::Vector<os::Vector<KeyCell>> rows;
    float widthUnits = 0.0f;
    float heightUnits = 0.0f;

    uint32_t cellCount(uint32_t row) const { return row < rows.size() ? rows[row].size() : 0; }
};

}  // namespace ui

template <>
struct os::IsRelocatable<ui::KeyboardSheet> : std::true_type {};

namespace ui {

// How tall a keyboard is on a screen: an exact screen size (aspect 0) or a screen aspect
// (width * 100 / height), and the share of the screen height in per cent.
struct KeyboardHeightRule {
    int32_t aspect = 0;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t heightPercent = 0;
};

// A set of keys with its sheets: which keyboards take it (kind, language, case, sheet
// name), and the arithmetic that picks the sheet for an area and places the keys in it.
// Held by use count: the catalogue and every keyboard showing it keep it alive.
class KeyboardLayout : public os::RefCounted {
public:
    static constexpr uint16_t symbolsLanguage = 0xFFFF;
    static constexpr double defaultHeightShare = 0.475;

    KeyboardLayout(int32_t kind, uint16_t languageId, int32_t caseFlag, const os::String& sheetName);
    virtual ~KeyboardLayout();
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;

    // Rebuilds the keys for a new character filter; true when it did. The base keeps its
    // keys.
    virtual bool rebuildForFilter(const os::Vector<os::Char>* characters);

    // Takes the key; its index, -1 for null.
    int32_t addKey(KeyboardKey* key);
    uint32_t keyCount() const { return m_keys.size(); }
    KeyboardKey* key(uint32_t index) const { return index < m_keys.size() ? m_keys[index].get() : nullptr; }
    int32_t indexOf(const KeyboardKey* key) const;
    // The first key, in key order, that types the character; -1 when none.
    int32_t findKeyForChar(os::Char c, KeyboardKey** out = nullptr) const;

    // Grows sheets, rows and cells as needed (new cells {-1, 1, 1}).
    void setCell(uint32_t sheet, uint32_t row, uint32_t column, int32_t keyIndex, float widthWeight,
                 float heightWeight);
    void setCellForKey(uint32_t sheet, uint32_t row, uint32_t column, const KeyboardKey* key, float widthWeight,
                       float heightWeight);
    void computeExtents();
    uint32_t sheetCount() const { return m_sheets.size(); }
    const KeyboardSheet* sheet(uint32_t index) const { return index < m_sheets.size() ? &m_sheets[index] : nullptr; }
    // Picks the sheet whose key unit comes nearest to 1.1 times as wide as high; sheets
    // without extents and empty areas are never taken, and then sheet 0 stays.
    void chooseSheet(int32_t width, int32_t height);
    int32_t currentSheet() const { return m_currentSheet; }
    // One rectangle per key for the current sheet in the area; keys it does not show get
    // the all-zero rectangle.
    void computeKeyRects(os::Vector<gfx::Rect>& rects, gfx::Point origin, int32_t width, int32_t height) const;

    void setHeightRules(os::Vector<KeyboardHeightRule> rules) { m_heightRules = std::move(rules); }
    const os::Vector<KeyboardHeightRule>& heightRules() const { return m_heightRules; }
    // The keyboard's share of the screen height by the rules; 0 when none applies.
    double heightShare(int32_t screenWidth, int32_t screenHeight) const;

    // Whether a keyboard of the kind, language list and sheet name takes this layout. The
    // list holds blank-separated hexadecimal ids, each compared whole; a null list or name
    // takes only layouts without that condition.
    bool matches(int32_t kind, const os::String* languages, const os::String* sheetName) const;

    int32_t kind() const { return m_kind; }
    uint16_t languageId() const { return m_languageId; }
    int32_t caseFlag() const { return m_caseFlag; }
    const os::String& sheetName() const { return m_sheetName; }

protected:
    void clearKeysAndSheets();

private:
    os::Vector<os::OwnedPtr<KeyboardKey>> m_keys;
    os::Vector<KeyboardSheet> m_sheets;
    os::Vector<KeyboardHeightRule> m_heightRules;
    int32_t m_currentSheet = 0;
    int32_t m_kind;
    uint16_t m_languageId;
    int32_t m_caseFlag;
    os::String m_sheetName;
};

// Whether the blank-separated list of hexadecimal ids holds the id; each entry is read
// whole, so "0419" holds 0x419 and not 0x19.
bool languageListHolds(const os::String& list, uint16_t id);

}  // namespace ui
