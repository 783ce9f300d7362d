/*
 * Connects the on-screen keyboard's settings with the controls that edit them: a choice of layout,
 * a check for using the cellular layout in searches and a list of languages. The controls work
 * with indexes and check marks while the settings hold text, and the binding classes translate
 * between the two. Both layout bindings end in the panel's updateSearchLayout, which derives the
 * search layout from the state of the controls. The bindings refer to the panel's name list and
 * the item's id list, so those lists must outlive them and keep their order.
 */
#include "screens/settings/KeyboardSettings.h"

#include "os/text/Language.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/forms/FramePanel.h"
#include "ui/keyboard/KeyboardLayoutCatalogue.h"
#include "ui/settings/Settings.h"

#include <algorithm>

namespace settings {

namespace {

constexpr int32_t fullLayout = 0;
constexpr int32_t cellularLayout = 1;

os::String keyboardText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

int32_t indexOf(const std::vector<os::String>& names, const os::String& name)
{
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : int32_t(at - names.begin());
}

// The setting holds a sheet name and the combo an index into the names. A stored name that is not
// listed is shown as the first entry, but reading does not change the setting. An index outside
// the list is ignored on writing.
class KeyboardLayoutBinding : public SettingBinding {
public:
    KeyboardLayoutBinding(StringSetting& layout, KeyboardLayoutPanel& panel, const std::vector<os::String>& names)
        : m_layout(layout)
        , m_panel(panel)
        , m_names(names)
    {
    }
    int32_t read() override { return std::max(indexOf(m_names, m_layout.get()), 0); }
    void write(const int32_t& index) override
    {
        if (index < 0 || size_t(index) >= m_names.size())
            return;
        m_layout.set(m_names[size_t(index)]);
        m_panel.updateSearchLayout();
    }

private:
    StringSetting& m_layout;
    KeyboardLayoutPanel& m_panel;
    const std::vector<os::String>& m_names;
};

// The check has no setting of its own. It reads as set when the search layout's name is not among
// the full layouts, whichever other name that is. Writing ignores the passed value, because
// updateSearchLayout asks the check itself.
class CellularLayoutBinding : public SettingBinding {
public:
    CellularLayoutBinding(StringSetting& searchLayout, KeyboardLayoutPanel& panel, const std::vector<os::String>& names)
        : m_searchLayout(searchLayout)
        , m_panel(panel)
        , m_names(names)
    {
    }
    int32_t read() override { return indexOf(m_names, m_searchLayout.get()) < 0 ? 1 : 0; }
    void write(const int32_t&) override { m_panel.updateSearchLayout(); }

private:
    StringSetting& m_searchLayout;
    KeyboardLayoutPanel& m_panel;
    const std::vector<os::String>& m_names;
};

// One binding serves one language row, but the setting is a single text for all rows. Reading
// therefore looks for the row's own id, while writing builds the whole text anew from the check
// marks of all rows. Ids in the old text that have no row are not carried over.
class KeyboardLanguageBinding : public SettingBinding {
public:
    KeyboardLanguageBinding(Settings& settings, KeyboardLanguagesItem& item, uint32_t option)
        : m_settings(settings)
        , m_item(item)
        , m_option(option)
    {
    }
    int32_t read() override
    {
        const std::vector<uint32_t> ids = keyboardLanguageIds(m_settings.KbrdLangs.get());
        return std::find(ids.begin(), ids.end(), m_item.languageIds()[m_option]) != ids.end() ? 1 : 0;
    }
    void write(const int32_t&) override
    {
        // Each id is written in hexadecimal with a leading zero and a space after it: the checked
        // ids 0x409 and 0x419 give "0409 0419 ", which keyboardLanguageIds reads back. Searching
        // gets the same languages.
        os::String text;
        for (size_t i = 0; i < m_item.languageIds().size(); ++i)
            if (m_item.isChecked(int32_t(i)))
                text = os::String::format(u"%ls0%x ", text, uint32_t(m_item.languageIds()[i]));
        m_settings.KbrdLangs.set(text);
        m_settings.KbrdSearchLangs.set(text);
    }

private:
    Settings& m_settings;
    KeyboardLanguagesItem& m_item;
    uint32_t m_option;
};

}  // namespace

// Reads hexadecimal ids separated by spaces or tabs and drops a bad token without giving up the
// rest: "0409 zz 12345 419" gives 0x409 and 0x419. Repeated ids are kept.
std::vector<uint32_t> keyboardLanguageIds(const os::String& text)
{
    std::vector<uint32_t> ids;
    uint32_t i = 0;
    const uint32_t length = text.length();
    const os::Char* chars = text.c_str();
    while (i < length) {
        while (i < length && (chars[i] == u' ' || chars[i] == u'\t'))
            ++i;
        uint32_t value = 0;
        uint32_t digits = 0;
        bool valid = true;
        for (; i < length && chars[i] != u' ' && chars[i] != u'\t'; ++i) {
            const os::Char c = chars[i];
            uint32_t digit;
            if (c >= u'0' && c <= u'9')
                digit = uint32_t(c - u'0');
            else if (c >= u'a' && c <= u'f')
                digit = uint32_t(c - u'a' + 10);
            else if (c >= u'A' && c <= u'F')
                digit = uint32_t(c - u'A' + 10);
            else
                valid = false;
            // Once a token is invalid it stays so, but the loop still runs to its end so that its
            // remaining characters are not taken for a new id. The value is at most 0xFFFF before
            // each shift, so it cannot overflow 32 bits. Leading zeros do no harm: "000409" is
            // still 0x409.
            if (valid) {
                // Ids are 16 bits: a longer token is no id.
                value = (value << 4) | digit;
                if (value > 0xFFFF)
                    valid = false;
            }
            ++digits;
        }
        // Blanks at the end of the text lead to one more round without characters, and the count
        // keeps that from adding an id 0.
        if (valid && digits > 0)
            ids.push_back(value);
    }
    return ids;
}

KeyboardLayoutCombo::KeyboardLayoutCombo(const screens::PageContext& page, KeyboardLayoutPanel& panel,
                                         const std::vector<os::String>& names)
    : ComboSettingItem(nullptr, page.images, keyboardText(u"Keyboard layout"), false, nullptr, nullptr, nullptr,
                       nullptr)
{
    // An entry's value is its position in names, which the binding uses to find the untranslated
    // name again. Translation affects the shown text only.
    for (size_t i = 0; i < names.size(); ++i)
        addItem(os::Translator::instance().translate(names[i].c_str()), int32_t(i));
    bindSetting(new KeyboardLayoutBinding(page.settings.KbrdSheetSwitch, panel, names));
}

CellularLayoutCheck::CellularLayoutCheck(const screens::PageContext& page, KeyboardLayoutPanel& panel,
                                         const std::vector<os::String>& names)
    : CheckSettingItem(nullptr, page.images, keyboardText(u"Use cellular layout for search"), 0, checkItemFont)
{
    bind(new CellularLayoutBinding(page.settings.KbrdSearchSheetSwitch, panel, names));
}

KeyboardLayoutPanel::KeyboardLayoutPanel(ui::Control* parent, const screens::PageContext& page,
                                         const ui::KeyboardLayoutCatalogue& layouts)
    : ui::GridLayout(parent, 0, 0, 36)
    , m_settings(page.settings)
{
    ImageCache& cache = page.images;
    // The full names must be complete before the next loop and before the combo is built, since
    // both depend on this list.
    for (uint32_t i = 0; i < layouts.size(); ++i) {
        const ui::KeyboardLayout* layout = layouts.at(i);
        if (layout && layout->kind() == fullLayout && !layout->sheetName().isEmpty() &&
            indexOf(m_names, layout->sheetName()) < 0)
            m_names.push_back(layout->sheetName());
    }
    // A cellular layout that shares its name with a full one is passed over, because the check's
    // binding tells the two kinds apart by name alone. If several qualify, the last one is used.
    for (uint32_t i = 0; i < layouts.size(); ++i) {
        const ui::KeyboardLayout* layout = layouts.at(i);
        if (layout && layout->kind() == cellularLayout && !layout->sheetName().isEmpty() &&
            indexOf(m_names, layout->sheetName()) < 0)
            m_cellular = layout->sheetName();
    }
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    const int32_t unit = style ? std::max<int32_t>(1, style->pixelScale()) : 1;
    auto* inner = new ui::GridLayout(nullptr, 0, 2 * unit, 36);
    auto* frame = new ui::FramePanel(nullptr, cache, keyboardText(u"Keyboard layout"), inner,
                                     namedImage(NamedImage::np_group_box_alt_body),
                                     &namedImage(NamedImage::np_group_box_alt_header), rowTitleFont);
    ui::GridLayout::addChild(this, frame, 0, rowCount());
    m_combo = new KeyboardLayoutCombo(page, *this, m_names);
    ui::GridLayout::addChild(inner, m_combo, 0, 0);
    // Without a cellular layout there is nothing to switch to, so no check is made and the search
    // layout follows the combo.
    if (!m_cellular.isEmpty()) {
        m_check = new CellularLayoutCheck(page, *this, m_names);
        ui::GridLayout::addChild(inner, m_check, 0, 1);
    }
}

// A set check takes precedence over the combo. Without a valid selection the search setting keeps
// its value.
void KeyboardLayoutPanel::updateSearchLayout()
{
    Settings& settings = m_settings;
    if (m_check && m_check->checked()) {
        settings.KbrdSearchSheetSwitch.set(m_cellular);
        return;
    }
    const int32_t index = m_combo ? m_combo->selectedValue() : -1;
    if (index >= 0 && size_t(index) < m_names.size())
        settings.KbrdSearchSheetSwitch.set(m_names[size_t(index)]);
}

KeyboardLanguagesItem::KeyboardLanguagesItem(ui::Control* parent, const screens::PageContext& page,
                                             const ui::KeyboardLayoutCatalogue& layouts)
    : MultiCheckSettingItem(parent, page.images, keyboardText(u"Keyboard languages"), true)
{
    for (uint32_t i = 0; i < layouts.size(); ++i) {
        const ui::KeyboardLayout* layout = layouts.at(i);
        if (!layout || layout->kind() != fullLayout)
            continue;
        // Layouts with the id 0 or 0xFFFF get no row, and several layouts of one language share a
        // single row.
        const uint16_t id = layout->languageId();
        if (id != 0 && id != 0xFFFF && std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end())
            m_ids.push_back(id);
    }
    // The row number, the binding's option and the position in m_ids are the same number; the
    // bindings rely on that to find their id and check mark.
    for (size_t i = 0; i < m_ids.size(); ++i) {
        addRow(os::Language::byId(m_ids[i]).nativeName(), int32_t(i), 0);
        addBinding(new KeyboardLanguageBinding(page.settings, *this, uint32_t(i)));
    }
    // Loading comes last, when the ids are complete and each row has its binding.
    load();
}

}
