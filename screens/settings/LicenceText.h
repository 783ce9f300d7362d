#pragma once

#include "screens/PageContext.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/io/Path.h"
#include "screens/settings/StartupAnnouncement.h"
#include "skin/text/TextPainter.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ui {
class Label;
}

namespace settings {

// The licence agreement's text file: "License Agreement (<language code>).txt" in the
// install folder, English the fall-back.
class LicenceText {
public:
    // The most bytes of a licence file that are read; the rest is not shown.
    static constexpr uint32_t byteLimit = 1u << 20;

    // The file for the two-letter language code in folder, else the English one; an empty
    // path when neither exists (the setup is incomplete).
    static os::Path find(const os::Path& folder, const os::String& languageCode);
    // The file's text: at most byteLimit bytes, ended early by a NUL, UTF-8 read leniently.
    // Throws os::IOException when the file cannot be read.
    static os::String read(const os::Path& file);
    // The same over bytes in memory.
    static os::String decode(const char* bytes, size_t size);
};

// Keeps the last measure: the same text in the same font, flags and box is answered from
// it, so a long text laid out again and again at one width is measured once.
class MeasureCachingTextPainter : public TextPainter {
public:
    // Takes the inner painter over.
    explicit MeasureCachingTextPainter(TextPainter* inner);

    void measure(const TextSpan& text, Font& font, Size& size, uint32_t flags) override;
    void draw(os::Canvas& canvas, const gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
              uint32_t outlineColour, const TextSpan& text, uint32_t flags) override;

private:
    os::OwnedPtr<TextPainter> m_inner;
    bool m_cached = false;
    os::String m_text;
    const Font* m_font = nullptr;
    uint32_t m_flags = 0;
    Size m_box;
    Size m_result;
};

// "License agreement": the whole text in a scrolling view; Accept answers 1, Back 0.
class LicenseAgreementDialog : public ui::SoftKeyDialog {
public:
    // The text's layout (null: the plain one) goes to the text's label, behind the cache.
    explicit LicenseAgreementDialog(const os::String& text, TextPainter* layout = nullptr);
    ui::Label* textLabel() const { return m_text; }

    void onShown() override;
    void onClose() override;

private:
    ui::Label* m_text = nullptr;
    StartupAnnouncement m_announcement;
};

// The agreement for the language code from the install folder, run modally: 1
// accepted, 0 back, 2 when no text is installed (after showMessage has told so).
int32_t runLicenseAgreement(const screens::PageContext& page, const os::Path& folder, const os::String& languageCode,
                            const std::function<void(const os::String&)>& showMessage);

}
