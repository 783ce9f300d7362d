#include "screens/StaticText.h"

// The translator comes with the message catalogues; until then a record reads as its text.
os::String& StaticText::translate(const StaticText& record, os::String& out)
{
    out = os::String(record.text);
    return out;
}
