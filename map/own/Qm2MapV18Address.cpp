/*
 * Reads the packed address tables, in which a record holds a prefix, the index of its parent and a
 * reference to its name. addressRecord works out where a record lies and how wide its fields are;
 * the other lookups put a bit reader there and follow the parent index upwards or fetch the names.
 * Entries of levels 4 and 5 are counted from 1 by callers but from 0 in the tables, so the
 * conversion has to be made exactly once on the way.
 */
#include "map/LocalizedText.h"
#include "map/own/AddressLevelTable.h"
#include "map/own/NameOrder.h"
#include "map/own/Qm2MapV18.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <new>

namespace {

// Splits a bit position into a byte and a bit within it: bit 83 becomes byte 10, bit 3.
os::BitReader addressReaderAt(os::InputStream& stream, uint64_t bit)
{
    return os::BitReader(stream, uint32_t(bit / 8), uint32_t(bit % 8));
}

}

bool Qm2MapV18::addressRecord(uint32_t level, uint32_t index, AddressRecordLayout& out)
{
    if (!addressLevelHasTable(*this, level) || !stream())
        return false;
    out = AddressRecordLayout{};
    out.nameBits = nameRefWidth();
    out.prefixBits = level == 0 ? 12 : (level == 3 || level == 4 ? 5 : 0);
    if (level >= 1)
        out.parentBits = addressParentBits(*this, level - 1);
    // The count is filled in before the index is tested, so it is valid even when the entry does
    // not exist.
    out.count = addressLevelCount(*this, level);
    if (index >= out.count)
        return false;
    // Records are packed without padding. At level 3, with 10 parent bits and 20 name bits, a
    // record takes 5 + 10 + 20 = 35 bits, and entry 4 starts 140 bits into the table. The product
    // is formed in 64 bits because it can outgrow 32.
    const uint64_t width = uint64_t(out.prefixBits) + out.parentBits + out.nameBits;
    out.bitPosition = uint64_t(addressWord(addressTableWord(level))) * 8 + width * index;
    // Records past the end of the file do not exist, whatever the count says.
    return out.bitPosition + width <= stream()->size() * 8;
}

// Takes an index counted from 1 at levels 4 and 5 and from 0 below, but returns the parent counted
// from 0. A level-4 parent therefore needs 1 added before it is passed back in, as recordParent
// does.
uint32_t Qm2MapV18::addressParent(uint32_t level, uint32_t index)
{
    if (level < 1 || level > 5 || !hasAddressBlock())
        return 0xFFFFFFFF;
    if (level == 2 && !addressLevelHasTable(*this, 2))
        return index;
    // Without a level-4 table the level is a mere pass-through: entry 7 here stands for level-3
    // entry 6.
    if (level == 4 && !addressLevelHasTable(*this, 4))
        return index - 1;
    AddressRecordLayout layout;
    if (!addressRecord(level, level >= 4 ? index - 1 : index, layout))
        return 0xFFFFFFFF;
    os::BitReader reader = addressReaderAt(*stream(), layout.bitPosition + layout.prefixBits);
    return reader.read(layout.parentBits);
}

AddressItem* Qm2MapV18::recordParent(AddressItem& record)
{
    const uint32_t level = record.level;
    if (level == 0 || level > 5)
        return nullptr;
    uint32_t parentLevel = 0;
    // Bit j - 1 of the code marks level j as present, and the nearest marked level below the
    // record wins. For a level-5 record with low bits 0101, levels 1 and 3 are marked and the
    // parent is at level 3. With no bit set it is level 0.
    for (uint32_t j = level - 1; j >= 1; --j)
        if ((record.code & 15) & (1u << (j - 1))) {
            parentLevel = j;
            break;
        }
    uint32_t p = addressParent(level, record.entry);
    if (p == 0xFFFFFFFF)
        return nullptr;
    if (parentLevel == 4)
        ++p;
    return AddressItem::create(nullptr, record.mapIndex, p, 0, nullptr, nullptr, record.language, record.code, 0,
        uint8_t(parentLevel), 0);
}

const NameComparator& Qm2MapV18::nameComparator() { return naturalNameComparator(); }

bool Qm2MapV18::addressText(uint32_t value, os::String& out, bool withParents)
{
    out = os::String();
    if (!hasAddressBlock())
        return false;
    // A value of 0 wraps to 0xFFFFFFFF, which lies outside the table, so the walk stops at once
    // with an empty text and still succeeds.
    uint32_t index = value - 1;
    os::String last;
    for (int32_t level = 4; level >= 0; --level) {
        // A level without a table is passed over with the index unchanged, in line with
        // addressParent.
        if (!addressLevelHasTable(*this, uint32_t(level)))
            continue;
        AddressRecordLayout layout;
        if (!addressRecord(uint32_t(level), index, layout))
            break;
        os::BitReader reader = addressReaderAt(*stream(), layout.bitPosition);
        reader.skip(layout.prefixBits);
        // The parent index is taken before the name is judged, so skipping a name still moves the
        // walk up one level.
        index = reader.read(layout.parentBits);
        const int32_t nameId = readNameRef(reader, layout.nameBits);
        os::String name;
        // A name that cannot be read adds nothing; the walk goes on with the parent.
        if (!nameText(uint32_t(nameId), name, language()))
            continue;
        name = normaliseAddressName(name);
        if (name.isEmpty() || name == blankAddressName())
            continue;
        if (out.isEmpty()) {
            out = name;
            last = name;
            // Without parents the walk ends at the first usable name, which may come from a higher
            // level when the entry's own name is blank or unreadable.
            if (!withParents)
                break;
        } else if (name.compareNoCase(last) != 0) {
            out.append(os::String(u", "));
            out.append(name);
            last = name;
        }
    }
    return true;
}

void Qm2MapV18::attachStreetName(AddressItem& street)
{
    MultilingualName& details = street.details();
    details.indexShift = uint8_t(header().scaleLimit);
    details.language = language();
    // The flag is set before the lookup, so a street without a readable name also counts as loaded
    // and gets the blank name below.
    street.flags |= AddressItem::flagDetailsLoaded;
    AddressRecordLayout layout;
    const uint32_t n = street.entry;
    if (n != 0 && addressRecord(5, n - 1, layout)) {
        os::BitReader reader = addressReaderAt(*stream(), layout.bitPosition);
        // Skipping the parent bits is enough to reach the name, because level 5 has no prefix.
        reader.skip(layout.parentBits);
        const int32_t nameId = readNameRef(reader, layout.nameBits);
        LocalizedText names;
        if (allNames(uint32_t(nameId), names)) {
            details.names.clear();
            for (const LanguageText& t : names.texts())
                details.names.set(t.language, normaliseAddressName(t.text));
            const os::String* text = details.names.find(header().defaultLanguage());
            details.defaultName = text ? *text : os::String();
            return;
        }
    }
    details.defaultName = blankAddressName();
    details.names.clear();
    details.names.set(0xFFFF, blankAddressName());
}

AddressLevelTable* Qm2MapV18::extraSection(uint32_t kind)
{
    if (kind != 0 || !hasAddressBlock())
        return nullptr;
    const uint32_t position = houseIndexPosition();
    if (position == 0)
        return nullptr;
    // A new table is made on each call, and a failed allocation gives null, just like a missing
    // block.
    return new (std::nothrow) AddressLevelTable(*this, 0, stream(), position);
}
