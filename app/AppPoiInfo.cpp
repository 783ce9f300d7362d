/*
 * Passes the information requests' questions on to the settings, the locale and the application,
 * reading each value at the time of the call.
 */
#include "app/AppPoiInfo.h"

#include "app/AppWeather.h"
#include "app/Application.h"
#include "os/text/Locale.h"
#include "ui/settings/Settings.h"

AppPoiInfo::AppPoiInfo(Application& application)
    : m_application(application)
{
}

os::String AppPoiInfo::serverUrl()
{
    return Settings::instance().PoiInfoServerUrl.get();
}

os::String AppPoiInfo::languageCode()
{
    const os::Locale* locale = os::Locale::instance();
    // English stands in while no locale is installed.
    return locale ? locale->languageCode() : os::String(u"en");
}

bool AppPoiInfo::mayUseInternet()
{
    // Uses the same check as the weather, so one rule decides for both.
    return AppWeather::servicesMayConnect();
}

os::RefPtr<TrafficCounter> AppPoiInfo::trafficCounter()
{
    return m_application.trafficCounter();
}

void AppPoiInfo::postMessage(int32_t id, uintptr_t payload)
{
    m_application.postMessage(id, payload);
}
