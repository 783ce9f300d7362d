#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/KeyHint.h"
#include "ui/controls/Control.h"
#include "ui/controls/ControlEvent.h"
#include "ui/keyboard/KeyboardLayout.h"

#include <cstdint>

class Font;
class ImageCache;
struct SkinBox;

namespace ui {

// What a keyboard tells its owner when a key is typed: the key's kind and its text (the
// whole text of a character key, or the one alternative chosen in the bubble; empty for
// a Backspace from a hardware keyboard).
class KeyNotification : public ControlNotification {
public:
    static constexpr uint32_t code = 7;

    KeyNotification(Control* sender, int32_t kind, const os::String& text)
        : ControlNotification(code, sender)
        , kind(kind)
        , text(text)
    {
    }

    int32_t kind;
    os::String text;
};

// The last notification of the event when it is a key notification, else null.
const KeyNotification* lastKeyNotification(const ControlEvent& event);

// The bubble of alternative characters a held key opens: its place above the key (the
// balloon geometry of KeyHint), its cells in one row or two, and the cell under the
// finger.
class KeyAlternativesPopup {
public:
    KeyAlternativesPopup(ImageCache& cache, const gfx::Rect& keyArea, int32_t keyCentreX, int32_t keyTop,
                         const os::String& alternatives, ImageSize keySize, int32_t fontSize);

    // Selects the cell under the point; -1 outside the cells or past the last character.
    void track(gfx::Point point);
    void paint(ImageCache& cache, os::Canvas& canvas) const;

    const gfx::Rect& bounds() const { return m_hint.rect; }
    const gfx::Rect& content() const { return m_content; }
    const os::String& alternatives() const { return m_hint.text; }
    // -1 for one row; else the cells in each of two rows.
    int32_t columns() const { return m_hint.charsPerRow; }
    int32_t selected() const { return m_hint.selected; }
    int32_t fontSize() const { return m_hint.fontSize; }
    const ImageKey& image() const { return m_hint.image; }
    // The cell of the index.
    gfx::Rect cellRect(int32_t index) const;

private:
    int32_t rowCount() const { return m_hint.charsPerRow > 0 ? 2 : 1; }
    int32_t cellsPerRow() const;

    KeyHint m_hint;
    gfx::Rect m_content;
};

// The on-screen keyboard: the keys of one layout laid out in a share of the screen's
// height, the finger tracked over them, a magnified hint of the pressed character, the
// bubble of alternatives of a held key, and a character filter that leaves enabled only
// the keys that can type an allowed character. It never edits text: every typed key is a
// KeyNotification attached to the handled event. The layout is held by use count, so a
// skin reload that empties the catalogue never frees the layout shown.
// Application thread only.
class Keyboard : public Control {
public:
    Keyboard(Control* parent, ImageCache& cache);
    ~Keyboard() override;

    // Control.
    void setBounds(gfx::Point origin, ControlSize size) override;
    void layout() override;
    bool acceptsFocus(const Control* control) const override;
    void handleEvent(ControlEvent& event) override;
    void onLongPress(ControlEvent& event) override;
    void onMove(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void onActivate(ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;

    // The filter: null for none; the characters are copied and sorted.
    virtual void setAllowedCharacters(const os::Vector<os::Char>* characters);
    const os::Vector<os::Char>& allowedCharacters() const { return m_filter; }
    // True without a filter, or with one that holds a character other than 0.
    virtual bool canTypeAnything() const;
    // False for CR, TAB and ESC; without a filter a printable character, else a filter one.
    virtual bool acceptsCharacter(os::Char c) const;
    virtual void refreshKey(uint32_t index);
    virtual void commitPressedKey(ControlEvent& event, const os::String& chosen);
    virtual void paintKey(os::Canvas& canvas, uint32_t index);
    virtual void paintKeyHint(os::Canvas& canvas);
    virtual void paintCaption(os::Canvas& canvas, const gfx::Rect& rect, const os::String& caption, Font& font,
                              uint32_t colour, uint32_t shadowColour);
    virtual void paintKeypadCaption(os::Canvas& canvas, const gfx::Rect& rect, const os::String& caption);
    virtual void paintKeyIcon(os::Canvas& canvas, const gfx::Rect& rect, const ImageKey& icon, int32_t kind,
                              const os::String& caption);

    void setLayout(KeyboardLayout* layout);
    KeyboardLayout* currentLayout() const { return m_layout.get(); }
    void setHasText(bool hasText);
    void setEnterEnabled(bool enabled);
    void setKind10KeysEnabled(bool enabled);
    void refreshKeysOfKind(int32_t kind);
    void refreshAllKeys();
    void setPressedKey(int32_t index);
    // Owners may clear single keys (forbidden characters); a refresh restores them.
    void setKeyEnabled(uint32_t index, bool enabled);
    void setShowKeyHint(bool show) { m_showKeyHint = show; }

    bool hasText() const { return m_hasText; }
    bool enterEnabled() const { return m_enterEnabled; }
    bool showKeyHint() const { return m_showKeyHint; }
    bool hasFilter() const { return !m_noFilter; }
    int32_t pressedKey() const { return m_pressedKey; }
    bool isKeyEnabled(uint32_t index) const { return index < m_keyEnabled.size() && m_keyEnabled[index]; }
    const os::Vector<gfx::Rect>& keyRects() const { return m_keyRects; }
    gfx::Rect keyRect(uint32_t index) const { return index < m_keyRects.size() ? m_keyRects[index] : gfx::Rect{}; }
    KeyboardKey* key(uint32_t index) const { return m_layout ? m_layout->key(index) : nullptr; }
    const KeyAlternativesPopup* popup() const { return m_popup.get(); }
    int32_t charFontSize() const { return m_charFontSize; }
    int32_t textFontSize() const { return m_textFontSize; }
    int32_t hintFontSize() const { return m_hintFontSize; }
    gfx::Point keyAreaOrigin() const { return m_keyAreaOrigin; }
    ControlSize keyAreaSize() const { return m_keyAreaSize; }
    bool keypadTwoLineMode() const { return m_keypadTwoLineMode; }
    // The index of the first key whose rectangle holds the point; -1 when none.
    int32_t keyAt(gfx::Point point) const;
    // The bubble rectangle of the key hint of the pressed key, empty when none is shown.
    gfx::Rect keyHintRect(NamedImage* image = nullptr) const;
    ImageCache& cache() const { return m_cache; }

protected:
    // Attaches the notification and runs the press hook once per event.
    void notifyKey(ControlEvent& event, int32_t kind, const os::String& text);
    bool isKindEnabled(int32_t kind) const;

private:
    void computeKeyArea();
    void placeKeys();
    void computeKeypadMetrics();
    void fitCaptionFonts();
    bool captionFits(int32_t size, uint32_t index);
    gfx::Rect contentRect(const gfx::Rect& rect, NamedImage image) const;
    void paintBackground(os::Canvas& canvas);

    ImageCache& m_cache;
    os::RefPtr<KeyboardLayout> m_layout;
    int32_t m_pressedKey = -1;
    os::Vector<gfx::Rect> m_keyRects;
    os::Vector<uint8_t> m_keyEnabled;
    bool m_noFilter = true;
    os::Vector<os::Char> m_filter;
    bool m_hasText = true;
    bool m_enterEnabled = true;
    bool m_kind10Enabled = true;
    bool m_kind9Enabled = true;
    bool m_showKeyHint = true;
    int32_t m_charFontSize = 0;
    int32_t m_textFontSize = 0;
    int32_t m_hintFontSize = 0;
    int32_t m_keypadBigX = 0;
    int32_t m_keypadBigY = 0;
    int32_t m_keypadSmallX = 0;
    int32_t m_keypadLine1Y = 0;
    int32_t m_keypadLine2Y = 0;
    bool m_keypadTwoLineMode = false;
    gfx::Point m_keyAreaOrigin;
    ControlSize m_keyAreaSize;
    os::OwnedPtr<KeyAlternativesPopup> m_popup;
};

// The anchor of a caption in a rectangle: its horizontal centre, and a baseline that
// centres the height of "A" (of "1" for a digit) and keeps the character's descent inside.
gfx::Point captionAnchor(const gfx::Rect& rect, os::Char c, Font& font);

}  // namespace ui
