#pragma once

#include "services/talks/Talk.h"

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace friends {
class FriendsMessages;
}

namespace os {
class OutputStream;
}

namespace talks {

// The talks file "KestrunTalks.bin": CRC-guarded ("CRC2"), the tag line "Tlks5" in UTF-16
// little-endian with CR LF, the talk count, then per talk its transport word (0 or 2) and
// its record. It is replaced whole, owner-only, so a crash or a full storage leaves either
// the old file or the new one. A file that cannot be read whole is renamed to
// "KestrunTalks.bin.bad" before the next save instead of being overwritten.
class TalksFile {
public:
    static constexpr const char16_t* fileName = u"KestrunTalks.bin";
    static constexpr const char16_t* asideName = u"KestrunTalks.bin.bad";
    static constexpr uint32_t permissions = 0600;

    // How far a body could be read.
    enum class BodyState {
        complete,
        // The tag line is not "Tlks5": no talks.
        foreign,
        // An entry with an unknown transport or cut short: the talks before it.
        damaged,
    };
    using Talks = std::vector<os::OwnedPtr<Talk>>;

    // Reads the body that follows the CRC tag; the talks read go to out (friends talks send
    // through messages, which may be null).
    static BodyState readBody(const uint8_t* body, size_t size, friends::FriendsMessages* messages, Talks& out);
    // Writes the body for the talks in their order.
    static void writeBody(os::OutputStream& stream, const std::vector<const Talk*>& talks);

    explicit TalksFile(const os::Path& folder);

    const os::Path& path() const { return m_path; }
    const os::Path& asidePath() const { return m_aside; }

    // The talks of the file; none when it is missing, fails its check or is foreign. A file
    // that exists and was not read whole (or could not be read at all) is kept aside at the
    // next save; loadProblem then says so, naming the file and the fault.
    Talks load(friends::FriendsMessages* messages);
    // The text for the user about the last load's file; empty when it was sound or missing.
    const os::String& loadProblem() const { return m_problem; }
    // Writes the talks (keeping a damaged old file aside first). Throws os::IOException
    // (os::OutOfFreeSpaceIOException when the storage is full); the old file then stays.
    void save(const std::vector<const Talk*>& talks);
    bool keepsOldFileAside() const { return m_keepAside; }

private:
    os::Path m_path;
    os::Path m_aside;
    bool m_keepAside = false;
    os::String m_problem;
};

}
