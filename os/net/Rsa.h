#pragma once

#include <cstdint>

namespace os {

// The RSA public-key operation and the signed block format of data that was transformed
// with the matching private key.
class Rsa {
public:
    static constexpr uint32_t modulusSize = 128;
    static constexpr uint32_t exponentSize = 3;
    // The public exponent of the program's keys, 65537, big-endian.
    static const uint8_t publicExponent[exponentSize];

    // output = input ^ exponent mod modulus. input and output are modulusLength bytes,
    // big-endian; the output is left-padded with zeros. False, with the output zeroed,
    // for a modulus the arithmetic refuses (zero or empty).
    static bool publicOp(const uint8_t* modulus, uint32_t modulusLength, const uint8_t* exponent,
                         uint32_t exponentLength, const uint8_t* input, uint8_t* output);
    // The same with a 128-byte modulus and the program's public exponent.
    static bool publicOp(const uint8_t* modulus, const uint8_t* input, uint8_t* output);

    // Recovers data stored as signed 128-byte blocks: the first block holds the total
    // length (bytes 1-4, little-endian) and 123 bytes of data, each further block 127
    // bytes. Writes at most outCapacity bytes to out and the total to outLength. False for
    // a size that is zero or not a multiple of 128, a modulus length other than 128, and a
    // total that the blocks or out cannot hold.
    static bool recoverSigned(const uint8_t* modulus, uint32_t modulusLength, const uint8_t* data,
                              uint32_t size, uint8_t* out, uint32_t outCapacity,
                              uint32_t& outLength);
    // recoverSigned with the built-in key; false while none has been set.
    static bool recoverWithBuiltInKey(const uint8_t* data, uint32_t size, uint8_t* out,
                                      uint32_t outCapacity, uint32_t& outLength);
    // Sets (or with null clears) the 128-byte modulus used by recoverWithBuiltInKey.
    static void setBuiltInKey(const uint8_t* modulus);
};

}
