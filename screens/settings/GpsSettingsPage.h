#pragma once

#include "screens/PageContext.h"
#include "screens/settings/SettingItems.h"
#include "screens/settings/SettingsPage.h"

#include "gps/GpsReceiverRecord.h"
#include "os/core/Vector.h"
#include "ui/layout/GridLayout.h"

#include <functional>
#include <vector>

class GpsHub;
class ImageCache;

namespace ui {
class Button;
}

namespace settings {

// What the GPS page reaches in the program.
struct GpsPageContext {
    // The sources known by name.
    GpsHub* hub = nullptr;
    // Whether the GPS runs.
    std::function<bool()> gpsRunning;
    // GPS on or off without storing; toggle switches it and stores ScanCOMPorts.
    std::function<void()> turnOn;
    std::function<void()> turnOff;
    std::function<void()> toggle;
    // Runs the autodetection dialog modally (it stores what it found).
    std::function<void()> autodetect;
    // The folder the demo-track field shows while no track is set.
    std::function<os::String()> tracksFolder;
    // Lets the user pick a track file of these patterns, starting at path; false when
    // cancelled. Null: the field only shows.
    std::function<bool(const std::vector<os::String>& patterns, os::String& path)> chooseTrackFile;
};

// The records of a GpsDetectedSources text: entries up to the first empty one, each
// naming a source the hub knows (the name is the entry up to its first ':').
os::Vector<GpsReceiverRecord> parseDetectedSources(GpsHub& hub, const os::String& text);

// The autodetection button, the on/off switch, the source list and the chosen source's
// options.
class GpsSettingsPanel : public ui::GridLayout {
public:
    GpsSettingsPanel(ui::Control* parent, const screens::PageContext& page, const GpsPageContext& context);

    void loadDetectedSources(const os::String& text);
    void runAutodetect();
    void buildSourceSection();
    void buildSourceOptions();
    void handleEvent(ui::ControlEvent& event) override;

    ui::Button* autodetectButton() const { return m_autodetect; }
    CheckSettingItem* onOffItem() const { return m_onOff; }
    GroupSettingItem* sourceList() const { return m_sourceList; }
    ui::GridLayout* optionsGrid() const { return m_optionsGrid; }
    ui::Control* optionsHolder() const { return m_optionsHolder; }
    TextSettingItem* trackFileItem() const { return m_trackFile; }
    const os::Vector<GpsReceiverRecord>& sources() const { return m_sources; }

private:
    void relayoutAll();

    ImageCache& m_cache;
    Settings& m_settings;
    const GpsPageContext& m_context;
    ui::Button* m_autodetect = nullptr;
    ui::GridLayout* m_sourceHolder = nullptr;
    ui::GridLayout* m_optionsHolder = nullptr;
    ui::GridLayout* m_sourceGrid = nullptr;
    CheckSettingItem* m_onOff = nullptr;
    GroupSettingItem* m_sourceList = nullptr;
    ui::GridLayout* m_optionsGrid = nullptr;
    TextSettingItem* m_trackFile = nullptr;
    os::Vector<GpsReceiverRecord> m_sources;
};

// "GPS".
class GpsSettingsPage : public SettingsPage {
public:
    GpsSettingsPage(const screens::PageContext& page, GpsPageContext context);
    GpsSettingsPanel* panel() const { return m_panel; }

private:
    GpsPageContext m_context;
    GpsSettingsPanel* m_panel;
};

void runGpsSettings(const screens::PageContext& page, GpsPageContext context);

}
