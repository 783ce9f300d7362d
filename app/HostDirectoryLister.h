#pragma once

#include "app/HostServiceWrapper.h"
#include "os/core/String.h"
#include "platform/host/IHostDirectoryLister.h"

// Lists folder entries through the host, one listing at a time.
class HostDirectoryLister : public HostServiceWrapperOf<IHostDirectoryLister> {
public:
    // Starts a listing of the entries matching the pattern; an empty pattern is not passed
    // on. Throws ComException(E_OUTOFMEMORY) when the string cannot be made.
    void begin(const os::String& pattern, bool flag);
    // Clears name, then stores the next entry's name in it; false when there is none.
    bool next(os::String& name);
    // Whether the entry delivered last is a file.
    bool isFile();
};
