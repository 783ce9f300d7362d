#include "services/friends/OwnAccount.h"

namespace friends {

OwnAccount::OwnAccount(session::NoticePort& port)
    : m_listeners(port)
{
}

uint32_t OwnAccount::userId()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_userId;
}

int64_t OwnAccount::deviceId()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_deviceId;
}

void OwnAccount::clear()
{
}

void OwnAccount::onLoginResult(uint32_t, const UserUpdate& user, int64_t deviceId, const os::String&,
                               const os::String&)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_userId = user.userId;
    m_deviceId = deviceId;
}

}
