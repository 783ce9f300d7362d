#include "app/AppSettingsPages.h"

#include "app/Application.h"
#include "screens/settings/ApplicationUpdate.h"
#include "screens/settings/OnlineServicesPage.h"
#include "screens/settings/SettingsPage.h"
#include "services/AppUpdateController.h"

AppSettingsPages::AppSettingsPages(Application& application)
    : m_application(application)
{
}

bool AppSettingsPages::open(MapCommandServices::Page page, bool& answer)
{
    using Page = MapCommandServices::Page;
    Application& application = m_application;
    ImageCache* cache = application.imageCache();
    if (!cache)
        return false;
    const auto run = [&application](Window* window) { application.showModal(window); };
    settings::JamsOptionsTarget jams {[&application] { return application.navigationSession(); },
                                      [&application](int32_t id, uintptr_t payload) {
                                          application.postMessage(id, payload);
                                      }};
    settings::InternetPermission* permission = application.internetPermission();
    answer = false;
    switch (page) {
    case Page::OnlineServicesSettings: {
        settings::OnlineServicesContext context;
        context.permission = permission;
        context.jams = std::move(jams);
        context.roadEvents = [&application] { return application.roadEventsClient(); };
        settings::showOnlineServicesPage(*cache, std::move(context), run);
        return true;
    }
    case Page::JamsSettings:
        if (!permission)
            return false;
        settings::runTrafficJamsPage(*cache, *permission, std::move(jams), run);
        return true;
    case Page::ApplicationUpdate: {
        if (!permission)
            return false;
        settings::ApplicationUpdatePage updatePage(*cache, *permission);
        run(&updatePage);
        return true;
    }
    case Page::ApplicationUpdateDialog:
        if (AppUpdateController* controller = application.appUpdateController())
            answer = settings::runApplicationUpdateDialog(*controller, run);
        return true;
    default:
        return false;
    }
}

bool AppSettingsPages::confirmReset()
{
    Application& application = m_application;
    return settings::confirmSettingsReset([&application](Window* window) { application.showModal(window); },
                                          [&application] { application.quit(true, false); });
}
