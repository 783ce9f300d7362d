#pragma once

#include "platform/com/ComTypes.h"
#include "platform/com/Guid.h"

// The classes of the program's library, for DllGetClassObject.
namespace kestrun_clsid {

inline constexpr GUID KestrunApplication = makeGuid("3c9b7e21-84a6-4f0d-b1e5-2a6d9c4f7b08");
inline constexpr GUID SoundEvents = makeGuid("5d1f8a36-b2c7-4e94-86a0-f3b2e7d1c459");
inline constexpr GUID UserEventsProccessor = makeGuid("e62a4c9f-17d8-4b3e-a5f1-8c0b6d2e9a74");
inline constexpr GUID GPSEvents = makeGuid("9a3e6f50-c8d1-4720-bf69-4d5a1e8c3b26");
inline constexpr GUID AddressBookContactProcessor = makeGuid("1f7c5b83-6e2a-49d4-9b37-e0a8f4c6d215");

}

// The types of the library's entry points, looked up by name (C linkage).
extern "C" {
using DllGetClassObjectFunction = HRESULT (*)(const GUID& classId, const GUID& interfaceId, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();
}
