/*
 * Keeps the address book in one indexed file and searches it. Writing puts the name index first,
 * then the bit-packed records, then the dictionary and record positions, and ends with a trailer
 * that locates index and table; opening starts from that trailer and works back. A search yields
 * record numbers, wrapped in pool entries by a cursor, and contactAt reads a record the first time
 * its entry is used. Entries belong to the pool, so they are valid only until it is cleared. The
 * writer and the reader must agree on every width and offset.
 */
#include "screens/contacts/ContactsStore.h"

#include "map/MapTypes.h"
#include "map/common/CharPattern.h"
#include "os/core/Exception.h"
#include "os/io/BitReader.h"
#include "os/io/BitWriter.h"
#include "os/io/CrcFileWriter.h"
#include "os/io/CrcReadStream.h"
#include "os/io/DataWriter.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/io/StreamExceptions.h"
#include "os/io/StreamRange.h"
#include "os/io/TempFile.h"
#include "search/IndexNameTables.h"
#include "search/NextCharacters.h"
#include "search/PrefixSearch.h"
#include "search/SearchIndexBuilder.h"
#include "search/SearchIndexReader.h"

#include <algorithm>
#include <utility>

namespace contacts {

namespace {

constexpr const char16_t* fileName = u"Contacts.qci";
// The two 32-bit words written last: the index position and the table position.
constexpr uint32_t trailerSize = 8;
// The count of the dictionary is stored in 16 bits.
constexpr uint32_t maxDictionary = 0xFFFF;
// The texts of a record in stored order, with their presence bits.
constexpr uint32_t textBits[] = {ContactInfo::FirstName, ContactInfo::MiddleName, ContactInfo::LastName,
    ContactInfo::CompanyName, ContactInfo::Phone};

// The number of bits needed to hold v: 0 needs 0, 5 needs 3 and 8 needs 4.
uint32_t bitLength(uint32_t v)
{
    uint32_t n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

os::String& textOf(ContactInfo& c, uint32_t bit)
{
    // Any bit not listed falls through to the phone, so callers pass only the bits of textBits.
    switch (bit) {
    case ContactInfo::FirstName:
        return c.firstName;
    case ContactInfo::MiddleName:
        return c.middleName;
    case ContactInfo::LastName:
        return c.lastName;
    case ContactInfo::CompanyName:
        return c.companyName;
    default:
        return c.phone;
    }
}

const os::String& textOf(const ContactInfo& c, uint32_t bit) { return textOf(const_cast<ContactInfo&>(c), bit); }

void appendWord(os::String& text, const os::String& word)
{
    if (!text.isEmpty())
        text.append(u' ');
    text.append(word);
}

void padTo4(os::OutputStream& out)
{
    // Position 13 gets three zero bytes and becomes 16; a multiple of 4 stays as it is.
    while (out.position() % 4 != 0)
        out.writeByte(0);
}

void putWord(os::OutputStream& out, uint32_t v)
{
    // Lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    os::writeAll(out, b, 4);
}

// The lower-cased "<name> <phone>" of a contact with a phone, cut to 255 characters;
// empty when it has no phone.
os::String indexName(const ContactInfo& c)
{
    if (!(c.presentFields & ContactInfo::Phone))
        return os::String();
    os::String name = os::String::format(u"%ls %ls", composeContactName(c).c_str(), c.phone.c_str());
    if (name.length() > ContactsStore::maxIndexName)
        name = os::String(name.c_str(), ContactsStore::maxIndexName);
    return name.lowered();
}

void fillInfo(const NextCharacters& next, SearchResultInfo& info)
{
    // Zero is not a character that can be typed, so it is left out; normalise() runs once both
    // lists are filled.
    for (char16_t c : next.characters) {
        if (c != 0)
            info.nextCharacters.push_back(c);
    }
    for (const os::String& t : next.texts)
        info.fragments.push_back(t);
    info.normalise();
}

}

// Joins the present parts as "Last First Middle (Company)", with a space only between parts; a
// contact with only a company reads "(Company)". The index name is built from this text too, so a
// change here alters what a search finds after the next rebuild.
os::String composeContactName(const ContactInfo& contact)
{
    os::String text;
    if (contact.presentFields & ContactInfo::LastName)
        appendWord(text, contact.lastName);
    if (contact.presentFields & ContactInfo::FirstName)
        appendWord(text, contact.firstName);
    if (contact.presentFields & ContactInfo::MiddleName)
        appendWord(text, contact.middleName);
    if (contact.presentFields & ContactInfo::CompanyName) {
        if (!text.isEmpty())
            text.append(u' ');
        text.append(u'(');
        text.append(contact.companyName);
        text.append(u')');
    }
    return text;
}

ContactRefPool::~ContactRefPool() { clear(); }

ContactRef* ContactRefPool::take(uint32_t number)
{
    // A new block is made only when no free entry is left. Blocks are held by pointer, so entries
    // already handed out keep their address when the block list grows.
    if (m_free.empty()) {
        m_blocks.emplace_back(new Block);
        Block& b = *m_blocks.back();
        m_free.reserve(blockSize);
        // Filled backwards, because entries are taken from the end: the first one handed out is
        // refs[0].
        for (uint32_t i = blockSize; i-- > 0;)
            m_free.push_back(&b.refs[i]);
    }
    ContactRef* r = m_free.back();
    m_free.pop_back();
    // The entry starts unloaded with no contact, so contactAt will read the record of this number.
    r->number = number;
    r->contact.reset();
    r->loaded = false;
    ++m_inUse;
    return r;
}

void ContactRefPool::releaseUser()
{
    // The last user to leave empties the pool: going from two users to one keeps the entries,
    // going from one to none frees them.
    if (m_users < 2)
        clear();
    if (m_users > 0)
        --m_users;
}

void ContactRefPool::clear()
{
    // The free list points into the blocks, so it goes first. Every pointer obtained from take()
    // is invalid afterwards.
    m_free.clear();
    m_blocks.clear();
    m_inUse = 0;
}

// The records of an index query in contact order, each contact once.
class IndexCursor : public ContactCursor {
public:
    IndexCursor(ContactsStore& store, std::vector<uint32_t> numbers)
        : m_use(store.pool())
    {
        // Takes an entry for each number at once, but reads no contact yet. The order of the
        // numbers is the order of the rows.
        for (uint32_t n : numbers)
            m_refs.push_back(store.pool().take(n));
    }
    ContactRef* current() override { return m_at < m_refs.size() ? m_refs[m_at] : nullptr; }
    ContactRef* next() override
    {
        // Stops one past the last entry, so further calls keep returning null.
        if (m_at < m_refs.size())
            ++m_at;
        return current();
    }

private:
    PoolUse m_use;
    std::vector<ContactRef*> m_refs;
    size_t m_at = 0;
};

// The matches of a short pattern, found batch by batch as the cursor moves on.
class WalkCursor : public ContactCursor {
public:
    WalkCursor(ContactsStore& store, os::OwnedPtr<PrefixSearch> search)
        : m_use(store.pool())
        , m_store(store)
        , m_search(std::move(search))
    {
        // Finds the first match already here, so current() is valid before any next().
        advance();
    }
    ContactRef* current() override { return m_current; }
    ContactRef* next() override
    {
        // Once the matches have run out, the search is not asked again.
        if (m_current)
            advance();
        return m_current;
    }

private:
    void advance()
    {
        m_current = nullptr;
        uint32_t number = 0;
        if (!nextNumber(number))
            return;
        m_current = m_store.pool().take(number);
    }
    // Finds the next record number by one of two ways. An empty pattern goes through the index
    // entries in sequence; any other takes the root batches first and then the word batches. The
    // position is kept in members, so each call continues where the last one stopped.
    bool nextNumber(uint32_t& number)
    {
        if (m_search->pattern().isEmpty()) {
            const uint32_t entries = m_search->index().entryCount();
            while (m_sequential < entries) {
                NumberedSearchEntry e;
                bool accepted = false;
                // The counter advances for a rejected entry as well, so the loop moves on to the
                // next one; an entry that can't be read ends the walk.
                const bool read = m_search->sequentialEntry(m_sequential++, e, accepted);
                if (read && accepted) {
                    number = e.objectId;
                    return true;
                }
                if (!read)
                    break;
            }
            return false;
        }
        // A batch may come back empty although the search goes on, so this repeats until there is
        // an entry to give or the word batches end.
        while (m_batchAt >= m_batch.size()) {
            m_batch.clear();
            m_batchAt = 0;
            if (m_roots && m_search->nextRootBatch(m_batch))
                continue;
            m_roots = false;
            if (!m_search->nextWordBatch(m_batch))
                return false;
        }
        number = m_batch[m_batchAt++].objectId;
        return true;
    }

    PoolUse m_use;
    ContactsStore& m_store;
    os::OwnedPtr<PrefixSearch> m_search;
    std::vector<NumberedSearchEntry> m_batch;
    size_t m_batchAt = 0;
    bool m_roots = true;
    uint32_t m_sequential = 0;
    ContactRef* m_current = nullptr;
};

ContactsStore::ContactsStore(const os::Path& folder)
    : m_folder(folder)
    , m_path(folder, os::String(fileName))
{
    open();
}

ContactsStore::ContactsStore(const os::Path& folder, AddressBook& book)
    : m_folder(folder)
    , m_path(folder, os::String(fileName))
{
    // A failed write returns before the store is opened, so whatever file is at the path is tried
    // next.
    rebuild(book);
    if (!isOpen())
        open();
}

ContactsStore::~ContactsStore()
{
    m_pool.clear();
    close();
}

namespace {

class ListCollector : public ContactProcessor {
public:
    void contact(const ContactInfo& info) override { contacts.push_back(info); }
    std::vector<ContactInfo> contacts;
};

}

bool ContactsStore::rebuild(AddressBook& book)
{
    ListCollector collected;
    const int32_t reported = book.enumerate(collected);
    // An address book that delivers nothing does not replace the file: the existing one stays in
    // use, and the result is true even if it can't be opened.
    if (collected.contacts.empty()) {
        if (!isOpen())
            open();
        return true;
    }
    if (!write(collected.contacts, reported))
        return false;
    return open();
}

bool ContactsStore::write(const std::vector<ContactInfo>& contacts, int32_t reportedCount)
{
    // The position width below is taken from the last record, so there must be at least one.
    if (contacts.empty())
        return false;
    try {
        // The scratch file of the index build lives in the data folder and goes with the
        // object, whichever way this ends.
        os::TempFile scratch(m_folder, os::String(u"index.tmp"));
        std::vector<NameTableRecord> names;
        for (uint32_t k = 0; k < contacts.size(); ++k) {
            const os::String name = indexName(contacts[k]);
            // A contact without a phone has an empty index name and is skipped here. It still gets
            // a record, but no search through the index can find it.
            if (name.length() < 3)
                continue;
            NameTableRecord r;
            // The contact's place in the list is its record number: the third contact gets 2, and
            // readContact(2) returns it.
            r.objectId = k;
            r.name.assign(name.c_str(), std::min<uint32_t>(name.length(), NameTableRecord::maxNameLength));
            names.push_back(std::move(r));
        }
        // The dictionary: 0 first, then every character in order of first appearance.
        // Texts are UTF-16 code units: a table over all of them finds a unit's index at once.
        std::vector<uint32_t> values{0};
        std::vector<uint32_t> indexes(0x10000, UINT32_MAX);
        // Index 0 is reserved for the value 0, which ends each text in a record.
        indexes[0] = 0;
        for (const ContactInfo& c : contacts) {
            for (uint32_t bit : textBits) {
                if (!(c.presentFields & bit))
                    continue;
                const os::String& text = textOf(c, bit);
                for (uint32_t i = 0; i < text.length(); ++i) {
                    const uint32_t value = uint16_t(text.c_str()[i]);
                    if (indexes[value] == UINT32_MAX) {
                        indexes[value] = uint32_t(values.size());
                        values.push_back(value);
                    }
                }
            }
        }
        if (values.size() > maxDictionary)
            return false;
        // Wide enough for the largest index: 31 values have indexes 0 to 30 and take 5 bits each.
        // The reader derives the same width from the stored count.
        const uint32_t indexBits = bitLength(uint32_t(values.size()) - 1);

        os::CrcFileWriter file(m_path, 0600);
        os::OutputStream& out = file.stream();
        // Stays 0 when no contact has an index name; the reader takes 0 as no index.
        uint32_t indexPosition = 0;
        if (!names.empty()) {
            SearchIndexBuilder builder(0);
            // The batch goes through the scratch file, so it must be added before build() reads it
            // back.
            builder.addBatch(std::move(names), &scratch.writer(true).stream());
            indexPosition = uint32_t(builder.build(0, out, &scratch.reader(), m_folder));
        }
        os::BitWriter bits(out);
        std::vector<uint32_t> positions;
        positions.reserve(contacts.size());
        for (const ContactInfo& c : contacts) {
            // A byte offset is enough because the flush after each record fills its last byte;
            // without it the next record would begin inside a byte and be read wrongly.
            positions.push_back(uint32_t(out.position()));
            bits.write(32, c.presentFields);
            for (uint32_t bit : textBits) {
                if (!(c.presentFields & bit))
                    continue;
                const os::String& text = textOf(c, bit);
                for (uint32_t i = 0; i < text.length(); ++i)
                    bits.write(indexBits, indexes[uint16_t(text.c_str()[i])]);
                bits.write(indexBits, 0);
            }
            // Written only with its presence bit, as the reader expects it; four bits hold kinds 0
            // to 15.
            if (c.presentFields & ContactInfo::PhoneKind)
                bits.write(4, uint32_t(c.phoneKind) & 0xF);
            bits.flush();
        }
        padTo4(out);
        const uint32_t tablePosition = uint32_t(out.position());
        bits.write(16, uint32_t(values.size()));
        for (uint32_t v : values)
            bits.write(32, v);
        bits.flush();
        bits.write(32, uint32_t(reportedCount));
        bits.write(32, uint32_t(contacts.size()));
        // Positions only grow, so the last is the largest and its width fits them all: 5000 needs
        // 13 bits.
        const uint32_t width = bitLength(positions.back());
        bits.write(5, width);
        for (uint32_t p : positions)
            bits.write(width, p);
        bits.flush();
        padTo4(out);
        putWord(out, indexPosition);
        putWord(out, tablePosition);
        // Reached only after every part has been written; an exception on the way returns false
        // without a commit.
        file.commit();
    } catch (const os::Exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ContactsStore::close()
{
    // Released in reverse order of use: the index reads through the body range, and the range and
    // the stream rest on the source.
    m_index.reset();
    m_stream.reset();
    m_body.reset();
    m_source.reset();
    m_dictionary.clear();
    m_indexBits = 0;
    m_bodySize = 0;
    m_indexPosition = 0;
    m_tablePosition = 0;
    m_count = 0;
    m_reported = 0;
    m_positionBits = 0;
}

bool ContactsStore::open()
{
    close();
    m_source.reset(os::CrcReadStream::open(m_path.text()));
    if (!m_source)
        return false;
    m_body.reset(new os::StreamRange(m_source.get(), 0, 0, false));
    try {
        if (readTable())
            return true;
    } catch (const os::Exception&) {
    }
    // Reached when the table was refused or reading threw, so no half-filled state is left behind.
    close();
    return false;
}

bool ContactsStore::readTable()
{
    m_bodySize = m_source->size();
    // Positions are stored in 32 bits, so a larger body is refused, as is one too short for the
    // trailer.
    if (m_bodySize < trailerSize || m_bodySize > 0xFFFFFFFFu)
        return false;
    m_stream.reset(m_source->openStream(0, 0));
    if (!m_stream)
        return false;
    if (!m_stream->seek(int64_t(m_bodySize - trailerSize), os::seekStart))
        return false;
    m_indexPosition = m_stream->readUInt32();
    m_tablePosition = m_stream->readUInt32();
    if (m_tablePosition >= m_bodySize - trailerSize || m_indexPosition >= m_bodySize)
        return false;
    // The dictionary: a 16-bit count and the values in 32 bits each.
    const uint64_t limit = m_bodySize - trailerSize;
    os::BitReader head(*m_stream, m_tablePosition, 0);
    const uint32_t count = head.read(16);
    // Skips the 2-byte count and 4 bytes for each value: 31 values put the counts 126 bytes after
    // the table position.
    const uint64_t tableStart = uint64_t(m_tablePosition) + 2 + 4 * uint64_t(count);
    // The counts and the width take 32 + 32 + 5 = 69 bits, hence the 9 bytes that must still fit
    // before the trailer.
    if (count == 0 || tableStart + 9 > limit)
        return false;
    m_dictionary.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        m_dictionary.push_back(head.read(32));
    m_indexBits = bitLength(count - 1);
    os::BitReader table(*m_stream, uint32_t(tableStart), 0);
    m_reported = int32_t(table.read(32));
    m_count = table.read(32);
    m_positionBits = table.read(5);
    // The record positions must lie inside the table's part of the body.
    const uint64_t tableBits = (limit - tableStart) * 8 - 69;
    // Cuts a count that the space can't hold: 100 bytes leave 800 - 69 = 731 bits, so at 13 bits a
    // count of 60 becomes 56. A width of 0, as for a lone record at position 0, must not reach the
    // division.
    if (m_positionBits != 0 && uint64_t(m_count) * m_positionBits > tableBits)
        m_count = uint32_t(tableBits / m_positionBits);
    // From here on the member points past the dictionary, at the counts; readContact adds its bit
    // offsets to that.
    m_tablePosition = uint32_t(tableStart);
    if (m_indexPosition != 0) {
        // A missing index does not fail the opening: the records can still be read by number, but
        // searches find nothing.
        m_index.reset(SearchIndexReader::create(*m_body, m_indexPosition, 0));
        if (m_index)
            m_index->closeStreams();
    }
    return true;
}

bool ContactsStore::readContact(uint32_t number, ContactInfo& out)
{
    out = ContactInfo();
    if (!isOpen() || number >= m_count)
        return false;
    const uint64_t limit = m_bodySize - trailerSize;
    // Skips the 69 header bits: at 13 bits, number 3 starts at bit 69 + 39 = 108, which is byte
    // 13, bit 4.
    const uint64_t bit = 69 + uint64_t(number) * m_positionBits;
    os::BitReader table(*m_stream, uint32_t(m_tablePosition + bit / 8), uint32_t(bit % 8));
    const uint32_t position = table.read(m_positionBits);
    // A position outside the body gives an empty contact and still counts as found, so contactAt
    // keeps it and does not read again.
    if (position >= limit)
        return true;
    os::BitReader record(*m_stream, position, 0);
    const int64_t available = int64_t(limit - position) * 8;
    // The reader's position counts from the start of the file, so the record's own start is taken
    // off.
    auto used = [&] { return int64_t(record.bitPosition()) - int64_t(position) * 8; };
    out.presentFields = record.read(32);
    for (uint32_t fieldBit : textBits) {
        if (!(out.presentFields & fieldBit))
            continue;
        std::u16string text;
        // A text without its ending zero stops at the trailer or at the length limit.
        while (used() < available && text.size() < maxTextLength) {
            const uint32_t index = record.read(m_indexBits);
            // The index width can express more than the dictionary holds: 5 bits reach 31 when 31
            // values end at 30. Such an index ends the text.
            const uint32_t value = index < m_dictionary.size() ? m_dictionary[index] : 0;
            if (value == 0)
                break;
            text.push_back(char16_t(value));
        }
        textOf(out, fieldBit) = os::String(text.data(), uint32_t(text.size()));
    }
    if (out.presentFields & ContactInfo::PhoneKind)
        out.phoneKind = int32_t(record.read(4));
    return true;
}

const ContactInfo& ContactsStore::contactAt(ContactRef& entry)
{
    // A loaded entry is answered from memory, so repainting a row does not read the file again.
    if (entry.loaded)
        return entry.contact ? *entry.contact : m_empty;
    os::OwnedPtr<ContactInfo> contact(new ContactInfo);
    bool found = false;
    try {
        found = readContact(entry.number, *contact);
    } catch (const os::Exception&) {
        found = false;
    }
    // The entry stays unloaded after a failure, so the next call tries again. No stream exception
    // leaves this method.
    if (!found)
        return m_empty;
    entry.contact = std::move(contact);
    entry.loaded = true;
    return *entry.contact;
}

os::OwnedPtr<ContactCursor> ContactsStore::search(const CharPattern& pattern, SearchResultInfo& info)
{
    if (!isOpen())
        return os::OwnedPtr<ContactCursor>();
    NextCharacters next;
    // From three characters on, the index is queried for all matches at once; shorter patterns are
    // walked step by step, as the rows are needed.
    if (pattern.length() >= 3) {
        std::vector<uint32_t> numbers;
        if (m_index) {
            try {
                AllEntries all;
                std::vector<NumberedSearchEntry> found;
                m_index->query(pattern, all, found, next, nullptr, false, 0);
                for (const NumberedSearchEntry& e : found)
                    numbers.push_back(e.objectId);
            } catch (const os::Exception&) {
            }
            // Runs after a failed query too, which then simply gives no numbers.
            m_index->closeStreams();
        }
        // One contact may be found through several entries, and unique() removes only neighbours,
        // so sorting comes first: 7, 2, 7 becomes 2, 7.
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        fillInfo(next, info);
        return os::OwnedPtr<ContactCursor>(new IndexCursor(*this, std::move(numbers)));
    }
    // An open store without an index gives an empty cursor, whereas a closed one gives null.
    if (m_indexPosition == 0 || !m_index)
        return os::OwnedPtr<ContactCursor>(new IndexCursor(*this, {}));
    os::OwnedPtr<PrefixSearch> walk(
        new PrefixSearch(*m_body, m_indexPosition, pattern, os::OwnedPtr<EntryFilter>(), next, 0, true));
    // Comes after the walk is made, because its constructor is what receives next; the letters are
    // passed on even if the walk did not open.
    fillInfo(next, info);
    if (!walk->opened())
        return os::OwnedPtr<ContactCursor>(new IndexCursor(*this, {}));
    return os::OwnedPtr<ContactCursor>(new WalkCursor(*this, std::move(walk)));
}

bool ContactsStore::findByPhone(const os::String& text, ContactInfo& out)
{
    SearchResultInfo info;
    os::OwnedPtr<ContactCursor> cursor = search(CharPattern(text), info);
    if (!cursor || !cursor->current())
        return false;
    // Copies the first match, so the result does not depend on the pool entry.
    out = contactAt(*cursor->current());
    return true;
}

}
