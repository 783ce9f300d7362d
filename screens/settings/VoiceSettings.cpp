/*
 * Ties the voice setting's combo box to the list of voice packs. The list index is the shared
 * value: the entries carry it, the binding reads and writes it, and the dialog hands it back, so
 * the entries are filled again once the dialog may have changed the list.
 */
#include "screens/settings/VoiceSettings.h"

#include "screens/settings/VoiceDialog.h"

#include "nav/VoicePackList.h"
#include "os/text/Translator.h"
#include "ui/Application.h"

namespace settings {

int32_t VoicePackBinding::read()
{
    return m_packs.defaultIndex();
}

void VoicePackBinding::write(const int32_t& value)
{
    if (!m_packs.choose(value))
        throw SetSettingException(os::String(u"VoicePack"));
}

VoiceSettingItem::VoiceSettingItem(ui::Control* parent, ImageCache& cache, VoicePackChoices& packs,
                                   uint16_t language)
    : ComboSettingItem(parent, cache, os::Translator::instance().translate(u"Voice"), false, nullptr, nullptr,
                       nullptr, nullptr)
    , m_packs(packs)
{
    // fill() reads the list that reload() builds, and selectLanguage() searches the languages that
    // fill() stores, so this order must stay.
    m_packs.reload();
    fill();
    bind(new VoicePackBinding(m_packs));
    if (language != 0)
        selectLanguage(language);
}

void VoiceSettingItem::fill()
{
    clearItems();
    m_languages.clear();
    const VoicePackList& list = m_packs.packs();
    for (uint32_t i = 0; i < list.count(); ++i) {
        const VoicePackInfo& pack = list.at(i);
        addItem(pack.displayText, int32_t(i));
        m_languages.push_back(pack.key.language);
    }
}

void VoiceSettingItem::selectLanguage(uint16_t language)
{
    for (size_t i = 0; i < m_languages.size(); ++i) {
        if (m_languages[i] == language) {
            setSelectedIndex(int32_t(i));
            return;
        }
    }
}

uint16_t VoiceSettingItem::languageAt(int32_t index) const
{
    return index >= 0 && size_t(index) < m_languages.size() ? m_languages[size_t(index)] : 0;
}

void VoiceSettingItem::chooseItem(ui::ControlEvent& event)
{
    (void)event;
    int32_t chosen = selectedIndex();
    {
        VoiceDialog dialog(m_packs, selectedIndex());
        if (os::Application* application = os::Application::instance())
            application->runModal(&dialog);
        chosen = dialog.resultIndex();
    }
    // The dialog may have installed packs: the entries again, then its choice.
    fill();
    // The qualified call goes straight to the combo box, past any override, and shows the pack in
    // use; the plain call then applies the dialog's choice.
    ui::ComboBox::setSelectedIndex(m_packs.defaultIndex());
    setSelectedIndex(chosen);
}

os::String voicePackRowImage(uint32_t row, uint32_t rows, const VoicePackInfo& pack, bool pressed, bool playing)
{
    const char16_t* position = u"single_";
    // The position brings its own underscore, so a middle row adds nothing. Row index 2 of 3 rows,
    // installed with an update and pressed, gives "np_list_last_item_update_sound_p.png".
    if (rows > 1)
        position = row == 0 ? u"first_" : row + 1 == rows ? u"last_" : u"";
    const char16_t* kind = !pack.installed ? u"download" : pack.updateAvailable ? u"update" : u"play";
    const char16_t* variant = pressed ? u"_p" : playing ? u"_d" : u"";
    return os::String::format(u"np_list_%lsitem_%ls_sound%ls.png", position, kind, variant);
}

}
