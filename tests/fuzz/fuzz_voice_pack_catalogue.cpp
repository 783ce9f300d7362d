#include "FuzzCheck.h"

#include "nav/VoicePackCatalogue.h"

#include <cstddef>
#include <cstdint>

// A list file parses into entries whose names keep the rules, or fails with its line;
// a failure keeps the entries of the last good list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool wav : {false, true}) {
        VoicePackCatalogue catalogue(wav);
        const char seed[] = "0419~Anna\thttp://example.org/a.zip\tspx\t1\t1\n0409~W\thttp://e.org/w.zip\twav\t1\t1\n";
        catalogue.parse(seed, sizeof seed - 1);
        if (catalogue.count() != 1)
            fuzz::fail("the seed list gives one entry of each format");
        try {
            catalogue.parse(reinterpret_cast<const char*>(data), size);
        } catch (const RVPLFormatException& e) {
            if (e.line() == 0)
                fuzz::fail("a failure without its line");
            if (catalogue.count() != 1)
                fuzz::fail("a failed parse lost the entries");
            continue;
        }
        for (uint32_t i = 0; i < catalogue.count(); ++i) {
            const os::String& name = catalogue.at(i).name;
            if (name.length() > 256 || name.findFirstOf(os::String(u":/\\|#?")) != os::npos)
                fuzz::fail("an entry name breaks the rules");
            (void)catalogue.keyAt(i);
        }
    }
    return 0;
}
