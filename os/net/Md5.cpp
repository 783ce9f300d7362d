/*
 * Computes the MD5 digest in one call through Mbed TLS.
 */
#include "os/net/Md5.h"

#include <mbedtls/md5.h>

namespace os {

bool Md5::digest(const void* data, uint32_t length, uint8_t* out)
{
    mbedtls_md5_ret(static_cast<const unsigned char*>(data), length, out);
    return true;
}

}
