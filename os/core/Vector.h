#pragma once

#include "os/core/Heap.h"
#include "os/core/Relocatable.h"
#include "os/core/Types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace os {

// Growth rules shared by every Vector<T> (Vector.cpp).

// The capacity after a full vector of `size` elements grows by one: 16 from empty, then
// size + max(size / 2, 1), capped at the largest count. 0 when no larger count exists.
uint32_t vectorGrowthCapacity(uint32_t size);
// The capacity reserved when `count` elements are appended in bulk: twice the size when
// count < size, else size + count. 0 when size + count does not fit in 32 bits.
uint32_t vectorBulkCapacity(uint32_t size, uint32_t count);
// The byte size of `count` elements; false when it overflows.
bool vectorBlockBytes(uint32_t count, size_t elementSize, size_t& bytes);
// Exchanges two non-overlapping ranges of `size` bytes.
void swapBytes(void* a, void* b, size_t size);

// A growable array of values in one heap block: three pointers, all null when empty, so a
// zero-filled vector is a valid empty one. When the block moves the elements move with it
// bit for bit, so element types must be relocatable (os::IsRelocatable). Capacities grow
// 16, 24, 36, 54, 81, ... on single appends; every operation that needs memory returns
// false when none could be had and leaves the vector unchanged (grow and copying take the
// allocator's out-of-memory path instead). Element accessors do not check their index:
// callers keep it below the size.
template <typename T>
class Vector {
public:
    // Orders two elements for the keyed sort: negative, zero or positive.
    class Comparator {
    public:
        virtual ~Comparator() = default;
        virtual int compare(const T& a, const T& b) const = 0;
    };

    // Holds a key for binarySearch: negative when the element sorts before the key, zero on
    // a match, positive when it sorts after.
    class KeyComparator {
    public:
        virtual ~KeyComparator() = default;
        virtual int compare(const T& element) const = 0;
    };

    Vector() noexcept = default;
    Vector(const Vector& other);
    Vector(Vector&& other) noexcept { swap(other); }
    ~Vector();

    Vector& operator=(const Vector& other);
    Vector& operator=(Vector&& other) noexcept;

    uint32_t size() const { return static_cast<uint32_t>(m_end - m_begin); }
    uint32_t capacity() const { return static_cast<uint32_t>(m_capacityEnd - m_begin); }
    uint32_t freeCapacity() const { return static_cast<uint32_t>(m_capacityEnd - m_end); }
    bool empty() const { return m_begin == m_end; }

    T* data() { return m_begin; }
    const T* data() const { return m_begin; }
    T* begin() { return m_begin; }
    T* end() { return m_end; }
    const T* begin() const { return m_begin; }
    const T* end() const { return m_end; }
    T& operator[](uint32_t index) { return m_begin[index]; }
    const T& operator[](uint32_t index) const { return m_begin[index]; }
    T& back() { return m_end[-1]; }
    const T& back() const { return m_end[-1]; }

    // Room for n elements in all; never shrinks, never rounds up.
    bool reserve(uint32_t n) { return reserveExactly(n, true); }
    // One more default-constructed element at the end, for the caller to fill.
    bool appendSlot();
    bool push_back(const T& value);
    bool push_back(T&& value);
    bool emplaceBack() { return appendSlot(); }
    // Appends unless the value is null or 0.
    bool pushIfNotNull(const T& value)
        requires(std::is_pointer_v<T> || std::is_integral_v<T>)
    {
        return value ? push_back(value) : true;
    }
    // Destroys the surplus or default-constructs the new elements; the block is kept.
    bool resize(uint32_t n);
    bool appendDefault(uint32_t count);
    // Appends count default-constructed elements and returns the index of the first.
    // Grows by at least 256 elements; a failing allocation ends the process through the
    // allocator's out-of-memory path. os::npos only when the size would pass 32 bits.
    uint32_t grow(uint32_t count);
    // As grow, but the new elements are left as the memory was, for a caller that writes
    // every one of them before reading any; only for types without construction work of
    // their own that matters (trivially copyable and destructible).
    uint32_t growForOverwrite(uint32_t count)
        requires(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    // Appends copies of count elements read from first (which may lie in this vector).
    bool append(const T* first, uint32_t count);
    // This becomes a copy of other.
    bool assign(const Vector& other);
    // Inserts one value; an index beyond the end appends.
    bool insertAt(uint32_t index, const T& value);
    // Inserts copies of source[first .. first + count - 1] at position (clamped to the
    // size). False, with nothing changed, when the source range is out of bounds.
    bool insertRange(uint32_t position, const Vector& source, uint32_t first, uint32_t count);
    // False, with nothing changed, when the index is not below the size.
    bool erase(uint32_t index);
    // Removes first .. last (inclusive); false unless first <= last < size.
    bool eraseRange(uint32_t first, uint32_t last);
    void popBack();
    bool indexOf(const T& value, uint32_t& index) const;

    // Sorts by the element's own order (operator<); not stable.
    void sort()
        requires requires(const T& a) { a < a; };
    void sort(const Comparator& comparator);
    // The index of an element that matches the key in a sorted vector, or -1.
    int32_t binarySearch(const KeyComparator& comparator) const;
    // Keeps the first of each run of equal elements.
    void removeAdjacentDuplicates();
    void reverse();

    void swap(Vector& other) noexcept;
    // Exchanges two elements of this vector bit for bit; addresses outside it are ignored.
    void swapElements(T* a, T* b);
    // Reallocates the block to exactly the size; frees it when empty.
    void shrinkToFit();
    static T* constructElements(T* first, uint32_t count);
    // Frees the block without running element destructors and leaves the vector empty.
    void freeBuffer()
        requires std::is_trivially_destructible_v<T>;

private:
    // Checked where elements move rather than at class scope, so that a record may declare
    // a Vector of a type nested in it and opt that type in after the record.
    static constexpr void checkElementType()
    {
        static_assert(os::isRelocatable<T>, "Vector moves its elements bit for bit: T must be relocatable");
        static_assert(alignof(T) <= alignof(std::max_align_t), "heap blocks are not aligned enough for T");
    }
    bool reserveExactly(uint32_t n, bool mayFail);
    // Room for count more elements, with grow's rounding; false when none could be had.
    bool reserveForGrowth(uint32_t count);
    bool growByOne();
    bool holds(const T* p) const
    {
        auto address = reinterpret_cast<uintptr_t>(p);
        return address >= reinterpret_cast<uintptr_t>(m_begin) && address < reinterpret_cast<uintptr_t>(m_end);
    }
    static void moveBits(T* to, const T* from, uint32_t count)
    {
        checkElementType();
        if (count)
            std::memmove(static_cast<void*>(to), static_cast<const void*>(from), size_t(count) * sizeof(T));
    }
    static void destroy(T* first, T* last)
    {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (; first != last; ++first)
                first->~T();
        }
    }

    T* m_begin = nullptr;
    T* m_end = nullptr;
    T* m_capacityEnd = nullptr;
};

template <typename T>
struct IsRelocatable<Vector<T>> : std::true_type {};

template <typename T>
Vector<T>::Vector(const Vector& other)
{
    if (other.empty())
        return;
    reserveExactly(other.size(), false);
    for (const T& value : other) {
        ::new (static_cast<void*>(m_end)) T(value);
        ++m_end;
    }
}

template <typename T>
Vector<T>::~Vector()
{
    if (!m_begin)
        return;
    destroy(m_begin, m_end);
    os::free(m_begin);
}

template <typename T>
Vector<T>& Vector<T>::operator=(const Vector& other)
{
    if (this != &other) {
        Vector copy(other);
        swap(copy);
    }
    return *this;
}

template <typename T>
Vector<T>& Vector<T>::operator=(Vector&& other) noexcept
{
    if (this != &other) {
        Vector taken(std::move(other));
        swap(taken);
    }
    return *this;
}

template <typename T>
bool Vector<T>::reserveExactly(uint32_t n, bool mayFail)
{
    checkElementType();
    if (n == 0 || (m_begin && capacity() >= n))
        return true;
    size_t bytes = 0;
    if (!os::vectorBlockBytes(n, sizeof(T), bytes))
        return false;
    uint32_t oldSize = size();
    void* block = os::reallocate(m_begin, bytes, mayFail);
    if (!block)
        return false;
    m_begin = static_cast<T*>(block);
    m_end = m_begin + oldSize;
    m_capacityEnd = m_begin + n;
    return true;
}

template <typename T>
bool Vector<T>::growByOne()
{
    uint32_t capacity = os::vectorGrowthCapacity(size());
    return capacity != 0 && reserve(capacity);
}

template <typename T>
bool Vector<T>::appendSlot()
{
    if (m_end == m_capacityEnd && !growByOne())
        return false;
    ::new (static_cast<void*>(m_end)) T();
    ++m_end;
    return true;
}

template <typename T>
bool Vector<T>::push_back(const T& value)
{
    const T* source = &value;
    if (m_end == m_capacityEnd) {
        // The value may be one of our own elements, which move with the block.
        bool own = holds(source);
        uint32_t index = own ? static_cast<uint32_t>(source - m_begin) : 0;
        if (!growByOne())
            return false;
        if (own)
            source = m_begin + index;
    }
    ::new (static_cast<void*>(m_end)) T(*source);
    ++m_end;
    return true;
}

template <typename T>
bool Vector<T>::push_back(T&& value)
{
    T* source = &value;
    if (m_end == m_capacityEnd) {
        bool own = holds(source);
        uint32_t index = own ? static_cast<uint32_t>(source - m_begin) : 0;
        if (!growByOne())
            return false;
        if (own)
            source = m_begin + index;
    }
    ::new (static_cast<void*>(m_end)) T(std::move(*source));
    ++m_end;
    return true;
}

template <typename T>
bool Vector<T>::resize(uint32_t n)
{
    uint32_t oldSize = size();
    if (!reserve(n))
        return false;
    if (!m_begin)
        return true;
    if (n < oldSize)
        destroy(m_begin + n, m_begin + oldSize);
    else
        constructElements(m_begin + oldSize, n - oldSize);
    m_end = m_begin + n;
    return true;
}

template <typename T>
bool Vector<T>::appendDefault(uint32_t count)
{
    if (count == 0)
        return true;
    if (freeCapacity() < count) {
        uint32_t wanted = os::vectorBulkCapacity(size(), count);
        if (wanted == 0)
            return false;
        // The doubled block may be too much to have; the exact one may not.
        uint32_t exact = size() + count;
        if (!reserve(wanted) && (wanted == exact || !reserve(exact)))
            return false;
    }
    constructElements(m_end, count);
    m_end += count;
    return true;
}

template <typename T>
bool Vector<T>::reserveForGrowth(uint32_t count)
{
    if (freeCapacity() >= count)
        return true;
    uint32_t oldSize = size();
    uint64_t exact = uint64_t(oldSize) + count;
    if (exact > UINT32_MAX)
        return false;
    uint64_t wanted = uint64_t(oldSize) + std::max(count, 256u);
    if (wanted > UINT32_MAX)
        wanted = exact;
    return reserveExactly(static_cast<uint32_t>(wanted), false);
}

template <typename T>
uint32_t Vector<T>::grow(uint32_t count)
{
    uint32_t oldSize = size();
    if (count == 0)
        return oldSize;
    if (!reserveForGrowth(count))
        return os::npos;
    constructElements(m_end, count);
    m_end += count;
    return oldSize;
}

template <typename T>
uint32_t Vector<T>::growForOverwrite(uint32_t count)
    requires(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>)
{
    uint32_t oldSize = size();
    if (count == 0)
        return oldSize;
    if (!reserveForGrowth(count))
        return os::npos;
    m_end += count;
    return oldSize;
}

template <typename T>
bool Vector<T>::append(const T* first, uint32_t count)
{
    if (count == 0)
        return true;
    if (!first)
        return false;
    uint32_t oldSize = size();
    const T* source = first;
    bool own = holds(first);
    uint32_t sourceIndex = own ? static_cast<uint32_t>(first - m_begin) : 0;
    // Copying our own elements must stay within the live ones.
    if (own && count > oldSize - sourceIndex)
        return false;
    if (freeCapacity() < count) {
        uint32_t wanted = os::vectorBulkCapacity(oldSize, count);
        if (wanted == 0 || !reserve(wanted))
            return false;
        if (own)
            source = m_begin + sourceIndex;
    }
    for (uint32_t i = 0; i < count; ++i)
        ::new (static_cast<void*>(m_end + i)) T(source[i]);
    m_end += count;
    return true;
}

template <typename T>
bool Vector<T>::assign(const Vector& other)
{
    if (this == &other)
        return true;
    if (!resize(other.size()))
        return false;
    for (uint32_t i = 0; i < other.size(); ++i)
        m_begin[i] = other.m_begin[i];
    return true;
}

template <typename T>
bool Vector<T>::insertAt(uint32_t index, const T& value)
{
    uint32_t oldSize = size();
    if (oldSize == UINT32_MAX)
        return false;
    uint32_t position = std::min(index, oldSize);
    bool own = holds(&value);
    uint32_t valueIndex = own ? static_cast<uint32_t>(&value - m_begin) : 0;
    if (!reserve(oldSize + 1))
        return false;
    T* slot = m_begin + position;
    moveBits(slot + 1, slot, oldSize - position);
    const T* source = &value;
    if (own)
        source = m_begin + (valueIndex >= position ? valueIndex + 1 : valueIndex);
    ::new (static_cast<void*>(slot)) T(*source);
    ++m_end;
    return true;
}

template <typename T>
bool Vector<T>::insertRange(uint32_t position, const Vector& source, uint32_t first, uint32_t count)
{
    if (count == 0)
        return true;
    uint32_t sourceSize = source.size();
    if (first > sourceSize || count > sourceSize - first)
        return false;
    uint32_t oldSize = size();
    if (count > UINT32_MAX - oldSize)
        return false;
    position = std::min(position, oldSize);
    if (!reserve(oldSize + count))
        return false;
    T* slot = m_begin + position;
    moveBits(slot + count, slot, oldSize - position);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t from = first + i;
        const T* value;
        if (&source == this)
            value = m_begin + (from >= position ? from + count : from);
        else
            value = source.m_begin + from;
        ::new (static_cast<void*>(slot + i)) T(*value);
    }
    m_end += count;
    return true;
}

template <typename T>
bool Vector<T>::erase(uint32_t index)
{
    uint32_t oldSize = size();
    if (index >= oldSize)
        return false;
    T* slot = m_begin + index;
    slot->~T();
    moveBits(slot, slot + 1, oldSize - index - 1);
    --m_end;
    return true;
}

template <typename T>
bool Vector<T>::eraseRange(uint32_t first, uint32_t last)
{
    uint32_t oldSize = size();
    if (first > last || last >= oldSize)
        return false;
    destroy(m_begin + first, m_begin + last + 1);
    moveBits(m_begin + first, m_begin + last + 1, oldSize - last - 1);
    m_end -= last - first + 1;
    return true;
}

template <typename T>
void Vector<T>::popBack()
{
    if (m_end == m_begin)
        return;
    --m_end;
    m_end->~T();
}

template <typename T>
bool Vector<T>::indexOf(const T& value, uint32_t& index) const
{
    const T* found = std::find(m_begin, m_end, value);
    if (found == m_end)
        return false;
    index = static_cast<uint32_t>(found - m_begin);
    return true;
}

template <typename T>
void Vector<T>::sort()
    requires requires(const T& a) { a < a; }
{
    if (size() >= 2)
        std::sort(m_begin, m_end, [](const T& a, const T& b) { return a < b; });
}

template <typename T>
void Vector<T>::sort(const Comparator& comparator)
{
    if (size() >= 2)
        std::sort(m_begin, m_end, [&comparator](const T& a, const T& b) { return comparator.compare(a, b) < 0; });
}

template <typename T>
int32_t Vector<T>::binarySearch(const KeyComparator& comparator) const
{
    uint32_t count = size();
    if (count == 0)
        return -1;
    int result = comparator.compare(m_begin[0]);
    if (result == 0)
        return 0;
    if (result > 0)
        return -1;
    uint32_t hi = count - 1;
    result = comparator.compare(m_begin[hi]);
    if (result == 0)
        return static_cast<int32_t>(hi);
    if (result < 0)
        return -1;
    uint32_t lo = 0;
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        result = comparator.compare(m_begin[mid]);
        if (result == 0)
            return static_cast<int32_t>(mid);
        if (result < 0)
            lo = mid;
        else
            hi = mid;
    }
    return -1;
}

template <typename T>
void Vector<T>::removeAdjacentDuplicates()
{
    uint32_t count = size();
    if (count < 2)
        return;
    uint32_t kept = 0;
    for (uint32_t read = 1; read < count; ++read) {
        if (m_begin[read] == m_begin[kept])
            continue;
        ++kept;
        if (kept != read)
            m_begin[kept] = m_begin[read];
    }
    resize(kept + 1);
}

template <typename T>
void Vector<T>::reverse()
{
    checkElementType();
    if (size() < 2)
        return;
    for (T *front = m_begin, *back = m_end - 1; front < back; ++front, --back)
        os::swapBytes(front, back, sizeof(T));
}

template <typename T>
void Vector<T>::swap(Vector& other) noexcept
{
    std::swap(m_begin, other.m_begin);
    std::swap(m_end, other.m_end);
    std::swap(m_capacityEnd, other.m_capacityEnd);
}

template <typename T>
void Vector<T>::swapElements(T* a, T* b)
{
    checkElementType();
    if (a == b || !holds(a) || !holds(b))
        return;
    os::swapBytes(a, b, sizeof(T));
}

template <typename T>
void Vector<T>::shrinkToFit()
{
    checkElementType();
    if (!m_begin)
        return;
    uint32_t count = size();
    if (count == 0) {
        os::free(m_begin);
        m_begin = m_end = m_capacityEnd = nullptr;
        return;
    }
    if (m_capacityEnd == m_end)
        return;
    void* block = os::reallocate(m_begin, size_t(count) * sizeof(T), true);
    if (!block)
        return;
    m_begin = static_cast<T*>(block);
    m_end = m_capacityEnd = m_begin + count;
}

template <typename T>
T* Vector<T>::constructElements(T* first, uint32_t count)
{
    // Numbers, enumerations and pointers start as zero bits: one clear of the block.
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>) {
        if (count)
            std::memset(static_cast<void*>(first), 0, size_t(count) * sizeof(T));
    } else {
        for (uint32_t i = 0; i < count; ++i)
            ::new (static_cast<void*>(first + i)) T();
    }
    return first;
}

template <typename T>
void Vector<T>::freeBuffer()
    requires std::is_trivially_destructible_v<T>
{
    if (!m_begin)
        return;
    os::free(m_begin);
    m_begin = m_end = m_capacityEnd = nullptr;
}

}  // namespace os
