#pragma once

#include "screens/PageContext.h"
#include "os/sys/AppMessage.h"
#include "screens/settings/SettingItems.h"
#include "screens/settings/SettingsPage.h"

#include "ui/layout/LayoutPanel.h"

#include <functional>

class ImageCache;
class NavigationSession;

namespace settings {

class InternetPermission;

// Where the jams options take effect: the navigation session (null before it exists) and
// the application's message 11 (bit 0 display, bit 1 routing changed).
struct JamsOptionsTarget {
    std::function<NavigationSession*()> session;
    std::function<void(int32_t id, uintptr_t payload)> post;
};

// "Use jams for automatic routing" (UseJams) and "Show jams on map" (ShowJams): each change
// goes to the navigation session, which starts the jams provider while either is on.
class JamsUsageItem : public MultiCheckSettingItem {
public:
    static constexpr int32_t jamsOptionsMessage = os::AppMessage::jamsChangedMessage;
    JamsUsageItem(ui::Control* parent, const screens::PageContext& page, JamsOptionsTarget target);
};

// The services' internet permission, and while the phone roams the roaming one.
class InternetConnectionPanel : public ui::FlowPanel {
public:
    InternetConnectionPanel(ui::Control* parent, const screens::PageContext& page, InternetPermission& permission);
};

class JamsAndInternetPanel : public ui::FlowPanel {
public:
    JamsAndInternetPanel(ui::Control* parent, const screens::PageContext& page, InternetPermission& permission,
                         JamsOptionsTarget target);
};

// "Traffic jams": the jams usage and the internet connection in one untitled frame.
class TrafficJamsPage : public SettingsPage {
public:
    TrafficJamsPage(const screens::PageContext& page, InternetPermission& permission, JamsOptionsTarget target);
    JamsUsageItem* usageItem() const { return m_usage; }

private:
    JamsUsageItem* m_usage;
};

}
