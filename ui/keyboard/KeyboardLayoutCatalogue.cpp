/*
 * Builds the numeric keypad in code and keeps the process-wide list of layouts read from the skin.
 * Loading runs through numbered files of a set, hands each stream to the reader and appends what
 * it returns; collecting later filters that list for a keyboard. The numeric layout is held apart
 * from the list, so loading, collecting and resetting leave it alone.
 */
#include "ui/keyboard/KeyboardLayoutCatalogue.h"

#include "os/io/InputStream.h"
#include "os/text/Locale.h"
#include "skin/SkinSource.h"
#include "ui/keyboard/KeyboardLayoutReader.h"

namespace ui {

namespace {

// Indexed by the set number that load works out, which also indexes m_loaded, so the two must keep
// the same order.
const os::Char* const setNames[3] = {u"alpha", u"search", u"other"};

}  // namespace

// The numeric layout.

NumericKeyboardLayout::NumericKeyboardLayout()
    : KeyboardLayout(1, 0, -1, os::String())
{
    build(nullptr);
}

// Passing null builds the digits alone and lets later filters change the keys again.
void NumericKeyboardLayout::setExtraCharacters(const os::Vector<os::Char>* characters)
{
    m_fixedExtras = false;
    build(characters);
    m_fixedExtras = characters != nullptr;
}

bool NumericKeyboardLayout::rebuildForFilter(const os::Vector<os::Char>* characters)
{
    if (m_fixedExtras)
        return false;
    build(characters);
    return true;
}

// Starts from nothing each time, so key pointers and indices from an earlier build are no longer
// valid.
void NumericKeyboardLayout::build(const os::Vector<os::Char>* characters)
{
    clearKeysAndSheets();
    static const os::Char digits[] = u"1234567890";
    KeyboardKey* digitKeys[10];
    for (uint32_t i = 0; i < 10; ++i)
        digitKeys[i] = new KeyboardKey(this, KeyKind::character, os::String(digits[i]), os::String());
    auto* backspace = new KeyboardKey(this, KeyKind::backspace, os::String(), os::String(), KeyStyle::icon);
    for (uint32_t i = 0; i < 5; ++i)
        setCellForKey(0, 0, i, digitKeys[i], 1.0f, 1.0f);
    // Two units high, Backspace also covers column 5 of row 1, which is why that row gets five
    // digits only.
    setCellForKey(0, 0, 5, backspace, 1.0f, 2.0f);
    for (uint32_t i = 5; i < 10; ++i)
        setCellForKey(0, 1, i - 5, digitKeys[i], 1.0f, 1.0f);
    for (uint32_t i = 0; i < 10; ++i)
        setCellForKey(1, 0, i, digitKeys[i], 1.0f, 1.0f);
    setCellForKey(1, 0, 10, backspace, 1.0f, 1.0f);

    const os::Locale* locale = os::Locale::instance();
    uint32_t added = 0;
    for (uint32_t i = 0; characters && i < characters->size(); ++i) {
        const os::Char c = locale->toUpper((*characters)[i]);
        // Upper-casing comes first, so "a" and "A" share one key; digits and repeats already have
        // a key and are skipped.
        if (c == 0 || findKeyForChar(c) >= 0)
            continue;
        KeyboardKey* k = c == u' ' ? new KeyboardKey(this, KeyKind::character, os::String(u" "), os::String(u"sp"),
                                                     KeyStyle::icon)
                                   : new KeyboardKey(this, KeyKind::character, os::String(c), os::String());
        // Extras start at cell 12, below the two rows of six: the first lands in row 2, column 0,
        // the seventh in row 3, column 0. The second sheet has rows of eleven, so its extras start
        // in row 1.
        setCellForKey(0, (12 + added) / 6, (12 + added) % 6, k, 1.0f, 1.0f);
        setCellForKey(1, (11 + added) / 11, (11 + added) % 11, k, 1.0f, 1.0f);
        ++added;
    }
    computeExtents();
}

// The catalogue.

KeyboardLayoutCatalogue& KeyboardLayoutCatalogue::instance()
{
    static KeyboardLayoutCatalogue catalogue;
    return catalogue;
}

void KeyboardLayoutCatalogue::resetInstance()
{
    instance().reset();
}

KeyboardLayoutCatalogue::KeyboardLayoutCatalogue()
    : m_numeric(new NumericKeyboardLayout)
{
}

void KeyboardLayoutCatalogue::load(int32_t kind, const SkinSource* skin)
{
    const uint32_t set = kind == 0 ? 0 : kind == 1 ? 1 : 2;
    if (m_loaded[set] || !skin)
        return;
    // Marked before reading, so a set without files is not looked for again until a reset.
    m_loaded[set] = true;
    const os::String name(setNames[set]);
    for (uint32_t i = 0;; ++i) {
        os::OwnedPtr<os::InputStream> stream(skin->openKeyboardLayout(name, i));
        if (!stream)
            break;
        os::Vector<os::RefPtr<KeyboardLayout>> read;
        // A refused file is passed over and the next number is still tried; only a missing stream
        // ends the loop.
        if (KeyboardLayoutReader::read(*stream, read))
            for (os::RefPtr<KeyboardLayout>& layout : read)
                m_layouts.push_back(layout);
    }
}

void KeyboardLayoutCatalogue::loadAll(const SkinSource* skin)
{
    load(0, skin);
    load(1, skin);
    load(2, skin);
}

void KeyboardLayoutCatalogue::reset()
{
    m_layouts.resize(0);
    for (bool& loaded : m_loaded)
        loaded = false;
}

void KeyboardLayoutCatalogue::add(KeyboardLayout* layout)
{
    if (layout)
        m_layouts.push_back(os::RefPtr<KeyboardLayout>(layout));
}

// Appends without clearing out, and each entry holds its layout, so the result outlives a reset.
void KeyboardLayoutCatalogue::collect(int32_t kind, const os::String* languages, const os::String* sheetName,
                                      os::Vector<os::RefPtr<KeyboardLayout>>& out) const
{
    for (const os::RefPtr<KeyboardLayout>& layout : m_layouts)
        if (layout->matches(kind, languages, sheetName))
            out.push_back(layout);
}

}  // namespace ui
