/*
 * Lets the user choose how traffic jams are used and whether services may go online. A changed
 * jams option goes from its row through a JamsOptionBinding to the navigation session, then to the
 * stored setting, then out as a message. The permission items are put together separately, and
 * both groups are offered either as a flow panel or as a page of their own.
 */
#include "screens/settings/TrafficJamsPage.h"

#include "screens/settings/PermissionItems.h"

#include "nav/NavigationSession.h"
#include "os/sys/Phone.h"
#include "os/text/Translator.h"
#include "ui/layout/GridLayout.h"
#include "ui/settings/Settings.h"

namespace settings {

namespace {

// One of the two jams options: the session stores both and starts or stops the provider,
// then the setting is stored and message 11 tells which option changed.
class JamsOptionBinding : public BoolSettingBinding {
public:
    // The base is built first, so it picks its setting from the parameter; m_settings is not yet
    // set at that point.
    JamsOptionBinding(Settings& settings, bool display, JamsOptionsTarget target)
        : BoolSettingBinding(display ? settings.ShowJams : settings.UseJams)
        , m_settings(settings)
        , m_display(display)
        , m_target(std::move(target))
    {
    }
    void write(const int32_t& value) override
    {
        const bool on = value != 0;
        // The session takes both options at once, so the one this row does not change is read from
        // its setting. With m_display true, value 1 and UseJams off, the call becomes
        // setJamsOptions(true, false).
        const bool show = m_display ? on : m_settings.ShowJams.get();
        const bool use = m_display ? m_settings.UseJams.get() : on;
        // The session is asked for at each write, so one created after this item is still found;
        // with none, the option is only stored and posted.
        if (NavigationSession* session = m_target.session ? m_target.session() : nullptr)
            session->setJamsOptions(show, use);
        BoolSettingBinding::write(value);
        // The payload is 1 for display or 2 for routing, not 3, as one binding changes a single
        // option.
        if (m_target.post)
            m_target.post(JamsUsageItem::jamsOptionsMessage, m_display ? 1 : 2);
    }

private:
    Settings& m_settings;
    bool m_display;
    JamsOptionsTarget m_target;
};

os::String jamsText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

}  // namespace

JamsUsageItem::JamsUsageItem(ui::Control* parent, const screens::PageContext& page, JamsOptionsTarget target)
    : MultiCheckSettingItem(parent, page.images, os::String(), false)
{
    addRow(jamsText(u"Use jams for automatic routing"), 0, 0);
    // Both bindings take their own copy of target, so it must not be moved here.
    addBinding(new JamsOptionBinding(page.settings, false, target));
    addRow(jamsText(u"Show jams on map"), 1, 0);
    addBinding(new JamsOptionBinding(page.settings, true, target));
    // Loading comes last, when both rows have their bindings.
    load();
}

InternetConnectionPanel::InternetConnectionPanel(ui::Control* parent, const screens::PageContext& page,
                                                 InternetPermission& permission)
    : ui::FlowPanel(parent, 0, 36)
{
    ImageCache& cache = page.images;
    Settings& settings = page.settings;
    // Items of a flow panel go in through add, which also makes them its children.
    add(this, new ServicesPermissionItem(nullptr, cache, jamsText(u"Connection with Internet"),
                                         settings.CanUseInternetForServices, permission));
    // Roaming is checked once, while the panel is built; a change while it is open does not add or
    // remove the second item.
    if (os::Phone::instance().isRoaming())
        add(this, new ServicesPermissionItem(nullptr, cache, jamsText(u"Connection with Internet in roaming"),
                                             settings.CanUseInternetForServicesInRoaming, permission));
}

JamsAndInternetPanel::JamsAndInternetPanel(ui::Control* parent, const screens::PageContext& page,
                                           InternetPermission& permission,
                                           JamsOptionsTarget target)
    : ui::FlowPanel(parent, 0, 36)
{
    add(this, new JamsUsageItem(nullptr, page, std::move(target)));
    add(this, new InternetConnectionPanel(nullptr, page, permission));
}

TrafficJamsPage::TrafficJamsPage(const screens::PageContext& page, InternetPermission& permission,
                                 JamsOptionsTarget target)
    : SettingsPage(u"Traffic jams")
{
    auto* grid = new ui::GridLayout(nullptr, 0, 0, 32);
    m_usage = new JamsUsageItem(nullptr, page, std::move(target));
    ui::GridLayout::addChild(grid, m_usage, 0, 0);
    ui::GridLayout::addChild(grid, new InternetConnectionPanel(nullptr, page, permission), 0, 1);
    addRow(os::String(), grid);
}

}
