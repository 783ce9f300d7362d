/*
 * Passes a record's text and context to the shared translator.
 */
#include "ui/StaticText.h"

#include "os/text/Translator.h"

os::String& StaticText::translate(const StaticText& record, os::String& out)
{
    out = os::Translator::instance().translate(record.text, record.context);
    return out;
}
