/*
 * Turns the parts of a found map object or a stored address item into the two texts a result row
 * shows, a title and a details line. Object and item callers both end in composeItemTexts, which
 * composes the address first and then picks one of three forms by comparing the name with it.
 * placeTitleAndDetails reworks that outcome for the history. The functions keep no state of their
 * own; in one of the forms the caller's details string is left unwritten, so what it held before
 * the call matters.
 */
#include "screens/search/ResultTexts.h"

#include "search/ObjectTypeNames.h"

#include "gps/AddressOrder.h"
#include "map/FoundObject.h"
#include "os/text/Translator.h"
#include "ui/settings/Settings.h"

namespace search {

namespace {

os::String composedAddress(const os::String& street, const os::String& house, const os::String& partA,
                           const os::String& partB)
{
    AddressOrder order;
    order.refreshAddressOrder();
    return order.composeAddressText(street, house, partA, partB);
}

bool equalNoCase(const os::String& a, const os::String& b)
{
    return a.compareNoCase(b) == 0;
}

// Item kinds map onto geometry kinds, so 2 gives 1 (line), 3 and 7 give 2 (area), and the rest,
// unknown kinds included, give 0 (point).
uint32_t geometryKindOfItem(uint32_t itemKind)
{
    if (itemKind == 2)
        return 1;
    if (itemKind == 3 || itemKind == 7)
        return 2;
    return 0;
}

}  // namespace

const os::String& addressPartA(const FoundObject& object)
{
    return object.details[0];
}

const os::String& addressPartB(const FoundObject& object)
{
    return object.details[1];
}

os::String objectTypeName(uint32_t geometryKind, uint16_t type)
{
    os::String name;
    // The leading :: picks the global table lookup; without it the name would resolve to this
    // function's own overload set in the namespace.
    if (!::objectTypeName(name, geometryKind, type).isEmpty())
        return name;
    os::Translator& translator = os::Translator::instance();
    if (geometryKind == 1)
        return translator.translate(u"Road");
    if (geometryKind == 2 || geometryKind == 3)
        return translator.translate(u"Area");
    return translator.translate(u"Point");
}

void composeItemTexts(const os::String& name, const os::String& otherName, const os::String& street,
                      const os::String& house, const os::String& partA, const os::String& partB,
                      uint32_t geometryKind, uint16_t type, os::String& title, os::String& details)
{
    const os::String address = composedAddress(street, house, partA, partB);
    // A name equal to part B already stands in the address, so the type takes the title instead
    // and the name is not shown twice.
    if (name.isEmpty() || equalNoCase(name, partB)) {
        title = os::String::format(u"(%ls)", objectTypeName(geometryKind, type));
        details = address;
        return;
    }
    // Returns before details is assigned; a caller that reuses its string must empty it first or
    // the old text shows under this title.
    if (equalNoCase(name, address)) {
        title = name;
        return;
    }
    if (!otherName.isEmpty() && otherName != name)
        title = os::String::format(u"%ls (%ls)", name, otherName);
    else
        title = name;
    details = address;
}

void foundObjectTexts(Settings& settings, const FoundObject& object, os::String& title, os::String& details)
{
    const uint16_t language = uint16_t(settings.MapLanguage.get());
    composeItemTexts(object.name, object.names.textOf(language), object.street, object.house, addressPartA(object),
                     addressPartB(object), object.kind, object.type, title, details);
}

void placeTitleAndDetails(Settings& settings, const FoundObject& object, os::String& title, os::String& details)
{
    foundObjectTexts(settings, object, title, details);
    // Unnamed objects already carry the type name in brackets as their title, so their details
    // stay a plain address without the line break.
    if (object.name.isEmpty())
        return;
    // With the address "Main St 5" the details become a line break and that text. They are empty
    // when no address was composed, or when the name equalled the address and the caller passed an
    // empty string; then the type fills in.
    if (!details.isEmpty())
        details = os::String::concat(os::String(u"\n"), details);
    else
        details = os::String::format(u"(%ls)", objectTypeName(object.kind, object.type));
}

void composeAddressItemTexts(const os::String& s1, const os::String& s2, const os::String& s3,
                             const os::String& s4, const os::String& s5, uint32_t itemKind, uint16_t type,
                             os::String& name, os::String& description)
{
    composeItemTexts(s1, os::String(), s2, s3, s4, s5, geometryKindOfItem(itemKind), type, name, description);
}

}  // namespace search
