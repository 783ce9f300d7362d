/*
 * Checks that several ways of reading one Huffman table agree. The same bytes are loaded by one
 * reader and skipped by another, and the two must stop at the same bit. For a table that is not
 * flat, each symbol is then decoded three ways, by lookup, by tree walk and by the short decode
 * over a 64-bit window, and the results, lengths and failures are compared.
 */
#include "FuzzSupport.h"

#include "map/MapFormatException.h"
#include "map/own/HuffmanTable.h"
#include "os/io/BitReader.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

// The first byte picks the form (0..3) and whether the flat marker leads; the rest is the
// stored table followed by symbols to decode. Skipping must end where loading ends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // A first byte of 6 gives form 2 with the marker, so the table goes through load and skip
    // rather than loadCoded and skipCoded.
    const uint32_t form = data[0] % 4;
    const bool marker = (data[0] & 4) != 0;
    os::MemoryInputStream loadStream(data + 1, uint32_t(size - 1));
    os::MemoryInputStream skipStream(data + 1, uint32_t(size - 1));
    os::BitReader loading(loadStream, 0, 0);
    os::BitReader skipping(skipStream, 0, 0);
    HuffmanTable table;
    const bool loaded = marker ? table.load(loading, form) : table.loadCoded(loading, form);
    const bool skipped = marker ? HuffmanTable::skip(skipping, form) : HuffmanTable::skipCoded(skipping, form);
    // The check goes one way only: skipping may accept a table that loading refuses.
    if (loaded && !skipped)
        fuzz::fail("skipping refused a table that loads");
    if (loaded && (loading.wordPosition() != skipping.wordPosition() || loading.bitIndex() != skipping.bitIndex()))
        fuzz::fail("skipping ended elsewhere than loading");
    if (!loaded)
        return 0;
    // The lookup decoder and the tree walk read the same symbols, bits and failures.
    if (!table.isFlat()) {
        os::MemoryInputStream walkStream(data + 1, uint32_t(size - 1));
        os::BitReader walking(walkStream, 0, 0);
        // A third reader starts at the same bytes and moves to the first symbol, so the walk
        // advances independently of the lookup decoder.
        walking.skip(uint32_t(loading.bitPosition()));
        for (int i = 0; i < 256 && loading.bitsLeft() > 0; ++i) {
            uint32_t fast = 0;
            uint32_t slow = 0;
            bool fastFailed = false;
            bool slowFailed = false;
            // The short decode over the next 64 bits (zeros past the end, as the readers
            // give them), where the walk stands.
            const uint64_t before = walking.bitPosition();
            uint64_t window = 0;
            for (uint32_t b = 0; b < 64; ++b) {
                const uint64_t at = before + b;
                // Bits are taken lowest first, and the added 1 steps over the form byte. With
                // before at 10 and b at 0, this tests bit 2 of data[2] and sets bit 0 of the
                // window.
                if (at / 8 < size - 1 && (data[1 + at / 8] >> (at % 8) & 1))
                    window |= uint64_t(1) << b;
            }
            uint32_t quick = 0;
            uint32_t quickLength = 0;
            const bool quickTook = table.decodeShort(window, quick, quickLength);
            try {
                fast = table.decode(loading);
            } catch (const MapFormatException&) {
                fastFailed = true;
            }
            try {
                slow = table.walk(walking);
            } catch (const MapFormatException&) {
                slowFailed = true;
            }
            if (fastFailed != slowFailed)
                fuzz::fail("the lookup decoder and the walk disagree on a failure");
            if (fastFailed && quickTook)
                fuzz::fail("the short decode answered where the walk finds no code");
            // Both decoders have failed here, so there is no symbol or position left to compare.
            if (fastFailed)
                break;
            if (fast != slow || loading.bitPosition() != walking.bitPosition())
                fuzz::fail("the lookup decoder and the walk read different symbols");
            const uint64_t walked = walking.bitPosition() - before;
            // The short decode must take a code of exactly lookupBits bits and refuse one a bit
            // longer.
            if (quickTook != (walked <= HuffmanTable::lookupBits))
                fuzz::fail("the short decode did not take exactly the codes of the lookup");
            if (quickTook && (quick != slow || quickLength != walked))
                fuzz::fail("the short decode and the walk read different symbols");
            if (fast > table.maxSymbol())
                fuzz::fail("decoded a symbol above the largest loaded");
        }
        return 0;
    }
    // Flat tables are decoded without a walk to compare against; a MapFormatException simply ends
    // the run.
    try {
        for (int i = 0; i < 256 && loading.bitsLeft() > 0; ++i) {
            const uint32_t symbol = table.decode(loading);
            if (!table.isFlat() && symbol > table.maxSymbol())
                fuzz::fail("decoded a symbol above the largest loaded");
        }
    } catch (const MapFormatException&) {
    }
    return 0;
}
