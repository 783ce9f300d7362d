#include "FuzzSupport.h"

#include "os/net/Url.h"

#include <cstddef>
#include <cstdint>

// Parses the input as a web address; a parsed one must give a text that parses to the same
// parts. Encoding takes any text or refuses it with its exception.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::String text = fuzz::text(data, size);
    try {
        os::Url url(text);
        if (url.isValid()) {
            os::Url again(url.toString());
            if (again.host() != url.host() || again.port() != url.port() || again.scheme() != url.scheme())
                fuzz::fail("a printed address parses to other parts");
        }
    } catch (const os::InvalidURLException&) {
    }
    try {
        os::Url::encode(text);
    } catch (const os::UrlCodingException&) {
    }
    return 0;
}
