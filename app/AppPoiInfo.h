#pragma once

#include "services/clients/PoiInfoRequest.h"

class Application;

// What the object pages' information requests need of the application: the server
// setting, the interface language, the user's internet choice for the online services,
// the traffic counter and message 34. Any thread.
class AppPoiInfo final : public clients::PoiInfoHost {
public:
    explicit AppPoiInfo(Application& application);

    os::String serverUrl() override;
    os::String languageCode() override;
    bool mayUseInternet() override;
    os::RefPtr<TrafficCounter> trafficCounter() override;
    void postMessage(int32_t id, uintptr_t payload) override;

private:
    Application& m_application;
};
