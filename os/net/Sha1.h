#pragma once

#include <cstdint>

namespace os {

class DigestListener;
class Event;
class InputStream;

// SHA-1 message digest (FIPS 180-1) over a byte range of a stream.
class Sha1 {
public:
    static constexpr uint32_t digestSize = 20;
    static constexpr uint32_t blockSize = 4096;

    // Digests the bytes from start to end (exclusive), read in blocks of 4,096 bytes, into
    // the 20 bytes at out. A stream that ends early gives the digest of the bytes that came.
    // The cancel event is checked after each block: false when it was set, out untouched.
    // Read errors of the stream pass through as its exceptions.
    static bool digestStream(InputStream& stream, uint32_t start, uint32_t end, uint8_t* out,
                             Event* cancel, DigestListener* listener);
};

}
