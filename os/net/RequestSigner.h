#pragma once

#include "os/core/List.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

class HttpRequest;

// Adds the "sign" form parameter to the product-information requests of the update
// client: the MD5 of the parameters and a random filler, transformed with the update
// server's RSA public key, so that the server can check the parameters came unchanged.
class RequestSigner {
public:
    static constexpr uint32_t keySize = 128;
    static constexpr uint32_t fillerSize = 112;

    // Default of the "UpdateServerPublicKey" setting: the 128-byte big-endian modulus of
    // the update server's public key (exponent 65537).
    static const uint8_t defaultUpdateServerPublicKey[keySize];

    // key: the 128-byte modulus, copied; null leaves the signer unable to sign.
    explicit RequestSigner(const uint8_t* key);

    // Appends the pair and its line "name=value" (the value as given, not encoded).
    void addParameter(const os::String& name, const os::String& value);
    // Sets every pair, then "sign", on the request's form parameters. scratch holds at
    // least 112 bytes. False, with nothing set, without a key or when the system gave no
    // random bytes.
    bool sign(os::HttpRequest& request, uint8_t* scratch);

    // The parameters as lines joined by line feeds.
    const os::String& text() const { return m_text; }

private:
    struct Parameter {
        os::String name;
        os::String value;
    };

    List<Parameter> m_parameters;
    os::String m_text;
    uint8_t m_key[keySize];
    bool m_hasKey;
};

}  // namespace os
