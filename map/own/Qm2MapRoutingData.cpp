/*
 * Writes the secondary road graph to a stream of its own. Nine start bytes come first, then the
 * dictionary, the 48-byte graph header and the map's bytes from the graph to the end of the file.
 */
#include "map/own/Qm2Map.h"

#include "os/io/BitWriter.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t routingU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void routingPutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

}

bool Qm2Map::writeRoutingData(os::OutputStream& out)
{
    if (!m_hasSecondary || !stream())
        return false;
    // The dictionary of the secondary graph's attribute words, in its stored form.
    os::ByteBufferOutputStream dictionary(64);
    {
        os::BitWriter writer(dictionary);
        m_dictionaries[23].write(writer, true);
        writer.flush();
    }
    os::Vector<uint8_t> dictionaryBytes;
    dictionary.takeBytes(dictionaryBytes);
    uint8_t start[9];
    std::memcpy(start, "TQTM", 4);
    routingPutU32(start + 4, m_header.version);
    start[8] = m_header.roadGraph[480 - 320];

    const uint32_t nodes = routingU32(m_secondary + 12);
    const uint32_t turns = routingU32(m_secondary + 20);
    // Copying begins at the lower of the two positions, so both tables lie in the copied part
    // whichever comes first.
    const uint32_t from = std::min(nodes, turns);
    const uint64_t written = sizeof start + dictionaryBytes.size() + 48;
    uint8_t rebased[48];
    std::memcpy(rebased, m_secondary, 48);
    // Positions are moved from the map file to the output. With nodes at 1000, turns at 5000 and a
    // dictionary of 43 bytes, 100 bytes precede the copy, and the positions become 100 and 4100.
    routingPutU32(rebased + 12, uint32_t(nodes - from + written));
    routingPutU32(rebased + 20, uint32_t(turns - from + written));

    os::writeAll(out, start, sizeof start);
    os::writeAll(out, dictionaryBytes.data(), dictionaryBytes.size());
    os::writeAll(out, rebased, sizeof rebased);

    os::InputStream& in = *stream();
    // The prefix has already gone out here, so a false result does not mean that the output is
    // untouched.
    if (!in.seek(from, os::seekStart))
        return false;
    uint8_t buffer[4096];
    for (;;) {
        const uint32_t n = in.read(buffer, sizeof buffer);
        if (n == 0)
            break;
        os::writeAll(out, buffer, n);
    }
    return true;
}
