/*
 * Looks up the handle as a SoundCompletion entry and calls playStopped on its listener, with
 * exceptions turned into failure results by guardedCall.
 */
#include "app/com/SoundEvents.h"

#include "app/HandleRegistry.h"
#include "os/sys/SoundCompletionListener.h"
#include "app/com/ComBoundary.h"

HRESULT SoundEvents::playStopped(uintptr_t listener)
{
    return guardedCall([listener] {
        HandleRegistry::Use use(HandleRegistry::instance(), listener, HandleRegistry::Kind::SoundCompletion);
        if (auto* target = use.as<os::SoundCompletionListener>())
            target->playStopped();
        return S_OK;
    });
}
