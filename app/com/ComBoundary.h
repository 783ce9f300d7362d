#pragma once

#include "app/ComException.h"
#include "platform/com/ComTypes.h"

#include <new>

// Runs the body of a method that the host calls and turns anything it throws into a
// failure result, so that no exception reaches the host.
template <typename Body>
HRESULT guardedCall(Body&& body) noexcept
{
    try {
        return body();
    } catch (const ComException& exception) {
        return exception.result();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
