#include "FuzzSupport.h"

#include "map/MapTypes.h"
#include "map/common/CharPattern.h"
#include "os/io/Crc32.h"
#include "os/io/Path.h"
#include "screens/contacts/ContactsStore.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Any bytes as the body of a contacts file whose checksum holds: the store opens it or stays
// closed, and every search, entry and contact number reads inside the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file{'C', 'R', 'C', '2'};
    file.insert(file.end(), data, data + size);
    const uint32_t crc = os::Crc32::compute(file.data(), file.size());
    for (int i = 0; i < 4; ++i)
        file.push_back(uint8_t(crc >> (8 * i)));
    const os::Path path(fuzz::writeDeviceFile("Contacts.qci", file.data(), file.size()));
    contacts::ContactsStore store(path.parentPath());
    if (!store.isOpen())
        return 0;
    for (const char16_t* typed : {u"", u"s", u"sm", u"smi", u"+7 9", u"a b c"}) {
        SearchResultInfo info;
        os::OwnedPtr<contacts::ContactCursor> cursor = store.search(CharPattern(os::String(typed)), info);
        if (!cursor)
            fuzz::fail("an open store answers every search");
        uint32_t n = 0;
        for (contacts::ContactRef* r = cursor->current(); r && n < 200; r = cursor->next(), ++n) {
            const ContactInfo& c = store.contactAt(*r);
            if (c.lastName.length() > contacts::ContactsStore::maxTextLength)
                fuzz::fail("texts are cut");
        }
    }
    for (uint32_t k = 0; k < 64; ++k) {
        ContactInfo c;
        if (store.readContact(k, c) != (k < store.contactCount()))
            fuzz::fail("numbers inside the table read, others do not");
    }
    ContactInfo found;
    store.findByPhone(os::String(u"+7"), found);
    return 0;
}
