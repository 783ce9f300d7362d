#pragma once

// The 32-bit row loops take eight pixels a step in 256-bit registers where the processor
// has them (AVX2, asked once a process); the 128-bit SSE2 loops take what is left and the
// plain loops the last pixels, so every form gives the same bits.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KESTRUN_WIDE_ROWS 1
#include <immintrin.h>
#define KESTRUN_WIDE_TARGET [[gnu::target("avx2")]]
#endif

namespace gfx {

inline bool hasWideRows()
{
#if defined(KESTRUN_WIDE_ROWS)
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return wide;
#else
    return false;
#endif
}

}  // namespace gfx
