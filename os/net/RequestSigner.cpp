/*
 * Collects name and value pairs together with the text to be signed, then signs that text into a
 * request. addParameter feeds both the list and the text, so the digest covers the pairs in the
 * order they were added. sign builds a 128-byte block from 112 random bytes and the 16-byte MD5 of
 * the text, puts it through the RSA public-key operation and stores the result as Base64.
 */
#include "os/net/RequestSigner.h"

#include "os/text/Base64.h"
#include "os/core/ByteBuffer.h"
#include "os/net/HttpRequest.h"
#include "os/net/Md5.h"
#include "os/net/Rsa.h"
#include "os/text/TextConversion.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace os {

// Big-endian, so the first byte is the most significant; its top bit must be set for the masking
// in sign to keep blocks below the modulus.
const uint8_t RequestSigner::defaultUpdateServerPublicKey[RequestSigner::keySize] = {
    0xb7, 0x39, 0x12, 0xdf, 0xb0, 0x32, 0x16, 0xbb, 0x05, 0xe2, 0xac, 0x6d,
    0xac, 0x00, 0xe1, 0x38, 0x14, 0xb0, 0xc5, 0x2e, 0x09, 0x62, 0xa9, 0x20,
    0x6c, 0x8c, 0xde, 0x4e, 0x88, 0x50, 0x36, 0x6b, 0xd7, 0x78, 0x3f, 0xf1,
    0x2c, 0x5a, 0x7e, 0xe4, 0x61, 0x09, 0x8e, 0x10, 0x94, 0x6d, 0x4b, 0x7e,
    0xa4, 0x50, 0x99, 0x4a, 0x9c, 0x33, 0x18, 0x84, 0x39, 0x25, 0xef, 0x75,
    0xfb, 0x5c, 0x19, 0x93, 0xf6, 0x2a, 0x43, 0xba, 0xee, 0x36, 0x8a, 0x55,
    0x5b, 0xae, 0x19, 0xbf, 0x37, 0x15, 0xd7, 0xeb, 0x19, 0x86, 0xcf, 0x84,
    0x9d, 0x17, 0xf6, 0x32, 0xc6, 0x60, 0xb2, 0xe4, 0xd6, 0x00, 0x1c, 0xbd,
    0x36, 0xd9, 0x07, 0x0c, 0xed, 0x4f, 0x19, 0xc8, 0x8e, 0xf1, 0x11, 0x70,
    0x1e, 0x09, 0xcf, 0x98, 0xf4, 0x8d, 0xd0, 0x20, 0x5e, 0x94, 0xf0, 0xcf,
    0xe5, 0xbe, 0x07, 0x2d, 0x0d, 0x54, 0xb5, 0x51,
};

namespace {

// Fills the buffer from the system's cryptographic generator.
bool fillRandom(uint8_t* buffer, size_t count)
{
    size_t done = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop runs
    // until the count is reached.
    while (done < count) {
        const ssize_t got = ::getrandom(buffer + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(got);
    }
    return true;
}

}

RequestSigner::RequestSigner(const uint8_t* key)
    : m_hasKey(key != nullptr)
{
    if (key)
        std::memcpy(m_key, key, keySize);
    else
        std::memset(m_key, 0, keySize);
}

void RequestSigner::addParameter(const os::String& name, const os::String& value)
{
    m_parameters.push_back(Parameter {name, value});
    // The line feed goes before each line but the first: a=1 and b=2 are joined by one, with none
    // at the end.
    if (!m_text.isEmpty())
        m_text.append(u'\n');
    m_text.append(name);
    m_text.append(u'=');
    m_text.append(value);
}

bool RequestSigner::sign(os::HttpRequest& request, uint8_t* scratch)
{
    if (!m_hasKey || !fillRandom(scratch, fillerSize))
        return false;
    // A block with its top bit clear stays below the modulus.
    scratch[0] &= 0x7F;

    // Reached only after the key and random checks, so a refused call leaves the form unchanged.
    for (const Parameter& parameter : m_parameters)
        request.formParameters().set(parameter.name, parameter.value);

    uint8_t block[keySize];
    std::memcpy(block, scratch, fillerSize);
    os::ByteBuffer utf8;
    const int32_t written = os::toUtf8Buffer(m_text, utf8);
    const char* bytes = written > 0 ? reinterpret_cast<const char*>(utf8.data()) : "";
    os::Md5::digest(bytes, uint32_t(std::strlen(bytes)), block + fillerSize);

    uint8_t transformed[keySize];
    os::Rsa::publicOp(m_key, block, transformed);
    // Base64 turns 128 bytes into 4 * 43 = 172 characters; the extra one is for the terminator.
    os::Char encoded[4 * ((keySize + 2) / 3) + 1];
    TextRange::base64Encode(transformed, keySize, encoded);
    request.formParameters().set(u"sign", os::String(encoded));
    return true;
}

}  // namespace os
