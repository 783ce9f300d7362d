#pragma once

#include "screens/settings/SettingItems.h"
#include "screens/settings/SettingsPage.h"

#include "screens/PageContext.h"
#include "ui/layout/LayoutPanel.h"

#include <functional>

class ImageCache;
class TrackRecorder;

namespace settings {

// What the tracks page reaches in the program.
struct TracksContext {
    // Starts and stops recording; null stores the switch only.
    TrackRecorder* recorder = nullptr;
    // The folder tracks go to now: the configured one when usable, else the default.
    std::function<os::String()> tracksFolder;
    // Lets the user pick a folder for these file patterns, starting at folder; false when
    // cancelled. Null: the field cannot be changed.
    std::function<bool(const std::vector<os::String>& patterns, os::String& folder)> chooseFolder;
};

// The formats of recorded tracks, in the order of their options; the value is the stored
// TracksFormat.
struct TrackFormat {
    const char16_t* pattern;
    const char16_t* englishDescription;
    int32_t value;
};
inline constexpr TrackFormat trackFormatTable[] = {{u"*.mps", u"Format MapSource (*.mps)", 0},
                                                    {u"*.gpx", u"Format GPX (*.gpx)", 1}};

class TrackRecordItem : public CheckSettingItem {
public:
    TrackRecordItem(const screens::PageContext& page, TrackRecorder* recorder);
};

class TrackFormatItem : public GroupSettingItem {
public:
    explicit TrackFormatItem(const screens::PageContext& page);
};

class ShowTrackItem : public CheckSettingItem {
public:
    explicit ShowTrackItem(const screens::PageContext& page);
};

// The tracks folder: a tap on the field opens the folder chooser; a chosen folder is stored.
class TrackFolderItem : public TextSettingItem {
public:
    TrackFolderItem(const screens::PageContext& page, const TracksContext& context);
    void handleEvent(ui::ControlEvent& event) override;

private:
    const TracksContext& m_context;
};

// "Tracks": recording, the format, the track on the map and the folder.
class TracksPage : public SettingsPage {
public:
    TracksPage(const screens::PageContext& page, TracksContext context);
    TrackRecordItem* recordItem() const { return m_record; }
    TrackFormatItem* formatItem() const { return m_format; }
    ShowTrackItem* showTrackItem() const { return m_showTrack; }
    TrackFolderItem* folderItem() const { return m_folder; }

private:
    TracksContext m_context;
    TrackRecordItem* m_record;
    TrackFormatItem* m_format;
    ShowTrackItem* m_showTrack;
    TrackFolderItem* m_folder;
};

void showTracksPage(const screens::PageContext& page, TracksContext context);

}
