#include "os/core/String.h"

#include "os/core/Heap.h"
#include "os/core/CharCase.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace os {

namespace {

const Char zeroChar = 0;

uint32_t textLength(const Char* text)
{
    uint32_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

// The first start from from up to length - n where the n units of pattern occur in text,
// or npos (1 <= n <= length, from <= length - n). Eight starts are tested at a time on
// their first and last units; only the starts that pass are compared whole.
uint32_t findUnits(const Char* text, uint32_t length, const Char* pattern, uint32_t n, uint32_t from)
{
    using Lanes = uint16_t __attribute__((vector_size(16)));
    const uint32_t lastStart = length - n;
    const Lanes firsts = Lanes{} + uint16_t(pattern[0]);
    const Lanes lasts = Lanes{} + uint16_t(pattern[n - 1]);
    const size_t bytes = size_t(n) * sizeof(Char);
    uint32_t i = from;
    // A block is taken while its eighth start is at or below lastStart.
    for (; uint64_t(i) + 7 <= lastStart; i += 8) {
        Lanes heads, tails;
        std::memcpy(&heads, text + i, sizeof heads);
        std::memcpy(&tails, text + i + n - 1, sizeof tails);
        const auto hits = (heads == firsts) & (tails == lasts);
        uint64_t halves[2];
        std::memcpy(halves, &hits, sizeof halves);
        for (uint32_t h = 0; h < 2; ++h) {
            for (uint64_t bits = halves[h]; bits != 0;) {
                const uint32_t lane = uint32_t(__builtin_ctzll(bits)) / 16;
                const uint32_t at = i + h * 4 + lane;
                if (std::memcmp(text + at, pattern, bytes) == 0)
                    return at;
                bits &= ~(uint64_t(0xFFFF) << (lane * 16));
            }
        }
    }
    for (; i <= lastStart; ++i) {
        if (text[i] == pattern[0] && std::memcmp(text + i, pattern, bytes) == 0)
            return i;
    }
    return npos;
}

// Lengths must stay below npos, which means "to the end" as an argument. A text that
// long cannot be allocated anyway, so this ends the process like a failed allocation.
uint32_t joinedLength(uint32_t a, uint32_t b)
{
    if (b >= npos - a)
        std::abort();
    return a + b;
}

bool occursIn(Char c, const Char* set, uint32_t setLength)
{
    for (uint32_t i = 0; i < setLength; ++i) {
        if (set[i] == c)
            return true;
    }
    return false;
}

bool sameUnits(const Char* a, const Char* b, uint32_t n)
{
    return n == 0 || std::memcmp(a, b, n * sizeof(Char)) == 0;
}

}

Char* String::allocate(const Char* chars, uint32_t length, uint32_t capacity)
{
    if (capacity == npos)
        capacity = length;
    static_assert(sizeof(Header) == 12);
    auto* block = static_cast<char*>(os::allocate((size_t(capacity) + 7) * sizeof(Char)));
    auto* header = reinterpret_cast<Header*>(block);
    Char* text = reinterpret_cast<Char*>(block + sizeof(Header));
    uint32_t kept = length < capacity ? length : capacity;
    if (chars == nullptr)
        kept = 0;
    if (kept > 0)
        std::memmove(text, chars, kept * sizeof(Char));
    // Spare room is zeroed so that the block stays terminated whatever is written.
    std::memset(text + kept, 0, (size_t(capacity) - kept + 1) * sizeof(Char));
    header->count = 1;
    header->capacity = capacity;
    header->length = kept;
    return text;
}

Char* String::release(bool freeBlock)
{
    if (m_chars == nullptr)
        return nullptr;
    Char* chars = m_chars;
    m_chars = nullptr;
    Header* h = headerOf(chars);
    if (h->count > 1) {
        --h->count;
        return nullptr;
    }
    if (!freeBlock)
        return chars;
    os::free(h);
    return nullptr;
}

String::String(const Char* text, uint32_t length)
{
    if (text == nullptr || length == 0)
        return;
    if (length == npos)
        length = textLength(text);
    m_chars = allocate(text, length);
}

String::String(Char c)
{
    m_chars = allocate(&c, 1);
}

String::String(const String& other) noexcept : m_chars(other.m_chars)
{
    if (m_chars != nullptr)
        ++header()->count;
}

String::String(String&& other) noexcept : m_chars(other.m_chars)
{
    other.m_chars = nullptr;
}

String::~String()
{
    release();
}

String& String::operator=(const String& other) noexcept
{
    if (m_chars == other.m_chars)
        return *this;
    release();
    m_chars = other.m_chars;
    if (m_chars != nullptr)
        ++header()->count;
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this == &other)
        return *this;
    release();
    m_chars = other.m_chars;
    other.m_chars = nullptr;
    return *this;
}

String String::detachCopy(const String& other)
{
    String copy;
    if (!other.isEmpty())
        copy.m_chars = allocate(other.m_chars, other.length());
    return copy;
}

String& String::assign(const Char* text, uint32_t length)
{
    if (text == nullptr || length == 0)
        return clear();
    if (length == npos)
        length = textLength(text);
    // Text from inside this block survives: a unique block is already large enough and
    // a shared one stays with its other owners.
    makeUnique(length);
    std::memmove(m_chars, text, length * sizeof(Char));
    header()->length = length;
    m_chars[length] = 0;
    return *this;
}

String& String::clear()
{
    release();
    return *this;
}

const Char* String::charAt(uint32_t index) const
{
    if (index >= length())
        return &zeroChar;
    return m_chars + index;
}

Char* String::at(uint32_t index)
{
    if (index >= length()) {
        // A stray write lands here and is undone by the next out-of-range call; the
        // shared read-only zero character is never handed out writable.
        thread_local Char outOfRange;
        outOfRange = 0;
        return &outOfRange;
    }
    makeUnique();
    return m_chars + index;
}

uint32_t String::copyTo(Char* buffer, uint32_t size) const
{
    if (buffer == nullptr || size == 0)
        return 0;
    uint32_t count = length();
    if (count > size - 1)
        count = size - 1;
    if (count > 0)
        std::memcpy(buffer, m_chars, count * sizeof(Char));
    buffer[count] = 0;
    return count;
}

uint32_t String::hash() const
{
    uint32_t h = 0;
    for (uint32_t i = 0, n = length(); i < n; ++i)
        h = h * 31 + m_chars[i];
    return h;
}

int String::compare(const String& other) const
{
    if (m_chars == other.m_chars)
        return 0;
    uint32_t a = length();
    uint32_t b = other.length();
    if (a == 0 || b == 0)
        return a == b ? 0 : (a == 0 ? -1 : 1);
    uint32_t n = a < b ? a : b;
    // Four units at a time up to the first difference (keys often share a long prefix),
    // then the differing unit decides.
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, m_chars + i, sizeof x);
        std::memcpy(&y, other.m_chars + i, sizeof y);
        if (x != y)
            break;
    }
    for (; i < n; ++i) {
        if (m_chars[i] != other.m_chars[i])
            return m_chars[i] < other.m_chars[i] ? -1 : 1;
    }
    return a == b ? 0 : (a < b ? -1 : 1);
}

int String::compare(const Char* other) const
{
    uint32_t a = length();
    bool otherEmpty = other == nullptr || other[0] == 0;
    if (a == 0 || otherEmpty)
        return (a == 0) == otherEmpty ? 0 : (a == 0 ? -1 : 1);
    for (uint32_t i = 0;; ++i) {
        if (i == a)
            return other[i] == 0 ? 0 : -1;
        if (other[i] == 0)
            return 1;
        if (m_chars[i] != other[i])
            return m_chars[i] < other[i] ? -1 : 1;
    }
}

int String::compareNoCase(const String& other) const
{
    if (m_chars == other.m_chars)
        return 0;
    uint32_t a = length();
    uint32_t b = other.length();
    if (a == 0 || b == 0)
        return a == b ? 0 : (a == 0 ? -1 : 1);
    uint32_t n = a < b ? a : b;
    for (uint32_t i = 0; i < n; ++i) {
        // Equal units fold alike: only differing ones are looked up.
        if (m_chars[i] == other.m_chars[i])
            continue;
        Char x = lowerCaseOf(m_chars[i]);
        Char y = lowerCaseOf(other.m_chars[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a == b ? 0 : (a < b ? -1 : 1);
}

int String::compareN(const Char* a, const Char* b, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
        // Both texts end here: nothing after a common terminator is read.
        if (a[i] == 0)
            return 0;
    }
    return 0;
}

bool String::startsWith(const String& other) const
{
    uint32_t n = other.length();
    if (n == 0)
        return true;
    if (n > length())
        return false;
    return sameUnits(m_chars, other.m_chars, n);
}

bool String::endsWith(const String& other) const
{
    uint32_t n = other.length();
    if (n == 0)
        return true;
    uint32_t len = length();
    if (n > len)
        return false;
    return sameUnits(m_chars + (len - n), other.m_chars, n);
}

uint32_t String::find(Char c, uint32_t from) const
{
    for (uint32_t i = from, n = length(); i < n; ++i) {
        if (m_chars[i] == c)
            return i;
    }
    return npos;
}

uint32_t String::find(const String& other, uint32_t from) const
{
    uint32_t len = length();
    uint32_t n = other.length();
    if (len == 0 || n == 0 || n > len || from > len - n)
        return npos;
    return findUnits(m_chars, len, other.m_chars, n, from);
}

uint32_t String::rfind(Char c, uint32_t from) const
{
    uint32_t len = length();
    if (len == 0)
        return npos;
    uint32_t i = from < len ? from : len - 1;
    for (;; --i) {
        if (m_chars[i] == c)
            return i;
        if (i == 0)
            return npos;
    }
}

uint32_t String::rfind(const String& other, uint32_t from) const
{
    uint32_t len = length();
    uint32_t n = other.length();
    if (len == 0 || n == 0)
        return npos;
    uint32_t last = from < len ? from : len - 1;
    if (n > last + 1)
        return npos;
    const size_t at =
        std::u16string_view(m_chars, len).rfind(std::u16string_view(other.m_chars, n), last + 1 - n);
    return at == std::u16string_view::npos ? npos : uint32_t(at);
}

uint32_t String::findFirstOf(const String& set, uint32_t from) const
{
    uint32_t setLength = set.length();
    if (setLength == 0)
        return npos;
    for (uint32_t i = from, n = length(); i < n; ++i) {
        if (occursIn(m_chars[i], set.m_chars, setLength))
            return i;
    }
    return npos;
}

uint32_t String::findFirstNotOf(const String& set, uint32_t from) const
{
    uint32_t setLength = set.length();
    if (setLength == 0)
        return npos;
    for (uint32_t i = from, n = length(); i < n; ++i) {
        if (!occursIn(m_chars[i], set.m_chars, setLength))
            return i;
    }
    return npos;
}

uint32_t String::findLastOf(const String& set, uint32_t from) const
{
    uint32_t len = length();
    uint32_t setLength = set.length();
    if (len == 0 || setLength == 0)
        return npos;
    for (uint32_t i = from < len ? from : len - 1;; --i) {
        if (occursIn(m_chars[i], set.m_chars, setLength))
            return i;
        if (i == 0)
            return npos;
    }
}

String String::substr(uint32_t from, uint32_t count) const
{
    uint32_t len = length();
    if (from >= len)
        return String();
    uint32_t n = len - from;
    if (count < n)
        n = count;
    if (from == 0 && n == len)
        return *this;
    return String(m_chars + from, n);
}

String String::trim() const
{
    uint32_t len = length();
    uint32_t first = 0;
    while (first < len && m_chars[first] <= 0x20)
        ++first;
    if (first == len)
        return String();
    uint32_t end = len;
    while (m_chars[end - 1] <= 0x20)
        --end;
    if (first == 0 && end == len)
        return *this;
    return String(m_chars + first, end - first);
}

String String::trimRight() const
{
    uint32_t end = length();
    while (end > 0 && m_chars[end - 1] <= 0x20)
        --end;
    if (end == 0)
        return String();
    if (end == length())
        return *this;
    return String(m_chars, end);
}

String String::concat(const String& a, const String& b)
{
    uint32_t la = a.length();
    uint32_t lb = b.length();
    if (la == 0)
        return b;
    if (lb == 0)
        return a;
    String result;
    result.m_chars = allocate(a.m_chars, la, joinedLength(la, lb));
    std::memcpy(result.m_chars + la, b.m_chars, lb * sizeof(Char));
    result.header()->length = la + lb;
    return result;
}

String String::concat(const String& a, Char c)
{
    uint32_t la = a.length();
    String result;
    result.m_chars = allocate(a.m_chars, la, joinedLength(la, 1));
    result.m_chars[la] = c;
    result.header()->length = la + 1;
    return result;
}

String String::replace(uint32_t from, uint32_t count, const String& text) const
{
    uint32_t len = length();
    if (len == 0)
        return String();
    if (from > len || count == 0)
        return *this;
    if (count > len - from)
        count = len - from;
    uint32_t textLen = text.length();
    uint32_t newLength = joinedLength(len - count, textLen);
    if (newLength == 0)
        return String();
    String result;
    result.m_chars = allocate(m_chars, from, newLength);
    if (textLen > 0)
        std::memcpy(result.m_chars + from, text.m_chars, textLen * sizeof(Char));
    uint32_t tail = len - from - count;
    if (tail > 0)
        std::memcpy(result.m_chars + from + textLen, m_chars + from + count, tail * sizeof(Char));
    result.header()->length = newLength;
    return result;
}

String String::lowered() const
{
    String copy(*this);
    copy.toLower();
    return copy;
}

String& String::appendGrowing(const String& other)
{
    uint32_t n = other.length();
    uint32_t len = length();
    uint32_t joined = joinedLength(len, n);
    makeUnique(joined);
    // Read the other text only now: when it is this string, it has just moved.
    std::memmove(m_chars + len, other.m_chars, n * sizeof(Char));
    header()->length = joined;
    m_chars[joined] = 0;
    return *this;
}

String& String::appendGrowing(Char c)
{
    uint32_t len = length();
    uint32_t joined = joinedLength(len, 1);
    makeUnique(joined);
    m_chars[len] = c;
    header()->length = joined;
    m_chars[joined] = 0;
    return *this;
}

String& String::reserve(uint32_t capacity)
{
    if (capacity == 0)
        return clear();
    if (capacity == npos || this->capacity() >= capacity)
        return *this;
    return makeUnique(capacity);
}

String& String::resize(uint32_t length, Char fill)
{
    if (length == npos)
        return *this;
    makeUnique(length);
    if (m_chars == nullptr)
        return *this;
    for (uint32_t i = header()->length; i < length; ++i)
        m_chars[i] = fill;
    header()->length = length;
    m_chars[length] = 0;
    return *this;
}

String& String::toUpper()
{
    if (m_chars == nullptr)
        return *this;
    makeUnique();
    for (uint32_t i = 0, n = header()->length; i < n; ++i)
        m_chars[i] = upperCaseOf(m_chars[i]);
    return *this;
}

String& String::toLower()
{
    if (m_chars == nullptr)
        return *this;
    makeUnique();
    for (uint32_t i = 0, n = header()->length; i < n; ++i)
        m_chars[i] = lowerCaseOf(m_chars[i]);
    return *this;
}

String& String::setLength(uint32_t length)
{
    if (m_chars == nullptr)
        return *this;
    uint32_t cap = header()->capacity;
    // The length belongs to the block; a shared block gets a private copy first, whole
    // capacity included, so that the other owners keep their text.
    if (header()->count > 1) {
        Char* copy = allocate(m_chars, cap, cap);
        release();
        m_chars = copy;
    }
    if (length == npos) {
        length = 0;
        while (length < cap && m_chars[length] != 0)
            ++length;
    } else if (length > cap) {
        length = cap;
    }
    header()->length = length;
    m_chars[length] = 0;
    return *this;
}

String& String::makeUnique(uint32_t capacity)
{
    uint32_t wanted = capacity == npos ? length() : capacity;
    if (m_chars != nullptr && header()->count == 1 && header()->capacity >= wanted)
        return *this;
    if (m_chars == nullptr && wanted == 0)
        return *this;
    if (m_chars != nullptr && header()->count == 1) {
        // Only this string holds the block and it is too small: it grows to exactly the
        // wanted capacity and may keep its address. The text stays (wanted > capacity
        // >= length); everything behind it is zeroed, as in a fresh block. The heap's
        // blocks often hold more than was asked: that room is taken without a call to
        // reallocate.
        Header* h = header();
        const uint32_t kept = h->length;
        const size_t bytes = (size_t(wanted) + 7) * sizeof(Char);
        if (os::usableSize(h) < bytes)
            h = static_cast<Header*>(os::reallocate(h, bytes));
        m_chars = reinterpret_cast<Char*>(h + 1);
        std::memset(m_chars + kept + 1, 0, (size_t(wanted) - kept) * sizeof(Char));
        h->capacity = wanted;
        return *this;
    }
    const Char* old = m_chars;
    uint32_t oldLength = length();
    // When this was the only reference the old block comes back and is freed after the
    // copy; a shared block stays with its other owners.
    Char* own = release(false);
    m_chars = allocate(old, oldLength, wanted);
    if (own != nullptr)
        os::free(headerOf(own));
    return *this;
}

}
