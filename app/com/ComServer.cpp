/*
 * Answers the host's COM entry points. DllGetClassObject picks a factory by class id, and the
 * factory then creates the objects. DllCanUnloadNow relies on the counts that those objects and
 * the factory locks keep in ModuleCounters.
 */
#include "app/com/ComServer.h"

#include "app/com/AddressBookContactProcessor.h"
#include "app/com/ClassFactory.h"
#include "app/com/ComBoundary.h"
#include "app/com/GPSEvents.h"
#include "app/com/KestrunApplication.h"
#include "app/com/ModuleCounters.h"
#include "app/com/SoundEvents.h"
#include "app/com/UserEventsProccessor.h"
#include "platform/kestrun/KestrunClassIds.h"

#include <new>

namespace {

IClassFactory* newFactoryFor(const GUID& classId, bool& known)
{
    // Null can mean an unknown class or a failed allocation; known tells them apart, so the caller
    // can return the right error.
    known = true;
    if (classId == kestrun_clsid::KestrunApplication)
        return new (std::nothrow) ClassFactory<KestrunApplication>;
    if (classId == kestrun_clsid::SoundEvents)
        return new (std::nothrow) ClassFactory<SoundEvents>;
    if (classId == kestrun_clsid::UserEventsProccessor)
        return new (std::nothrow) ClassFactory<UserEventsProccessor>;
    if (classId == kestrun_clsid::GPSEvents)
        return new (std::nothrow) ClassFactory<GPSEvents>;
    if (classId == kestrun_clsid::AddressBookContactProcessor)
        return new (std::nothrow) ClassFactory<AddressBookContactProcessor>;
    known = false;
    return nullptr;
}

}

extern "C" HRESULT DllGetClassObject(const GUID& classId, const GUID& interfaceId, void** object)
{
    return guardedCall([&] {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        bool known = false;
        IClassFactory* factory = newFactoryFor(classId, known);
        if (!known)
            return CLASS_E_CLASSNOTAVAILABLE;
        if (!factory)
            return E_OUTOFMEMORY;
        HRESULT result = factory->QueryInterface(interfaceId, object);
        // Gives up the creation reference. After a successful query the count goes from 2 to 1 and
        // the host owns the factory; after a refused one it goes from 1 to 0 and the factory is
        // deleted.
        factory->Release();
        return result;
    });
}

extern "C" HRESULT DllCanUnloadNow()
{
    return ModuleCounters::canUnload() ? S_OK : S_FALSE;
}

extern "C" HRESULT DllRegisterServer()
{
    return S_OK;
}

extern "C" HRESULT DllUnregisterServer()
{
    return S_OK;
}
