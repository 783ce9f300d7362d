#pragma once

#include "platform/com/ComTypes.h"
#include "platform/com/Guid.h"

// The library's entry points, the only names it exports.
extern "C" {

// The class factory of a class, queried for interfaceId; CLASS_E_CLASSNOTAVAILABLE for a
// class the library does not have.
HRESULT DllGetClassObject(const GUID& classId, const GUID& interfaceId, void** object);
// S_OK when no object is alive and no factory lock is held, else S_FALSE.
HRESULT DllCanUnloadNow();
// There is nothing to register: both answer S_OK.
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
