#pragma once

#include "host/DeviceFolder.h"
#include "host/HostObject.h"
#include "platform/host/IHostDirectoryLister.h"

#include <mutex>
#include <vector>

namespace host {

// Lists folders of the device root for the program: begin takes a back-slash pattern,
// next delivers the matching names one by one.
class DirectoryListerService : public HostObject<IHostDirectoryLister> {
public:
    explicit DirectoryListerService(const DeviceFolder& device);

    // flag set: folders only.
    HRESULT begin(BSTR pattern, BOOL flag) override;
    HRESULT next(BOOL* found, BSTR* name) override;
    HRESULT isFile(BOOL* file) override;

private:
    const DeviceFolder& m_device;
    std::mutex m_lock;
    std::vector<DeviceFolder::Entry> m_entries;
    size_t m_next = 0;
    bool m_lastIsFile = false;
};

}
