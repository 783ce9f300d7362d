#pragma once

namespace os {

// Runs body(argument) on the calling thread so that a processor fault inside it (bad
// memory access, stack overflow, division by zero, illegal instruction) is thrown out of
// this call as os::ESEH. Frames between the fault and this call are left without running
// their destructors, so a body should not count on them after a fault.
// Faults outside such a scope, and faults translateSEH does not take, go to the handler
// that was installed before (in the end the system's default action).
void callWithFaultTranslation(void (*body)(void* argument), void* argument);

// Whether this build translates faults (not under the sanitizers, which own the signals).
bool faultTranslationAvailable();

}
