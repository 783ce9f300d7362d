/*
 * Declares one query that answers through its pointer argument, on an object let go by Release.
 */
#pragma once

#include "platform/com/IUnknown.h"

#include <cstdint>

// The program's storage.
class IHostStorage : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("f8f9afda-d38d-409f-8a74-07cb9da3cb0d");

    virtual HRESULT freeSpace(uint64_t* bytes) = 0;

protected:
    ~IHostStorage() = default;
};
