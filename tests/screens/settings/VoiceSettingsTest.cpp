/*
 * Checks how a voice pack gets from the settings row into the settings file, using a real pack
 * list and real voice rules. A catalogue is parsed into the choices first; building the row then
 * reloads the list, which merges the offers with the installed packs. A selection goes through the
 * choices, where the list and rules must accept the pack before its folder is stored, and a
 * refusal leaves row and file as they were. The tests compare the whole file before and after, or
 * read single keys with crudini. The pictures of the rows and the language panel that drives the
 * voice row are checked too.
 */
#include "screens/settings/VoiceSettings.h"
#include "screens/settings/LanguageSettings.h"

#include "nav/FolderVoiceRules.h"
#include "nav/VoicePackCatalogue.h"
#include "nav/VoicePackDownload.h"
#include "nav/VoicePackList.h"
#include "os/sys/HostBridge.h"
#include "os/sys/SoundDevice.h"
#include "skin/images/ImageCache.h"
#include "ui/controls/ControlEvent.h"
#include "ui/settings/Settings.h"

#include "support/PageContextFixture.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

namespace voicesettingstest {

// Slashes become backslashes below a leading one, so "Voices/0407~Jan" gives "\Voices\0407~Jan".
// Names must be ASCII, as each byte is widened by itself.
os::String devicePath(const std::string& relative)
{
    std::u16string path = u"\\";
    for (char c : relative)
        path += char16_t(c == '/' ? '\\' : c);
    return os::String(path.c_str());
}

// The application's choice over a real pack list and real voice rules: choosing makes the
// pack current in the rules and stores its folder.
class ListChoices : public settings::VoicePackChoices {
public:
    ListChoices(os::SoundDevice& device, uint16_t language)
        : m_rules(device)
        , m_language(language)
    {
    }
    // Counted so that a test can demand exactly one scan for each row built.
    void reload() override
    {
        ++reloads;
        m_list.scan({devicePath("Voices")}, os::String());
        m_list.merge(catalogue);
    }
    const VoicePackList& packs() const override { return m_list; }
    int32_t defaultIndex() const override { return m_list.findDefault(Settings::instance().VoicePack.get(), m_language); }
    // A pack that cannot be selected, such as one that is only offered, ends here before the
    // setting is touched.
    bool choose(int32_t index) override
    {
        if (!m_list.select(index, m_rules))
            return false;
        Settings::instance().VoicePack.set(m_list.at(uint32_t(index)).folder);
        return true;
    }
    // The dialog's side is not used by the item.
    uint64_t offeredSize(int32_t) const override { return 0; }
    os::OwnedPtr<VoicePackDownloadHandle> startInstall(int32_t, int32_t) override { return {}; }
    void markInstalled(int32_t) override {}
    void refreshCatalogue() override {}
    void clearQueues() override {}
    void playSample() override {}
    bool isPlaying() override { return false; }
    bool isMuted() const override { return false; }
    void toggleMute() override {}
    int32_t indexOf(const std::string& folder) const { return m_list.indexOfFolder(devicePath("Voices/" + folder)); }
    bool rulesHavePack() { return m_rules.hasVoicePack(); }

    // Tests fill this before they build the row, because offers reach the list only through
    // reload(), which the row's construction triggers.
    VoicePackCatalogue catalogue;
    int reloads = 0;

private:
    VoicePackList m_list;
    FolderVoiceRules m_rules;
    uint16_t m_language;
};

// Three installed packs and one the catalogue offers (Italian), on a fresh device root
// whose settings file is real.
class VoiceSettingsTest : public SettingsFileTest {
protected:
    void SetUp() override
    {
        os::HostBridge::install(&host);
        for (const char* pack : {"0409~Jane", "0419~Anna", "0407~Jan"}) {
            // The sample is empty, since nothing is played here; the list needs only the folder
            // with its files and the version in the header.
            root.writeFile(root.native(std::string("Voices/") + pack + "/Left.wav"));
            root.writeFile(root.native(std::string("Voices/") + pack + "/vmconfig.cfg"), "header { version=\"2\"; }");
        }
        // The address is never contacted, because startInstall() of these choices returns nothing.
        offer = "0410~Lia\thttp://127.0.0.1:9/lia.zip\tspx\t3000000\t1\n";
    }
    // The bridge belongs to the fixture, so the global pointer is cleared before the member goes.
    void TearDown() override { os::HostBridge::install(nullptr); }

    std::vector<std::u16string> entries(const settings::VoiceSettingItem& item) const
    {
        std::vector<std::u16string> out;
        for (int32_t i = 0; i < item.itemCount(); ++i)
            out.push_back(text(item.item(i)->text));
        return out;
    }

    os::HostBridge host;
    os::SoundDevice device;
    test_support::PageContextFixture pages;
    // A reference into pages, which therefore has to be declared first.
    ImageCache& cache = pages.images;
    std::string offer;
};

TEST_F(VoiceSettingsTest, TheItemListsEveryPackAndShowsTheConfiguredOneWithoutWriting)
{
    ListChoices choices(device, 0x409);
    choices.catalogue.parse(offer.data(), offer.size());
    // The stored pack is Russian while the choices were given English, so the selection expected
    // below can only come from the stored folder.
    Settings::instance().VoicePack.set(devicePath("Voices/0419~Anna"));
    const std::string before = contents();
    settings::VoiceSettingItem item(nullptr, cache, choices);
    EXPECT_EQ(choices.reloads, 1);
    // Three installed packs and the one offered.
    ASSERT_EQ(item.itemCount(), 4);
    const int32_t anna = choices.indexOf("0419~Anna");
    EXPECT_EQ(item.selectedIndex(), anna);
    EXPECT_EQ(item.selectedValue(), anna);
    // The language is the hexadecimal number before the tilde: "0419~Anna" gives 0x419. It is
    // known for an offered pack as well.
    EXPECT_EQ(item.languageAt(anna), 0x419);
    EXPECT_EQ(item.languageAt(choices.indexOf("0410~Lia")), 0x410);
    // Positions outside the list give 0 instead of failing: -1 lies before it, and 4 is one past
    // the last index, 3.
    EXPECT_EQ(item.languageAt(-1), 0);
    EXPECT_EQ(item.languageAt(4), 0);
    const std::vector<std::u16string> shown = entries(item);
    EXPECT_NE(std::find(shown.begin(), shown.end(), u"[IT] Lia"), shown.end());
    EXPECT_EQ(contents(), before);
}

TEST_F(VoiceSettingsTest, AnInstalledPackIsStoredAndOneNotInstalledIsRefusedWithThePreviousKept)
{
    ListChoices choices(device, 0x409);
    choices.catalogue.parse(offer.data(), offer.size());
    Settings::instance().VoicePack.set(devicePath("Voices/0409~Jane"));
    settings::VoiceSettingItem item(nullptr, cache, choices);
    const int32_t jan = choices.indexOf("0407~Jan");
    item.setSelectedIndex(jan);
    EXPECT_EQ(item.selectedIndex(), jan);
    EXPECT_TRUE(choices.rulesHavePack());
    EXPECT_EQ(crudini("VoicePack"), utf8(devicePath("Voices/0407~Jan")));

    const std::string before = contents();
    // The row first takes the new position and must go back to Jan when the pack is refused,
    // without writing the file again.
    item.setSelectedIndex(choices.indexOf("0410~Lia"));
    EXPECT_EQ(item.selectedIndex(), jan);
    EXPECT_EQ(contents(), before);

    // The binding alone says why: the key of the refusal.
    settings::VoicePackBinding binding(choices);
    // An offered pack, a position before the list, the first one past its end, and the largest
    // possible number. All are refused by the same exception, which carries the name of the
    // setting.
    for (int32_t refused : {choices.indexOf("0410~Lia"), -1, 4, INT32_MAX}) {
        try {
            binding.write(refused);
            // Reached only if write() did not throw.
            ADD_FAILURE() << refused << " was taken";
        } catch (const settings::SetSettingException& refusal) {
            EXPECT_EQ(text(refusal.key()), u"VoicePack") << refused;
        }
    }
    EXPECT_EQ(contents(), before);
}

TEST_F(VoiceSettingsTest, TheFirstStartsLanguageChoosesItsFirstInstalledPack)
{
    struct Case {
        const char* name;
        uint16_t language;
        const char* stored;  // the pack stored afterwards; null: the file is as before
    };
    const Case cases[] = {
        {"German", 0x407, "0407~Jan"},
        {"Russian", 0x419, "0419~Anna"},
        {"Italian, only offered", 0x410, nullptr},
        {"French, no pack", 0x40c, nullptr},
    };
    for (const Case& c : cases) {
        // Set anew in each round, since the round before may have stored another pack.
        Settings::instance().VoicePack.set(devicePath("Voices/0409~Jane"));
        ListChoices choices(device, 0x409);
        choices.catalogue.parse(offer.data(), offer.size());
        const std::string before = contents();
        // The last argument is the language of the first start. It differs from the 0x409 of the
        // choices, so a pack that changes here was picked for this language. Italian has only an
        // offered pack and French has none, so in both cases Jane stays and the file is not
        // written.
        settings::VoiceSettingItem item(nullptr, cache, choices, c.language);
        if (!c.stored) {
            EXPECT_EQ(item.selectedIndex(), choices.indexOf("0409~Jane")) << c.name;
            EXPECT_EQ(contents(), before) << c.name;
            continue;
        }
        EXPECT_EQ(item.selectedIndex(), choices.indexOf(c.stored)) << c.name;
        EXPECT_EQ(crudini("VoicePack"), utf8(devicePath(std::string("Voices/") + c.stored))) << c.name;
    }
}

TEST(VoicePackRowImageTest, PositionKindAndVariantNameThePicture)
{
    VoicePackInfo installed;
    installed.installed = true;
    VoicePackInfo offered;
    VoicePackInfo updatable = installed;
    updatable.updateAvailable = true;
    struct Case {
        uint32_t row, rows;
        const VoicePackInfo* pack;
        bool pressed, playing;
        const char16_t* image;
    };
    // The name is put together from the position in the list, the kind of pack and the state. Row
    // 1 of 3, installed and pressed, gives "np_list_item", "_play_sound" and "_p". A single row
    // and a count of 0 both take the "single" picture.
    const Case cases[] = {
        {0, 1, &installed, false, false, u"np_list_single_item_play_sound.png"},
        {0, 0, &offered, false, false, u"np_list_single_item_download_sound.png"},
        {0, 2, &installed, false, false, u"np_list_first_item_play_sound.png"},
        {1, 2, &offered, true, false, u"np_list_last_item_download_sound_p.png"},
        {1, 3, &installed, true, false, u"np_list_item_play_sound_p.png"},
        {1, 3, &updatable, false, true, u"np_list_item_update_sound_d.png"},
        // Pressed wins over playing.
        {2, 3, &updatable, true, true, u"np_list_last_item_update_sound_p.png"},
        {0, 3, &offered, false, true, u"np_list_first_item_download_sound_d.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(settings::voicePackRowImage(c.row, c.rows, *c.pack, c.pressed, c.playing)), c.image)
            << c.row << "/" << c.rows;
}

// The language panel carries the voice row along to a new interface language: its first
// installed pack is chosen; a language whose pack is only offered keeps the pack in use.
TEST_F(VoiceSettingsTest, ANewInterfaceLanguageChoosesItsInstalledPackInTheLanguagePanel)
{
    // The panel needs compiled catalogues for the languages it offers, so msgfmt builds them from
    // files that hold only the header entry.
    for (const char* name : {"de_DE", "it_IT"}) {
        const std::string po = root.native(std::string("Langs/") + name + ".po");
        root.writeFile(po, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n");
        ASSERT_EQ(std::system(("msgfmt -o '" + root.native(std::string("Langs/") + name + ".mo") + "' '" + po + "'").c_str()), 0);
    }
    ListChoices choices(device, 0x409);
    choices.catalogue.parse(offer.data(), offer.size());
    Settings::instance().VoicePack.set(devicePath("Voices/0409~Jane"));
    Settings::instance().SystemLanguage.set(1033);
    settings::LanguageContext context;
    context.catalogueFolder = os::Path(devicePath("Langs"));
    context.voicePacks = &choices;
    settings::LanguagePanel panel(nullptr, pages.context(), context, false);
    // Selecting a value is followed by the notification a user's choice would send, handed to the
    // panel directly. The panel reacts to that event by storing the language and carrying the
    // voice row along.
    const auto choose = [&](uint16_t language) {
        ui::ControlEvent event(0);
        panel.interfaceItem()->selectByValue(language);
        event.notify(ui::ComboBox::selectionChangedNotification, panel.interfaceItem());
        panel.handleEvent(event);
    };
    // 0x410 is 1040 in decimal, the form in the file. Italian comes first so that Jane is still in
    // use: the language changes and the voice does not.
    choose(0x410);
    EXPECT_EQ(crudini("SystemLanguage"), "1040");
    EXPECT_EQ(crudini("VoicePack"), utf8(devicePath("Voices/0409~Jane")));
    // 0x407 is 1031. Jan is installed, so the file and the voice row both move to him.
    choose(0x407);
    EXPECT_EQ(crudini("SystemLanguage"), "1031");
    EXPECT_EQ(crudini("VoicePack"), utf8(devicePath("Voices/0407~Jan")));
    EXPECT_EQ(panel.voiceItem()->selectedIndex(), choices.indexOf("0407~Jan"));
}

}
