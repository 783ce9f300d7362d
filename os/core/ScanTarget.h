#pragma once

#include "os/core/Types.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace os {

class String;

// One destination of a scanning call, recorded with its real type and, for a character
// buffer, its size, so that the scanner never writes a value wider than the target or a
// text longer than the buffer. A conversion whose length modifier does not fit the
// target's type fails like any other conversion error.
class ScanTarget {
public:
    enum class Kind : uint8_t {
        None,
        Int8,
        UInt8,
        Int16,
        UInt16,
        Int32,
        UInt32,
        Int64,
        UInt64,
        Float,
        Double,
        String,
        Chars,
    };

    constexpr ScanTarget() noexcept = default;

    // Integers of 8 to 64 bits; character types are texts, not numbers.
    template <std::integral T>
        requires(!std::is_const_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                 !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
                 !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>)
    constexpr ScanTarget(T* value) noexcept : m_kind(integerKind<T>()), m_pointer(value)
    {
    }

    constexpr ScanTarget(float* value) noexcept : m_kind(Kind::Float), m_pointer(value) {}
    constexpr ScanTarget(double* value) noexcept : m_kind(Kind::Double), m_pointer(value) {}
    constexpr ScanTarget(String* text) noexcept : m_kind(Kind::String), m_pointer(text) {}

    // A character array of known size; a text is stored with its terminator.
    template <size_t N>
    constexpr ScanTarget(Char (&buffer)[N]) noexcept
        : m_kind(Kind::Chars), m_pointer(buffer), m_capacity(N)
    {
    }

    // A character buffer given by pointer and capacity in code units.
    static constexpr ScanTarget chars(Char* buffer, size_t capacity) noexcept
    {
        ScanTarget target;
        target.m_kind = buffer ? Kind::Chars : Kind::None;
        target.m_pointer = buffer;
        target.m_capacity = buffer ? capacity : 0;
        return target;
    }

    Kind kind() const { return m_kind; }
    void* pointer() const { return m_pointer; }
    size_t capacity() const { return m_capacity; }

private:
    template <typename T>
    static constexpr Kind integerKind()
    {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
        constexpr bool isSigned = std::is_signed_v<T>;
        if constexpr (sizeof(T) == 1)
            return isSigned ? Kind::Int8 : Kind::UInt8;
        else if constexpr (sizeof(T) == 2)
            return isSigned ? Kind::Int16 : Kind::UInt16;
        else if constexpr (sizeof(T) == 4)
            return isSigned ? Kind::Int32 : Kind::UInt32;
        else
            return isSigned ? Kind::Int64 : Kind::UInt64;
    }

    Kind m_kind = Kind::None;
    void* m_pointer = nullptr;
    size_t m_capacity = 0;
};

// A read-only view of the targets of one scanning call.
class ScanTargets {
public:
    constexpr ScanTargets() noexcept = default;
    constexpr ScanTargets(const ScanTarget* items, uint32_t count) noexcept
        : m_items(items), m_count(items ? count : 0)
    {
    }

    uint32_t count() const { return m_count; }
    // The target at index, or null past the end.
    const ScanTarget* at(uint32_t index) const
    {
        return index < m_count ? &m_items[index] : nullptr;
    }

private:
    const ScanTarget* m_items = nullptr;
    uint32_t m_count = 0;
};

}
