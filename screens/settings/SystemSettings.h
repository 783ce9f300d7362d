#pragma once

#include "screens/PageContext.h"
#include "screens/settings/GpsSettingsPage.h"
#include "screens/settings/SettingItems.h"
#include "screens/settings/SettingsPage.h"
#include "screens/settings/SoundSettings.h"

#include "os/core/String.h"
#include "ui/layout/GridLayout.h"

#include <cstdint>
#include <functional>
#include <vector>

class ImageCache;

namespace settings {

// What the folders panel reads and changes in the program.
struct FoldersContext {
    // The "Maps" folder of every content root, in the roots' order.
    std::function<std::vector<os::String>()> mapsCandidates;
    // The download folder in use (the configured one, else the content root's "Download").
    std::function<os::String()> downloadFolder;
    // Opens the atlas of the configured maps folder, asking first when another atlas is
    // open; false when the user declined or the maps could not be opened.
    std::function<bool()> openConfiguredMapsFolder;
    // Whether a download or update is running, which writes into the folders.
    std::function<bool()> isFolderChangeBlocked;
    // Tells the user that the folders cannot change now.
    std::function<void()> showFolderChangeBlocked;
    // Lets the user pick a folder starting at folder; false when cancelled. Null: the
    // download field only shows.
    std::function<bool(os::String& folder)> selectFolder;
    // The free bytes of the storage holding a folder; null: the file system's statvfs.
    std::function<bool(const os::String& folder, uint64_t& bytes)> freeSpace;
};

// "Maps folder": the candidate at the chosen index becomes "KestrunMapsFolder" and its
// atlas is opened; when that is declined or fails the old folder is stored again and the
// choice refused. The folder already configured changes nothing.
class MapsFolderBinding : public SettingBinding {
public:
    MapsFolderBinding(StringSetting& setting, const FoldersContext& context, std::vector<os::String> candidates);
    int32_t read() override;
    void write(const int32_t& value) override;
    bool overridesEdit(int32_t argument) override;
    void performEdit() override;

private:
    StringSetting& m_setting;
    const FoldersContext& m_context;
    std::vector<os::String> m_candidates;
};

// "Download folder": shows the folder in use, stores the chosen one.
class DownloadFolderBinding : public StringSettingBinding {
public:
    DownloadFolderBinding(StringSetting& setting, const FoldersContext& context);
    os::String readText() override;
    bool overridesEdit(int32_t argument) override;
    void performEdit() override;

private:
    const FoldersContext& m_context;
};

// The download folder's field, opening the folder picker on a tap, and the maps folder
// combo with each candidate's free space.
class FoldersPanel : public ui::GridLayout {
public:
    FoldersPanel(ui::Control* parent, const screens::PageContext& page, const FoldersContext& context);

    void handleEvent(ui::ControlEvent& event) override;

    TextSettingItem* downloadItem() const { return m_download; }
    ComboSettingItem* mapsItem() const { return m_maps; }

private:
    const FoldersContext& m_context;
    TextSettingItem* m_download = nullptr;
    ComboSettingItem* m_maps = nullptr;
};

// "Quit prompt: Don't ask" over "QuitPromptDontAsk".
class QuitPromptPanel : public MultiCheckSettingItem {
public:
    QuitPromptPanel(ui::Control* parent, const screens::PageContext& page);
};

struct SystemPageContext {
    GpsPageContext gps;
    SoundContext sound;
    FoldersContext folders;
};

// "System": the GPS panel, power, sound, the quit prompt and the folders.
class SystemPage : public SettingsPage {
public:
    SystemPage(const screens::PageContext& page, SystemPageContext context);

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    int32_t registerButtons(int32_t position) override;

    GpsSettingsPanel* gpsPanel() const { return m_gps; }
    PowerPanel* powerPanel() const { return m_power; }
    SoundPanel* soundPanel() const { return m_sound; }
    QuitPromptPanel* quitPromptPanel() const { return m_quitPrompt; }
    FoldersPanel* foldersPanel() const { return m_folders; }

private:
    SystemPageContext m_context;
    GpsSettingsPanel* m_gps = nullptr;
    PowerPanel* m_power = nullptr;
    SoundPanel* m_sound = nullptr;
    QuitPromptPanel* m_quitPrompt = nullptr;
    FoldersPanel* m_folders = nullptr;
};

void runSystemPage(const screens::PageContext& page, SystemPageContext context);

}
