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
    JamsOptionBinding(bool display, JamsOptionsTarget target)
        : BoolSettingBinding(display ? Settings::instance().ShowJams : Settings::instance().UseJams)
        , m_display(display)
        , m_target(std::move(target))
    {
    }
    void write(const int32_t& value) override
    {
        Settings& settings = Settings::instance();
        const bool on = value != 0;
        const bool show = m_display ? on : settings.ShowJams.get();
        const bool use = m_display ? settings.UseJams.get() : on;
        if (NavigationSession* session = m_target.session ? m_target.session() : nullptr)
            session->setJamsOptions(show, use);
        BoolSettingBinding::write(value);
        if (m_target.post)
            m_target.post(JamsUsageItem::jamsOptionsMessage, m_display ? 1 : 2);
    }

private:
    bool m_display;
    JamsOptionsTarget m_target;
};

os::String jamsText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

}  // namespace

JamsUsageItem::JamsUsageItem(ui::Control* parent, ImageCache& cache, JamsOptionsTarget target)
    : MultiCheckSettingItem(parent, cache, os::String(), false)
{
    addRow(jamsText(u"Use jams for automatic routing"), 0, 0);
    addBinding(new JamsOptionBinding(false, target));
    addRow(jamsText(u"Show jams on map"), 1, 0);
    addBinding(new JamsOptionBinding(true, target));
    load();
}

InternetConnectionPanel::InternetConnectionPanel(ui::Control* parent, ImageCache& cache,
                                                 InternetPermission& permission)
    : ui::FlowPanel(parent, 0, 36)
{
    Settings& settings = Settings::instance();
    // Items of a flow panel go in through add, which also makes them its children.
    add(this, new ServicesPermissionItem(nullptr, cache, jamsText(u"Connection with Internet"),
                                         settings.CanUseInternetForServices, permission));
    if (os::Phone::instance().isRoaming())
        add(this, new ServicesPermissionItem(nullptr, cache, jamsText(u"Connection with Internet in roaming"),
                                             settings.CanUseInternetForServicesInRoaming, permission));
}

JamsAndInternetPanel::JamsAndInternetPanel(ui::Control* parent, ImageCache& cache, InternetPermission& permission,
                                           JamsOptionsTarget target)
    : ui::FlowPanel(parent, 0, 36)
{
    add(this, new JamsUsageItem(nullptr, cache, std::move(target)));
    add(this, new InternetConnectionPanel(nullptr, cache, permission));
}

TrafficJamsPage::TrafficJamsPage(const screens::PageContext& page, InternetPermission& permission, JamsOptionsTarget target)
    : SettingsPage(u"Traffic jams")
{
    ImageCache& cache = page.images;
    auto* grid = new ui::GridLayout(nullptr, 0, 0, 32);
    m_usage = new JamsUsageItem(nullptr, cache, std::move(target));
    ui::GridLayout::addChild(grid, m_usage, 0, 0);
    ui::GridLayout::addChild(grid, new InternetConnectionPanel(nullptr, cache, permission), 0, 1);
    addRow(os::String(), grid);
}

}
