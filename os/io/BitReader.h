#pragma once

#include "os/core/ByteOrder.h"
#include "os/io/InputStream.h"

#include <cstdint>

namespace os {

// Reads bit fields from a seekable stream. Fields are packed least-significant bit first
// into little-endian 32-bit words at 4-byte-aligned stream positions: bit i of the data is
// bit (i mod 32) of the word at byte 4 * (i div 32). The reader caches one word and cuts
// fields out of it, so it makes one stream call per 32 bits read.
//
// Positions are not checked: words past the end of the data come from the stream's
// readUInt32, which reads missing bytes as zero. The stream is borrowed; after every
// operation it stands just behind the cached word.
//
// Where the stream holds its bytes in memory (InPlaceView), whole words at its position are
// taken from there and its cursor moved over them, with the same results and positions as
// readUInt32; the stream is asked only when fewer than four bytes are at hand.
class BitReader {
public:
    // At bit (byteOffset * 8 + bitOffset) from the start of the stream.
    BitReader(InputStream& stream, uint32_t byteOffset, uint32_t bitOffset);
    // At bitOffset bits beyond the stream's current position, which becomes the origin
    // of bytePosition and bitsLeft.
    BitReader(InputStream& stream, uint32_t bitOffset);
    // As the first form, with the stream's view taken before (view is stream.inPlaceView()):
    // for a caller that makes a reader for each of many short records of one stream.
    BitReader(InputStream& stream, const InPlaceView& view, uint32_t byteOffset, uint32_t bitOffset)
        : m_stream(&stream), m_view(view)
    {
        moveTo(byteOffset, bitOffset);
    }

    // Moves to bit (byteOffset * 8 + bitOffset) from the start of the stream, as a reader
    // made there would stand; for a reader kept over many short reads of one stream. Where
    // the stream's whole bytes are in memory, or the word lies in a window of them that
    // names its place (a cached file's block), it is taken there and the cursor put behind
    // it without asking the stream; any other word comes through its seek and readUInt32.
    void moveTo(uint32_t byteOffset, uint32_t bitOffset)
    {
        // 64-bit sum: a large bit offset must not wrap the byte position around.
        const uint64_t byte = uint64_t(byteOffset) + bitOffset / 8;
        m_wordPos = int64_t(byte & ~uint64_t(3));
        m_bitIndex = bitOffset % 8 + uint32_t(byte % 4) * 8;
        m_base = 0;
        if (!takeWholeInPlace())
            seekAndLoad();
    }

    // The next n bits (0..32) as an unsigned value in the low bits; 0 for n = 0. A wider
    // field is consumed whole and its low 32 bits are returned. A field that ends inside
    // the cached word is cut out inline, in one test: the map decoders call this for every
    // field they take. A field that reaches the word's end takes the next word inline where
    // the stream's bytes are in memory; the rest (the next word from the stream, 0 or more
    // than 32 bits) is one call.
    uint32_t read(uint32_t n)
    {
        // n - 1 wraps for n = 0; below 31 - m_bitIndex means 1 <= n < 32 - m_bitIndex.
        if (n - 1 < 31 - m_bitIndex) {
            const uint32_t value = (m_word >> m_bitIndex) & (0xFFFFFFFFu >> (32 - n));
            m_bitIndex += n;
            return value;
        }
        // 1..32 bits that end at or past the end of the cached word, with the next word in
        // memory at the stream's cursor: taken from there as refill takes it.
        uint32_t next = 0;
        if (n - 1 < 32 && peekInPlace(next)) {
            const uint64_t both = (uint64_t(m_word) | uint64_t(next) << 32) >> m_bitIndex;
            m_word = next;
            passInPlace(1);
            m_wordPos += 4;
            m_bitIndex = m_bitIndex + n - 32;
            return uint32_t(both) & (0xFFFFFFFFu >> (32 - n));
        }
        return readAcross(n);
    }

    // The next n bits (0..64) as an unsigned value in the low bits, as read of the low 32
    // and then of the rest would give them: for a record of several fields taken in one
    // call and cut apart by shifts.
    // A field of 33 to 64 bits is taken inline from the rest of the cached word and the one
    // or two words after it, loaded as those two reads load them; where the stream's bytes
    // are in memory, any field that leaves the cached word takes both words in one load.
    uint64_t readLong(uint32_t n)
    {
        // A field that ends inside the cached word, as read cuts it.
        if (n - 1 < 31 - m_bitIndex) {
            const uint32_t value = (m_word >> m_bitIndex) & (0xFFFFFFFFu >> (32 - n));
            m_bitIndex += n;
            return value;
        }
        // 1..64 bits reaching past the cached word, with the next two words in memory at the
        // stream's cursor: one 8-byte load, the cursor moved over the words the field loads.
        uint64_t next = 0;
        if (n - 1 < 64 && peekTwoInPlace(next)) {
            const uint64_t value = uint64_t(m_word >> m_bitIndex) | next << (32 - m_bitIndex);
            const uint32_t end = m_bitIndex + n;
            // 1 when the field ends in (or at the end of) the next word, else 2.
            const uint32_t words = end / 32;
            m_word = words == 1 ? uint32_t(next) : uint32_t(next >> 32);
            passInPlace(words);
            m_wordPos += 4 * words;
            m_bitIndex = end % 32;
            return n == 64 ? value : value & ((uint64_t(1) << n) - 1);
        }
        if (n <= 32)
            return readAcross(n);
        if (n > 64) {
            const uint64_t low = read(32);
            return low | uint64_t(read(n - 32)) << 32;
        }
        // 1..32 bits of this word, then all of the next: 33..64 bits, which may be all.
        const uint32_t available = 32 - m_bitIndex;
        uint64_t value = m_word >> m_bitIndex;
        refill();
        value |= uint64_t(m_word) << available;
        const uint32_t got = available + 32;
        if (n < got) {
            m_bitIndex = n - available;
            return value & ((uint64_t(1) << n) - 1);
        }
        // The field reaches the end of the second word (which loads the next one) or, for a
        // start inside the first, runs into the third.
        refill();
        if (n == got)
            return value;
        const uint32_t rest = n - got;
        m_bitIndex = rest;
        return value | uint64_t(m_word & (0xFFFFFFFFu >> (32 - rest))) << got;
    }

    // Advances n bits without reading them; whole words in between are sought over.
    void skip(uint32_t n);
    // Loads the next word: the stream's readUInt32, bit index 0.
    void refill()
    {
        if (!takeInPlace())
            m_word = m_stream->readUInt32();
        m_bitIndex = 0;
        m_wordPos += 4;
    }

    // Whole bytes from the origin to the current bit, rounded up.
    uint64_t bytePosition() const;
    // Bits between the current bit and the end of the stream; 0 when none.
    int64_t bitsLeft() const;

    // The cached word, the next bit within it (0..31) and the word's byte position from
    // the origin.
    uint32_t word() const { return m_word; }
    uint32_t bitIndex() const { return m_bitIndex; }
    int64_t wordPosition() const { return m_wordPos; }
    // The current bit counted from the origin's word.
    uint64_t bitPosition() const { return uint64_t(m_wordPos) * 8 + m_bitIndex; }

private:
    // read of a field that does not end inside the cached word.
    uint32_t readAcross(uint32_t n);
    uint32_t readWide(uint32_t n);
    // Seeks the stream to the cached word's position and loads the word there.
    void seekAndLoad();

    // Where the view holds the whole stream (a 64-bit cursor, which is the stream's
    // position), or a window that names where it lies in the stream, loads the word at
    // m_wordPos from it and moves the cursor behind it, as a seek there and takeInPlace
    // would; false when the word is not wholly inside the bytes.
    bool takeWholeInPlace()
    {
        if (m_wordPos < 0)
            return false;
        const int64_t at = m_view.offsetOf(uint64_t(m_wordPos), 4);
        if (at < 0)
            return false;
        m_word = loadU32(*m_view.data + at);
        // The whole stream's cursor is its position; a window's counts from its start.
        if (m_view.cursor64 != nullptr)
            *m_view.cursor64 = at + 4;
        else
            *m_view.cursor32 = uint32_t(at + 4);
        return true;
    }

    // Loads the word at the stream's cursor from its bytes in memory and moves the cursor
    // behind it; false when fewer than four bytes are there.
    bool takeInPlace()
    {
        if (m_view.data == nullptr)
            return false;
        const uint8_t* bytes = *m_view.data;
        const uint32_t size = *m_view.size;
        if (bytes == nullptr || size < 4)
            return false;
        if (m_view.cursor32 != nullptr) {
            const uint32_t at = *m_view.cursor32;
            if (at > size - 4)
                return false;
            m_word = loadU32(bytes + at);
            *m_view.cursor32 = at + 4;
            return true;
        }
        const int64_t at = *m_view.cursor64;
        if (at < 0 || at > int64_t(size) - 4)
            return false;
        m_word = loadU32(bytes + at);
        *m_view.cursor64 = at + 4;
        return true;
    }

    // The stream's cursor among its bytes in memory, or -1 without bytes.
    int64_t inPlaceCursor() const
    {
        if (m_view.data == nullptr || *m_view.data == nullptr)
            return -1;
        return m_view.cursor32 != nullptr ? int64_t(*m_view.cursor32) : *m_view.cursor64;
    }

    // The two words at the stream's cursor from its bytes in memory, the cursor left where
    // it is; false when fewer than eight bytes are there.
    bool peekTwoInPlace(uint64_t& words) const
    {
        const int64_t at = inPlaceCursor();
        if (at < 0 || uint64_t(at) + 8 > uint64_t(*m_view.size))
            return false;
        words = loadU64(*m_view.data + at);
        return true;
    }

    // The word at the stream's cursor from its bytes in memory, the cursor left where it is;
    // false when fewer than four bytes are there.
    bool peekInPlace(uint32_t& word) const
    {
        const int64_t at = inPlaceCursor();
        if (at < 0 || uint64_t(at) + 4 > uint64_t(*m_view.size))
            return false;
        word = loadU32(*m_view.data + at);
        return true;
    }

    // Moves the stream's cursor over words taken by peekTwoInPlace.
    void passInPlace(uint32_t words)
    {
        if (m_view.cursor32 != nullptr)
            *m_view.cursor32 += 4 * words;
        else
            *m_view.cursor64 += 4 * words;
    }

    InputStream* m_stream;
    InPlaceView m_view;
    uint32_t m_word = 0;
    uint32_t m_bitIndex = 0;
    // Signed: a relative reader whose origin is not word-aligned starts on the word that
    // holds the origin, up to three bytes before it.
    int64_t m_wordPos = 0;
    uint64_t m_base = 0;
};

}
