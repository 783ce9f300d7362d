/*
 * Holds mbedTLS certificate data in two owning classes: a chain of CA certificates that grows with
 * each call, and a client certificate with its key that each load replaces. TlsEngine hands
 * pointers into this data to its configuration, so the objects must outlive the engine using them.
 * The default bundle path is shared by the whole program under its own mutex.
 */
#include "os/net/TlsCertificates.h"

#include "os/core/Mutex.h"
#include "os/core/ScopedLock.h"
#include "os/net/TlsEngine.h"

#include <cstring>
#include <string>

namespace os {

namespace {

Mutex& defaultFileLock()
{
    // Built on the first call, so the lock also exists for callers that run during static
    // initialisation.
    static Mutex lock;
    return lock;
}

std::string& defaultFilePath()
{
    static std::string path = "/etc/ssl/certs/ca-certificates.crt";
    return path;
}

}

TlsCaChain::TlsCaChain()
    : m_data(new TlsCaChainData)
{
    mbedtls_x509_crt_init(&m_data->chain);
}

TlsCaChain::~TlsCaChain()
{
    mbedtls_x509_crt_free(&m_data->chain);
    delete m_data;
}

bool TlsCaChain::addFile(const char* path)
{
    // A positive result counts certificates of a bundle that were skipped; the others
    // are still added.
    const uint32_t before = count();
    const int result = mbedtls_x509_crt_parse_file(&m_data->chain, path);
    // A bundle of three with one refused gives a result of 1 and two new entries, hence true. An
    // unchanged count means false even without an error.
    return result >= 0 && count() > before;
}

bool TlsCaChain::addBytes(const void* data, uint32_t length)
{
    // PEM text is parsed with its terminating zero byte, DER bytes without one: counted in,
    // the zero would stand for a missing last byte of a cut certificate. The same rule as
    // for a file.
    std::string bytes(static_cast<const char*>(data), length);
    // The search ends at the first zero byte, and the string's own terminator guarantees one.
    const bool pem = std::strstr(bytes.c_str(), "-----BEGIN ") != nullptr;
    const uint32_t before = count();
    const int result = mbedtls_x509_crt_parse(&m_data->chain, reinterpret_cast<const unsigned char*>(bytes.c_str()),
                                              bytes.size() + (pem ? 1 : 0));
    return result >= 0 && count() > before;
}

uint32_t TlsCaChain::count() const
{
    uint32_t certificates = 0;
    // A fresh chain is a single entry without raw bytes, so it counts as 0.
    for (const mbedtls_x509_crt* entry = &m_data->chain; entry && entry->raw.p; entry = entry->next)
        ++certificates;
    return certificates;
}

void TlsCaChain::setDefaultFile(const char* path)
{
    ScopedLock lock(defaultFileLock());
    defaultFilePath() = path ? path : "";
}

std::string TlsCaChain::defaultFile()
{
    ScopedLock lock(defaultFileLock());
    return defaultFilePath();
}

TlsOwnCertificate::TlsOwnCertificate()
    : m_data(new TlsOwnCertificateData)
{
    mbedtls_x509_crt_init(&m_data->certificate);
    mbedtls_pk_init(&m_data->key);
}

TlsOwnCertificate::~TlsOwnCertificate()
{
    mbedtls_pk_free(&m_data->key);
    mbedtls_x509_crt_free(&m_data->certificate);
    delete m_data;
}

bool TlsOwnCertificate::loadFiles(const char* certificatePath, const char* keyPath)
{
    // Cleared first, so a failed load cannot leave the previous certificate marked as usable.
    m_data->loaded = false;
    mbedtls_pk_free(&m_data->key);
    mbedtls_x509_crt_free(&m_data->certificate);
    mbedtls_x509_crt_init(&m_data->certificate);
    mbedtls_pk_init(&m_data->key);
    // Each step needs the one before it. Unlike in a CA bundle, one refused certificate fails the
    // load; the null password means that an encrypted key is not accepted.
    m_data->loaded = mbedtls_x509_crt_parse_file(&m_data->certificate, certificatePath) == 0 &&
                     mbedtls_pk_parse_keyfile(&m_data->key, keyPath, nullptr) == 0 &&
                     mbedtls_pk_check_pair(&m_data->certificate.pk, &m_data->key) == 0;
    return m_data->loaded;
}

bool TlsOwnCertificate::isLoaded() const
{
    return m_data->loaded;
}

}
