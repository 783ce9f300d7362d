/*
 * Keeps an ordered list of layouts and turns the language, case and symbols state into the index
 * of the one to show. The factories at the end gather the layouts, add them and then call
 * startLayouts, which has to come before a language is selected. Key presses come in through
 * handleEvent, which lets the base keyboard produce a key notification and then changes the state
 * by it. Language, shift, caps-lock and symbols changes all go through selectLayout.
 */
#include "ui/keyboard/MultiLayoutKeyboard.h"

#include "os/text/Language.h"
#include "skin/SkinPackage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/keyboard/KeyboardLayoutCatalogue.h"
#include "ui/settings/Settings.h"

namespace ui {

MultiLayoutKeyboard::MultiLayoutKeyboard(Control* parent, ImageCache& cache)
    : Keyboard(parent, cache)
{
}

// The order of adding matters: startLayouts shows the first layout, and selectLayout takes the
// first match. A null is dropped, so the other methods can dereference entries without a check.
void MultiLayoutKeyboard::addLayout(KeyboardLayout* layout)
{
    if (layout)
        m_layouts.push_back(os::RefPtr<KeyboardLayout>(layout));
}

// Call this after the layouts are added: the flag that enables the symbols key is computed only
// here, so a layout added later does not count. It needs a symbols layout and another one, since
// otherwise there is nothing to switch between.
void MultiLayoutKeyboard::startLayouts()
{
    bool symbols = false;
    bool other = false;
    for (const os::RefPtr<KeyboardLayout>& layout : m_layouts) {
        if (layout->languageId() == KeyboardLayout::symbolsLanguage)
            symbols = true;
        else
            other = true;
    }
    m_hasSymbolsAndLanguages = symbols && other;
    m_kind20State = false;
    m_capsLock = false;
    m_shift = false;
    selectLayout(m_layouts.empty() ? 0 : m_layouts[0]->languageId(), false);
}

// Looks for the language in the wanted case, where a case flag of -1 fits both, then for the
// language alone. With English lower at 0, English upper at 1 and symbols at 2, asking for English
// with upper gives 1. Returns false, leaving the shown layout alone, when the language has no
// layout; true may also mean that the layout was already shown.
bool MultiLayoutKeyboard::selectLayout(uint16_t languageId, bool upper)
{
    // A language without a variant of the case (the symbols layout has one case only)
    // shows its first layout rather than none.
    int32_t found = -1;
    for (uint32_t i = 0; i < m_layouts.size() && found < 0; ++i) {
        const KeyboardLayout& layout = *m_layouts[i];
        if (layout.languageId() == languageId && (layout.caseFlag() == -1 || layout.caseFlag() == int32_t(upper)))
            found = int32_t(i);
    }
    for (uint32_t i = 0; i < m_layouts.size() && found < 0; ++i)
        if (m_layouts[i]->languageId() == languageId)
            found = int32_t(i);
    if (found < 0)
        return false;
    if (found != m_currentIndex) {
        m_currentIndex = found;
        setLayout(m_layouts[uint32_t(found)].get());
    }
    return true;
}

// The result of the selection is not checked: a language without a layout leaves the one that
// startLayouts chose.
void MultiLayoutKeyboard::selectLanguage(uint16_t languageId)
{
    if (languageId == 0)
        languageId = uint16_t(Settings::instance().KbrdCurrentLang.get());
    if (languageId == 0)
        languageId = uint16_t(Settings::instance().SystemLanguage.get());
    selectLayout(languageId, upper());
}

uint16_t MultiLayoutKeyboard::currentLanguageId() const
{
    return currentLayout() ? currentLayout()->languageId() : 0;
}

bool MultiLayoutKeyboard::isSymbols() const
{
    return currentLayout() && currentLayout()->languageId() == KeyboardLayout::symbolsLanguage;
}

// Walks the layouts as a ring and returns the first different language, or 0 when there is none.
// Comparing ids steps over the other case of the same language: with two English, two German and
// one symbols layout and index 3 shown, the symbols at 4 are skipped unless asked for, and (3 + 2)
// % 5 = 0 gives English.
uint16_t MultiLayoutKeyboard::nextLanguageId(bool includeSymbols) const
{
    const uint32_t n = m_layouts.size();
    if (n == 0 || m_currentIndex < 0)
        return 0;
    // While the symbols are shown, counting starts from the language that was left. The cast turns
    // a negative saved index into a huge number, which fails the range test.
    const uint32_t reference =
        isSymbols() && uint32_t(m_savedIndex) < n ? uint32_t(m_savedIndex) : uint32_t(m_currentIndex);
    const uint16_t referenceId = m_layouts[reference]->languageId();
    for (uint32_t i = 1; i <= n; ++i) {
        const uint16_t id = m_layouts[(reference + i) % n]->languageId();
        if (id != referenceId && (includeSymbols || id != KeyboardLayout::symbolsLanguage))
            return id;
    }
    return 0;
}

// The setting is written only once a layout was found, so it is not set to a language this
// keyboard cannot show.
void MultiLayoutKeyboard::switchLanguage()
{
    const uint16_t id = nextLanguageId(false);
    if (id != 0 && selectLayout(id, upper()))
        Settings::instance().KbrdCurrentLang.set(id);
}

void MultiLayoutKeyboard::setShift(bool on)
{
    // The flag must change before selectLayout, because upper() reads it. With caps lock on, shift
    // makes upper() false and so asks for lower case.
    m_shift = on;
    selectLayout(currentLanguageId(), upper());
    refreshKeysOfKind(KeyKind::shift);
}

void MultiLayoutKeyboard::setCapsLock(bool on)
{
    m_capsLock = on;
    selectLayout(currentLanguageId(), upper());
    refreshKeysOfKind(KeyKind::capsLock);
}

void MultiLayoutKeyboard::setSymbols(bool on)
{
    // Without this return, a repeated call with true would save the index of the symbols layout
    // itself and lose the language to go back to.
    if (on == isSymbols())
        return;
    if (on) {
        m_savedIndex = m_currentIndex;
        selectLayout(KeyboardLayout::symbolsLanguage, upper());
    } else if (uint32_t(m_savedIndex) < m_layouts.size()) {
        // The saved layout gives only its language; the case follows shift and caps lock as they
        // are now.
        selectLayout(m_layouts[uint32_t(m_savedIndex)]->languageId(), upper());
    }
    refreshKeysOfKind(KeyKind::symbols);
}

void MultiLayoutKeyboard::setShiftEnabled(bool enabled)
{
    m_shiftEnabled = enabled;
    refreshKeysOfKind(KeyKind::shift);
}

void MultiLayoutKeyboard::setKind20State(bool on)
{
    m_kind20State = on;
    refreshKeysOfKind(KeyKind::twoState);
}

// Derives the look of a key from the current state, so setters refresh their key after the change.
// The language and symbols keys show where a press would lead, while caps lock shows the state it
// is in.
void MultiLayoutKeyboard::refreshKey(uint32_t index)
{
    KeyboardKey* k = key(index);
    if (!k)
        return;
    switch (k->kind()) {
    case KeyKind::nextLanguage: {
        const uint16_t next = nextLanguageId(false);
        if (next == KeyboardLayout::symbolsLanguage)
            k->setCaption(os::String(u"SYM"));
        else if (next == 0)
            k->setCaption(os::String());
        else
            k->setCaption(os::Language::byId(next).upperCode());
        setKeyEnabled(index, next != 0);
        return;
    }
    case KeyKind::symbols:
        k->setCaption(os::String(isSymbols() ? u"ab" : u"12"));
        setKeyEnabled(index, m_hasSymbolsAndLanguages);
        return;
    case KeyKind::capsLock:
        k->setCaption(os::String(m_capsLock ? u"CL" : u"cl"));
        setKeyEnabled(index, true);
        return;
    case KeyKind::shift:
        if (k->displayStyle() == KeyStyle::icon)
            k->setIcon(namedImage(m_shift ? NamedImage::keyboard_00 : NamedImage::keyboard_01));
        setKeyEnabled(index, m_shiftEnabled);
        return;
    case KeyKind::twoState:
        if (k->displayStyle() == KeyStyle::icon)
            k->setIcon(namedImage(m_kind20State ? NamedImage::keyboard_06 : NamedImage::keyboard_07));
        setKeyEnabled(index, true);
        return;
    default:
        Keyboard::refreshKey(index);
    }
}

void MultiLayoutKeyboard::handleEvent(ControlEvent& event)
{
    // The base class has to run first, because the notification read below is the outcome of its
    // work.
    Keyboard::handleEvent(event);
    if (!event.handled)
        return;
    const KeyNotification* n = lastKeyNotification(event);
    if (!n)
        return;
    switch (n->kind) {
    case KeyKind::character:
        // Shift falls after the notification exists, so the character was still taken from the
        // shifted layout.
        if (m_shift)
            setShift(false);
        break;
    case KeyKind::nextLanguage:
        setSymbols(false);
        switchLanguage();
        break;
    case KeyKind::symbols:
        setSymbols(!isSymbols());
        break;
    case KeyKind::capsLock:
        setCapsLock(!m_capsLock);
        break;
    case KeyKind::shift:
        setShift(!m_shift);
        break;
    default:
        break;
    }
}

// Factories.

namespace {

const SkinSource* skinOf(ImageCache& cache)
{
    return cache.package();
}

// The kind is loaded before its layouts are collected. The keyboard holds its own reference to
// each layout, so the local list can go. The caller still has to call startLayouts.
MultiLayoutKeyboard* offer(Control* owner, ImageCache& cache, int32_t kind, const os::String* languages,
                           const os::String* sheet)
{
    KeyboardLayoutCatalogue& catalogue = KeyboardLayoutCatalogue::instance();
    catalogue.load(kind, skinOf(cache));
    os::Vector<os::RefPtr<KeyboardLayout>> layouts;
    catalogue.collect(kind, languages, sheet, layouts);
    auto* keyboard = new MultiLayoutKeyboard(owner, cache);
    for (os::RefPtr<KeyboardLayout>& layout : layouts)
        keyboard->addLayout(layout.get());
    return keyboard;
}

}  // namespace

MultiLayoutKeyboard* createTextKeyboard(Control* owner, ImageCache& cache, uint16_t languageId)
{
    Settings& settings = Settings::instance();
    // The id ffff is added to the end of the configured list: "409" becomes "409 ffff".
    const os::String languages = os::String::format(u"%ls %x", settings.KbrdLangs.get(), 0xFFFFu);
    const os::String sheet = settings.KbrdSheetSwitch.get();
    MultiLayoutKeyboard* keyboard = offer(owner, cache, 0, &languages, &sheet);
    keyboard->startLayouts();
    keyboard->selectLanguage(languageId);
    return keyboard;
}

MultiLayoutKeyboard* createSearchKeyboard(Control* owner, ImageCache& cache, uint16_t languageId, bool numericOnly,
                                          bool cellular)
{
    MultiLayoutKeyboard* keyboard = nullptr;
    if (numericOnly) {
        // The numeric keyboard has a single layout and reads no sheet or language list, so the
        // cellular flag has no effect on it.
        keyboard = new MultiLayoutKeyboard(owner, cache);
        keyboard->addLayout(&KeyboardLayoutCatalogue::instance().numericLayout());
    } else {
        Settings& settings = Settings::instance();
        const os::String sheet = cellular ? os::String(u"Cellular") : settings.KbrdSearchSheetSwitch.get();
        // The blank list applies whenever the sheet is "Cellular", whether the flag or the setting
        // chose it.
        const os::String languages = sheet == u"Cellular"
                                         ? os::String(u" ")
                                         : os::String::format(u"%ls 0%x", settings.KbrdSearchLangs.get(), 0xFFFFu);
        keyboard = offer(owner, cache, 1, &languages, &sheet);
    }
    keyboard->startLayouts();
    keyboard->selectLanguage(languageId);
    keyboard->setShiftEnabled(false);
    keyboard->setEnterEnabled(false);
    return keyboard;
}

// No language is selected after the start, so the first layout collected stays shown. Kind 3 works
// the same way.
MultiLayoutKeyboard* createKind2Keyboard(Control* owner, ImageCache& cache)
{
    MultiLayoutKeyboard* keyboard = offer(owner, cache, 2, nullptr, nullptr);
    keyboard->startLayouts();
    return keyboard;
}

MultiLayoutKeyboard* createKind3Keyboard(Control* owner, ImageCache& cache)
{
    MultiLayoutKeyboard* keyboard = offer(owner, cache, 3, nullptr, nullptr);
    keyboard->startLayouts();
    return keyboard;
}

}  // namespace ui
