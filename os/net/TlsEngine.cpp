/*
 * Runs the client side of TLS with mbedTLS over a transport supplied by the caller. handshake()
 * drops the old connection, configures the library once, verifies the server and only then sets
 * m_secured, without which read and write refuse to work. The configuration and the last session
 * survive reset(), so a later handshake on the same engine can resume. The transport must stay
 * alive while the connection is in use, because the library calls it through the two callbacks.
 */
#include "os/net/TlsEngine.h"

#include "os/core/ByteBuffer.h"
#include "os/text/TextConversion.h"
#include "os/sys/TickCount.h"
#include "os/net/TlsCertificates.h"

#include <mbedtls/ssl_ciphersuites.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string>

namespace os {

TlsTransport::~TlsTransport() = default;

// Offered in this order of preference, ECDHE before DHE. The library keeps the pointer and reads
// up to the closing 0, so the list must be static and keep that last entry.
const int TlsEngine::cipherSuites[] = {
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256,
    MBEDTLS_TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,
    MBEDTLS_TLS_DHE_RSA_WITH_AES_256_GCM_SHA384,
    MBEDTLS_TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256,
    MBEDTLS_TLS_DHE_RSA_WITH_AES_128_GCM_SHA256,
    0,
};

namespace {

// The library takes plain function pointers; the transport object travels as the untyped first
// argument given to mbedtls_ssl_set_bio.
int sendCallback(void* transport, const unsigned char* bytes, size_t count)
{
    return static_cast<TlsTransport*>(transport)->send(bytes, count);
}

int receiveCallback(void* transport, unsigned char* bytes, size_t count)
{
    return static_cast<TlsTransport*>(transport)->receive(bytes, count);
}

// Library calls take int counts.
size_t clampCount(size_t count)
{
    return std::min<size_t>(count, std::numeric_limits<int>::max());
}

}

TlsEngine::TlsEngine(TlsCaChain* caChain, TlsOwnCertificate* ownCertificate)
    : m_caChain(caChain)
    , m_ownCertificate(ownCertificate)
{
    // Every structure is initialised here, so the destructor may free them all even when no
    // handshake ever ran.
    mbedtls_entropy_init(&m_entropy);
    mbedtls_ctr_drbg_init(&m_random);
    mbedtls_ssl_config_init(&m_config);
    mbedtls_ssl_init(&m_context);
    mbedtls_ssl_session_init(&m_session);
}

TlsEngine::~TlsEngine()
{
    // Users go before what they point to: the context refers to the configuration, which refers to
    // the random generator and the chain, and the generator draws on the entropy source.
    mbedtls_ssl_free(&m_context);
    mbedtls_ssl_session_free(&m_session);
    mbedtls_ssl_config_free(&m_config);
    mbedtls_ctr_drbg_free(&m_random);
    mbedtls_entropy_free(&m_entropy);
    delete m_defaultChain;
}

int TlsEngine::configure()
{
    // Settings are read once per engine: a default file or client certificate set after the first
    // successful pass has no effect here.
    if (m_configured)
        return 0;
    static const char personalisation[] = "kestrun tls client";
    // The length leaves out the terminating zero: 18 bytes of the 19 in the array.
    int result = mbedtls_ctr_drbg_seed(&m_random, mbedtls_entropy_func, &m_entropy,
                                       reinterpret_cast<const unsigned char*>(personalisation),
                                       sizeof personalisation - 1);
    if (result != 0)
        return result;
    result = mbedtls_ssl_config_defaults(&m_config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                         MBEDTLS_SSL_PRESET_DEFAULT);
    if (result != 0)
        return result;

    TlsCaChain* chain = m_caChain;
    if (!chain) {
        // A missing or unreadable bundle leaves the chain empty: every server then fails
        // verification instead of passing unchecked.
        m_defaultChain = new TlsCaChain;
        m_defaultChain->addFile(TlsCaChain::defaultFile().c_str());
        chain = m_defaultChain;
    }
    // With this mode the library itself breaks off the handshake when the certificate fails
    // verification.
    mbedtls_ssl_conf_authmode(&m_config, MBEDTLS_SSL_VERIFY_REQUIRED);
    mbedtls_ssl_conf_rng(&m_config, mbedtls_ctr_drbg_random, &m_random);
    // Major 3, minor 3 is the protocol's number for TLS 1.2; older versions are refused.
    mbedtls_ssl_conf_min_version(&m_config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_ciphersuites(&m_config, cipherSuites);
    mbedtls_ssl_conf_dhm_min_bitlen(&m_config, minDhBits);
    // Only the pointer is stored, which is why a default chain is kept as a member until the
    // destructor.
    mbedtls_ssl_conf_ca_chain(&m_config, &chain->data().chain, nullptr);
    if (m_ownCertificate && m_ownCertificate->isLoaded()) {
        TlsOwnCertificateData& own = m_ownCertificate->data();
        result = mbedtls_ssl_conf_own_cert(&m_config, &own.certificate, &own.key);
        if (result != 0)
            return result;
    }
    m_configured = true;
    return 0;
}

bool TlsEngine::handshake(const String& host, TlsTransport& transport, String& errorText)
{
    // Frees the previous context first; the configuration and the kept session stay.
    reset();
    try {
        int result = configure();
        if (result == 0) {
            mbedtls_ssl_init(&m_context);
            // Set before the setup call, so that reset() also frees a context whose setup failed.
            m_contextReady = true;
            result = mbedtls_ssl_setup(&m_context, &m_config);
        }
        std::string hostName;
        if (result == 0) {
            ByteBuffer utf8;
            if (toUtf8Buffer(host, utf8) > 0)
                hostName = reinterpret_cast<const char*>(utf8.data());
            // Without a name there is nothing to compare the certificate with, so the attempt ends
            // before any byte is sent.
            if (hostName.empty()) {
                errorText = String(u"Error: no server host name");
                reset();
                return false;
            }
            // The host name is both the expected certificate name and the server name sent.
            result = mbedtls_ssl_set_hostname(&m_context, hostName.c_str());
        }
        if (result != 0) {
            errorText = String::format(u"Error: ssl_init returned %d", result);
            reset();
            return false;
        }
        mbedtls_ssl_set_bio(&m_context, &transport, sendCallback, receiveCallback, nullptr);
        // Offers the kept session to shorten the handshake. The result is ignored, because without
        // a session a full handshake simply follows.
        if (m_haveSession && tickCount() - m_sessionTick < sessionLifetimeMs)
            mbedtls_ssl_set_session(&m_context, &m_session);

        do {
            result = mbedtls_ssl_handshake(&m_context);
        } while (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE);

        // A certificate the library refused fails the handshake; its reasons are the
        // verification flags.
        const uint32_t flags = mbedtls_ssl_get_verify_result(&m_context);
        // The flags count only for a refused certificate or an otherwise successful handshake;
        // other failures are reported by their code below.
        if (result == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED || (result == 0 && flags != 0)) {
            errorText = verificationText(flags, host);
            reset();
            return false;
        }
        if (result != 0) {
            errorText = String::format(u"Error: ssl_handshake returned %d", result);
            reset();
            return false;
        }
        m_secured = true;
        // Must run while the context is still alive, since the session is copied out of it.
        keepSession();
        errorText.clear();
        return true;
    } catch (...) {
        errorText = String(u"Error: connection failed");
        reset();
        return false;
    }
}

// Later tests overwrite earlier ones, so the last match wins: flags 0x9, expired (0x1) and not
// trusted (0x8), give the text about the trusted CA.
String TlsEngine::verificationText(uint32_t flags, const String& host)
{
    // Reasons without a text of their own (a certificate not yet valid, a weak key or
    // digest, a wrong key usage) still fail the connection.
    String text = String::format(u"Error: server certificate not accepted (flags 0x%x)", flags);
    if (flags & MBEDTLS_X509_BADCERT_EXPIRED)
        text = String(u"Error: server certificate has expired");
    if (flags & MBEDTLS_X509_BADCERT_REVOKED)
        text = String(u"Error: server certificate has been revoked");
    if (flags & MBEDTLS_X509_BADCERT_CN_MISMATCH)
        text = String::format(u"Error: CN mismatch (expected CN=%ls)", host);
    if (flags & MBEDTLS_X509_BADCERT_NOT_TRUSTED)
        text = String(u"Error: server certificate self-signed or not signed by a trusted CA");
    return text;
}

void TlsEngine::keepSession()
{
    // The old session's memory is released before the structure is filled again. If the copy
    // fails, m_haveSession is false and the next handshake is a full one.
    mbedtls_ssl_session_free(&m_session);
    mbedtls_ssl_session_init(&m_session);
    m_haveSession = mbedtls_ssl_get_session(&m_context, &m_session) == 0;
    // The lifetime starts anew with each successful handshake, resumed or not.
    m_sessionTick = tickCount();
}

int TlsEngine::read(void* buffer, size_t count)
{
    if (!m_secured)
        return MBEDTLS_ERR_SSL_BAD_INPUT_DATA;
    // Negative results include the WANT codes, after which the caller repeats the call.
    return mbedtls_ssl_read(&m_context, static_cast<unsigned char*>(buffer), clampCount(count));
}

int TlsEngine::write(const void* buffer, size_t count)
{
    if (!m_secured)
        return MBEDTLS_ERR_SSL_BAD_INPUT_DATA;
    // May take fewer bytes than given, so the caller continues from the returned count. After a
    // WANT code the call must be repeated with the same arguments.
    return mbedtls_ssl_write(&m_context, static_cast<const unsigned char*>(buffer), clampCount(count));
}

size_t TlsEngine::bytesAvailable() const
{
    // These bytes are already decrypted inside the context, so waiting on the socket would not
    // reveal them.
    return m_secured ? mbedtls_ssl_get_bytes_avail(&m_context) : 0;
}

void TlsEngine::closeNotify()
{
    // The alert needs the live context, so it goes out before reset(). Its result is ignored, as
    // the connection is dropped either way.
    if (m_secured)
        mbedtls_ssl_close_notify(&m_context);
    reset();
}

void TlsEngine::reset()
{
    m_secured = false;
    // Makes repeated calls harmless: the context is freed once for each handshake that initialised
    // it.
    if (!m_contextReady)
        return;
    mbedtls_ssl_free(&m_context);
    m_contextReady = false;
}

}
