#pragma once

#include "gfx/geometry/Point.h"
#include "map/PlaceRecord.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/text/DateTime.h"

#include <cstdint>
#include <vector>

namespace os {
class ByteCursor;
}

// The common 24-byte head of a stored entry: what every entry class takes from the file.
struct HistoryRecordHead {
    uint16_t type = 0;
    uint8_t kind = 0;
    uint8_t scale = 0;
    gfx::Point position;
    uint32_t useCount = 0;
    double lastUse = 0;
};

// One remembered place of the history and favourites lists. Plain entries carry a name, a
// description and, for buildings and crossings, the object's outline shared between copies.
class HistoryItem {
public:
    // The entry classes as the file stores them; 2 is read into a plain entry.
    static constexpr uint32_t plainClass = 0;
    static constexpr uint32_t addressClass = 1;
    static constexpr uint32_t combinedClass = 2;
    static constexpr uint32_t twoTextClass = 3;
    // The kinds the history page tells apart.
    static constexpr uint32_t buildingKind = 7;
    static constexpr uint32_t crossingKind = 8;
    static constexpr uint32_t otherAddressKind = 9;
    static constexpr uint16_t noScale = 0xFFFF;

    HistoryItem() = default;
    HistoryItem(const os::String& name, const os::String& description, const gfx::Point& position, uint16_t scale,
                uint32_t kind, uint16_t type);
    virtual ~HistoryItem();

    // A new entry of the same class with every field copied; the geometry is shared.
    virtual os::OwnedPtr<HistoryItem> clone() const;
    // The class word and the class's own part of the file record.
    virtual void writePayload(std::vector<uint8_t>& out) const;

    // Crossings are one entry per position; others match on name (exactly), kind, type
    // and position.
    static bool sameEntry(const HistoryItem& a, const HistoryItem& b);

    // The head of the record: the scale as one byte (255 none) and the use count given.
    void writeHead(std::vector<uint8_t>& out, uint32_t useCountField) const;
    // Takes type, kind, scale, position, use count and last use from the head.
    void takeHead(const HistoryRecordHead& head);
    // A plain entry of a version 3-5 file after its class word; null when cut short.
    static os::OwnedPtr<HistoryItem> read(os::ByteCursor& cursor, const HistoryRecordHead& head, uint32_t version);

    uint32_t itemClass = plainClass;
    os::String name;
    os::String description;
    uint32_t kind = 0;
    uint16_t type = 0;
    gfx::Point position;
    uint16_t scale = noScale;
    uint32_t useCount = 0;
    os::DateTime lastUse;
    os::RefPtr<PlacePoints> geometry;

protected:
    void copyFieldsTo(HistoryItem& other) const;
};

// How an address entry's two shown lines come from its texts (s1 name, s2 street, s3
// house, s4 and s5 the address parts). The screens install theirs at start-up; until then
// the name is s1 and the description the other texts joined.
using HistoryAddressTexts = void (*)(const os::String& s1, const os::String& s2, const os::String& s3,
                                     const os::String& s4, const os::String& s5, uint32_t kind, uint16_t type,
                                     os::String& name, os::String& description);
void setHistoryAddressTexts(HistoryAddressTexts compose);

// An entry of the address search: five texts, its two lines made from them.
class HistoryAddressItem final : public HistoryItem {
public:
    HistoryAddressItem(const os::String& s1, const os::String& s2, const os::String& s3, const os::String& s4,
                       const os::String& s5, const gfx::Point& position, uint16_t scale, uint32_t kind,
                       uint16_t type);

    os::OwnedPtr<HistoryItem> clone() const override;
    void writePayload(std::vector<uint8_t>& out) const override;
    // Version 3 files hold only s1, s4 and s5.
    static os::OwnedPtr<HistoryItem> read(os::ByteCursor& cursor, const HistoryRecordHead& head, uint32_t version);

    os::String s1, s2, s3, s4, s5;
};

// An entry shown as two given lines.
class HistoryTwoTextItem final : public HistoryItem {
public:
    HistoryTwoTextItem(const os::String& first, const os::String& second, const gfx::Point& position,
                       uint16_t scale, uint32_t kind, uint16_t type);

    os::OwnedPtr<HistoryItem> clone() const override;
    void writePayload(std::vector<uint8_t>& out) const override;
    static os::OwnedPtr<HistoryItem> read(os::ByteCursor& cursor, const HistoryRecordHead& head);
};

// The entries of one list, front first; the list owns them. Inserting beyond the end
// appends.
class HistoryItemList {
public:
    uint32_t size() const { return uint32_t(m_items.size()); }
    bool empty() const { return m_items.empty(); }
    HistoryItem& at(uint32_t index) { return *m_items[index]; }
    const HistoryItem& at(uint32_t index) const { return *m_items[index]; }
    void append(os::OwnedPtr<HistoryItem> item);
    void insert(uint32_t index, os::OwnedPtr<HistoryItem> item);
    // Moves every entry of other to the end of this list; other is left empty.
    void appendAll(HistoryItemList&& other);
    void removeAt(uint32_t index);
    void clear() { m_items.clear(); }

private:
    std::vector<os::OwnedPtr<HistoryItem>> m_items;
};

// A counted UTF-16LE text of the history file; false (out untouched) when fewer code
// units remain than the count says.
bool readHistoryText(os::ByteCursor& cursor, os::String& out);
void appendHistoryText(std::vector<uint8_t>& out, const os::String& text);
void appendHistoryU32(std::vector<uint8_t>& out, uint32_t value);
