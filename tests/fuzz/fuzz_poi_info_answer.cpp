#include "FuzzSupport.h"

#include "services/clients/PoiInfoRequest.h"

#include "os/text/TextConversion.h"

#include <cstddef>
#include <cstdint>

// Any bytes as the answer of the object-information server: converted as UTF-8 and split
// into lines. The lines joined again by line feeds give the text back, and there is one
// line more than there are line feeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::String text;
    os::fromUtf8(text, reinterpret_cast<const char*>(data), uint32_t(size));
    os::String joined;
    uint32_t feeds = 0;
    for (uint32_t i = 0; i < text.length(); ++i)
        feeds += text.c_str()[i] == u'\n';
    const uint32_t count = clients::PoiInfoRequest::splitLines(text, [&](const os::String& line) {
        joined.append(line);
        joined.append(u'\n');
    });
    if (count != feeds + 1)
        fuzz::fail("one line more than line feeds");
    if (joined.length() != text.length() + 1)
        fuzz::fail("the lines joined give the text back");
    for (uint32_t i = 0; i < text.length(); ++i)
        if (joined.c_str()[i] != text.c_str()[i])
            fuzz::fail("the lines joined give the text back");
    return 0;
}
