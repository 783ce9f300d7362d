/*
 * Holds the remembered places in memory and turns each into bytes and back. A record is a fixed
 * head, a class word and a payload that depends on the class: writeHead comes before writePayload,
 * and the read functions expect the head and the class word to be consumed already. They hand back
 * null on a payload that is cut short and use takeHead for the shared fields. Lists own their
 * entries, while copies made by clone share the outline.
 */
#include "search/HistoryItem.h"

#include "os/io/ByteCursor.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr uint8_t noScaleByte = 255;

// Empty parts are skipped so that no stray separator appears: s2 "Elm Road", s3 "5", s4 empty and
// s5 "Town" give "Elm Road, 5, Town".
void joinedTexts(const os::String& s1, const os::String& s2, const os::String& s3, const os::String& s4,
                 const os::String& s5, uint32_t, uint16_t, os::String& name, os::String& description)
{
    name = s1;
    description = os::String();
    for (const os::String* part : {&s2, &s3, &s4, &s5}) {
        if (part->isEmpty())
            continue;
        if (!description.isEmpty())
            description.append(os::String(u", "));
        description.append(*part);
    }
}

// The static stays null until setHistoryAddressTexts assigns through this reference; address
// entries made before that fall back to joinedTexts.
HistoryAddressTexts& installedAddressTexts()
{
    static HistoryAddressTexts compose = nullptr;
    return compose;
}

// Room for count more bytes at the end of out; the bytes are written in place.
uint8_t* grow(std::vector<uint8_t>& out, size_t count)
{
    // The returned pointer is valid only until the next grow, which may move the buffer.
    const size_t at = out.size();
    out.resize(at + count);
    return out.data() + at;
}

void storeLittleEndian(uint8_t* to, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        to[i] = uint8_t(value >> (8 * i));
}

void putU16(std::vector<uint8_t>& out, uint16_t value)
{
    storeLittleEndian(grow(out, 2), value, 2);
}

// The bit pattern is copied with memcpy, since reading a double through an integer pointer is
// undefined behaviour; the shifts then fix the byte order whatever the host uses.
void putF64(std::vector<uint8_t>& out, double value)
{
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    storeLittleEndian(grow(out, 8), bits, 8);
}

}  // namespace

void setHistoryAddressTexts(HistoryAddressTexts compose)
{
    installedAddressTexts() = compose;
}

bool readHistoryText(os::ByteCursor& cursor, os::String& out)
{
    uint32_t count = 0;
    const size_t start = cursor.position();
    if (!cursor.tryU32(count))
        return false;
    // Widened to 64 bits because a count of 0x80000000 doubled would wrap to 0 in 32 bits and pass
    // the test. On failure the cursor goes back to the count.
    if (uint64_t(count) * 2 > cursor.remaining()) {
        cursor.seek(start);
        return false;
    }
    const uint8_t* units = cursor.take(size_t(count) * 2);
    // Names and descriptions are short: most fit the buffer on the stack.
    os::Char shortText[128];
    std::vector<os::Char> longText;
    os::Char* text = shortText;
    // A text of exactly 128 units still uses the stack buffer; 129 units take the vector.
    if (count > std::size(shortText)) {
        longText.resize(count);
        text = longText.data();
    }
    for (uint32_t i = 0; i < count; ++i)
        text[i] = os::Char(units[2 * i] | (units[2 * i + 1] << 8));
    out.assign(text, count);
    return true;
}

void appendHistoryU32(std::vector<uint8_t>& out, uint32_t value)
{
    storeLittleEndian(grow(out, 4), value, 4);
}

void appendHistoryText(std::vector<uint8_t>& out, const os::String& text)
{
    const uint32_t length = text.length();
    // One grow covers the count and the units: "ab" takes 4 + 2 * 2 = 8 bytes, 02 00 00 00 61 00
    // 62 00.
    uint8_t* to = grow(out, 4 + size_t(length) * 2);
    storeLittleEndian(to, length, 4);
    const os::Char* units = text.c_str();
    for (uint32_t i = 0; i < length; ++i)
        storeLittleEndian(to + 4 + 2 * size_t(i), units[i], 2);
}

HistoryItem::HistoryItem(const os::String& name_, const os::String& description_, const gfx::Point& position_,
                         uint16_t scale_, uint32_t kind_, uint16_t type_)
    : name(name_)
    , description(description_)
    , kind(kind_)
    , type(type_)
    , position(position_)
    , scale(scale_)
{
}

HistoryItem::~HistoryItem() = default;

// The derived clones call this after construction, so it has to cover every base field; one left
// out would be lost in copies. Assigning the RefPtr shares the outline instead of copying its
// points.
void HistoryItem::copyFieldsTo(HistoryItem& other) const
{
    other.itemClass = itemClass;
    other.name = name;
    other.description = description;
    other.kind = kind;
    other.type = type;
    other.position = position;
    other.scale = scale;
    other.useCount = useCount;
    other.lastUse = lastUse;
    other.geometry = geometry;
}

os::OwnedPtr<HistoryItem> HistoryItem::clone() const
{
    os::OwnedPtr<HistoryItem> copy(new HistoryItem);
    copyFieldsTo(*copy);
    return copy;
}

void HistoryItem::writePayload(std::vector<uint8_t>& out) const
{
    appendHistoryU32(out, plainClass);
    appendHistoryText(out, name);
    appendHistoryText(out, description);
    // An entry without an outline still writes a count of 0, which read expects from version 5 on.
    const uint32_t count = geometry ? geometry->points.size() : 0;
    appendHistoryU32(out, count);
    for (uint32_t i = 0; i < count; ++i) {
        appendHistoryU32(out, uint32_t(geometry->points[i].x));
        appendHistoryU32(out, uint32_t(geometry->points[i].y));
    }
}

bool HistoryItem::sameEntry(const HistoryItem& a, const HistoryItem& b)
{
    // Two crossings with different names at one position match; a crossing compared with another
    // kind falls through and fails on kind.
    if (a.kind == crossingKind && b.kind == crossingKind)
        return a.position == b.position;
    return a.name == b.name && a.kind == b.kind && a.type == b.type && a.position == b.position;
}

// Writes 2 + 1 + 1 + 4 + 4 + 4 + 8 = 24 bytes, in the order the store's readHead takes them. Kind
// and scale keep only their low byte.
void HistoryItem::writeHead(std::vector<uint8_t>& out, uint32_t useCountField) const
{
    putU16(out, type);
    out.push_back(uint8_t(kind));
    out.push_back(scale == noScale ? noScaleByte : uint8_t(scale));
    appendHistoryU32(out, uint32_t(position.x));
    appendHistoryU32(out, uint32_t(position.y));
    appendHistoryU32(out, useCountField);
    putF64(out, lastUse.toOleDate());
}

void HistoryItem::takeHead(const HistoryRecordHead& head)
{
    type = head.type;
    kind = head.kind;
    scale = head.scale == noScaleByte ? noScale : head.scale;
    position = head.position;
    useCount = head.useCount;
    lastUse = os::DateTime::fromOleDate(head.lastUse);
}

os::OwnedPtr<HistoryItem> HistoryItem::read(os::ByteCursor& cursor, const HistoryRecordHead& head, uint32_t version)
{
    os::OwnedPtr<HistoryItem> item(new HistoryItem);
    item->takeHead(head);
    // Kind 1 with type 0 is renumbered on reading, so code that compares kinds sees 9 for such an
    // entry.
    if (item->kind == 1 && item->type == 0)
        item->kind = otherAddressKind;
    if (!readHistoryText(cursor, item->name) || !readHistoryText(cursor, item->description))
        return {};
    // Up to version 4 the payload ends with the description; reading a point count here would eat
    // into the next record.
    if (version <= 4)
        return item;
    uint32_t count = 0;
    // Each point takes eight bytes: a count beyond the bytes left is damage, not a size.
    if (!cursor.tryU32(count) || uint64_t(count) * 8 > cursor.remaining())
        return {};
    if (count == 0)
        return item;
    os::RefPtr<PlacePoints> points(new PlacePoints);
    points->points.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The count check above covers these reads: 3 points need 24 remaining bytes.
        const int32_t x = cursor.i32();
        const int32_t y = cursor.i32();
        points->points.push_back(gfx::Point{x, y});
    }
    item->geometry = points;
    return item;
}

HistoryAddressItem::HistoryAddressItem(const os::String& s1_, const os::String& s2_, const os::String& s3_,
                                       const os::String& s4_, const os::String& s5_, const gfx::Point& position_,
                                       uint16_t scale_, uint32_t kind_, uint16_t type_)
    : s1(s1_)
    , s2(s2_)
    , s3(s3_)
    , s4(s4_)
    , s5(s5_)
{
    itemClass = addressClass;
    position = position_;
    scale = scale_;
    kind = kind_;
    type = type_;
    // The two lines are composed once, here, after kind and type are set; installing another
    // function later does not alter existing entries.
    HistoryAddressTexts compose = installedAddressTexts();
    (compose ? compose : joinedTexts)(s1, s2, s3, s4, s5, kind, type, name, description);
}

os::OwnedPtr<HistoryItem> HistoryAddressItem::clone() const
{
    // The constructor composes name and description afresh; copyFieldsTo then overwrites them with
    // this entry's own and adds use count, last use and outline.
    os::OwnedPtr<HistoryAddressItem> copy(new HistoryAddressItem(s1, s2, s3, s4, s5, position, scale, kind, type));
    copyFieldsTo(*copy);
    return os::OwnedPtr<HistoryItem>(copy.release());
}

void HistoryAddressItem::writePayload(std::vector<uint8_t>& out) const
{
    appendHistoryU32(out, addressClass);
    // s1, s4 and s5 come first, so the leading three texts match the version 3 layout. The
    // composed name and description are not stored, because read builds them again.
    for (const os::String* text : {&s1, &s4, &s5, &s2, &s3})
        appendHistoryText(out, *text);
}

os::OwnedPtr<HistoryItem> HistoryAddressItem::read(os::ByteCursor& cursor, const HistoryRecordHead& head,
                                                   uint32_t version)
{
    os::String a, b, c, d, e;
    if (!readHistoryText(cursor, a) || !readHistoryText(cursor, b) || !readHistoryText(cursor, c))
        return {};
    if (version > 3 && (!readHistoryText(cursor, d) || !readHistoryText(cursor, e)))
        return {};
    // The stored order a, b, c, d, e is s1, s4, s5, s2, s3, hence the shuffled arguments; a
    // version 3 file leaves d and e empty. Kind and type are passed because the composing function
    // receives them, and takeHead afterwards supplies scale, use count and last use.
    os::OwnedPtr<HistoryAddressItem> item(
        new HistoryAddressItem(a, d, e, b, c, head.position, HistoryItem::noScale, head.kind, head.type));
    item->takeHead(head);
    return os::OwnedPtr<HistoryItem>(item.release());
}

HistoryTwoTextItem::HistoryTwoTextItem(const os::String& first, const os::String& second,
                                       const gfx::Point& position_, uint16_t scale_, uint32_t kind_, uint16_t type_)
    : HistoryItem(first, second, position_, scale_, kind_, type_)
{
    itemClass = twoTextClass;
}

os::OwnedPtr<HistoryItem> HistoryTwoTextItem::clone() const
{
    os::OwnedPtr<HistoryTwoTextItem> copy(new HistoryTwoTextItem(name, description, position, scale, kind, type));
    copyFieldsTo(*copy);
    return os::OwnedPtr<HistoryItem>(copy.release());
}

void HistoryTwoTextItem::writePayload(std::vector<uint8_t>& out) const
{
    appendHistoryU32(out, twoTextClass);
    appendHistoryText(out, name);
    appendHistoryText(out, description);
}

os::OwnedPtr<HistoryItem> HistoryTwoTextItem::read(os::ByteCursor& cursor, const HistoryRecordHead& head)
{
    os::String first, second;
    if (!readHistoryText(cursor, first) || !readHistoryText(cursor, second))
        return {};
    // The zeros are placeholders that takeHead replaces with the scale, kind and type of the head.
    os::OwnedPtr<HistoryTwoTextItem> item(new HistoryTwoTextItem(first, second, head.position, 0, 0, 0));
    item->takeHead(head);
    return os::OwnedPtr<HistoryItem>(item.release());
}

void HistoryItemList::append(os::OwnedPtr<HistoryItem> item)
{
    m_items.push_back(std::move(item));
}

void HistoryItemList::insert(uint32_t index, os::OwnedPtr<HistoryItem> item)
{
    const size_t at = std::min<size_t>(index, m_items.size());
    m_items.insert(m_items.begin() + ptrdiff_t(at), std::move(item));
}

void HistoryItemList::appendAll(HistoryItemList&& other)
{
    if (m_items.empty()) {
        // Swapping hands other this list's empty vector, so it ends up empty without moving
        // entries one by one.
        m_items.swap(other.m_items);
        return;
    }
    m_items.reserve(m_items.size() + other.m_items.size());
    for (os::OwnedPtr<HistoryItem>& item : other.m_items)
        m_items.push_back(std::move(item));
    other.m_items.clear();
}

// An index past the end is ignored. Erasing destroys the entry, so a reference obtained from at
// must not be used afterwards.
void HistoryItemList::removeAt(uint32_t index)
{
    if (index < m_items.size())
        m_items.erase(m_items.begin() + ptrdiff_t(index));
}
