#pragma once

#include <cstdint>

namespace os {

class Event;

// Asked by the TLS socket before every connection attempt.
class TlsPermissionHook {
public:
    virtual ~TlsPermissionHook();
    // 0 when the connection may be made; any other code refuses it and is handed back to
    // the caller of connect.
    virtual int32_t askPermission(uint8_t flag, Event* cancel) = 0;
};

}
