#pragma once

#include "os/core/FormatArg.h"
#include "os/core/Relocatable.h"
#include "os/core/ScanTarget.h"
#include "os/core/Types.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace os {

// The system's text type: a copy-on-write string of UTF-16 code units held as one
// pointer. The pointer is null for the empty string or points at the first character of
// a heap block whose header (reference count, capacity, length; three u32 words) lies
// directly before the characters. The text is always terminated by a 0 code unit.
// Reference counts are plain integers: a block never crosses threads; hand text to
// another thread as a detachCopy.
//
// Indices, lengths and capacities are u32 counts of code units; npos means "not found"
// as a result and "to the end" or "up to the terminator" as an argument.
class String {
public:
    String() noexcept = default;
    // A null text or a length of 0 gives the null string; otherwise a block whose
    // capacity is the length.
    String(const Char* text, uint32_t length = npos);
    // One code unit, also when it is 0.
    explicit String(Char c);
    String(const String& other) noexcept;
    String(String&& other) noexcept;
    ~String();

    String& operator=(const String& other) noexcept;
    String& operator=(String&& other) noexcept;

    // A copy with a block of its own, safe to hand to another thread.
    static String detachCopy(const String& other);

    String& assign(const Char* text, uint32_t length = npos);
    String& clear();

    // Queries, inline: they only read the header.
    const Char* c_str() const { return m_chars != nullptr ? m_chars : s_emptyText; }
    uint32_t length() const { return m_chars != nullptr ? header()->length : 0; }
    uint32_t capacity() const { return m_chars != nullptr ? header()->capacity : 0; }
    bool isEmpty() const { return length() == 0; }
    // The number of strings sharing the block (0 for the null string).
    uint32_t referenceCount() const { return m_chars != nullptr ? header()->count : 0; }
    // The character at index, or a zero character when the index is out of range.
    const Char* charAt(uint32_t index) const;
    // Writable character at index after making the block unique; out of range gives a
    // zero character that must not be written.
    Char* at(uint32_t index);
    // Copies min(length, size - 1) characters and a terminator; returns the characters
    // copied. A size of 0 writes nothing.
    uint32_t copyTo(Char* buffer, uint32_t size) const;
    uint32_t hash() const;

    // Comparison: negative, zero or positive.
    int compare(const String& other) const;
    int compare(const Char* other) const;
    int compareNoCase(const String& other) const;
    // 0 when the n code units are equal, else -1 or 1 by the first difference.
    static int compareN(const Char* a, const Char* b, uint32_t n);

    bool operator==(const String& other) const { return compare(other) == 0; }
    bool operator!=(const String& other) const { return compare(other) != 0; }
    bool operator<(const String& other) const { return compare(other) < 0; }
    bool operator>(const String& other) const { return compare(other) > 0; }
    bool operator==(const Char* other) const { return compare(other) == 0; }
    bool operator!=(const Char* other) const { return compare(other) != 0; }

    bool startsWith(const String& other) const;
    bool endsWith(const String& other) const;

    // Searching; every search gives npos for an empty string or an empty needle or set.
    uint32_t find(Char c, uint32_t from = 0) const;
    uint32_t find(const String& other, uint32_t from = 0) const;
    uint32_t rfind(Char c, uint32_t from = npos) const;
    // The last occurrence that ends at or before index from.
    uint32_t rfind(const String& other, uint32_t from = npos) const;
    uint32_t findFirstOf(const String& set, uint32_t from = 0) const;
    uint32_t findFirstNotOf(const String& set, uint32_t from = 0) const;
    uint32_t findLastOf(const String& set, uint32_t from = npos) const;

    // New strings; the receiver is unchanged.
    String substr(uint32_t from, uint32_t count = npos) const;
    String trim() const;
    String trimRight() const;
    static String concat(const String& a, const String& b);
    static String concat(const String& a, Char c);
    String replace(uint32_t from, uint32_t count, const String& text) const;
    String lowered() const;

    // Changing in place.
    // Inline where this string alone holds a block with room for the other text (which
    // may be this string itself: the copy lies behind the text it reads).
    String& append(const String& other)
    {
        const uint32_t n = other.length();
        if (n == 0)
            return *this;
        if (m_chars != nullptr) {
            Header* h = headerOf(m_chars);
            if (h->count == 1 && h->capacity - h->length >= n) {
                std::memcpy(m_chars + h->length, other.m_chars, size_t(n) * sizeof(Char));
                h->length += n;
                m_chars[h->length] = 0;
                return *this;
            }
        }
        return appendGrowing(other);
    }
    // Inline where this string alone holds a block with room for one more unit.
    String& append(Char c)
    {
        if (m_chars != nullptr) {
            Header* h = headerOf(m_chars);
            if (h->count == 1 && h->length < h->capacity) {
                m_chars[h->length] = c;
                m_chars[++h->length] = 0;
                return *this;
            }
        }
        return appendGrowing(c);
    }
    String& reserve(uint32_t capacity);
    String& resize(uint32_t length, Char fill = 0);
    String& toUpper();
    String& toLower();
    // npos counts up to the first 0 code unit. Never beyond the capacity.
    String& setLength(uint32_t length = npos);
    // Gives the string a block of its own with at least the capacity (npos = the
    // current length), keeping min(length, capacity) characters.
    String& makeUnique(uint32_t capacity = npos);

    // Formatting and scanning.

    // Formatting with the program's engine (os/Format.h describes the conversions).
    // Outputs of 65,535 code units or more give the empty string.
    template <typename... Args>
    static String format(const Char* format, const Args&... args)
    {
        const FormatArg list[] = {FormatArg(args)..., FormatArg()};
        return String::format(format, FormatArgs(list, sizeof...(Args)));
    }
    static String format(const Char* format, FormatArgs args);
    template <typename... Args>
    String& formatInPlace(const Char* format, const Args&... args)
    {
        const FormatArg list[] = {FormatArg(args)..., FormatArg()};
        return vformat(format, FormatArgs(list, sizeof...(Args)));
    }
    // In place: the formatted text replaces this string's text. An argument may be this
    // string itself or point into it.
    String& vformat(const Char* format, FormatArgs args);
    // "%d", "%u" and "%.16g".
    static String fromInt(int32_t value);
    static String fromUInt(uint32_t value);
    static String fromDouble(double value);

    // Reads values out of this string under a scanf-style format (d i o u x X, e f g a,
    // s, [set], c, n; '*' suppresses, "n$" picks a target, hh h l ll q L j size the
    // value). Each target is a pointer to an integer, float, double or String, or a Char
    // array (ScanTarget::chars for a buffer known by pointer): a conversion whose size
    // does not fit its target fails, and a text never overruns its buffer. Returns the
    // number of values stored; scanning ends at the first conversion that fails.
    template <typename... Targets>
    uint32_t scanf(const Char* format, Targets&&... targets) const
    {
        const ScanTarget list[] = {ScanTarget(targets)..., ScanTarget()};
        return vscanf(format, ScanTargets(list, sizeof...(Targets)));
    }
    uint32_t vscanf(const Char* format, ScanTargets targets) const;
    // The value of "%d", "%u" or "%lf"; failed, when given, is set unless exactly one
    // value was read. Text after the number is ignored.
    int32_t toInt(bool* failed = nullptr) const;
    uint32_t toUInt(bool* failed = nullptr) const;
    double toDouble(bool* failed = nullptr) const;

private:
    struct Header {
        uint32_t count;
        uint32_t capacity;
        uint32_t length;
    };

    // The one empty literal that c_str gives for the null string.
    static constexpr Char s_emptyText[1] = {0};

    Header* header() const { return headerOf(m_chars); }
    static Header* headerOf(Char* chars)
    {
        return reinterpret_cast<Header*>(reinterpret_cast<char*>(chars) - sizeof(Header));
    }
    String& appendGrowing(Char c);
    String& appendGrowing(const String& other);
    // A new block holding min(length, capacity) of the characters; npos capacity = length.
    static Char* allocate(const Char* chars, uint32_t length, uint32_t capacity = npos);
    // Drops this string's reference and leaves it null. When it was the last reference
    // and freeBlock is false, the block is handed back for the caller to free.
    Char* release(bool freeBlock = true);

    Char* m_chars = nullptr;
};

template <>
struct IsRelocatable<String> : std::true_type {};

}
