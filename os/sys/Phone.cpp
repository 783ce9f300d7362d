/*
 * Passes calls, text messages and the roaming question straight to the host bridge. filterNumber
 * stands apart: call and sendText hand their number on as given, so a caller that wants it reduced
 * to digits must filter it first.
 */
#include "os/sys/Phone.h"

#include "os/sys/HostBridge.h"

namespace os {

namespace {

Phone* thePhone = nullptr;

const String& digits()
{
    static const String theDigits(u"0123456789");
    return theDigits;
}

}

Phone& Phone::instance()
{
    if (!thePhone)
        thePhone = new Phone;
    return *thePhone;
}

void Phone::destroy()
{
    delete thePhone;
    thePhone = nullptr;
}

Phone::Phone()
    : m_record(new Record{0})
{
}

Phone::~Phone()
{
    delete m_record;
}

// A '+' counts as leading when nothing has been kept before it, so blanks in front of it
// do not drop it.
String Phone::filterNumber(const String& number)
{
    String filtered;
    const String& allowed = digits();
    for (uint32_t i = 0; i < number.length(); ++i) {
        Char c = *number.charAt(i);
        // For " +49 (0)17+" the result is "+49017": the blank is not kept, so the first '+' still
        // finds an empty result, while the last one does not.
        if ((c == u'+' && filtered.isEmpty()) || allowed.find(c) != npos)
            filtered.append(c);
    }
    return filtered;
}

void Phone::call(const String& number)
{
    HostBridge::current().callNumber(number);
}

bool Phone::sendText(const String& number, const String& text)
{
    return HostBridge::current().sendTextMessage(number, text);
}

bool Phone::isRoaming() const { return HostBridge::current().isRoaming(); }

}
