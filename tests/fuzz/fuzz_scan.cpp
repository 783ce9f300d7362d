#include "FuzzSupport.h"

#include "os/core/String.h"
#include "os/core/ScanTarget.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// One destination, in a block of its own of exactly the target's size, so that a write
// past it is caught.
using Kind = os::ScanTarget::Kind;

struct Slot {
    Kind kind = Kind::None;
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    os::String text;
};

size_t bytesOf(Kind kind)
{
    switch (kind) {
    case Kind::Int8:
    case Kind::UInt8:
        return 1;
    case Kind::Int16:
    case Kind::UInt16:
        return 2;
    case Kind::Int32:
    case Kind::UInt32:
    case Kind::Float:
        return 4;
    default:
        return 8;
    }
}

Kind integerKind(char modifier, bool isSigned)
{
    switch (modifier) {
    case 'H':
        return isSigned ? Kind::Int8 : Kind::UInt8;
    case 'h':
        return isSigned ? Kind::Int16 : Kind::UInt16;
    case 'q':
        return isSigned ? Kind::Int64 : Kind::UInt64;
    default:
        return isSigned ? Kind::Int32 : Kind::UInt32;
    }
}

// The kind of target a conversion stores into: what it asks for, or any other when the
// call and its format disagree.
Kind kindFor(os::Char conversion, char modifier, bool mismatch, uint8_t pick)
{
    if (mismatch)
        return Kind(1 + pick % 12);
    switch (conversion) {
    case 'd':
    case 'i':
    case 'n':
        return integerKind(modifier, true);
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        return integerKind(modifier, false);
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'a':
        return modifier == 'l' || modifier == 'q' ? Kind::Double : Kind::Float;
    case 's':
    case '[':
    case 'c':
        return pick & 1 ? Kind::String : Kind::Chars;
    default:
        return Kind(1 + pick % 12);
    }
}

os::ScanTarget targetOf(Slot& slot)
{
    switch (slot.kind) {
    case Kind::String:
        return os::ScanTarget(&slot.text);
    case Kind::Chars:
        return os::ScanTarget::chars(reinterpret_cast<os::Char*>(slot.bytes.get()), slot.capacity);
    case Kind::Int8: return os::ScanTarget(reinterpret_cast<int8_t*>(slot.bytes.get()));
    case Kind::UInt8: return os::ScanTarget(reinterpret_cast<uint8_t*>(slot.bytes.get()));
    case Kind::Int16: return os::ScanTarget(reinterpret_cast<int16_t*>(slot.bytes.get()));
    case Kind::UInt16: return os::ScanTarget(reinterpret_cast<uint16_t*>(slot.bytes.get()));
    case Kind::Int32: return os::ScanTarget(reinterpret_cast<int32_t*>(slot.bytes.get()));
    case Kind::UInt32: return os::ScanTarget(reinterpret_cast<uint32_t*>(slot.bytes.get()));
    case Kind::Int64: return os::ScanTarget(reinterpret_cast<int64_t*>(slot.bytes.get()));
    case Kind::UInt64: return os::ScanTarget(reinterpret_cast<uint64_t*>(slot.bytes.get()));
    case Kind::Float: return os::ScanTarget(reinterpret_cast<float*>(slot.bytes.get()));
    case Kind::Double: return os::ScanTarget(reinterpret_cast<double*>(slot.bytes.get()));
    default:
        return os::ScanTarget();
    }
}

// The slots a scanf-style format stores into, in target order: sequential conversions in
// turn, positional ones ("%2$d") at their place.
std::vector<Slot> slotsFor(const os::String& format, uint8_t mode, const uint8_t* picks, size_t pickCount,
                           uint32_t& conversions)
{
    conversions = 0;
    std::vector<Slot> slots;
    size_t pickAt = 0;
    auto pick = [&]() -> uint8_t { return pickCount ? picks[pickAt++ % pickCount] : 0; };
    const os::Char* p = format.c_str();
    while (*p) {
        if (*p++ != '%')
            continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        bool suppressed = *p == '*';
        if (suppressed)
            ++p;
        size_t position = 0, width = 0;
        while (*p >= '0' && *p <= '9')
            width = std::min<size_t>(width * 10 + size_t(*p++ - '0'), 1000000);
        if (*p == '$') {
            ++p;
            position = width;
            width = 0;
            while (*p >= '0' && *p <= '9')
                width = width * 10 + (*p++ - '0') % 1000000;
        }
        char modifier = 0;
        if (*p == 'h') {
            modifier = p[1] == 'h' ? 'H' : 'h';
            p += p[1] == 'h' ? 2 : 1;
        } else if (*p == 'l') {
            modifier = p[1] == 'l' ? 'q' : 'l';
            p += p[1] == 'l' ? 2 : 1;
        } else if (*p == 'q' || *p == 'L' || *p == 'j') {
            modifier = 'q';
            ++p;
        } else if (*p == 't' || *p == 'z') {
            ++p;
        }
        if (*p == 0)
            break;
        os::Char conversion = *p++;
        if (suppressed)
            continue;
        ++conversions;
        size_t index = position > 0 && position <= 64 ? position - 1 : slots.size();
        if (index >= 64)
            break;
        if (index >= slots.size())
            slots.resize(index + 1);
        Slot& slot = slots[index];
        slot.kind = kindFor(conversion, modifier, (mode & 0x40) && (pick() & 3) == 0, pick());
        if (slot.kind == Kind::Chars) {
            // Room for the text the width allows and its terminator, or a few units less.
            size_t wanted = (width ? width : 8) + (conversion == 'c' ? 0 : 1);
            slot.capacity = 1 + (pick() & 1 ? wanted : pick() % 12) % 4096;
            slot.bytes.reset(new uint8_t[slot.capacity * sizeof(os::Char)]);
        } else if (slot.kind != Kind::String && slot.kind != Kind::None) {
            slot.bytes.reset(new uint8_t[bytesOf(slot.kind)]);
        }
    }
    if ((mode & 0x80) && !slots.empty())
        slots.resize(slots.size() - 1 - pick() % slots.size());
    return slots;
}

}

// The input is a mode byte, a format up to the first NUL and the text to scan; the mode
// picks how the two become wide text (bytes widened or UTF-8 decoded) and, with the text's
// bytes, how well the targets match the conversions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t* rest = data + 1;
    size_t formatLength = 0;
    while (formatLength < size - 1 && rest[formatLength] != 0)
        ++formatLength;
    const uint8_t* textBytes = rest + formatLength + (formatLength < size - 1 ? 1 : 0);
    const size_t textLength = size_t(data + size - textBytes);

    os::String format, text;
    if (mode & 0x20) {
        format = fuzz::text(rest, formatLength);
        text = fuzz::text(textBytes, textLength);
    } else {
        for (size_t i = 0; i < formatLength; ++i)
            format.append(os::Char(rest[i]));
        for (size_t i = 0; i < textLength; ++i)
            text.append(os::Char(textBytes[i]));
    }

    uint32_t conversions = 0;
    std::vector<Slot> slots = slotsFor(format, mode, textBytes, textLength, conversions);
    std::vector<os::ScanTarget> targets;
    for (Slot& slot : slots)
        targets.push_back(targetOf(slot));
    targets.shrink_to_fit();
    uint32_t stored = text.vscanf(format.c_str(),
                                  os::ScanTargets(targets.empty() ? nullptr : targets.data(), uint32_t(targets.size())));
    // A positional target may be named twice and then counts twice.
    if (stored > conversions)
        fuzz::fail("more values stored than the format has conversions");

    // Scanning a string into itself.
    os::String self = text;
    self.vscanf(format.c_str(), os::ScanTargets(targets.empty() ? nullptr : targets.data(), uint32_t(targets.size())));
    os::String into = text;
    const os::ScanTarget own[] = {os::ScanTarget(&into)};
    into.vscanf(u"%s", os::ScanTargets(own, 1));
    return 0;
}
