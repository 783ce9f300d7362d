#include "FuzzCheck.h"

#include "os/text/TextConversion.h"
#include "services/clients/PoiInfoRequest.h"
#include "ui/richtext/RichTextDocument.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// The object-information server's answer as the object page takes it: the body converted
// from UTF-8 and split into one answer per object, each answer parsed as the markup of the
// page's online document for that object, and the first document parsed again with every
// other answer (the page keeps its documents and re-parses one when its answer changes).
// A document's text is the same for the same markup, whichever was parsed before, and a
// document asked to parse what it holds reports no change.
namespace {

constexpr uint32_t mostAnswers = 4;

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > clients::PoiInfoRequest::maxAnswerBytes || size > (1u << 12))
        return 0;
    os::String text;
    os::fromUtf8(text, reinterpret_cast<const char*>(data), uint32_t(size));
    std::vector<os::String> answers;
    clients::PoiInfoRequest::splitLines(text, [&](const os::String& line) {
        if (answers.size() < mostAnswers)
            answers.push_back(line);
    });
    std::deque<richtext::RichTextDocument> documents(answers.size());
    for (size_t k = 0; k < answers.size(); ++k) {
        documents[k].parse(answers[k]);
        if (documents[k].parse(answers[k]))
            fuzz::fail("the same markup parsed again changed the document");
    }
    richtext::RichTextDocument reused;
    for (size_t k = answers.size(); k-- > 0;) {
        reused.parse(answers[k]);
        if (!(reused.text() == documents[k].text()) || reused.tables().size() != documents[k].tables().size())
            fuzz::fail("a re-parsed document differs from a fresh one");
    }
    return 0;
}
