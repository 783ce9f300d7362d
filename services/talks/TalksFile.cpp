/*
 * Turns the list of talks into one file body and back. Loading probes the file, verifies its check
 * sum and only then parses the body, where the transport word in front of an entry picks the talk
 * class that reads it. Saving builds the whole body in memory and writes it through the guarded
 * writer. The two share the keep-aside flag: a load that could not read everything sets it, and
 * the next save moves the old file away before writing.
 */
#include "services/talks/TalksFile.h"

#include "os/io/FileFault.h"
#include "ui/FileNotices.h"
#include "ui/MessageBox.h"

#include "services/talks/FriendsTalk.h"
#include "services/talks/TextMessageTalk.h"

#include "os/core/Exception.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/ByteCursor.h"
#include "os/io/OutputStream.h"
#include "os/io/CrcFileWriter.h"
#include "os/io/CrcReadStream.h"
#include "os/io/DataWriter.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"

namespace talks {

namespace {

constexpr const char16_t* tagLine = u"Tlks5";
constexpr uint16_t byteOrderMark = 0xFEFF;

// The tag line in UTF-16 little-endian (a leading byte-order mark skipped), up to LF with
// a CR before it dropped; false when the body ends before the LF.
bool readTagLine(os::ByteCursor& cursor, os::String& line)
{
    std::vector<os::Char> units;
    uint16_t unit = 0;
    if (!cursor.tryU16(unit))
        return false;
    if (unit != byteOrderMark)
        units.push_back(os::Char(unit));
    for (;;) {
        // After a skipped byte-order mark units is still empty, so that is tested before back() is
        // called. A body that starts with LF gives an empty line.
        if (!units.empty() && units.back() == u'\n')
            break;
        if (!cursor.tryU16(unit))
            return false;
        units.push_back(os::Char(unit));
    }
    units.pop_back();
    if (!units.empty() && units.back() == u'\r')
        units.pop_back();
    line = os::String(units.data(), uint32_t(units.size()));
    return true;
}

os::OwnedPtr<Talk> readTalk(os::ByteCursor& cursor, uint32_t transport, friends::FriendsMessages* messages)
{
    if (transport == TalkKey::textMessage)
        return os::OwnedPtr<Talk>(TextMessageTalk::read(cursor).release());
    if (transport == TalkKey::friendsService)
        return os::OwnedPtr<Talk>(FriendsTalk::read(cursor, messages).release());
    // Any other transport has no known length: nothing after it can be read.
    return {};
}

}  // namespace

TalksFile::BodyState TalksFile::readBody(const uint8_t* body, size_t size, friends::FriendsMessages* messages,
                                         Talks& out)
{
    os::ByteCursor cursor(body, size);
    os::String line;
    // A body that ends before the LF counts as foreign too, not as damaged.
    if (!readTagLine(cursor, line) || line != tagLine)
        return BodyState::foreign;
    uint32_t count = 0;
    if (!cursor.tryU32(count))
        return BodyState::damaged;
    // A count past the body ends at the first entry that is not there.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t transport = 0;
        if (!cursor.tryU32(transport))
            return BodyState::damaged;
        // Null means an unknown transport or a record cut short. Entries carry no length to skip
        // by, so reading stops here, but out keeps what came before: with a count of 3 and a
        // broken third entry it holds two talks.
        os::OwnedPtr<Talk> talk = readTalk(cursor, transport, messages);
        if (!talk)
            return BodyState::damaged;
        out.push_back(std::move(talk));
    }
    return BodyState::complete;
}

void TalksFile::writeBody(os::OutputStream& stream, const std::vector<const Talk*>& talks)
{
    os::DataWriter writer(stream);
    // Must stay equal to tagLine plus CR LF, which readTagLine strips before the comparison. No
    // byte-order mark is written, though one is accepted on reading.
    for (const char16_t* c = u"Tlks5\r\n"; *c; ++c)
        writer.writeInt16(*c);
    writer.writeInt32(int32_t(talks.size()));
    for (const Talk* talk : talks) {
        writer.writeInt32(int32_t(talk->key().transport));
        talk->write(writer);
    }
}

TalksFile::TalksFile(const os::Path& folder)
    : m_path(folder, os::String(fileName))
    , m_aside(folder, os::String(asideName))
{
}

TalksFile::Talks TalksFile::load(friends::FriendsMessages* messages)
{
    // A load starts afresh, so a fault found by an earlier one does not linger.
    m_keepAside = false;
    m_problem.clear();
    Talks talks;
    os::String cause;
    const os::FileFault fault = os::probeReadable(m_path, &cause);
    // A missing file is the normal first start: no problem text, and nothing to keep aside.
    if (fault == os::FileFault::missing)
        return talks;
    if (fault == os::FileFault::unreadable) {
        m_keepAside = true;
        m_problem = ui::unreadableFileText(m_path, cause);
        return talks;
    }
    os::OwnedPtr<os::CrcReadStream> file(os::CrcReadStream::open(m_path.text()));
    std::vector<uint8_t> body;
    if (!file || !file->isValid() || !file->readBody(body)) {
        m_keepAside = true;
        m_problem = ui::damagedFileText(m_path, ui::translatedFormat(u"its check sum does not match"), m_aside);
        return talks;
    }
    // Unlike a failed check sum, a damaged body still yields the talks read before the fault. The
    // next save would write only those, which is why the file is kept aside as well.
    const BodyState state = readBody(body.data(), body.size(), messages, talks);
    if (state != BodyState::complete) {
        m_keepAside = true;
        m_problem = ui::damagedFileText(m_path,
                                        ui::translatedFormat(state == BodyState::foreign ? u"it is not a talks file"
                                                                                         : u"a talk cannot be read"),
                                        m_aside);
    }
    return talks;
}

void TalksFile::save(const std::vector<const Talk*>& talks)
{
    // The file may have gone since the load, and then there is nothing to move. An earlier aside
    // file is removed first, so just the latest is kept. If the move fails the flag stays set, and
    // the next save tries again before it overwrites anything.
    if (m_keepAside && os::FileSystem::exists(m_path)) {
        os::FileSystem::remove(m_aside, false);
        if (!os::FileSystem::move(m_path, m_aside))
            throw os::IOException();
    }
    // Cleared once the old file is out of the way; otherwise the next save would move the newly
    // written file over the one kept aside.
    m_keepAside = false;
    // The body is made in memory and handed to the guarded file in one write.
    os::ByteBufferOutputStream body(64 * 1024);
    writeBody(body, talks);
    os::Vector<uint8_t> bytes;
    body.takeBytes(bytes);
    os::CrcFileWriter writer(m_path, permissions);
    os::writeAll(writer.stream(), bytes.data(), bytes.size());
    writer.commit();
}

}
