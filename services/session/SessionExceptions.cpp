/*
 * Supplies the message texts of two session exceptions: fixed English for a broken talk,
 * translated text for parsing.
 */
#include "services/session/SessionExceptions.h"

#include "os/text/Translator.h"

namespace session {

os::String TalkBrokenException::message() const
{
    return os::String(u"Talk with the server has been broken");
}

os::String PacketParsingException::message() const
{
    return os::Translator::instance().translate(u"Parsing packet from server exception");
}

}
