/*
 * Keeps the list of downloadable voice packs, read from a local file that a web request can renew.
 * setSource loads the file at hand and prepares the request, and startDownload sends it. The
 * worker writes the answer to a temporary file and swaps it in; the closing message then makes
 * onMessage load the file and announce the change. Each load goes through parse, which checks the
 * whole text before it touches the entries. Lookups by key derive the keys from the entry names on
 * each call.
 */
#include "nav/VoicePackCatalogue.h"

#include "nav/WebRequest.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/IOExceptions.h"
#include "os/net/HttpResponse.h"
#include "os/net/Url.h"
#include "os/sys/ApplicationLink.h"
#include "os/sys/Event.h"
#include "os/text/TextConversion.h"
#include "os/text/Translator.h"

#include <string>

namespace {

constexpr uint32_t columnCount = 5;
constexpr uint32_t maxNameLength = 256;

// Counts all control characters as blank, including the carriage return, so lists with CR LF line
// ends parse like those with LF.
bool isBlank(char16_t c) { return c <= 0x20; }

// Works on the half-open range from..to; a range of blanks only gives an empty string.
os::String trimmed(const std::u16string& text, size_t from, size_t to)
{
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return os::String(text.data() + from, uint32_t(to - from));
}

// Columns split at TABs; the TABs and blanks after a TAB belong to the separator.
std::vector<os::String> columnsOf(const std::u16string& line)
{
    std::vector<os::String> columns;
    size_t start = 0;
    // The index runs one past the last character so that the end of the line closes the last
    // column. An empty line would give one empty column.
    for (size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] != u'\t')
            continue;
        columns.push_back(trimmed(line, start, i));
        if (i == line.size())
            break;
        // A run of TABs and spaces counts as one separator, so "A", TAB, TAB, "spx" gives two
        // columns and a column between others cannot be left empty. A TAB that ends the line still
        // opens one more, empty column.
        while (i + 1 < line.size() && (line[i + 1] == u'\t' || line[i + 1] == u' '))
            ++i;
        start = i + 1;
    }
    return columns;
}

// A number scanned as "%u" does (an optional plus, the leading digits, whatever follows
// ignored), except that one past 2^32 - 1 is no number rather than one wrapped round: an
// announced size of 2^63 must not pass for a small one.
bool scansUnsigned(const os::String& text, uint32_t& value)
{
    const os::Char* chars = text.c_str();
    uint32_t i = 0;
    if (i < text.length() && chars[i] == u'+')
        ++i;
    const uint32_t first = i;
    uint64_t number = 0;
    for (; i < text.length() && chars[i] >= u'0' && chars[i] <= u'9'; ++i) {
        // The check after each digit keeps the number below 2^32 before the next multiplication,
        // so the 64-bit value cannot overflow. 4294967295 passes and 4294967296 is refused.
        number = number * 10 + uint64_t(chars[i] - u'0');
        if (number > UINT32_MAX)
            return false;
    }
    // At least one digit is required: "+" and an empty text fail, while "12kb" gives 12. On
    // failure value is left untouched.
    if (i == first)
        return false;
    value = uint32_t(number);
    return true;
}

}  // namespace

// The fetch of the list file: a 200 answer of at most maxListBytes replaces the list file
// whole; anything else leaves it as it was.
class VoicePackListRequest final : public WebRequest {
public:
    VoicePackListRequest(const os::Url& url, const os::String& listPath, os::HttpConnector* connector)
        : WebRequest(url, methodGet)
        , m_listPath(listPath)
        , m_connector(connector)
    {
    }
    // The worker calls the overridden handleAnswer and reads members of this class, so it has to
    // be stopped before they are destroyed.
    ~VoicePackListRequest() override { stop(); }

protected:
    // Nothing here checks the list format; that is left to the load in onMessage. True means that
    // the target file has been replaced.
    bool handleAnswer(os::HttpResponse& response, os::Event& stop) override
    {
        if (response.statusCode() != 200) {
            m_error = response.errorText();
            return false;
        }
        const os::Path target(m_listPath);
        const os::Path temporary = os::FileSystem::temporaryFor(target);
        try {
            {
                os::OwnedPtr<os::FileOutputStream> out(os::FileSystem::createTemporary(temporary));
                uint8_t piece[4096];
                uint64_t written = 0;
                while (!response.isEOF()) {
                    const uint32_t got = response.read(piece, sizeof(piece));
                    // A read of nothing ends the loop even when the response does not report its
                    // end, so it cannot spin.
                    if (got == 0)
                        break;
                    written += got;
                    // The sum is tested before the write, so the temporary never grows beyond the
                    // limit. 256 full pieces of 4096 bytes make exactly 1 MiB and pass; one byte
                    // more throws.
                    if (written > VoicePackCatalogue::maxListBytes)
                        throw os::IOException(os::String(u"The voice pack list is too long"));
                    out->write(piece, got);
                    // Tested after every piece, so a stop need not wait for the whole answer. The
                    // exception leads to the same clean-up as a failure.
                    if (stop.isSet())
                        throw os::IOException(os::String());
                }
                // The stream is closed, and destroyed at the end of this block, before the
                // temporary takes the place of the target.
                out->close();
            }
            os::FileSystem::replaceWithTemporary(temporary, target);
            return true;
        } catch (const os::Exception& e) {
            os::FileSystem::remove(temporary, false);
            // A stop that was asked for leaves no error text; other failures keep their message.
            m_error = stop.isSet() ? os::String() : e.message();
            return false;
        }
    }
    os::HttpConnector* connector() override { return m_connector; }

private:
    os::String m_listPath;
    os::HttpConnector* m_connector;
};

VoicePackCatalogue::VoicePackCatalogue(bool offerWav)
    : m_offerWav(offerWav)
{
}

VoicePackCatalogue::~VoicePackCatalogue() = default;

void VoicePackCatalogue::setSource(const os::String& listPath, const os::Url& listUrl, os::HttpConnector* connector,
                                   int32_t messageId)
{
    // The old request goes first: its destructor stops the worker, so an earlier fetch is over
    // before the path and message id change.
    m_request.reset();
    m_listPath = listPath;
    m_messageId = messageId;
    m_request.reset(new VoicePackListRequest(listUrl, listPath, connector));
    try {
        load(listPath);
    } catch (const os::Exception&) {
        // A failed load keeps the old entries, which may come from another list file, so they are
        // dropped here.
        m_entries.clear();
    }
}

// Returns false while no source has been set.
bool VoicePackCatalogue::startDownload() { return m_request && m_request->start(m_messageId); }

int32_t VoicePackCatalogue::onMessage(int32_t id, uintptr_t payload)
{
    if (id != m_messageId || !m_request)
        return 0;
    // A fetch that failed still counts as handled, and the entries stay as they are.
    if (intptr_t(payload) != WebRequest::answered)
        return 1;
    try {
        load(m_listPath);
    } catch (const os::Exception&) {
        return 1;
    }
    if (os::ApplicationLink* application = os::ApplicationLink::current())
        application->postMessage(listChangedMessage, 0);
    return 1;
}

os::String VoicePackCatalogue::downloadError() const { return m_request ? m_request->errorText() : os::String(); }

void VoicePackCatalogue::parse(const char* bytes, size_t size)
{
    if (size > maxListBytes)
        throw RVPLFormatException(os::String(u"The voice pack list is too long"), 1);
    os::String decoded;
    // An empty file arrives with a size of 0 and possibly a null pointer, so the decoder is not
    // called for it.
    if (size > 0)
        os::fromUtf8(decoded, bytes, uint32_t(size));
    const std::u16string text(decoded.c_str(), decoded.length());
    // Entries are collected here and swapped in at the very end, so an exception on any line
    // leaves the old list complete.
    std::vector<VoicePackCatalogueEntry> entries;
    uint32_t line = 1;
    // The line number grows in the loop header, so skipped lines are counted as well. A text that
    // ends with a newline has one last empty line, and an empty text gives an empty list.
    for (size_t start = 0; start <= text.size(); ++line) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos)
            end = text.size();
        const std::u16string raw = text.substr(start, end - start);
        start = end + 1;
        const os::String whole = trimmed(raw, 0, raw.size());
        // Tested on the trimmed line, so a comment may be indented and a line of blanks counts as
        // empty.
        if (whole.isEmpty() || *whole.charAt(0) == u'#') {
            if (end == text.size())
                break;
            continue;
        }
        const std::vector<os::String> columns = columnsOf(raw);
        if (columns.size() != columnCount)
            throw RVPLFormatException(
                os::String::format(u"Line contains %d columns, 5 expected", int32_t(columns.size())), line);
        const os::String& name = columns[0];
        // A name of 256 characters is still accepted.
        if (name.findFirstOf(os::String(u":/\\|#?")) != os::npos || name.length() > maxNameLength)
            throw RVPLFormatException(os::String(u"Voice pack name contains invalid symbols"), line);
        try {
            os::Url url(columns[1]);
            // An address that parses but names no host (or no port) fetches nothing.
            if (!url.isValid())
                throw os::InvalidURLException(os::Translator::instance().translate(u"Wrong URL"));
        } catch (const os::InvalidURLException& e) {
            throw RVPLFormatException(os::String::format(u"Invalid voice pack URL: %ls", e.message()), line);
        }
        const bool wav = columns[2].compareNoCase(os::String(u"wav")) == 0;
        if (!wav && columns[2].compareNoCase(os::String(u"spx")) != 0)
            throw RVPLFormatException(os::String(u"Voice pack format should be WAV or SPX"), line);
        VoicePackCatalogueEntry entry;
        if (!scansUnsigned(columns[3], entry.size))
            throw RVPLFormatException(os::String(u"File size has invalid format"), line);
        if (!scansUnsigned(columns[4], entry.version))
            throw RVPLFormatException(os::String(u"Version field has invalid format"), line);
        entry.name = name;
        entry.url = columns[1];
        // The filter comes after all the checks, so a malformed line of the format not offered
        // still rejects the whole list.
        if (wav == m_offerWav)
            entries.push_back(std::move(entry));
        if (end == text.size())
            break;
    }
    m_entries.swap(entries);
}

void VoicePackCatalogue::load(const os::String& path)
{
    os::CachedFileInputStream stream(path);
    const uint64_t size = stream.size();
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (size > maxListBytes)
        throw RVPLFormatException(os::String(u"The voice pack list is too long"), 1);
    std::vector<char> bytes(static_cast<size_t>(size));
    uint32_t got = 0;
    // A read may deliver less than asked for, so it is repeated until the buffer is full or
    // nothing more comes. Only the bytes received go to parse, even if the file turns out shorter
    // than its stated size.
    while (got < bytes.size()) {
        const uint32_t n = stream.read(bytes.data() + got, uint32_t(bytes.size()) - got);
        if (n == 0)
            break;
        got += n;
    }
    parse(bytes.data(), got);
}

VoicePackKey VoicePackCatalogue::keyAt(uint32_t index) const
{
    VoicePackKey key;
    os::String display;
    // The index is tested first, so an index past the end never reaches the vector. The reset
    // discards whatever a failed parseName has left in the key.
    if (index >= m_entries.size() || !VoicePackList::parseName(m_entries[index].name, key, display))
        key = VoicePackKey();
    // Set for the empty key too. The list holds packs of one format only, so the flag is enough to
    // tell it.
    key.format = m_offerWav ? VoicePackKey::wavFormat : VoicePackKey::spxFormat;
    return key;
}

// Parses the names one by one until a key matches, so the cost grows with the list. Of two entries
// with the same key the first is found.
int32_t VoicePackCatalogue::indexOf(const VoicePackKey& key) const
{
    for (uint32_t i = 0; i < m_entries.size(); ++i)
        if (keyAt(i) == key)
            return int32_t(i);
    return -1;
}

// 0 stands both for a key that is not listed and for an entry whose stated size is 0.
uint32_t VoicePackCatalogue::sizeOf(const VoicePackKey& key) const
{
    const int32_t i = indexOf(key);
    return i < 0 ? 0 : m_entries[size_t(i)].size;
}
