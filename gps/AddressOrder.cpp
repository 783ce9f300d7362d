/*
 * Joins the parts of an address into one line of text in an order taken from a setting.
 * refreshAddressOrder copies the setting into m_order and the joining methods read only that copy,
 * so a changed setting shows no effect before the next refresh.
 */
#include "gps/AddressOrder.h"

#include "map/FoundObject.h"
#include "ui/settings/Settings.h"

void AddressOrder::refreshAddressOrder()
{
    m_order = Settings::instance().OptionPA_StreetAddressFormat.get();
}

os::String AddressOrder::joinAddressParts(const os::String& a, const os::String& b) const
{
    // Any value other than 1 puts b first, which is also the order before the first refresh.
    const os::String& first = m_order == 1 ? a : b;
    const os::String& second = m_order == 1 ? b : a;
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    os::String joined = first;
    joined.append(os::String(u", "));
    joined.append(second);
    return joined;
}

os::String AddressOrder::joinPlaceAddress(const FoundObject& object) const
{
    return joinAddressParts(object.street, object.house);
}

os::String AddressOrder::composeAddressText(const os::String& extra1, const os::String& extra2, const os::String& a,
                                            const os::String& b) const
{
    os::String text = joinAddressParts(a, b);
    for (const os::String* extra : {&extra1, &extra2}) {
        if (extra->isEmpty())
            continue;
        // With both a and b empty the text starts with the first non-empty extra, without a
        // leading separator.
        if (!text.isEmpty())
            text.append(os::String(u", "));
        text.append(*extra);
    }
    return text;
}

uint16_t normalizePointTypeCode(uint16_t code)
{
    // For example 0x1905 has high byte 25 and becomes 0x1605; the low byte is kept.
    const uint16_t high = code >> 8;
    if (high >= 23 && high <= 27)
        return uint16_t((22u << 8) | (code & 0xFFu));
    return code;
}
