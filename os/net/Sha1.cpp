#include "os/net/Sha1.h"

#include "os/net/DigestListener.h"
#include "os/sys/Event.h"
#include "os/io/InputStream.h"

#include <mbedtls/sha1.h>

#include <algorithm>

namespace os {

DigestListener::~DigestListener() = default;

namespace {

// Frees the library context on every way out, exceptions of the stream included.
class Sha1Context {
public:
    Sha1Context()
    {
        mbedtls_sha1_init(&m_context);
        mbedtls_sha1_starts_ret(&m_context);
    }
    ~Sha1Context() { mbedtls_sha1_free(&m_context); }
    Sha1Context(const Sha1Context&) = delete;
    Sha1Context& operator=(const Sha1Context&) = delete;

    void update(const uint8_t* bytes, uint32_t count) { mbedtls_sha1_update_ret(&m_context, bytes, count); }
    void finish(uint8_t* out) { mbedtls_sha1_finish_ret(&m_context, out); }

private:
    mbedtls_sha1_context m_context;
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
