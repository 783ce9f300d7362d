#pragma once

#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "ui/keyboard/KeyboardLayout.h"

#include <cstdint>

class SkinSource;

namespace ui {

// The keypad of digits built in code for the search pages: "1" to "0" and Backspace on
// two sheets, plus one key per allowed character that is not a digit, so that a filter
// change gives it the keys the search can continue with, until the caller fixes the
// extra characters.
class NumericKeyboardLayout : public KeyboardLayout {
public:
    NumericKeyboardLayout();

    // Rebuilds with the characters; with characters given, later filters leave the keys.
    void setExtraCharacters(const os::Vector<os::Char>* characters);
    bool rebuildForFilter(const os::Vector<os::Char>* characters) override;
    bool hasFixedExtras() const { return m_fixedExtras; }

private:
    void build(const os::Vector<os::Char>* characters);

    bool m_fixedExtras = false;
};

// Every keyboard layout read from the skin's three layout files ("alpha" for text entry,
// "search" for the search pages, "other" for special entry fields), in reading order, and
// the built-in numeric layout. Files are read on the first keyboard that needs them.
// Layouts are counted: a reset (a new skin) drops the catalogue's hold, and a keyboard
// still showing one keeps it alive until it moves on. Application thread only.
class KeyboardLayoutCatalogue {
public:
    static KeyboardLayoutCatalogue& instance();
    // The skin package's reset hook: empties the process-wide catalogue.
    static void resetInstance();

    KeyboardLayoutCatalogue();
    KeyboardLayoutCatalogue(const KeyboardLayoutCatalogue&) = delete;
    KeyboardLayoutCatalogue& operator=(const KeyboardLayoutCatalogue&) = delete;

    // Reads the file set of the kind (0 alpha, 1 search, any other "other") from the skin
    // unless it was read since the last reset. A null skin reads nothing.
    void load(int32_t kind, const SkinSource* skin);
    void loadAll(const SkinSource* skin);
    void reset();
    // Appends a layout (the file reader's results, and tests).
    void add(KeyboardLayout* layout);

    uint32_t size() const { return m_layouts.size(); }
    KeyboardLayout* at(uint32_t index) const { return index < m_layouts.size() ? m_layouts[index].get() : nullptr; }
    // The layouts of the kind that match the language list and sheet name, in order.
    void collect(int32_t kind, const os::String* languages, const os::String* sheetName,
                 os::Vector<os::RefPtr<KeyboardLayout>>& out) const;
    NumericKeyboardLayout& numericLayout() { return *m_numeric; }

private:
    os::Vector<os::RefPtr<KeyboardLayout>> m_layouts;
    os::RefPtr<NumericKeyboardLayout> m_numeric;
    bool m_loaded[3] = {false, false, false};
};

}  // namespace ui
