#pragma once

#include "os/core/Types.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace os {

class String;

// One argument of a formatted call, recorded with its real type so that the formatting
// engine never reads a value at the wrong width. The variadic front ends build an array
// of these on the stack; the engine walks it through a FormatArgs view.
class FormatArg {
public:
    enum class Kind : uint8_t {
        None,
        Int32,
        UInt32,
        Int64,
        UInt64,
        Double,
        Char,
        WideText,
        NarrowText,
        String,
        Pointer,
    };

    constexpr FormatArg() noexcept : m_kind(Kind::None), m_u64(0) {}

    constexpr FormatArg(bool value) noexcept : m_kind(Kind::Int32), m_i32(value ? 1 : 0) {}
    constexpr FormatArg(int value) noexcept : m_kind(Kind::Int32), m_i32(value) {}
    constexpr FormatArg(unsigned value) noexcept : m_kind(Kind::UInt32), m_u32(value) {}
    constexpr FormatArg(long value) noexcept : m_kind(Kind::Int64), m_i64(value) {}
    constexpr FormatArg(unsigned long value) noexcept : m_kind(Kind::UInt64), m_u64(value) {}
    constexpr FormatArg(long long value) noexcept : m_kind(Kind::Int64), m_i64(value) {}
    constexpr FormatArg(unsigned long long value) noexcept : m_kind(Kind::UInt64), m_u64(value) {}
    constexpr FormatArg(double value) noexcept : m_kind(Kind::Double), m_double(value) {}
    constexpr FormatArg(char value) noexcept
        : m_kind(Kind::Char), m_u32(static_cast<unsigned char>(value)) {}
    constexpr FormatArg(Char value) noexcept : m_kind(Kind::Char), m_u32(value) {}
    constexpr FormatArg(const Char* text) noexcept : m_kind(Kind::WideText), m_wide(text) {}
    constexpr FormatArg(const char* text) noexcept : m_kind(Kind::NarrowText), m_narrow(text) {}
    constexpr FormatArg(std::nullptr_t) noexcept : m_kind(Kind::Pointer), m_pointer(nullptr) {}

    // Only an os::String itself: a value converted to a temporary String here would be
    // gone before the engine reads it.
    template <typename T>
        requires std::same_as<T, String>
    constexpr FormatArg(const T& text) noexcept : m_kind(Kind::String), m_string(&text) {}

    // Any other object pointer prints as an address.
    template <typename T>
        requires(!std::is_same_v<std::remove_cv_t<T>, char> &&
                 !std::is_same_v<std::remove_cv_t<T>, Char> && !std::is_function_v<T>)
    constexpr FormatArg(T* pointer) noexcept : m_kind(Kind::Pointer), m_pointer(pointer) {}

    Kind kind() const { return m_kind; }
    int32_t int32() const { return m_i32; }
    uint32_t uint32() const { return m_u32; }
    int64_t int64() const { return m_i64; }
    uint64_t uint64() const { return m_u64; }
    double real() const { return m_double; }
    const Char* wideText() const { return m_wide; }
    const char* narrowText() const { return m_narrow; }
    const String* string() const { return m_string; }
    const void* pointer() const { return m_pointer; }

private:
    Kind m_kind;
    union {
        int32_t m_i32;
        uint32_t m_u32;
        int64_t m_i64;
        uint64_t m_u64;
        double m_double;
        const Char* m_wide;
        const char* m_narrow;
        const String* m_string;
        const void* m_pointer;
    };
};

// A read-only view of the argument records of one formatted call.
class FormatArgs {
public:
    constexpr FormatArgs() noexcept = default;
    constexpr FormatArgs(const FormatArg* items, uint32_t count) noexcept
        : m_items(items), m_count(items ? count : 0) {}

    uint32_t count() const { return m_count; }
    // The record at index, or null past the end.
    const FormatArg* at(uint32_t index) const { return index < m_count ? &m_items[index] : nullptr; }

private:
    const FormatArg* m_items = nullptr;
    uint32_t m_count = 0;
};

}
