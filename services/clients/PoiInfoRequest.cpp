/*
 * Asks a server about a list of map objects in one GET and hands out the answer line by line. The
 * constructor copies what it needs on the creating thread; the worker then runs send, sets the
 * status and posts a Completion, which takes over ownership of the request. Success rests on a
 * count: requestText writes one line per item, and splitLines must find as many in the answer.
 */
#include "services/clients/PoiInfoRequest.h"

#include "services/clients/CountingSocketConnector.h"

#include "os/core/Exception.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Types.h"
#include "os/net/HttpClient.h"
#include "os/net/HttpRequest.h"
#include "os/net/HttpResponse.h"
#include "os/net/Url.h"
#include "os/sys/MainThreadTask.h"
#include "os/text/TextConversion.h"
#include "render/view/MapUnits.h"

namespace clients {

// The payload of message 34: owns the finished request, whose onFinished it runs on the
// application thread.
class PoiInfoRequest::Completion final : public os::MainThreadTask {
public:
    explicit Completion(PoiInfoRequest* request)
        : m_request(request)
    {
    }
    void run() override
    {
        // The message comes just before the thread ends: let it end first.
        m_request->waitFinished(os::infinite);
        m_request->onFinished();
    }

private:
    os::OwnedPtr<PoiInfoRequest> m_request;
};

PoiInfoRequest::PoiInfoRequest(const std::vector<PoiInfoItem>& items, PoiInfoHost& host)
    : m_items(items)
    , m_host(host)
    , m_serverUrl(os::String::detachCopy(host.serverUrl()))
    , m_languageCode(os::String::detachCopy(host.languageCode()))
    , m_mayConnect(host.mayUseInternet())
{
    // The names are read on the request's thread: they must share no text with the page.
    for (PoiInfoItem& item : m_items)
        item.name = os::String::detachCopy(item.name);
}

PoiInfoRequest::~PoiInfoRequest()
{
    stop();
}

os::String PoiInfoRequest::escapePoiName(const os::String& name)
{
    os::String out;
    for (uint32_t i = 0; i < name.length(); ++i) {
        const char16_t c = name.c_str()[i];
        // The back-slash is escaped too, so a back-slash followed by n in a name stays distinct
        // from a line feed: A,B\C becomes A\,B\\C.
        if (c == u',' || c == u'\\') {
            out.append(u'\\');
            out.append(c);
        } else if (c == u'\n') {
            out.append(u'\\');
            out.append(u'n');
        } else {
            out.append(c);
        }
    }
    return out;
}

os::String PoiInfoRequest::requestText(const std::vector<PoiInfoItem>& items)
{
    os::String text;
    for (size_t i = 0; i < items.size(); ++i) {
        // Separators go between items only; a trailing one would read as an extra, empty line.
        if (i)
            text.append(u'\n');
        const PoiInfoItem& item = items[i];
        text.append(os::String::format(u"%.16g,%.16g,%d,%ls", mapUnitsToDegrees(item.point.x),
                                       mapUnitsToDegrees(item.point.y), int32_t(item.typeCode),
                                       escapePoiName(item.name)));
    }
    return text;
}

uint32_t PoiInfoRequest::splitLines(const os::String& text, const std::function<void(const os::String&)>& line)
{
    uint32_t count = 0;
    uint32_t start = 0;
    const char16_t* chars = text.c_str();
    for (uint32_t i = 0; i <= text.length(); ++i) {
        // The end of the text closes the last part as a line feed would: "a\nb" gives 2 parts,
        // "a\n" also 2 (the second empty) and an empty text 1.
        if (i == text.length() || chars[i] == u'\n') {
            line(os::String(chars + start, i - start));
            ++count;
            start = i + 1;
        }
    }
    return count;
}

bool PoiInfoRequest::send()
{
    if (!m_mayConnect)
        return false;
    try {
        os::Url target(m_serverUrl);
        if (target.scheme() != os::Url::schemeHttp && target.scheme() != os::Url::schemeHttps)
            return false;
        target.setPath(path);
        os::HttpRequest request(target, 0);
        request.queryParameters().set(u"version", version);
        request.queryParameters().set(u"language", m_languageCode);
        request.queryParameters().set(u"request", requestText(m_items));
        // The counter is kept for the request: the application may let go of it meanwhile.
        const os::RefPtr<TrafficCounter> counter = m_host.trafficCounter();
        // The socket's permission check is skipped because m_mayConnect has already been tested
        // above.
        TrafficConnector connector(true, counter.get());
        os::HttpClient client(&connector, &stopEvent());
        os::HttpResponse* response = client.get(request);
        if (!response || response->statusCode() != 200 || response->contentLength() > maxAnswerBytes)
            return false;
        std::vector<char> body;
        char block[4096];
        for (uint32_t n; (n = response->read(block, sizeof block)) != 0;) {
            // The declared length may be missing or wrong, so the bytes received are bounded as
            // well; exactly 1048576 still pass.
            if (body.size() + n > maxAnswerBytes)
                return false;
            body.insert(body.end(), block, block + n);
        }
        os::String text;
        if (!body.empty()) {
            os::fromUtf8(text, body.data(), uint32_t(body.size()));
            // Text that is not UTF-8 converts to nothing: the answer is unreadable.
            if (text.isEmpty() && body[0] != 0)
                return false;
        }
        // onLine runs for each part before the count is compared, so a derived class may have
        // taken lines from an answer that then fails.
        const uint32_t lines = splitLines(text, [this](const os::String& line) { onLine(line); });
        return lines == m_items.size();
    } catch (const os::Exception&) {
        return false;
    }
}

void PoiInfoRequest::run()
{
    const bool ok = send();
    // A stop request wins even over a complete answer. The status is set before the message goes
    // out, so onFinished sees the final value.
    m_status.store(isStopRequested() ? stopped : ok ? succeeded : failed);
    // Held as the base pointer, since the handler turns the integer back into an
    // os::MainThreadTask*, not a Completion*.
    os::MainThreadTask* task = new Completion(this);
    m_host.postMessage(finishedMessage, reinterpret_cast<uintptr_t>(task));
}

}
