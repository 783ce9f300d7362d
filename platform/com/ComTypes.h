#pragma once

#include <cstdint>

// Scalar types and result codes of the component interfaces between the program and its host.

// A method's result: 0 or positive means success, negative means failure.
using HRESULT = int32_t;
// A 32-bit flag: 0 is false, anything else true.
using BOOL = int32_t;
// Reference counts returned by AddRef and Release.
using ULONG = uint32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);
inline constexpr HRESULT E_POINTER = int32_t(0x80004003u);
inline constexpr HRESULT E_FAIL = int32_t(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = int32_t(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = int32_t(0x80040111u);

constexpr bool succeeded(HRESULT result)
{
    return result >= 0;
}

constexpr bool failed(HRESULT result)
{
    return result < 0;
}
