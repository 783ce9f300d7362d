#pragma once

#include <cstdint>
#include <string>

namespace os {

struct TlsCaChainData;
struct TlsOwnCertificateData;

// Trusted CA certificates: the roots against which a server certificate is verified.
class TlsCaChain {
public:
    TlsCaChain();
    ~TlsCaChain();
    TlsCaChain(const TlsCaChain&) = delete;
    TlsCaChain& operator=(const TlsCaChain&) = delete;

    // Adds the certificates of a PEM or DER file of the host system (path in UTF-8); false
    // when the file cannot be read or holds no certificate the library accepts.
    bool addFile(const char* path);
    // Adds certificates from PEM text or DER bytes.
    bool addBytes(const void* data, uint32_t length);
    uint32_t count() const;

    TlsCaChainData& data() { return *m_data; }

    // The trusted CA certificates configured for the program, used when a connection is
    // given no chain of its own: a PEM bundle of the host system, by default Debian's.
    static void setDefaultFile(const char* path);
    static std::string defaultFile();

private:
    TlsCaChainData* m_data;
};

// A client certificate followed by its private key, for servers that ask for one.
class TlsOwnCertificate {
public:
    TlsOwnCertificate();
    ~TlsOwnCertificate();
    TlsOwnCertificate(const TlsOwnCertificate&) = delete;
    TlsOwnCertificate& operator=(const TlsOwnCertificate&) = delete;

    // Loads the certificate and its key from files of the host system (PEM or DER); false
    // when either cannot be read or they do not belong together.
    bool loadFiles(const char* certificatePath, const char* keyPath);
    bool isLoaded() const;

    TlsOwnCertificateData& data() { return *m_data; }

private:
    TlsOwnCertificateData* m_data;
};

}
