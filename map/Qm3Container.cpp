/*
 * Reads and checks a map container's header and finds the content behind it. The constructor keeps
 * the result of readHeader for accepts to test; headerSize and check build a temporary header and
 * throw when it is rejected. Header reads move the stream, so seekContent must precede reading the
 * content.
 */
#include "map/Qm3Container.h"

#include "os/core/ByteOrder.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"

namespace {

// Reads count bytes from the start of the stream into the words; false when fewer came.
bool readContainerWords(os::InputStream& stream, uint32_t* words, uint32_t count)
{
    // Room for the longest header, six words; count must not exceed it.
    uint8_t bytes[24] = {};
    stream.seek(0, os::seekStart);
    if (!os::readFully(stream, bytes, count))
        return false;
    for (uint32_t i = 0; i < count / 4; ++i)
        words[i] = os::loadU32(bytes + 4 * i);
    return true;
}

}

Qm3Container::Qm3Container(os::InputStream& stream)
{
    m_valid = readHeader(stream);
}

bool Qm3Container::readHeader(os::InputStream& stream)
{
    for (uint32_t& w : m_words)
        w = 0;
    if (!readContainerWords(stream, m_words, 12) || m_words[0] != magicValue || m_words[1] > highestVersion)
        return false;
    // Version 0 ends after three words, so the other three stay zero.
    if (m_words[1] == 0)
        return true;
    return readContainerWords(stream, m_words, 24);
}

bool Qm3Container::accepts(uint32_t maxVersion) const
{
    return m_valid && m_words[0] == magicValue && m_words[1] <= maxVersion;
}

uint32_t Qm3Container::headerSize(os::InputStream& stream)
{
    const Qm3Container header(stream);
    if (!header.accepts(highestVersion))
        throw os::IOException(u"Cannot read qm3 header");
    return header.size();
}

bool Qm3Container::check(os::InputStream& stream)
{
    headerSize(stream);
    return true;
}

bool Qm3Container::seekContent(os::InputStream& stream) const
{
    return stream.seek(int64_t(contentOffset()), os::seekStart);
}
