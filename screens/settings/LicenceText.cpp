/*
 * Finds the licence file, turns its bytes into text and shows it in a modal dialog.
 * runLicenseAgreement drives the steps: find picks the file, read loads it and hands the bytes to
 * decode, and the dialog shows the result. With no file it ends before a dialog is made. The
 * dialog's label measures through a painter that remembers its last result.
 */
#include "screens/settings/LicenceText.h"

#include "os/io/FileInputStream.h"
#include "os/io/FileSystem.h"
#include "os/text/TextConversion.h"
#include "os/text/Translator.h"
#include "ui/lists/ScrollView.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace settings {

namespace {

os::Path licenceFile(const os::Path& folder, const os::String& languageCode)
{
    return os::Path(folder, os::String::format(u"License Agreement (%ls).txt", languageCode));
}

}  // namespace

os::Path LicenceText::find(const os::Path& folder, const os::String& languageCode)
{
    const os::Path own = licenceFile(folder, languageCode);
    if (os::FileSystem::isFile(own))
        return own;
    // For "en" the first test has already looked at this file.
    if (languageCode != os::String(u"en")) {
        const os::Path english = licenceFile(folder, os::String(u"en"));
        if (os::FileSystem::isFile(english))
            return english;
    }
    return os::Path();
}

os::String LicenceText::decode(const char* bytes, size_t size)
{
    size = std::min<size_t>(size, byteLimit);
    if (!bytes || size == 0)
        return os::String();
    // A NUL as the first byte makes size 0; the extra unit below then still gives the buffer an
    // element, the loop is skipped and the text is empty.
    if (const void* end = std::memchr(bytes, 0, size))
        size = size_t(static_cast<const char*>(end) - bytes);
    // UTF-16 never takes more units than UTF-8 takes bytes. A byte that starts no valid
    // sequence shows as U+FFFD and the reading goes on after it.
    std::vector<os::Char> units(size + 1);
    const auto* source = reinterpret_cast<const uint8_t*>(bytes);
    const uint8_t* const sourceEnd = source + size;
    os::Char* target = units.data();
    os::Char* const targetEnd = units.data() + units.size();
    // The converter moves source and target forward itself, so each round goes on where the last
    // one stopped. The bytes 41 FF 42 give A, U+FFFD and B.
    while (source < sourceEnd) {
        if (os::utf8ToUtf16(&source, sourceEnd, &target, targetEnd, os::UtfFlags::lenient) == os::UtfResult::ok)
            break;
        if (target == targetEnd)
            break;
        *target++ = 0xFFFD;
        ++source;
    }
    return os::String(units.data(), uint32_t(target - units.data()));
}

os::String LicenceText::read(const os::Path& file)
{
    os::FileInputStream stream(file.text());
    const uint64_t size = std::min<uint64_t>(stream.size(), byteLimit);
    std::vector<char> bytes(static_cast<size_t>(size));
    uint32_t done = 0;
    // One read may return less than was asked for, so reading goes on until the buffer is full or
    // nothing more comes. Only the bytes counted in done are decoded, not the unfilled rest of the
    // buffer.
    while (done < bytes.size()) {
        const uint32_t got = stream.read(bytes.data() + done, uint32_t(bytes.size()) - done);
        if (got == 0)
            break;
        done += got;
    }
    stream.close();
    return decode(bytes.data(), done);
}

MeasureCachingTextPainter::MeasureCachingTextPainter(TextPainter* inner)
    : m_inner(inner ? inner : new TextPainter)
{
}

void MeasureCachingTextPainter::measure(const TextSpan& text, Font& font, Size& size, uint32_t flags)
{
    // The span points into the caller's text, so a copy is kept to compare with later.
    const os::String wanted(text.begin, text.length());
    // size carries the available box in and the measured size out, so the incoming values are
    // compared with m_box, never with m_result. The text comparison stands last because it costs
    // the most for a long text.
    if (m_cached && m_font == &font && m_flags == flags && m_box.width == size.width && m_box.height == size.height
        && m_text == wanted) {
        size = m_result;
        return;
    }
    // The entry is invalid until the inner painter has returned; if that throws, the half-replaced
    // entry cannot answer a later call.
    m_cached = false;
    m_text = wanted;
    m_font = &font;
    m_flags = flags;
    m_box = size;
    m_inner->measure(text, font, size, flags);
    m_result = size;
    m_cached = true;
}

void MeasureCachingTextPainter::draw(os::Canvas& canvas, const gfx::Rect& box, Font& font, uint32_t colour,
                                     uint32_t shadowColour, uint32_t outlineColour, const TextSpan& text,
                                     uint32_t flags)
{
    m_inner->draw(canvas, box, font, colour, shadowColour, outlineColour, text, flags);
}

LicenseAgreementDialog::LicenseAgreementDialog(const os::String& text, TextPainter* layout)
    : ui::SoftKeyDialog(os::Translator::instance().translate(u"License agreement"), true, true, true)
{
    auto* view = new ui::ScrollView(client(), ui::ScrollViewContext{cache()}, false, false);
    view->setAlignment(ui::Align::FillBoth);
    auto* column = new ui::ScrollColumn(view, true);
    m_text = new ui::Label(column, cache(), text, 0, ui::Align::FillWidth | ui::Align::Left | ui::Align::Top, 4,
                           0xFF000000, false, nullptr, true);
    // The cache stands in front of the given layout; with a null layout it creates a plain
    // TextPainter itself.
    m_text->setTextLayout(new MeasureCachingTextPainter(layout));
    m_text->setAutoHeight(true);
    if (ui::Button* back = leftButton())
        back->setCaption(os::Translator::instance().translate(u"Back"));
    if (ui::Button* accept = rightButton())
        accept->setCaption(os::Translator::instance().translate(u"Accept"));
}

void LicenseAgreementDialog::onShown()
{
    ui::SoftKeyDialog::onShown();
    m_announcement.announce(title(), os::String(), rightButton());
}

void LicenseAgreementDialog::onClose()
{
    m_announcement.closed();
    ui::SoftKeyDialog::onClose();
}

int32_t runLicenseAgreement(const screens::PageContext& page, const os::Path& folder, const os::String& languageCode,
                            const std::function<void(const os::String&)>& showMessage)
{
    const os::Path file = LicenceText::find(folder, languageCode);
    if (!file.isValid()) {
        if (showMessage)
            showMessage(os::Translator::instance().translate(u"Incomplete setup!\nPlease reinstall application."));
        return 2;
    }
    LicenseAgreementDialog dialog(LicenceText::read(file));
    page.modal.runModal(dialog);
    // A result other than 1 counts as going back; 2 stays reserved for the missing file.
    return dialog.dialogResult() == 1 ? 1 : 0;
}

}
