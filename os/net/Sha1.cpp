#include "os/net/Sha1.h"

#include "os/net/DigestListener.h"
#include "os/sys/Event.h"
#include "os/io/InputStream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <new>

namespace os {

DigestListener::~DigestListener() = default;

namespace {

// libcrypto's SHA-1, which uses the processor's SHA instructions where it has them. Frees
// the library context on every way out, exceptions of the stream included.
class Sha1Context {
public:
    Sha1Context()
        : m_context(EVP_MD_CTX_new())
    {
        if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha1(), nullptr) != 1) {
            EVP_MD_CTX_free(m_context);
            throw std::bad_alloc();
        }
    }
    ~Sha1Context() { EVP_MD_CTX_free(m_context); }
    Sha1Context(const Sha1Context&) = delete;
    Sha1Context& operator=(const Sha1Context&) = delete;

    // SHA-1 updates and its final step fail only on a context that was never set up.
    void update(const uint8_t* bytes, uint32_t count) { EVP_DigestUpdate(m_context, bytes, count); }
    void finish(uint8_t* out) { EVP_DigestFinal_ex(m_context, out, nullptr); }

private:
    EVP_MD_CTX* m_context;
};

}

bool Sha1::digestStream(InputStream& stream, uint32_t start, uint32_t end, uint8_t* out,
                        Event* cancel, DigestListener* listener)
{
    Sha1Context context;
    // A range that starts beyond the stream has no bytes to give.
    uint32_t left = end > start ? end - start : 0;
    if (!stream.seek(start, seekStart))
        left = 0;
    if (listener)
        listener->started();

    uint8_t buffer[blockSize];
    for (;;) {
        const uint32_t wanted = std::min(blockSize, left);
        const uint32_t got = std::min(stream.read(buffer, wanted), wanted);
        context.update(buffer, got);
        left -= got;
        if (cancel && cancel->isSet()) {
            if (listener)
                listener->cancelled();
            return false;
        }
        if (listener)
            listener->advanced(got);
        if (got < blockSize)
            break;
    }

    context.finish(out);
    if (listener)
        listener->finished();
    return true;
}

}
