/*
 * Fetches one voice pack as a zip, unpacks it beside the installed packs and swaps it in for the
 * previous folder. Control enters at handleAnswer, which streams the body to disk under a byte
 * limit and then calls install; install has VoicePackUnpacker fill a temporary folder and renames
 * it once unpacking has succeeded. Failures below handleAnswer travel as exceptions, which it
 * turns into the job's error text after deleting the zip. The progress values are shared between
 * threads under m_lock, and the stop event is tested between pieces and between entries.
 */
#include "nav/VoicePackDownload.h"

#include "os/core/Exception.h"
#include "os/formats/ZipArchive.h"
#include "os/io/BufferedInputStream.h"
#include "os/io/BufferedOutputStream.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/net/HttpResponse.h"
#include "os/sys/Event.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace {

bool isStopped(os::Event* stop) { return stop && stop->isSet(); }

// The UTF-8 length of the name; false for a lone surrogate.
bool utf8Length(const os::String& name, uint32_t& bytes)
{
    // Counts without converting: U+0041 adds 1, U+00E9 adds 2, U+20AC adds 3 and a surrogate pair
    // adds 4 for its two units. On false, bytes holds a partial count.
    bytes = 0;
    const os::Char* text = name.c_str();
    for (uint32_t i = 0; i < name.length(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (c >= 0xD800 && c < 0xDC00) {
            if (i + 1 >= name.length() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000)
                return false;
            bytes += 4;
            // The low half was counted with its pair; without this step the next round would meet
            // it alone and refuse the name.
            ++i;
        } else if (c >= 0xDC00 && c < 0xE000)
            return false;
        else
            bytes += 3;
    }
    return true;
}

// The folder's real native path; empty when it cannot be mapped.
std::string realPathOf(const os::String& folder)
{
    std::string native;
    if (!os::toNativePath(folder, native))
        return std::string();
    char resolved[PATH_MAX];
    // realpath resolves links and ".." and fails for a path that does not exist, so a missing
    // folder also comes back empty.
    if (!::realpath(native.c_str(), resolved))
        return std::string();
    return resolved;
}

// Removes the folder (and everything in it) when it is one; a link is never followed.
void removeFolder(const os::Path& folder)
{
    if (os::FileSystem::isSymbolicLink(folder))
        return;
    if (os::FileSystem::isDirectory(folder))
        os::FileSystem::remove(folder, true);
}

// Removes the folder on the way out unless disarmed.
class FolderRemover {
public:
    explicit FolderRemover(const os::Path& folder)
        : m_folder(folder)
    {
    }
    ~FolderRemover()
    {
        if (m_armed)
            removeFolder(m_folder);
    }
    // A copy would carry its own armed flag and could remove the folder after the original was
    // disarmed.
    FolderRemover(const FolderRemover&) = delete;
    FolderRemover& operator=(const FolderRemover&) = delete;
    void disarm() { m_armed = false; }

private:
    os::Path m_folder;
    bool m_armed = true;
};

const os::Char* const unzipFailed = u"Voice pack unzip failed";

}  // namespace

bool VoicePackUnpacker::leafName(const os::String& entryName, os::String& leaf)
{
    leaf = os::Path::fromSlashes(entryName).fileName();
    // The last component as written: fromSlashes drops empty and "." components and
    // resolves "..", which must not make a refused name acceptable.
    os::String written = entryName;
    const uint32_t length = written.length();
    uint32_t start = 0;
    for (uint32_t i = 0; i < length; ++i)
        if (written.c_str()[i] == u'/' || written.c_str()[i] == u'\\')
            start = i + 1;
    // "de/turn.wav" gives "turn.wav" both ways and passes. "turn.wav/" gives an empty last
    // component and "a/turn.wav/.." gives "..", so both are refused whatever fileName made of
    // them.
    const os::String last(written.c_str() + start, length - start);
    if (last.isEmpty() || last == os::String(u".") || last == os::String(u"..") || last != leaf)
        return false;
    for (uint32_t i = 0; i < last.length(); ++i) {
        const char16_t c = last.c_str()[i];
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    // The limit is in UTF-8 bytes, not in UTF-16 units: 125 letters of two bytes make 250 and
    // pass, 126 make 252 and are refused.
    uint32_t bytes = 0;
    return utf8Length(last, bytes) && bytes <= maxNameBytes;
}

bool VoicePackUnpacker::unpack(os::InputStream& archive, const os::Path& folder, os::Event* stop,
                               const Progress& progress)
{
    // First the whole directory: names, count and sizes.
    std::map<os::String, os::String> spelling;
    {
        os::ZipArchive zip(archive);
        if (zip.entryCount() > maxEntries)
            throw os::IOException(os::String(u"Voice pack has too many files"));
        uint64_t total = 0;
        for (; zip.hasEntry(); zip.next()) {
            // An entry without packed data, such as a folder, creates no file, so its name is not
            // checked. The second pass skips by the same test.
            if (zip.compressedSize() == 0)
                continue;
            os::String leaf;
            if (!zip.isSupported() || !leafName(zip.entryName(), leaf))
                throw os::IOException(os::String(unzipFailed));
            // Tested after each addition, so an archive over the limit is refused before anything
            // is written.
            total += zip.uncompressedSize();
            if (total > maxBytes)
                throw os::IOException(os::String(u"Voice pack is too large"));
            os::String folded = leaf;
            folded.toLower();
            // emplace keeps the first spelling seen. With "Turn.wav" and later "TURN.WAV", both
            // entries extract to "Turn.wav", even where the file system tells case apart.
            spelling.emplace(folded, leaf);
        }
    }
    // The first pass has moved the stream, and the second ZipArchive reads the same one from its
    // start.
    if (!archive.seek(0, os::seekStart))
        throw os::IOException(os::String(u"I/O error. Seek failed."));
    os::ZipArchive zip(archive);
    const uint32_t count = zip.entryCount();
    if (progress)
        progress(0, count);
    if (isStopped(stop))
        return false;
    for (; zip.hasEntry(); zip.next()) {
        if (zip.compressedSize() != 0) {
            os::String leaf;
            // The directory is read again here, so each name is checked again and must have been
            // met in the first pass.
            if (!leafName(zip.entryName(), leaf))
                throw os::IOException(os::String(unzipFailed));
            os::String folded = leaf;
            folded.toLower();
            const auto known = spelling.find(folded);
            if (known == spelling.end())
                throw os::IOException(os::String(unzipFailed));
            if (!zip.extract(os::Path(folder, known->second), stop, nullptr)) {
                // extract returns false for a stop as well as for a failure; the event tells
                // which, and a stop is no error.
                if (isStopped(stop))
                    return false;
                throw os::IOException(os::String(unzipFailed));
            }
        }
        if (progress)
            progress(count - zip.remaining() + 1, count);
        // A stop that comes during the last entry also gives false, although every entry has been
        // written by then.
        if (isStopped(stop))
            return false;
    }
    return true;
}

VoicePackDownload::VoicePackDownload(const os::Url& url, const VoicePackKey& key, const os::Path& voicesFolder,
                                     const os::Path& oldFolder, std::vector<os::String> voicesFolders,
                                     uint64_t bodyLimit, os::HttpConnector* connector)
    : WebRequest(url, methodGet)
    , m_key(key)
    , m_voicesFolder(voicesFolder)
    , m_oldFolder(oldFolder)
    , m_voicesFolders(std::move(voicesFolders))
    , m_bodyLimit(bodyLimit)
    , m_connector(connector)
{
}

// The worker runs this class's handleAnswer and uses its members, so it has to be stopped here,
// before they are destroyed.
VoicePackDownload::~VoicePackDownload() { stop(); }

void VoicePackDownload::progress(uint32_t& state, uint32_t& done, uint32_t& total) const
{
    std::lock_guard<os::Mutex> hold(m_lock);
    state = m_state;
    done = m_done;
    total = m_total;
}

void VoicePackDownload::setProgress(uint32_t state, uint32_t done, uint32_t total)
{
    // The three values change under one lock, so a reader does not get the count of one phase with
    // the total of another.
    std::lock_guard<os::Mutex> hold(m_lock);
    m_state = state;
    m_done = done;
    m_total = total;
}

os::Path VoicePackDownload::packFolder() const
{
    // Language 0x0409 and name "Anna" give "0409~Anna". VoicePackList builds the same name in
    // merge and markInstalled, so the pattern has to change in all of them together.
    return os::Path(m_voicesFolder, os::String::format(u"%.4x~%ls", uint32_t(m_key.language), m_key.name));
}

os::Path VoicePackDownload::zipFile() const
{
    return os::Path(m_voicesFolder, os::String::format(u"%.4x~%ls.zip", uint32_t(m_key.language), m_key.name));
}

os::Path VoicePackDownload::temporaryFolder() const
{
    // Lies next to the pack folder, in the same parent, so that install can put it in place with a
    // plain move.
    return os::Path(m_voicesFolder, os::String::format(u"%.4x~%ls.tmp", uint32_t(m_key.language), m_key.name));
}

bool VoicePackDownload::isRemovablePackFolder(const os::Path& folder) const
{
    if (os::FileSystem::isSymbolicLink(folder) || !os::FileSystem::isDirectory(folder))
        return false;
    const std::string real = realPathOf(folder.text());
    if (real.empty())
        return false;
    for (const os::String& voices : m_voicesFolders) {
        const std::string base = realPathOf(voices);
        // The separator test stops a sibling with the same beginning: for base "/data/Voices",
        // "/data/VoicesOld/x" has 'O' at index 12 and is refused, while "/data/Voices/0409~Anna"
        // passes. The size test excludes the voices folder itself.
        if (!base.empty() && real.size() > base.size() + 1 && real.compare(0, base.size(), base) == 0 &&
            real[base.size()] == '/')
            return true;
    }
    return false;
}

bool VoicePackDownload::handleAnswer(os::HttpResponse& response, os::Event& stop)
{
    if (response.statusCode() != 200) {
        m_error = response.errorText();
        return false;
    }
    const uint64_t size = response.size();
    setProgress(downloading, 0, uint32_t(size));
    if (stop.isSet())
        return false;
    const os::Path zip = zipFile();
    try {
        // Refuses early when the size is already known; the running count below also covers a body
        // that turns out longer than its stated size.
        if (size > m_bodyLimit)
            throw os::IOException(os::String(u"Voice pack is larger than announced"));
        {
            // Made afresh: a file or link left with the zip's name is replaced, not followed.
            os::BufferedOutputStream out(os::FileSystem::createTemporary(zip), 4096);
            uint8_t piece[256];
            uint64_t written = 0;
            while (!response.isEOF()) {
                const uint32_t got = response.read(piece, sizeof(piece));
                if (got == 0)
                    break;
                written += got;
                if (written > m_bodyLimit)
                    throw os::IOException(os::String(u"Voice pack is larger than announced"));
                out.write(piece, got);
                setProgress(downloading, uint32_t(response.position()), uint32_t(size));
                if (stop.isSet()) {
                    out.close();
                    break;
                }
            }
            out.close();
            // A connection that ends early looks like a normal end of the body, so the count is
            // compared: 4096 bytes written of 5000 promised is an error. A chunked body or one
            // without a length has nothing to compare with.
            if (!stop.isSet() && !response.isChunked() && response.contentLength() != 0 &&
                written != response.contentLength())
                throw os::IOException(os::String(u"Voice pack download was cut short"));
        }
        if (stop.isSet()) {
            os::FileSystem::remove(zip, false);
            return false;
        }
        // The output stream's scope has ended by now, so install opens a closed, complete file.
        const bool installed = install(stop);
        os::FileSystem::remove(zip, false);
        return installed;
    } catch (const os::Exception& e) {
        os::FileSystem::remove(zip, false);
        m_error = e.message();
        return false;
    }
}

bool VoicePackDownload::install(os::Event& stop)
{
    const os::Path temporary = temporaryFolder();
    const os::Path target = packFolder();
    if (!os::FileSystem::exists(temporary) && !os::FileSystem::createDirectory(temporary, true))
        throw os::IOException(os::String(u"Could not create target directory"));
    // Something else may already have stood under this name. The remover is created after this
    // test, so such a file or link is left alone.
    if (!os::FileSystem::isDirectory(temporary) || os::FileSystem::isSymbolicLink(temporary))
        throw os::IOException(os::String(u"Target is not a directory"));
    // From here a throw or an early return removes the partly filled folder.
    FolderRemover remover(temporary);
    {
        // The inner scope closes the zip before the folders are swapped and before handleAnswer
        // deletes it.
        os::BufferedInputStream archive(new os::CachedFileInputStream(zipFile().text()), 4096);
        const bool whole = VoicePackUnpacker::unpack(archive, temporary, &stop, [this](uint32_t done, uint32_t total) {
            setProgress(installing, done, total);
        });
        if (!whole)
            return false;
    }
    // The old pack can lie in another voices folder or under another name than the target. It is
    // touched after a whole unpack, so a damaged zip or a stop during unpacking leaves it in
    // place.
    if (m_oldFolder.isValid() && m_oldFolder != target && isRemovablePackFolder(m_oldFolder))
        os::FileSystem::remove(m_oldFolder, true);
    // For a link just the link goes, without recursion; the folder it points to keeps its
    // contents.
    if (os::FileSystem::isSymbolicLink(target))
        os::FileSystem::remove(target, false);
    else if (isRemovablePackFolder(target))
        os::FileSystem::remove(target, true);
    if (!os::FileSystem::move(temporary, target))
        throw os::IOException(os::String(u"Could not rename temp dir to target dir"));
    remover.disarm();
    return true;
}

void VoicePackDownloadHandle::progress(uint32_t& state, uint32_t& done, uint32_t& total) const
{
    // Without a job all three stay 0, and 0 is not one of the State values.
    state = done = total = 0;
    if (m_download)
        m_download->progress(state, done, total);
}

bool VoicePackDownloadHandle::hasError() const { return m_download && !m_download->errorText().isEmpty(); }

os::String VoicePackDownloadHandle::errorText() const
{
    return m_download ? m_download->errorText() : os::String();
}

void VoicePackDownloadHandle::stop()
{
    if (!m_download)
        return;
    // The job is deleted after its worker has been stopped. From then on errorText is empty, so an
    // error has to be read before this call.
    m_download->stop();
    m_download.reset();
}
