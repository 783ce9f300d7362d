#pragma once

// Checks that a bit reader taking words in place from a stream's memory reads, skips and
// positions exactly like one that asks the stream for every word.

#include "CallsOnlyStream.h"

#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace bitcheck {

using testkit::CallsOnly;

inline void expectSameState(os::BitReader& fast, os::InputStream& fastStream, os::BitReader& plain,
                            os::InputStream& plainStream, int step)
{
    ASSERT_EQ(fast.word(), plain.word()) << "step " << step;
    ASSERT_EQ(fast.bitIndex(), plain.bitIndex()) << "step " << step;
    ASSERT_EQ(fast.wordPosition(), plain.wordPosition()) << "step " << step;
    ASSERT_EQ(fast.bytePosition(), plain.bytePosition()) << "step " << step;
    ASSERT_EQ(fast.bitsLeft(), plain.bitsLeft()) << "step " << step;
    ASSERT_EQ(fastStream.position(), plainStream.position()) << "step " << step;
}

// Runs the same random reads of 0 to 32 bits, long reads of up to 64, wide reads, skips and (when moveStream is
// set) moves of the stream itself between reads on both readers, comparing every result
// and the readers' and streams' positions after each step, on past the end of the data.
// The two streams must hold the same bytes and stand at the same position.
inline void expectSameBitReads(os::InputStream& fastStream, os::InputStream& plainStream,
                               uint32_t seed, bool relative, bool moveStream, int steps)
{
    std::mt19937 random(seed);
    const uint32_t start = random() % 61;
    os::BitReader fast = relative ? os::BitReader(fastStream, start) : os::BitReader(fastStream, start / 8, start % 8);
    os::BitReader plain =
        relative ? os::BitReader(plainStream, start) : os::BitReader(plainStream, start / 8, start % 8);
    expectSameState(fast, fastStream, plain, plainStream, -1);
    for (int step = 0; step < steps; ++step) {
        const uint32_t kind = random() % 100;
        if (kind < 66) {
            const uint32_t n = random() % 33;
            ASSERT_EQ(fast.read(n), plain.read(n)) << "read " << n << " at step " << step;
        } else if (kind < 80) {
            // Long reads of 1 to 64 bits, which take two words in one load where they can.
            const uint32_t n = 1 + random() % 64;
            ASSERT_EQ(fast.readLong(n), plain.readLong(n)) << "long read " << n << " at step " << step;
        } else if (kind < 86) {
            const uint32_t n = 33 + random() % 64;
            ASSERT_EQ(fast.read(n), plain.read(n)) << "wide read " << n << " at step " << step;
        } else if (kind < 96 || !moveStream) {
            const uint32_t n = random() % 200;
            fast.skip(n);
            plain.skip(n);
        } else {
            // Someone else moves the shared stream; the next word comes from there.
            const int64_t by = int64_t(random() % 9);
            ASSERT_EQ(fastStream.seek(by, os::seekCurrent), plainStream.seek(by, os::seekCurrent));
        }
        expectSameState(fast, fastStream, plain, plainStream, step);
    }
}

}
