#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/IUnknown.h"

// Lists the entries of a folder of the device's storage.
class IHostDirectoryLister : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("baecfcdf-e614-4224-b3f7-493d66791628");

    // Starts a listing of the entries matching a path pattern; the flag is the directory
    // iterator's and passes as 1 or 0.
    virtual HRESULT begin(BSTR pattern, BOOL flag) = 0;
    // Stores whether another entry exists and, when it does, its name as a new string.
    virtual HRESULT next(BOOL* found, BSTR* name) = 0;
    // Whether the entry delivered last is a file.
    virtual HRESULT isFile(BOOL* file) = 0;

protected:
    ~IHostDirectoryLister() = default;
};
