#pragma once

#include "os/core/RefPtr.h"
#include "os/core/Vector.h"
#include "ui/keyboard/Keyboard.h"

#include <cstdint>

class ImageCache;

namespace ui {

// The keyboard that offers several layouts: one per language, in lower- and upper-case
// variants, and the symbols layout, switched by its language, symbols, shift and caps-lock
// keys. The layout shown is the first offered one of the current language whose case fits
// shift XOR caps lock. Shift falls after one typed character; caps lock, the symbols state
// and the language stay while the keyboard lives, and the language chosen with the
// language key is remembered in KbrdCurrentLang.
class MultiLayoutKeyboard : public Keyboard {
public:
    MultiLayoutKeyboard(Control* parent, ImageCache& cache);

    void handleEvent(ControlEvent& event) override;
    void refreshKey(uint32_t index) override;

    void addLayout(KeyboardLayout* layout);
    void startLayouts();
    bool selectLayout(uint16_t languageId, bool upper);
    // 0 takes KbrdCurrentLang, and when that is 0 too the interface language.
    void selectLanguage(uint16_t languageId);
    uint16_t currentLanguageId() const;
    bool isSymbols() const;
    uint16_t nextLanguageId(bool includeSymbols) const;
    void switchLanguage();
    void setShift(bool on);
    void setCapsLock(bool on);
    void setSymbols(bool on);
    void setShiftEnabled(bool enabled);
    void setKind20State(bool on);

    uint32_t layoutCount() const { return m_layouts.size(); }
    KeyboardLayout* offeredLayout(uint32_t index) const
    {
        return index < m_layouts.size() ? m_layouts[index].get() : nullptr;
    }
    int32_t currentIndex() const { return m_currentIndex; }
    bool hasSymbolsAndLanguages() const { return m_hasSymbolsAndLanguages; }
    bool shift() const { return m_shift; }
    bool capsLock() const { return m_capsLock; }
    bool kind20State() const { return m_kind20State; }

private:
    bool upper() const { return m_shift != m_capsLock; }

    os::Vector<os::RefPtr<KeyboardLayout>> m_layouts;
    int32_t m_currentIndex = -1;
    int32_t m_savedIndex = 0;
    bool m_hasSymbolsAndLanguages = false;
    bool m_shiftEnabled = true;
    bool m_shift = false;
    bool m_capsLock = false;
    bool m_kind20State = false;
};

// The keyboards of the text input dialogs, of the search panels and of special entry
// fields (kind 2 digits, kind 3 coordinates), each a new child of the owner with the
// layouts the keyboard settings choose. The skin the layouts are read from is the one
// the image cache draws from.
MultiLayoutKeyboard* createTextKeyboard(Control* owner, ImageCache& cache, uint16_t languageId);
MultiLayoutKeyboard* createSearchKeyboard(Control* owner, ImageCache& cache, uint16_t languageId, bool numericOnly,
                                          bool cellular);
MultiLayoutKeyboard* createKind2Keyboard(Control* owner, ImageCache& cache);
MultiLayoutKeyboard* createKind3Keyboard(Control* owner, ImageCache& cache);

}  // namespace ui
