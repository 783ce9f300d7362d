#include "app/com/KestrunApplication.h"

#include "app/ApplicationThread.h"
#include "app/HostServices.h"
#include "app/com/ComBoundary.h"
#include "os/io/DeviceRoot.h"
#include "os/core/Exception.h"

#include <cstdlib>

HRESULT KestrunApplication::start(IUnknown* host)
{
    return guardedCall([host] {
        try {
            HostServices::instance().setHost(host);
            // The host names the folder that stands for the device's storage.
            if (const char* root = std::getenv("KESTRUN_DEVICE_ROOT"); root && *root && os::deviceRoot().empty())
                os::setDeviceRoot(root);
            // The thread refuses a second start while it runs.
            ApplicationThread::instance().start(0.0f);
        } catch (const os::Exception&) {
            // The program runs with what it got; the host is not told.
        }
        return S_OK;
    });
}
