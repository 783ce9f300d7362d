#include "os/io/BitReader.h"

#include "os/io/InputStream.h"

namespace os {

BitReader::BitReader(InputStream& stream, uint32_t byteOffset, uint32_t bitOffset)
    : m_stream(&stream), m_view(stream.inPlaceView())
{
    moveTo(byteOffset, bitOffset);
}

void BitReader::seekAndLoad()
{
    m_stream->seek(m_wordPos, seekStart);
    if (!takeInPlace())
        m_word = m_stream->readUInt32();
}

BitReader::BitReader(InputStream& stream, uint32_t bitOffset)
    : m_stream(&stream), m_view(stream.inPlaceView())
{
    m_wordPos = bitOffset / 8;
    m_bitIndex = bitOffset % 8;
    m_base = m_stream->position();
    // Words lie at aligned positions of the stream itself, not of the origin.
    const uint32_t misalignment = uint32_t((m_base + uint64_t(m_wordPos)) % 4);
    m_wordPos -= misalignment;
    m_bitIndex += 8 * misalignment;
    m_stream->seek(m_wordPos, seekCurrent);
    if (!takeInPlace())
        m_word = m_stream->readUInt32();
}

uint32_t BitReader::readAcross(uint32_t n)
{
    if (n == 0 || n > 32)
        return n == 0 ? 0 : readWide(n);
    const uint32_t available = 32 - m_bitIndex;
    // The field ends in (or exactly at the end of) this word: the next one is loaded.
    const uint32_t low = m_word >> m_bitIndex;
    refill();
    const uint32_t rest = n - available;
    m_bitIndex = rest;
    if (rest == 0)
        return low;
    // rest > 0 means available < 32, so the shift is defined.
    return low | ((m_word & (0xFFFFFFFFu >> (32 - rest))) << available);
}

uint32_t BitReader::readWide(uint32_t n)
{
    const uint32_t value = read(32);
    skip(n - 32);
    return value;
}

void BitReader::skip(uint32_t n)
{
    const uint64_t target = uint64_t(m_bitIndex) + n;
    if (target >= 32) {
        const uint64_t passed = target / 32 - 1;
        // The word the skip ends in, in memory at the stream's cursor plus the words passed:
        // taken there, the cursor put behind it, as the seek and refill below would.
        const int64_t at = inPlaceCursor();
        if (at >= 0 && uint64_t(at) + 4 * passed + 4 <= uint64_t(*m_view.size)) {
            m_word = loadU32(*m_view.data + at + 4 * passed);
            passInPlace(uint32_t(passed + 1));
            m_wordPos += int64_t(4 * (passed + 1));
            m_bitIndex = uint32_t(target % 32);
            return;
        }
        if (passed > 0) {
            m_wordPos += int64_t(4 * passed);
            m_stream->seek(int64_t(4 * passed), seekCurrent);
        }
        refill();
    }
    m_bitIndex = uint32_t(target % 32);
}

uint64_t BitReader::bytePosition() const
{
    // Never negative: a word before the origin always has the origin's bits skipped.
    return uint64_t(m_wordPos + (m_bitIndex + 7) / 8);
}

int64_t BitReader::bitsLeft() const
{
    const int64_t bytes = int64_t(m_stream->size()) - int64_t(m_base) - m_wordPos;
    const int64_t bits = bytes * 8 - int64_t(m_bitIndex);
    return bits > 0 ? bits : 0;
}

}
