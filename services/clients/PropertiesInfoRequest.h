#pragma once

#include "services/clients/PoiInfoRequest.h"

#include <vector>

namespace clients {

class PropertiesInfoRequest;

// The object page as its information request reaches it: once, on the application thread,
// when the request has ended (not when it was stopped or the page let go first).
class PoiInfoReceiver {
public:
    virtual ~PoiInfoReceiver() = default;
    virtual void onInfoReceived(PropertiesInfoRequest& request) = 0;
};

// The object page's request: keeps the answer lines for the page, which reads them in
// onInfoReceived. The page does not own it; when the page closes first it calls detach,
// and the request, no longer reaching the page, is deleted by message 34 all the same.
class PropertiesInfoRequest : public PoiInfoRequest {
public:
    PropertiesInfoRequest(const std::vector<PoiInfoItem>& items, PoiInfoHost& host, PoiInfoReceiver& page);
    ~PropertiesInfoRequest() override;

    // The page is going: nothing reaches it any more and the exchange is asked to stop.
    // Application thread.
    void detach();
    // One per answer line, in order; read them on the application thread once finished.
    const std::vector<os::String>& answers() const { return m_answers; }

protected:
    void onLine(const os::String& line) override;
    void onFinished() override;

private:
    PoiInfoReceiver* m_page;
    std::vector<os::String> m_answers;
    // Written by detach and read by onFinished, both on the application thread.
    bool m_active = true;
};

}
