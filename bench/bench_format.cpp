// The program's formatting engines against the C library's on the same formats:
// os::vformatNarrow against snprintf, os::String::format (and the bare wide engine)
// against swprintf. wchar_t appears only on the C library's side of the comparison.

#include "os/text/Format.h"
#include "os/core/String.h"
#include "os/core/Types.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cwchar>

namespace {

// Runs four fixed sets of arguments through five formatting calls and times each pairing. Every
// struct offers the same five static functions, and the templates below take a struct as Family,
// so the call is bound at compile time and the timed loop holds no dispatch. The structs keep no
// state; each function carries its own literal, as the character type differs. The five in a
// struct must therefore be edited together, or the two sides would format different text.
struct Integers {
    static int narrow(char* out, size_t size)
    {
        // The values cross type limits: 4000000000 is above the signed 32-bit maximum of
        // 2147483647, and the last needs 64 bits. The text is "123456 4000000000 beef
        // -1234567890123", 37 characters.
        return os::formatNarrow(out, uint32_t(size), "%d %u %x %lld", 123456, 4000000000u, 0xbeef,
                                -1234567890123ll);
    }
    static int cNarrow(char* out, size_t size)
    {
        return std::snprintf(out, size, "%d %u %x %lld", 123456, 4000000000u, 0xbeef, -1234567890123ll);
    }
    static int wide(os::Char* out, size_t size)
    {
        return os::formatWide(out, uint32_t(size), u"%d %u %x %lld", 123456, 4000000000u, 0xbeef,
                              -1234567890123ll);
    }
    static os::String string()
    {
        return os::String::format(u"%d %u %x %lld", 123456, 4000000000u, 0xbeef, -1234567890123ll);
    }
    static int cWide(wchar_t* out, size_t size)
    {
        return std::swprintf(out, size, L"%d %u %x %lld", 123456, 4000000000u, 0xbeef, -1234567890123ll);
    }
};

struct Widths {
    static int narrow(char* out, size_t size)
    {
        return os::formatNarrow(out, uint32_t(size), "[%8d|%-6u|%08x|%+.5d]", 42, 7u, 0xabc, 99);
    }
    static int cNarrow(char* out, size_t size)
    {
        return std::snprintf(out, size, "[%8d|%-6u|%08x|%+.5d]", 42, 7u, 0xabc, 99);
    }
    static int wide(os::Char* out, size_t size)
    {
        return os::formatWide(out, uint32_t(size), u"[%8d|%-6u|%08x|%+.5d]", 42, 7u, 0xabc, 99);
    }
    static os::String string() { return os::String::format(u"[%8d|%-6u|%08x|%+.5d]", 42, 7u, 0xabc, 99); }
    static int cWide(wchar_t* out, size_t size)
    {
        return std::swprintf(out, size, L"[%8d|%-6u|%08x|%+.5d]", 42, 7u, 0xabc, 99);
    }
};

// Covers the three floating-point styles. 12345.678 becomes 1.235e+04, while 0.000123 has exponent
// -4, the lowest for which %g still uses plain decimal notation. -42.25 is exact in binary, so
// %.1f meets a true rounding tie.
struct Floats {
    static int narrow(char* out, size_t size)
    {
        return os::formatNarrow(out, uint32_t(size), "%f %.3e %g %.1f", 3.14159265, 12345.678, 0.000123,
                                -42.25);
    }
    static int cNarrow(char* out, size_t size)
    {
        return std::snprintf(out, size, "%f %.3e %g %.1f", 3.14159265, 12345.678, 0.000123, -42.25);
    }
    static int wide(os::Char* out, size_t size)
    {
        return os::formatWide(out, uint32_t(size), u"%f %.3e %g %.1f", 3.14159265, 12345.678, 0.000123,
                              -42.25);
    }
    static os::String string()
    {
        return os::String::format(u"%f %.3e %g %.1f", 3.14159265, 12345.678, 0.000123, -42.25);
    }
    static int cWide(wchar_t* out, size_t size)
    {
        return std::swprintf(out, size, L"%f %.3e %g %.1f", 3.14159265, 12345.678, 0.000123, -42.25);
    }
};

struct Strings {
    static int narrow(char* out, size_t size)
    {
        return os::formatNarrow(out, uint32_t(size), "%s: %-10s|%.3s|%12s", "Route", "Main St", "Avenue",
                                "right");
    }
    static int cNarrow(char* out, size_t size)
    {
        return std::snprintf(out, size, "%s: %-10s|%.3s|%12s", "Route", "Main St", "Avenue", "right");
    }
    static int wide(os::Char* out, size_t size)
    {
        return os::formatWide(out, uint32_t(size), u"%s: %-10s|%.3s|%12s", u"Route", u"Main St",
                              u"Avenue", u"right");
    }
    static os::String string()
    {
        return os::String::format(u"%s: %-10s|%.3s|%12s", u"Route", u"Main St", u"Avenue", u"right");
    }
    static int cWide(wchar_t* out, size_t size)
    {
        // The C library needs %ls for wchar_t arguments, as plain %s means a char string even in
        // swprintf. The wide engine above is given its own wide strings under plain %s.
        return std::swprintf(out, size, L"%ls: %-10ls|%.3ls|%12ls", L"Route", L"Main St", L"Avenue",
                             L"right");
    }
};

template <typename Family>
void narrowEngine(benchmark::State& state)
{
    // The longest text of the four sets is 37 characters, so 256 leaves room and no run measures
    // truncation.
    char buffer[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Family::narrow(buffer, sizeof(buffer)));
        // Makes the compiler treat the buffer's contents as observed, not just the returned
        // length.
        benchmark::ClobberMemory();
    }
}

template <typename Family>
void cSnprintf(benchmark::State& state)
{
    char buffer[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Family::cNarrow(buffer, sizeof(buffer)));
        benchmark::ClobberMemory();
    }
}

template <typename Family>
void stringFormat(benchmark::State& state)
{
    for (auto _ : state) {
        // Built and destroyed inside the loop, so the time includes the string's whole lifetime,
        // unlike the runs that reuse one stack buffer.
        os::String s = Family::string();
        benchmark::DoNotOptimize(s.c_str());
    }
}

template <typename Family>
void wideEngine(benchmark::State& state)
{
    os::Char buffer[256];
    for (auto _ : state) {
        // The capacity is in characters, not bytes; sizeof(buffer) would overstate it here.
        benchmark::DoNotOptimize(Family::wide(buffer, 256));
        benchmark::ClobberMemory();
    }
}

template <typename Family>
void cSwprintf(benchmark::State& state)
{
    // Too small a buffer would make swprintf return a negative value, where snprintf returns the
    // length needed.
    wchar_t buffer[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Family::cWide(buffer, 256));
        benchmark::ClobberMemory();
    }
}

}

// Names read set/form/engine, so each of ours sits beside its peer with the same first two parts.
BENCHMARK_TEMPLATE(narrowEngine, Integers)->Name("Integers/narrow/ours");
BENCHMARK_TEMPLATE(cSnprintf, Integers)->Name("Integers/narrow/snprintf");
BENCHMARK_TEMPLATE(stringFormat, Integers)->Name("Integers/string/ours");
BENCHMARK_TEMPLATE(cSwprintf, Integers)->Name("Integers/string/swprintf");
BENCHMARK_TEMPLATE(wideEngine, Integers)->Name("Integers/wide/ours");
// The same function as the string peer above, registered again so that the wide engine has a
// partner under its own label; the other sets repeat this.
BENCHMARK_TEMPLATE(cSwprintf, Integers)->Name("Integers/wide/swprintf");

BENCHMARK_TEMPLATE(narrowEngine, Widths)->Name("Widths/narrow/ours");
BENCHMARK_TEMPLATE(cSnprintf, Widths)->Name("Widths/narrow/snprintf");
BENCHMARK_TEMPLATE(stringFormat, Widths)->Name("Widths/string/ours");
BENCHMARK_TEMPLATE(cSwprintf, Widths)->Name("Widths/string/swprintf");
BENCHMARK_TEMPLATE(wideEngine, Widths)->Name("Widths/wide/ours");
BENCHMARK_TEMPLATE(cSwprintf, Widths)->Name("Widths/wide/swprintf");

BENCHMARK_TEMPLATE(narrowEngine, Floats)->Name("Floats/narrow/ours");
BENCHMARK_TEMPLATE(cSnprintf, Floats)->Name("Floats/narrow/snprintf");
BENCHMARK_TEMPLATE(stringFormat, Floats)->Name("Floats/string/ours");
BENCHMARK_TEMPLATE(cSwprintf, Floats)->Name("Floats/string/swprintf");
BENCHMARK_TEMPLATE(wideEngine, Floats)->Name("Floats/wide/ours");
BENCHMARK_TEMPLATE(cSwprintf, Floats)->Name("Floats/wide/swprintf");

BENCHMARK_TEMPLATE(narrowEngine, Strings)->Name("Strings/narrow/ours");
BENCHMARK_TEMPLATE(cSnprintf, Strings)->Name("Strings/narrow/snprintf");
BENCHMARK_TEMPLATE(stringFormat, Strings)->Name("Strings/string/ours");
BENCHMARK_TEMPLATE(cSwprintf, Strings)->Name("Strings/string/swprintf");
BENCHMARK_TEMPLATE(wideEngine, Strings)->Name("Strings/wide/ours");
BENCHMARK_TEMPLATE(cSwprintf, Strings)->Name("Strings/wide/swprintf");
