/*
 * Raises big-endian blocks to a public exponent with OpenSSL's BIGNUM arithmetic and unpacks
 * messages stored in such blocks. recoverSigned puts the 128-byte blocks through publicOp one by
 * one, takes the total length from the first and joins their data. recoverWithBuiltInKey does the
 * same with a process-wide key stored by setBuiltInKey; one lock guards that key and its flag.
 */
#include "os/net/Rsa.h"

#include "os/io/ByteCursor.h"
#include "os/core/Mutex.h"
#include "os/core/ScopedLock.h"

#include <openssl/bn.h>

#include <algorithm>
#include <cstring>

namespace os {

const uint8_t Rsa::publicExponent[Rsa::exponentSize] = {0x01, 0x00, 0x01};

namespace {

// The first block gives up one leading byte and the 4-byte length, leaving 123 bytes; a further
// block gives up only the leading byte, leaving 127.
constexpr uint32_t firstBlockData = Rsa::modulusSize - 5;
constexpr uint32_t furtherBlockData = Rsa::modulusSize - 1;

// A function-local static is built on first use, so the lock is ready even for a caller that runs
// during static initialization.
Mutex& builtInKeyLock()
{
    static Mutex lock;
    return lock;
}

bool builtInKeySet = false;
uint8_t builtInKey[Rsa::modulusSize];

// Owns the numbers and the context of one operation.
struct BigNumbers {
    BN_CTX* context = BN_CTX_new();
    BIGNUM* modulus = BN_new();
    BIGNUM* exponent = BN_new();
    BIGNUM* base = BN_new();
    BIGNUM* result = BN_new();

    // The free functions accept null, so a partly failed allocation is released correctly too.
    ~BigNumbers()
    {
        BN_free(result);
        BN_free(base);
        BN_free(exponent);
        BN_free(modulus);
        BN_CTX_free(context);
    }
    bool valid() const { return context && modulus && exponent && base && result; }
};

}

bool Rsa::publicOp(const uint8_t* modulus, uint32_t modulusLength, const uint8_t* exponent,
                   uint32_t exponentLength, const uint8_t* input, uint8_t* output)
{
    BigNumbers numbers;
    // The chain stops at the first failure. The input is copied into base before the output is
    // written, so both may be the same buffer.
    const bool done = numbers.valid() && modulusLength > 0 &&
                      BN_bin2bn(modulus, int(modulusLength), numbers.modulus) &&
                      BN_bin2bn(exponent, int(exponentLength), numbers.exponent) &&
                      BN_bin2bn(input, int(modulusLength), numbers.base) &&
                      !BN_is_zero(numbers.modulus) &&
                      BN_mod_exp(numbers.result, numbers.base, numbers.exponent, numbers.modulus,
                                 numbers.context) &&
                      BN_bn2binpad(numbers.result, output, int(modulusLength)) == int(modulusLength);
    if (!done && modulusLength > 0)
        std::memset(output, 0, modulusLength);
    return done;
}

bool Rsa::publicOp(const uint8_t* modulus, const uint8_t* input, uint8_t* output)
{
    return publicOp(modulus, modulusSize, publicExponent, exponentSize, input, output);
}

bool Rsa::recoverSigned(const uint8_t* modulus, uint32_t modulusLength, const uint8_t* data,
                        uint32_t size, uint8_t* out, uint32_t outCapacity, uint32_t& outLength)
{
    if (modulusLength != modulusSize || size == 0 || size % modulusSize != 0)
        return false;

    uint8_t block[modulusSize];
    if (!publicOp(modulus, data, block))
        return false;
    // The length of the whole message stands after the first byte.
    const uint32_t total = os::ByteCursor(block, modulusSize).range(1, 4).u32();
    // The 64-bit product cannot overflow. Two blocks (size 256) hold at most 123 + 127 = 250
    // bytes; this bound also keeps the loop below from reading past data.
    const uint64_t blockCapacity =
        firstBlockData + uint64_t(furtherBlockData) * (size / modulusSize - 1);
    if (total >= size || total > blockCapacity || total > outCapacity)
        return false;
    outLength = total;

    uint32_t written = std::min(total, firstBlockData);
    std::memcpy(out, block + 5, written);
    // A total of 200 takes 123 bytes from the first block and 77 from the second.
    for (uint32_t offset = modulusSize; written < total; offset += modulusSize) {
        if (!publicOp(modulus, data + offset, block))
            return false;
        const uint32_t part = std::min(total - written, furtherBlockData);
        std::memcpy(out + written, block + 1, part);
        written += part;
    }
    return true;
}

bool Rsa::recoverWithBuiltInKey(const uint8_t* data, uint32_t size, uint8_t* out,
                                uint32_t outCapacity, uint32_t& outLength)
{
    uint8_t key[modulusSize];
    {
        ScopedLock lock(builtInKeyLock());
        if (!builtInKeySet)
            return false;
        // Working on a copy keeps the lock short, and a concurrent setBuiltInKey cannot change the
        // key halfway through a message.
        std::memcpy(key, builtInKey, modulusSize);
    }
    return recoverSigned(key, modulusSize, data, size, out, outCapacity, outLength);
}

void Rsa::setBuiltInKey(const uint8_t* modulus)
{
    ScopedLock lock(builtInKeyLock());
    builtInKeySet = modulus != nullptr;
    if (modulus)
        std::memcpy(builtInKey, modulus, modulusSize);
}

}
