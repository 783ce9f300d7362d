/*
 * Writes the input to a file, loads it as a session and compares the outcome with its own
 * judgement of the bytes: a sound file must still exist afterwards, any other must be gone, with
 * both session fields at 0.
 */
#include "FuzzSupport.h"

#include "os/core/Exception.h"
#include "os/io/FileSystem.h"
#include "services/cache/SessionClock.h"
#include "services/cache/SessionFile.h"

#include <cstddef>
#include <cstdint>

// Any file as "jam.session": it loads or is deleted as damaged, never read past its end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::String path = fuzz::writeDeviceFile("jam.session", data, size);
    cache::SessionClock clock;
    cache::SessionFile file(os::Path(path), clock);
    file.load();
    // The size is tested first, so a shorter input is refused before its bytes are looked at.
    bool sound = size >= cache::SessionFile::fileSize && size <= 4096 && data[0] == 'A' && data[1] == 'S' && data[2] == 'D' &&
                 data[3] == 'S' && data[4] == 1;
    if (!(os::FileSystem::exists(os::Path(path)) == sound))
        fuzz::fail("a damaged file goes, a sound one stays");
    if (!sound && (file.sessionId != 0 || file.lastActivity != 0))
        fuzz::fail("a damaged file leaves no session");
    return 0;
}
