/*
 * Gathers the answer lines of one request and hands itself to the page at the end, unless it was
 * stopped or detached.
 */
#include "services/clients/PropertiesInfoRequest.h"

namespace clients {

PropertiesInfoRequest::PropertiesInfoRequest(const std::vector<PoiInfoItem>& items, PoiInfoHost& host,
                                             PoiInfoReceiver& page)
    : PoiInfoRequest(items, host)
    , m_page(&page)
{
}

PropertiesInfoRequest::~PropertiesInfoRequest()
{
    // Stopped here, while m_answers and the onLine override still exist.
    stop();
}

void PropertiesInfoRequest::detach()
{
    m_active = false;
    m_page = nullptr;
    stopEvent().set();
}

void PropertiesInfoRequest::onLine(const os::String& line)
{
    m_answers.push_back(line);
}

void PropertiesInfoRequest::onFinished()
{
    if (status() != stopped && m_active && m_page)
        m_page->onInfoReceived(*this);
}

}
