#pragma once

// Looks for a secret's bytes in this process's writable memory (through /proc/self/mem),
// to show that a password leaves no copy behind once it has been used.

#include "os/core/String.h"
#include "os/core/Wipe.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace secretmemory {

// The mappings where the bytes lie, one line of /proc/self/maps per copy. The bytes are
// given one higher each, so that the search's own copy never matches.
inline std::vector<std::string> writableCopiesOf(const std::string& raised)
{
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    const int mem = ::open("/proc/self/mem", O_RDONLY);
    if (mem < 0 || !maps)
        return {"cannot read /proc/self/mem"};
    const size_t n = raised.size();
    std::vector<uint8_t> chunk(size_t(1) << 20);
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w' || line.find("[vvar") != std::string::npos)
            continue;
        const uint64_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        // A sanitizer's shadow is one reservation of terabytes that holds no data.
        if (end - start > (uint64_t(1) << 32))
            continue;
        for (uint64_t at = start; at < end;) {
            const size_t want = size_t(std::min<uint64_t>(chunk.size(), end - at));
            const ssize_t got = ::pread(mem, chunk.data(), want, off_t(at));
            if (got <= 0)
                break;
            // The candidates are the places of the first byte (memchr, since a loop over
            // every byte of the sanitizer build's heap took most of a test's time).
            const uint8_t first = uint8_t(uint8_t(raised[0]) - 1);
            for (size_t i = 0; n > 0 && i + n <= size_t(got); ++i) {
                const void* hit = std::memchr(chunk.data() + i, first, size_t(got) - n + 1 - i);
                if (!hit)
                    break;
                i = size_t(static_cast<const uint8_t*>(hit) - chunk.data());
                size_t k = 1;
                while (k < n && uint8_t(chunk[i + k] + 1) == uint8_t(raised[k]))
                    ++k;
                if (k == n)
                    found.push_back(line);
            }
            // Overlap the chunks by the length, so a copy across their edge is seen.
            at += size_t(got) > n ? size_t(got) - n + 1 : size_t(got);
        }
    }
    ::close(mem);
    return found;
}

// "Reg-Secret-Kz81q7-Tail-Wq5Lm2Xv9Pn3" with every byte one higher. The searches look for
// its last 16 characters, as UTF-8 and as the UTF-16 of os::String: a freed block's first
// 16 bytes hold the allocator's links, which would hide a whole-text match.
inline const char* raisedSecret()
{
    return "Sfh.Tfdsfu.L{92r8.Ubjm.Xr6Mn3Yw:Qo4";
}

inline std::string raisedTail()
{
    const std::string raised = raisedSecret();
    return raised.substr(raised.size() - 16);
}

inline std::string raisedUtf16Tail()
{
    std::string out;
    for (char c : raisedTail()) {
        out += c;
        out += char(1);
    }
    return out;
}

// The secret as a text in a block of its own, made from the raised form so that the test
// keeps no plain copy.
inline os::String secretText()
{
    std::u16string units;
    units.reserve(64);
    for (const char* c = raisedSecret(); *c; ++c)
        units += char16_t(uint8_t(*c) - 1);
    os::String text(units.c_str());
    os::wipeMemory(units.data(), units.size() * sizeof(char16_t));
    return text;
}

}  // namespace secretmemory
